#include "dvi/postamble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "dvi/stream.h"
#include "dvi_builder.h"

namespace graftdoc {
namespace {

// TeX pads its trailer with a few 223s; a file may end in many more (a
// copy padded to a block, a damaged file). The trailer is walked backwards
// a buffer at a time, whatever its length.
TEST(LocatePostamble, ALongTrailerIsReadABufferAtATime) {
  const std::string path = ::testing::TempDir() + "long_trailer_test.dvi";
  const size_t buffer = 4096;
  for (size_t padding : {size_t{0}, buffer / 2, 3 * buffer, 200 * buffer + 17}) {
    testing::Bytes doc = testing::Dvi().pre().bop(1).chars("x").eop().post();
    doc.insert(doc.end(), padding, 223);
    {
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(doc.data()), static_cast<std::streamsize>(doc.size()));
    }
    InStream in;
    ASSERT_TRUE(in.open_file(path, "long.dvi", buffer));
    EXPECT_EQ(2, locate_postamble(in, "! error in reading postamble")) << padding;
    EXPECT_LE(in.reads(), static_cast<int64_t>(doc.size() / (buffer / 2)) + 3) << padding << " bytes of 223";
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace graftdoc
