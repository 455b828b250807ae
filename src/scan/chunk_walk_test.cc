#include "scan/chunk_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvi_builder.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;

ByteWindow window_of(const Bytes& d, int64_t from, int64_t to) {
  return {d.data() + from, from, to - from, to == static_cast<int64_t>(d.size())};
}

// The walk over page 1 of a document of two pages whose first holds what
// `fill` writes, from its first command to page 2's bop.
template <typename Fill>
ChunkScan walk_first_of_two_pages(Fill fill, bool& more, int64_t* body_bytes = nullptr) {
  Dvi d;
  d.pre().bop(1);
  const int64_t body = static_cast<int64_t>(d.size());
  fill(d);
  d.eop();
  const int64_t end = static_cast<int64_t>(d.size());
  d.bop(2).eop();
  Bytes doc = d.post();
  if (body_bytes) *body_bytes = end - body;
  return scan_chunk(window_of(doc, 0, static_cast<int64_t>(doc.size())), body, end, more);
}

std::string describe(const SpanSummary& s) {
  return std::to_string(s.bytes) + "/" + std::to_string(s.depth_change) + "/" + std::to_string(s.deepest) + "/" +
         std::to_string(s.last_font) + "/" + (s.page ? std::to_string(*s.page) : "-");
}

// Everything a scan says, in one string, to compare scans.
std::string describe(const ChunkScan& scan, bool needs_more) {
  std::string text = needs_more ? "more " : "";
  text += std::to_string(scan.start) + ".." + std::to_string(scan.end) + (scan.complete ? " complete" : "");
  for (const ScanEvent& e : scan.events) text += " [" + describe(e.before) + " @" + std::to_string(e.offset) + "]";
  return text + " tail " + describe(scan.tail);
}

// Where a walk stops and what it reports, on a small page: the span before
// each command the copy handles counts its bytes, depth, deepest level,
// last fnt_num and the page a foreign special set.
TEST(ChunkWalk, ReportsWhatTheCopyHandlesWithTheSpansBetween) {
  Dvi d;
  d.pre().bop(1);
  const int64_t body = static_cast<int64_t>(d.size());
  d.push().push().chars("ab").op(171 + 3).pop().special("graftdoc: fig 2");
  const int64_t paste = static_cast<int64_t>(d.size()) - 17;
  d.push().special("figure at 7").fnt(300).eop();  // a third word sets the page
  const int64_t font = static_cast<int64_t>(d.size()) - 4;
  const int64_t eop = static_cast<int64_t>(d.size()) - 1;
  const int64_t next_bop = static_cast<int64_t>(d.size());
  d.bop(2).chars("x").eop();
  Bytes doc = d.post();
  bool more = false;
  ChunkScan scan = scan_chunk(window_of(doc, 0, static_cast<int64_t>(doc.size())), body, body + 1, more);
  std::string expected = std::to_string(body) + ".." + std::to_string(next_bop) + " complete" + " [6/1/2/174/- @" +
                         std::to_string(paste) + "]" + " [14/1/1/-1/7 @" + std::to_string(font) + "]" +
                         " [0/0/0/-1/- @" + std::to_string(eop) + "]" + " tail 0/0/0/-1/-";
  EXPECT_EQ(expected, describe(scan, more));
}

// The colour specials of a span come to the copy as what they do to the
// stack, which a pop on an empty stack leaves as it is: from any depth d,
// max(d + rise, floor).
TEST(ChunkWalk, ColourSpecialsComeAsWhatTheyDoToTheStack) {
  struct Case {
    const char* name;
    std::vector<std::string> specials;
    std::vector<int64_t> from, to;  // depths before and after the span
  };
  // clang-format off
  const Case cases[] = {
      {"none", {}, {0, 3}, {0, 3}},
      {"a push", {"color push rgb 1 0 0"}, {0, 3}, {1, 4}},
      {"a pop", {"color pop"}, {0, 1, 3}, {0, 0, 2}},
      {"pops below the bottom, then a push", {"color pop", "color pop", "color push gray 0"}, {0, 1, 2, 5},
       {1, 1, 1, 4}},
      {"pushes then more pops", {"color push gray 0", "color pop", "color pop"}, {0, 1, 4}, {0, 0, 3}},
      {"other words", {"color gray 0", "colour push", "COLOR push"}, {0, 2}, {0, 2}},
  };
  // clang-format on
  for (const Case& c : cases) {
    bool more = false;
    ChunkScan scan = walk_first_of_two_pages(
        [&](Dvi& d) {
          for (const std::string& t : c.specials) d.special(t);
        },
        more);
    ASSERT_TRUE(scan.complete) << c.name;
    ASSERT_EQ(1u, scan.events.size()) << c.name << ": the eop only";
    for (size_t i = 0; i < c.from.size(); ++i)
      EXPECT_EQ(c.to[i], scan.events[0].before.colours.applied_to(c.from[i])) << c.name << " from " << c.from[i];
  }
}

