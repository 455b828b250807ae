/*
 * Checks the progress text and the page starts. The first two tests call the helpers directly with
 * chosen counters and columns. The last two send whole documents through run_memory and compare
 * the output bytes and the console text with expectations built separately.
 */
#include "run/page.h"

#include <gtest/gtest.h>

#include "dvi_builder.h"
#include "memory_run.h"
#include "run/run.h"

namespace graftdoc {
namespace {

using testing::Dvi;
using testing::output_post;
using testing::run_memory;

TEST(ProgressText, ShowsCountersUpToTheLastNonZeroOne) {
  struct Case {
    std::array<int32_t, 10> c;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
      {{1}, "[1]"},
      {{0}, "[0]"},
      {{3, 0, 2}, "[3.0.2]"},
      {{-5, 0, 0, 0, 0, 0, 0, 0, 0, 7}, "[-5.0.0.0.0.0.0.0.0.7]"},
      {{INT32_MIN, INT32_MAX}, "[-2147483648.2147483647]"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.text, progress_text(c.c.data()));
}

// Column 80 may be filled but not passed: 70 plus 10 stays on the line, 70 plus 11 breaks it. A
// text longer than a line breaks even at column 0 and leaves the column at 90, so the next text
// breaks again.
TEST(ProgressLine, WrapsBeforeColumn80) {
  struct Case {
    int column;
    std::string text;
    std::string printed;
    int column_after;
  };
  std::string ten(10, 'x'), eleven(11, 'x'), long_text(90, 'x');
  // clang-format off
  const Case cases[] = {
      {70, ten, ten, 80},
      {70, eleven, "\r\n" + eleven, 11},
      {0, long_text, "\r\n" + long_text, 90},
      {90, "[1]", "\r\n[1]", 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    RunState run;
    std::string console;
    run.console.capture = &console;
    run.progress_column = c.column;
    print_progress(c.text, run);
    EXPECT_EQ(c.printed, console);
    EXPECT_EQ(c.column_after, run.progress_column);
  }
}

TEST(BeginPage, RebuildsBackPointersFromTheOutputsOwnOffsets) {
  // The back-pointers 12345, -7 and 0 would show up in the output bytes if they were copied.
  auto in = Dvi().pre().bop({1}, 12345).eop().bop({2, 0, 9}, -7).eop().bop({-3}, 0).eop().post();
  auto expected = Dvi().pre().bop(1).eop().bop({2, 0, 9}).eop().bop(-3).eop().post(output_post());
  auto r = run_memory(in);
  EXPECT_BYTES(expected.bytes(), r.out);
  EXPECT_EQ("[1][2.0.9][-3]", r.console);
}

TEST(BeginPage, ProgressLineOfManyPagesWraps) {
  Dvi in, expected;
  in.pre();
  expected.pre();
  std::string console;
  int column = 0;
  for (int i = 1; i <= 40; ++i) {
    in.bop(i * 1000).eop();
    expected.bop(i * 1000).eop();
    std::string text = "[" + std::to_string(i * 1000) + "]";
    // Nine pages of 6 characters and three of 7 make 75, so page 13 is the first to wrap; a full
    // line after that holds eleven pages, 77 columns.
    if (column + static_cast<int>(text.size()) > 80) {
      console += "\r\n";
      column = 0;
    }
    console += text;
    column += static_cast<int>(text.size());
  }
  in.post();
  expected.post(output_post());
  auto r = run_memory(in);
  EXPECT_BYTES(expected.bytes(), r.out);
  EXPECT_EQ(console, r.console);
}

}  // namespace
}  // namespace graftdoc
