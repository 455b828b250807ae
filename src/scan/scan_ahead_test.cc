#include "scan/scan_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dvi/command_io.h"
#include "dvi_builder.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;

// Pages of text with moves, boxes, font selections and definitions,
// colours, a long special now and then and a paste every seventh page; the
// offsets of their bops in `bops`.
Bytes pages(int n, std::vector<int64_t>& bops) {
  Dvi d;
  d.pre().fnt_def(0, "cmr10");
  for (int page = 1; page <= n; ++page) {
    bops.push_back(static_cast<int64_t>(d.size()));
    d.bop(page).fnt(0).chars(std::string(static_cast<size_t>(30 + page * 13 % 90), 'a')).push().right(7);
    d.special("color push rgb 1 0 0").chars("red").special("color pop").pop();
    if (page % 7 == 0) d.special("graftdoc: fig " + std::to_string(page));
    if (page % 11 == 0) d.fnt_def(1, "cmbx10").fnt(1).chars("b");
    if (page % 13 == 0) d.special(std::string(300, 'x'));
    d.down(12).chars("tail").eop();
  }
  return d.post_fonts({{0, "cmr10"}, {1, "cmbx10"}});
}

// Such pages in memory, as a run reads its main document.
struct Paper {
  std::vector<int64_t> bops;
  Bytes doc;
  InStream in;
  explicit Paper(int n) : doc(pages(n, bops)) { in.open_bytes(doc, "paper.dvi"); }
};

ScanAheadConfig config(int workers, int together) {
  ScanAheadConfig c;
  c.enabled = true;
  c.chunk_size = 700;
  c.min_document = 0;
  c.workers = workers;
  c.chunks_together = together;
  return c;
}

std::string describe(const ChunkScan& s) {
  std::string text = std::to_string(s.start) + ".." + std::to_string(s.end);
  for (const ScanEvent& e : s.events)
    text += " " + std::to_string(e.before.bytes) + "@" + std::to_string(e.offset) +
            (e.paste_page ? "p" + std::to_string(*e.paste_page) : "");
  return text + " tail " + std::to_string(s.tail.bytes);
}

// What the copy relies on: each chunk starts on a page's bop, ends where
// the next starts, and its spans and events account for every byte
// between, in order; the bytes it hands over are the document's; a paste
// special's event names its page.
TEST(ScanAhead, ItsChunksTileTheDocumentFromPageToPage) {
  std::vector<int64_t> bops;
  const Bytes doc = pages(120, bops);
  const int64_t first = bops[0];
  struct Case {
    int workers, together;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{3, 1}, Case{1, 3}}) {
    const std::string name = std::to_string(c.workers) + " workers, " + std::to_string(c.together) + " at once";
    InStream in;
    in.open_bytes(doc, "paper.dvi");
    ScanAhead scan(in, kDviCommands, first, config(c.workers, c.together));
    EXPECT_EQ(static_cast<size_t>(c.workers), scan.workers()) << name;
    ASSERT_GT(scan.count(), 10u) << name;
    int64_t expected_start = first;
    int pastes = 0;
    for (size_t k = 0; k < scan.count(); ++k) {
      ChunkScan chunk = scan.take(k);
      ASSERT_FALSE(chunk.failed) << name;
      if (chunk.start < 0) continue;  // no page starts in it
      EXPECT_EQ(expected_start, chunk.start) << name << " chunk " << k;
      int64_t at = chunk.start;
      for (const ScanEvent& e : chunk.events) {
        at += e.before.bytes;
        ASSERT_EQ(at, e.offset) << name << " chunk " << k;
        const int64_t length = command_length(kDviCommands, doc.data() + at, static_cast<int64_t>(doc.size()) - at);
        ASSERT_GT(length, 0) << name << " at " << at;
        if (e.paste_page) {
          EXPECT_EQ("graftdoc:", std::string(doc.begin() + at + 2, doc.begin() + at + 11));
          ++pastes;
        }
        at += length;
      }
      at += chunk.tail.bytes;
      if (chunk.complete) {
        EXPECT_EQ(chunk.end, at) << name << " chunk " << k;
        EXPECT_NE(bops.end(), std::find(bops.begin(), bops.end(), chunk.end)) << name << ": ends on a bop";
        expected_start = chunk.end;
      }
      ASSERT_LE(chunk.bytes_base, chunk.start) << name;
      ASSERT_GE(chunk.bytes_base + static_cast<int64_t>(chunk.bytes_size), at) << name;
      EXPECT_EQ(0, std::memcmp(chunk.bytes.data(), doc.data() + chunk.bytes_base, chunk.bytes_size)) << name;
      scan.give_back(std::move(chunk.bytes));
      if (!chunk.complete) break;  // post
    }
    EXPECT_EQ(120 / 7, pastes) << name;
  }
}