// A walk that starts where its window ends, at the end of the document
// (a window of no bytes), ends there without reading a byte.
TEST(ChunkWalk, AnEmptyWindowAtTheEndEndsTheWalkAtOnce) {
  const uint8_t byte = 0;
  for (const uint8_t* data : {static_cast<const uint8_t*>(nullptr), &byte}) {
    bool more = true;
    ChunkScan scan = scan_chunk(ByteWindow{data, 257, 0, true, &kDviCommands}, 257, 257, more);
    EXPECT_FALSE(more);
    EXPECT_TRUE(scan.events.empty());
    EXPECT_EQ(0, scan.tail.bytes);
    EXPECT_EQ(257, scan.end);
  }
}

// A chunk dense in font definitions and selections (a font catalogue)
// stops the walk after about one event per 64 bytes: what it found so far
// goes to the copy, and the loop goes on from there.
TEST(ChunkWalk, StopsWhereEventsAreDense) {
  bool more = false;
  int64_t body_bytes = 0;
  ChunkScan scan = walk_first_of_two_pages(
      [](Dvi& d) {
        for (int32_t f = 0; f < 400; ++f) d.fnt_def(f, "cmr10").fnt(f).chars("A");
      },
      more, &body_bytes);
  EXPECT_FALSE(more);
  EXPECT_FALSE(scan.complete);
  EXPECT_EQ(static_cast<size_t>(body_bytes / 64 + 65), scan.events.size());
  // Sparse events with the same span do not stop it.
  scan = walk_first_of_two_pages([&](Dvi& d) { d.chars(std::string(static_cast<size_t>(body_bytes), 'a')); }, more);
  EXPECT_TRUE(scan.complete);
}

// Where a chunk's page start is looked for: from the mark up to the search
// bound and no further, so that a chunk inside a page far longer than a
// chunk costs a bounded search. A candidate whose back-pointer points
// forwards is passed over; one the window cuts off asks for more, unless
// the document ends there.
TEST(ChunkWalk, FindsPageStartsWithinTheSearchOnly) {
  // An eop, a bop and a back-pointer pointing forwards, inside a special.
  Bytes fake = Dvi().op(140).op(139).raw(Bytes(40, 0)).raw(testing::be(1 << 30, 4)).bytes();
  Dvi d;
  d.pre().bop(1).chars(std::string(100, 'a'));
  const int64_t in_page = static_cast<int64_t>(d.size()) - 50;
  d.special(testing::to_string(fake)).chars("b").eop();
  const int64_t second = static_cast<int64_t>(d.size());
  d.bop(2).chars("c").eop();
  Bytes doc = d.post();
  const auto size = static_cast<int64_t>(doc.size());
  struct Case {
    const char* name;
    int64_t search_end, window_end;
    bool reaches_end;
    int64_t start;
    bool needs_more;
  };
  // clang-format off
  const Case cases[] = {
      {"within the search", second + 1, size, true, second, false},
      {"just past the search", second, size, true, -1, false},
      {"past the search, the window going on", second, second + 20, false, -1, false},
      {"the window ends inside the bop", size, second + 20, false, -1, true},
      {"the document ends inside the bop", size, second + 20, true, -1, false},
      {"the window ends before the search does", size, second - 5, false, -1, true},
      {"the window ends after the search does", second - 5, second - 2, false, -1, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    ByteWindow w = window_of(doc, 0, c.window_end);
    w.reaches_end = c.reaches_end;
    bool more = false;
    EXPECT_EQ(c.start, find_page_start(w, in_page, c.search_end, more)) << c.name;
    EXPECT_EQ(c.needs_more, more) << c.name;
  }
}

// A walk whose window ends before its stop says how far it got: the
// events it met and the span after the last of them, up to the last whole
// command, so that the copy can take that much and walk on from there. A
// command that runs past the window is the last event, with nothing after.
TEST(ChunkWalk, AWalkOutOfWindowSaysHowFarItGot) {
  Dvi d;
  d.pre().bop(1);
  const int64_t body = static_cast<int64_t>(d.size());
  d.push().push().chars("ab").pop();
  const int64_t paste = static_cast<int64_t>(d.size());
  d.special("graftdoc: fig 2").chars("cdef");
  const int64_t long_special = static_cast<int64_t>(d.size());
  d.special(std::string(300, 's')).chars("g").eop();
  const int64_t next_bop = static_cast<int64_t>(d.size());
  d.bop(2).eop();
  Bytes doc = d.post();
  const std::string head = "more " + std::to_string(body) + "..-1 [5/1/2/-1/- @" + std::to_string(paste) + "]";
  struct Case {
    const char* name;
    int64_t window_end;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"amid characters", paste + 19, head + " tail 2/0/0/-1/-"},
      {"before a command", long_special, head + " tail 4/0/0/-1/-"},
      {"inside a command", long_special + 100,
       head + " [4/0/0/-1/- @" + std::to_string(long_special) + "] tail 0/0/0/-1/-"},
  };
  // clang-format on
  for (const Case& c : cases) {
    bool more = false;
    ChunkScan scan = scan_chunk(window_of(doc, 0, c.window_end), body, next_bop, more);
    EXPECT_EQ(c.expected, describe(scan, more)) << c.name;
  }
}

