// The walk over a chunk of the main document that the scan ahead makes:
// it reports only what the copy must handle itself, with a summary of the
// commands before each. One thread can walk up to three chunks at once,
// a step of each in turn, so that their chains of loads overlap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

// What a run of specials does to the main document's colour stack, whose
// pops on an empty stack change nothing: a depth d becomes
// max(d + rise, floor).
struct ColourEffect {
  int64_t rise = 0;
  int64_t floor = 0;
  void add(int change) {
    rise += change;
    floor = std::max<int64_t>(floor + change, 0);
  }
  int64_t applied_to(int64_t depth) const { return std::max(depth + rise, floor); }
};

// What the copy does with a run of commands that need only counting:
// moves its bytes out and applies what it changes.
struct SpanSummary {
  int64_t bytes = 0;
  int64_t depth_change = 0;  // pushes minus pops
  int64_t deepest = 0;       // the highest depth reached, relative to the start
  int64_t lowest = 0;        // the lowest, likewise
  int last_font = -1;        // the last fnt_num code, or -1
  uint64_t fonts = 0;        // the fnt_num fonts selected (bit k: font k)
  std::optional<int32_t> page;  // the last page number a foreign special set
  ColourEffect colours;
};

// A command the copy must handle itself (bop, fnt1..4, fnt_def, a paste
// special or a long one, post, or anything that does not fit the file).
struct ScanEvent {
  SpanSummary before;
  int64_t offset = 0;
  std::optional<int32_t> paste_page;  // of a paste special that names one
};

struct ChunkScan {
  int64_t start = -1;  // where the walk began; -1: no page starts in the chunk
  std::vector<ScanEvent> events;
  // After the last event, up to `end`; when the window ended first
  // (needs_more), up to where the walk stood then, which is after the
  // last event's command unless that command ran past the window.
  SpanSummary tail;
  int64_t end = -1;    // where the next chunk must start
  // false: the walk stopped early (post, the end of the file, a fault, or
  // more events than the loop would take to handle them)
  bool complete = false;
  bool failed = false;    // the scan could not be made: the copy goes on without it
  // The walk ran out of the widest window it may have: the copy takes what
  // it found and walks on from there itself.
  bool partial = false;
  bool left = false;      // the bounds left this chunk to the copy thread
  // The bytes the walk read from the file, bytes_size of them from
  // bytes_base on: the copy reads them from here instead of reading the
  // file again.
  RawBuffer bytes;
  size_t bytes_size = 0;
  int64_t bytes_base = 0;
};

// Bytes of the document at offsets base .. base + size.
struct ByteWindow {
  const uint8_t* data = nullptr;
  int64_t base = 0;
  int64_t size = 0;
  bool reaches_end = false;  // the window ends where the document does
  const CommandTable* commands = &kDviCommands;  // the document's dialect's
};

// Where a walk starts and stops: from `start` (a command's first byte) to
// the first bop at or after `stop_mark`.
struct WalkSpan {
  ByteWindow window;
  int64_t start = 0;
  int64_t stop_mark = 0;
};

// Walks one window. `needs_more` when the window ended first and the
// document goes on.
ChunkScan scan_chunk(const ByteWindow& w, int64_t start, int64_t stop_mark, bool& needs_more);
// Walks up to three windows at once; gives each one's scan, and sets
// needs_more[i] as scan_chunk would.
std::vector<ChunkScan> scan_chunks(const std::vector<WalkSpan>& walks, std::vector<bool>& needs_more);
// The first offset from `mark` up to `search_end` that looks like a page
// start: an eop, then a bop whose back-pointer points backwards. -1 when
// there is none; `needs_more` when the window ended before the search did
// and the document goes on.
int64_t find_page_start(const ByteWindow& w, int64_t mark, int64_t search_end, bool& needs_more);

}  // namespace graftdoc
