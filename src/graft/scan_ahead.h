// The scan ahead of the copy: worker threads walk chunks of the main
// document and report only what the copy must handle itself, with a summary
// of the commands before each; the one copy thread moves those commands
// out as blocks and handles the rest with the loop's own code, in order, so
// that the output, the console and every error are what the loop alone
// gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace graftdoc {

struct RunState;

struct ScanAheadConfig {
  size_t chunk_size = size_t{2} << 20;
  int64_t min_document = int64_t{4} << 20;  // smaller documents are copied on one thread
  int workers = 0;                          // 0: no scan ahead
};

// From the machine: min(CPUs this process may run on - 1, 3) workers. The
// variable GRAFTDOC_TEST_SCAN_CHUNK=N, for tests, forces the scan onto
// every document in chunks of N bytes with two workers.
ScanAheadConfig scan_config_for_this_machine();

// What the copy does with a run of commands that need only counting:
// moves its bytes out and applies what it changes.
struct SpanSummary {
  int64_t bytes = 0;
  int64_t depth_change = 0;  // pushes minus pops
  int64_t deepest = 0;       // the highest depth reached, relative to the start
  int last_font = -1;        // the last fnt_num code, or -1
  std::optional<int32_t> page;  // the last page number a foreign special set
};

// A command the copy must handle itself (bop, fnt1..4, fnt_def, a paste
// special or a long one, post, or anything that does not fit the file).
struct ScanEvent {
  SpanSummary before;
  int64_t offset = 0;
};

struct ChunkScan {
  int64_t start = -1;  // where the walk began; -1: no page starts in the chunk
  std::vector<ScanEvent> events;
  SpanSummary tail;    // after the last event, up to `end`
  int64_t end = -1;    // where the next chunk must start
  bool complete = false;  // false: the walk stopped early (post, the end of the file, a fault)
  bool failed = false;    // the scan could not be made: the copy goes on without it
  // The bytes the walk read from the file, from bytes_base on: the copy
  // reads them from here instead of reading the file again.
  std::vector<uint8_t> bytes;
  int64_t bytes_base = 0;
};

// Bytes of the document at offsets base .. base + size.
struct ByteWindow {
  const uint8_t* data = nullptr;
  int64_t base = 0;
  int64_t size = 0;
  bool reaches_end = false;  // the window ends where the document does
};

// Walks the window from `start` (a command's first byte) and stops at the
// first bop at or after `stop_mark`. `needs_more` when the window ended
// first and the document goes on.
ChunkScan scan_chunk(const ByteWindow& w, int64_t start, int64_t stop_mark, bool& needs_more);
// The first offset at or after `mark` that looks like a page start: an eop,
// then a bop whose back-pointer points backwards. -1 when the document has
// none; `needs_more` when the window ended before one was found.
int64_t find_page_start(const ByteWindow& w, int64_t mark, bool& needs_more);

// Runs the copy with the scan ahead when the document and machine call for
// it. `copy_command` is the loop's handling of one command (false after
// post). True when the copy reached post; false when it did not run or
// stopped, and the loop goes on from where the document stands.
bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&));

}  // namespace graftdoc
