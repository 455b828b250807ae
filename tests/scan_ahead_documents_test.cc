#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvi_builder.h"
#include "in_memory.h"
#include "process.h"
#include "scan/scan_ahead.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;
using testing::FontFields;
using testing::InMemoryResult;

const ScanAheadConfig kNoScan{};

// A figure on page 1 of fig.dvi.
Bytes figure() {
  // clang-format off
  return Dvi().pre().fnt_def(0, "cmbx10").bop(1).special("beginpaste:").push().fnt(0).chars("fig")
      .rule(100, 200).pop().special("endpaste:").eop().post_fonts({{0, "cmbx10"}});
  // clang-format on
}

InMemoryResult run(const Bytes& main, const ScanAheadConfig& scan) {
  const Bytes fig = figure();
  auto open = [&fig](const std::string& name, InStream& s) {
    if (name != "fig.dvi") return false;
    s.open_bytes(fig, name);
    return true;
  };
  return testing::run_in_memory(main, open, -1, 64, nullptr, &scan);
}

void expect_same(const InMemoryResult& expected, const InMemoryResult& actual) {
  EXPECT_EQ(expected.status, actual.status);
  EXPECT_EQ(expected.console, actual.console);
  EXPECT_BYTES(expected.out, actual.out);
}

// Pages of text with pastes, colours, font definitions and boxes, and, as
// page `huge` (none: 0), one far longer than the others, and than the
// window first read for a chunk: 140 KB of rules and characters in lines,
// then a special of 6,000 bytes, with pastes, fonts and
// colours among them.
struct HugePage {
  size_t begin = 0, end = 0;
  size_t line = 0;  // a line's push, halfway through
};
Bytes document(int huge, HugePage* huge_page = nullptr) {
  Dvi doc;
  doc.pre().fnt_def(0, "cmr10");
  std::vector<FontFields> fonts = {{0, "cmr10"}};
  for (int page = 1; page <= 40; ++page) {
    doc.bop(page).fnt(0).chars(std::string(static_cast<size_t>(20 + page * 7 % 60), 'a')).push().right(5);
    if (page % 6 == 0) doc.special("graftdoc: fig 1");
    if (page % 5 == 0) doc.special("color push gray 0.5").chars("grey").special("color pop");
    if (page == huge) {
      if (huge_page) huge_page->begin = doc.size();
      for (int line = 0; line < 1500; ++line) {
        if (huge_page && line == 750) huge_page->line = doc.size();
        doc.push();
        for (int i = 0; i < 8; ++i) doc.rule(65536 + line, 3 * 65536).chars("rr");
        doc.pop().down(786432);
        if (line % 400 == 7) doc.special("graftdoc: fig 1");
        if (line % 500 == 9) doc.fnt_def(FontFields{100 + line, "cmti10"}).fnt(100 + line).chars("it");
        if (line % 300 == 11) doc.special("color push rgb 1 0 0");
      }
      doc.special(std::string(6000, 'p'));
      for (int32_t f : {109, 609, 1109}) fonts.push_back({f, "cmti10"});
    }
    doc.pop().eop();
    if (page == huge && huge_page) huge_page->end = doc.size();
  }
  return doc.post_fonts(fonts);
}

// The same document with a special at `at` that claims the rest of the
// file and more: the copy stops with an error where the loop does.
Bytes damaged_at(const Bytes& whole, size_t at) {
  Bytes damaged = whole;
  const Bytes xxx4 = Dvi().op(242, 4, 0x7fffff00).bytes();
  std::copy(xxx4.begin(), xxx4.end(), damaged.begin() + static_cast<long>(at));
  return damaged;
}

