// One large special, wherever it stands, is in memory once at most: a run
// under a memory limit of the special's size and 64 MiB more pastes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "process.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GRAFTDOC_UNDER_SANITIZERS
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GRAFTDOC_UNDER_SANITIZERS
#endif

namespace graftdoc::testing {
namespace {

const std::string kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";

constexpr size_t kLarge = size_t{40} << 20;

TEST(LargeSpecials, ARunNeedsTheLargestSpecialsSizeAndSixtyFourMebibytesMore) {
#ifdef GRAFTDOC_UNDER_SANITIZERS
  GTEST_SKIP() << "the sanitizers' shadow memory passes any limit on a process's data";
#endif
  const std::string filler(kLarge, 'x');
  struct Case {
    const char* name;
    std::string before_marker, in_region, in_paper;
    int pastes;
  };
  // Each large special is a string of the PDF or PostScript it belongs to,
  // so that every path that reads it reads it whole.
  // clang-format off
  const std::vector<Case> cases = {
      {"a PDF object carried with the figure", "pdf:obj @big << /Data (" + filler + ") >>", "pdf:code 0 0 m", "", 20},
      {"a PostScript header carried with the figure", "! /big (" + filler + ") def", "ps: 0 0 moveto", "", 20},
      {"a special in the region", "", "pdf:code % " + filler, "", 2},
      {"a special of the main document", "", "pdf:code 0 0 m", "pdf:code % " + filler, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Dvi fig;
    fig.pre().bop(1);
    if (!c.before_marker.empty()) fig.special(c.before_marker);
    fig.special("beginpaste:").special(c.in_region).special("endpaste:").eop();
    write_file(dir / "figs.dvi", fig.post());
    Dvi paper;
    paper.pre().bop(1);
    if (!c.in_paper.empty()) paper.special(c.in_paper);
    for (int i = 0; i < c.pastes; ++i) paper.special("graftdoc: figs 1");
    write_file(dir / "paper.dvi", paper.eop().post());
    ProcessOptions options{dir.path()};
    options.data_limit = static_cast<long>(kLarge + (size_t{64} << 20));
    auto r = run_graftdoc({"paper", "out"}, options);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ(kBanner + "[1]\n", r.output);
    const Bytes out = read_file(dir / "out.dvi");
    EXPECT_GT(out.size(), kLarge);
    EXPECT_EQ("", dvi_problem(out));
  }
}

}  // namespace
}  // namespace graftdoc::testing