// The walk the copy thread makes itself, from any page on, finds what a
// worker's walk of the same stretch finds.
TEST(ScanAhead, AWalkOnTheCallersThreadFindsWhatAWorkerFinds) {
  Paper paper(60);
  ScanAhead scan(paper.in, kDviCommands, paper.bops[0], config(2, 1));
  for (size_t k = 0; k < scan.count(); ++k) {
    ChunkScan chunk = scan.take(k);
    if (chunk.start < 0 || !chunk.complete) continue;
    ChunkScan walked = scan.walk(chunk.start, chunk.end);
    EXPECT_EQ(describe(chunk), describe(walked)) << "chunk " << k;
    EXPECT_TRUE(walked.complete);
  }
}

// No thread to be had: the caller walks every chunk itself, to the same
// chunks.
TEST(ScanAhead, WithoutThreadsTheCallerWalksEveryChunk) {
  Paper paper(60);
  ScanAhead with(paper.in, kDviCommands, paper.bops[0], config(2, 1));
  ScanAheadConfig failing = config(2, 1);
  failing.failing_start = 1;
  ScanAhead without(paper.in, kDviCommands, paper.bops[0], failing);
  EXPECT_EQ(0u, without.workers());
  ASSERT_EQ(with.count(), without.count());
  for (size_t k = 0; k < with.count(); ++k) EXPECT_EQ(describe(with.take(k)), describe(without.take(k))) << k;
}

// Workers beyond the first three start only where the copy, once the
// window has filled, keeps finding its chunks not walked yet: a copy
// slower than its workers (its writes, on most documents) gets none, as a
// worker more there only slows it.
TEST(ScanAhead, AFourthWorkerStartsOnlyWhereTheCopyWaitsForThem) {
  struct Case {
    const char* what;
    int allowed;
    std::chrono::milliseconds pause;  // the copy's, after each chunk
    size_t chunks;                    // taken
    size_t workers;                   // at the end
  };
  const Case cases[] = {
      {"a copy faster than its workers", 4, std::chrono::milliseconds(0), 400, 4},
      {"a copy slower than its workers", 4, std::chrono::milliseconds(4), 80, 3},
      {"no fourth allowed", 3, std::chrono::milliseconds(0), 400, 3},
  };
  Paper paper(3000);
  for (const Case& c : cases) {
    ScanAhead scan(paper.in, kDviCommands, paper.bops[0], config(c.allowed, 3));
    EXPECT_EQ(3u, scan.workers()) << c.what << ": at the start";
    ASSERT_GT(scan.count(), c.chunks);
    int64_t start = -1;
    for (size_t k = 0; k < c.chunks; ++k) {
      ChunkScan chunk = scan.take(k);
      ASSERT_FALSE(chunk.failed);
      ASSERT_TRUE(chunk.complete) << c.what << " chunk " << k;
      ASSERT_TRUE(start < 0 || chunk.start == start) << c.what << " chunk " << k;
      start = chunk.end;
      scan.give_back(std::move(chunk.bytes));
      std::this_thread::sleep_for(c.pause);
    }
    EXPECT_EQ(c.workers, scan.workers()) << c.what;
  }
}

}  // namespace
}  // namespace graftdoc