// A page far longer than a chunk: a chunk whose page start lies past the
// search bound, or whose walk would need a window wider than its limit, is
// left to the copy thread, which walks on a window's width at a time (in
// windows narrower than a rule, the loop's code copies the rule). The
// output is the loop's, byte for byte, and so is the error in a damaged
// document; no window is wider than the limit; with bounds the page fits
// in, no chunk is left.
TEST(ScanAhead, LeavesPagesLongerThanItsBoundsToTheCopy) {
  HugePage huge;
  const Bytes whole = document(20, &huge);
  const auto length = static_cast<int64_t>(huge.end - huge.begin);
  ASSERT_GT(length, 140000);
  const Bytes damaged = damaged_at(whole, huge.line);
  struct Case {
    const char* name;
    size_t page_search, window_limit;
    // How far a chunk's search reaches: the page's chunks further from its
    // end than that are left. 0: none is.
    int64_t reach;
  };
  // clang-format off
  const Case cases[] = {
      {"page starts beyond the search", 120, 1 << 20, 120},
      {"walks wider than the limit", 0, 1500, 1500},
      {"walks that grow to the limit", 0, 100000, 65536 + 1000 + 46},
      {"windows narrower than a rule", 0, 8, 8},
      {"bounds the page fits in", 1 << 20, 1 << 20, 0},
  };
  // clang-format on
  for (const Bytes* d : {&whole, &damaged}) {
    const InMemoryResult loop = run(*d, kNoScan);
    for (const Case& c : cases) {
      for (size_t chunk : {250, 1000}) {
        for (int workers : {0, 2}) {
          for (int together : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << c.name << (d == &damaged ? ", damaged" : "") << ", chunks of " << chunk
                                              << ", " << workers << " workers, " << together << " at once");
            ScanAheadTally tally;
            ScanAheadConfig scan{true, chunk, 0, workers, together};
            scan.page_search = c.page_search;
            scan.window_limit = c.window_limit;
            scan.tally = &tally;
            expect_same(loop, run(*d, scan));
            EXPECT_LE(tally.widest, static_cast<int64_t>(c.window_limit));
            const auto left = static_cast<int64_t>(tally.left);
            if (d != &whole) continue;
            if (c.reach) {
              EXPECT_GE(left, (length - c.reach) / static_cast<int64_t>(chunk) - 1);
            } else {
              EXPECT_EQ(0, left);
            }
          }
        }
      }
    }
  }
}

// Threads the system will not start: the copy goes on with the workers it
// has, or with the loop alone where it has none, to the same output.
TEST(ScanAhead, GoesOnWithTheThreadsItCanStart) {
  const Bytes doc = document(0);
  const InMemoryResult loop = run(doc, kNoScan);
  for (int failing : {1, 2, 3, 0}) {
    SCOPED_TRACE(::testing::Message() << "from start " << failing);
    ScanAheadTally tally;
    ScanAheadConfig scan{true, 200, 0, 3, 1};
    scan.failing_start = failing;
    scan.tally = &tally;
    expect_same(loop, run(doc, scan));
    EXPECT_EQ(failing ? failing - 1 : 3, tally.workers);
  }
}

// The same in a whole run on files: the run ends well, with the bytes a
// run without the scan ahead writes, and leaves no file behind.
TEST(ScanAhead, AWholeRunWithoutItsThreadsWritesWhatTheLoopWrites) {
  using testing::TempDir;
  TempDir dir;
  testing::write_file(dir / "paper.dvi", document(20));
  testing::write_file(dir / "fig.dvi", figure());
  testing::ProcessOptions in_dir;
  in_dir.cwd = dir.path();
  // A document this small gets no scan ahead unless it is forced.
  testing::ProcessResult plain = testing::run_process(
      {"env", "-u", "GRAFTDOC_TEST_SCAN_CHUNK", "-u", "GRAFTDOC_TEST_FAILING_THREAD", GRAFTDOC_BINARY, "paper", "out"},
      in_dir);
  ASSERT_EQ(0, plain.status) << plain.output;
  const Bytes expected = testing::read_file(dir / "out.dvi");
  for (const char* failing : {"1", "2"}) {
    SCOPED_TRACE(::testing::Message() << "from start " << failing);
    ASSERT_EQ(0, std::remove((dir / "out.dvi").c_str()));
    testing::ProcessResult r =
        testing::run_process({"env", "GRAFTDOC_TEST_SCAN_CHUNK=250",
                              std::string("GRAFTDOC_TEST_FAILING_THREAD=") + failing, GRAFTDOC_BINARY, "paper", "out"},
                             in_dir);
    EXPECT_EQ(0, r.status) << r.output << r.errors;
    EXPECT_EQ(plain.output, r.output);
    EXPECT_EQ("", r.errors);
    EXPECT_BYTES(expected, testing::read_file(dir / "out.dvi"));
    EXPECT_EQ((std::vector<std::string>{"fig.dvi", "out.dvi", "paper.dvi"}), dir.list());
  }
}

}  // namespace
}  // namespace graftdoc