// Walks made together, two to five in turn, one after the other or at
// once by the branchless step, report exactly what each reports alone:
// over whole pages, windows that end inside a command, the document's
// end, and a walk that stops at post.
TEST(ChunkWalk, WalksMadeTogetherReportWhatEachReportsAlone) {
  Dvi d;
  d.pre().fnt_def(0, "cmr10");
  std::vector<int64_t> bops;
  for (int page = 1; page <= 40; ++page) {
    bops.push_back(static_cast<int64_t>(d.size()));
    d.bop(page).fnt(0);
    for (int i = 0; i < page % 7; ++i) d.push();
    d.chars(std::string(static_cast<size_t>(page * 3), 'a')).right(page).op(171 + page % 5);
    if (page % 3 == 0) d.special("graftdoc: fig " + std::to_string(page));
    if (page % 4 == 0) d.special("count " + std::to_string(page * 10));
    if (page % 5 == 0) d.special(std::string(300, 'l'));
    if (page % 6 == 0) d.fnt_def(page, "cmbx10").fnt(page);
    d.rule(page, page);
    for (int i = 0; i < page % 7; ++i) d.pop();
    d.eop();
  }
  Bytes doc = d.post();
  const auto size = static_cast<int64_t>(doc.size());
  struct Window {
    int64_t from, to, stop;
  };
  std::vector<Window> windows;
  for (size_t i = 0; i + 3 < bops.size(); i += 3) windows.push_back({bops[i], bops[i + 3] + 30, bops[i + 2]});
  windows.push_back({bops[5], bops[6] + 1, bops[6]});  // ends at the stop's first byte
  windows.push_back({bops[7], bops[8] - 2, bops[8]});  // ends inside a page
  windows.push_back({bops[36], size, size});           // runs into post
  windows.push_back({bops[38], size - 3, size});       // the document cut short
  std::vector<WalkSpan> walks;
  for (const Window& w : windows) {
    ByteWindow bytes = window_of(doc, w.from, w.to);
    if (w.to == size - 3) bytes.reaches_end = true;
    walks.push_back({bytes, w.from, w.stop});
  }
  std::vector<std::string> alone;
  for (const WalkSpan& w : walks) {
    bool more = false;
    ChunkScan scan = scan_chunk(w.window, w.start, w.stop_mark, more);
    alone.push_back(describe(scan, more));
  }
  for (WalkKernel kernel : {WalkKernel::kJumps, WalkKernel::kTogether}) {
    for (size_t together : {2, 3, 4, 5}) {
      for (size_t first = 0; first + together <= walks.size(); ++first) {
        std::vector<WalkSpan> batch(walks.begin() + static_cast<long>(first),
                                    walks.begin() + static_cast<long>(first + together));
        std::vector<bool> more;
        std::vector<ChunkScan> scans = scan_chunks(batch, more, kernel);
        for (size_t i = 0; i < together; ++i)
          EXPECT_EQ(alone[first + i], describe(scans[i], more[i]))
              << int(kernel) << ": " << together << " from " << first << ", walk " << i;
      }
    }
  }
}

}  // namespace
}  // namespace graftdoc
