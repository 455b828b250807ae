// The comparison of rendered pages that the real-document tests rest on: a
// comparison that passed everything would let every render test pass.
#include <gtest/gtest.h>

#include "process.h"

namespace graftdoc::testing {
namespace {

// A PPM of `width` x 1 pixels, each a grey level (255 white).
Bytes row(const std::vector<int>& grey, const std::string& header_extra = "") {
  // Four greys give "P6\n4 1\n255\n", 11 bytes, and then 12 bytes of pixels. The extra text lands
  // between the magic number and the size, so it must bring its own newline.
  std::string header = "P6\n" + header_extra + std::to_string(grey.size()) + " 1\n255\n";
  Bytes b(header.begin(), header.end());
  // Three equal samples make a grey pixel. The cast keeps only the low 8 bits, so values must lie
  // in 0 to 255.
  for (int g : grey) b.insert(b.end(), 3, static_cast<uint8_t>(g));
  return b;
}

TEST(CompositionDifference, ThePageMustBeItsPartsLaidOverEachOther) {
  const Bytes figure = row({0, 128, 255, 255}), paper = row({255, 255, 255, 7});
  struct Case {
    Bytes page;
    std::vector<Bytes> parts;
    bool same;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {row({0, 128, 255, 7}), {figure, paper}, true, "each part where it draws"},
      {figure, {figure}, true, "one part alone"},
      {row({0, 128, 255, 7}, "# Ghostscript's comment\n"), {figure, paper}, true, "a comment in the header"},
      {row({0, 128, 255, 255}), {figure, paper}, false, "a part's pixel missing"},
      {row({0, 128, 9, 7}), {figure, paper}, false, "ink where no part has any"},
      {row({0, 127, 255, 7}), {figure, paper}, false, "a grey a step off"},
      {row({0, 128, 255, 7}), {figure, row({0, 255, 255, 7})}, false, "two parts on one pixel"},
      {row({0, 128, 255}), {figure}, false, "another size"},
      {Bytes{'P', '3'}, {figure}, false, "not a binary PPM"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.same, composition_difference(c.page, c.parts).empty()) << c.what;
  EXPECT_NE(std::string::npos, composition_difference(row({0, 128, 255, 255}), {figure, paper}).find("(3, 0)"))
      << "the first wrong pixel is named";
}

TEST(HasInk, AnyPixelNotWhite) {
  EXPECT_FALSE(has_ink(row({255, 255})));
  // One step below white already counts as ink.
  EXPECT_TRUE(has_ink(row({255, 254})));
  EXPECT_FALSE(has_ink(Bytes{'P', '6'})) << "nothing drawn in what is not an image";
}

}  // namespace
}  // namespace graftdoc::testing
