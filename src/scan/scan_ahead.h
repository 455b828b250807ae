// The scan ahead of the copy: worker threads walk chunks of the main
// document and report only what the copy must handle itself (events), with
// a summary of the commands before each (spans). The copy moves spans out
// as blocks and handles events with its own code, in order; how a chunk
// was found and walked stays behind this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A run of commands that need only counting: its bytes go out as they
// stand, and the copy applies what it changes.
struct SpanSummary {
  int64_t bytes = 0;
  int64_t depth_change = 0;     // pushes minus pops
  int64_t deepest = 0;          // the highest depth reached, relative to the start
  int64_t lowest = 0;           // the lowest, likewise
  int last_font = -1;           // the last fnt_num code, or -1
  uint64_t fonts = 0;           // the fnt_num fonts selected (bit k: font k)
  std::optional<int32_t> page;  // the last page number a foreign special set
  ColourEffect colours;
};

// A command the copy must handle itself (bop, fnt1..4, fnt_def, a paste
// special or a long one, post, or anything that does not fit the file).
struct ScanEvent {
  SpanSummary before;
  int64_t offset = 0;
  // A hint: the page a paste special names, so that the copy can ask for
  // it before it reaches the paste.
  std::optional<int32_t> paste_page;
};

// The walk of one stretch of the document, from a page's start to the
// first page that starts past a mark.
struct ChunkScan {
  int64_t start = -1;  // where the walk began; -1: no page starts in the chunk
  std::vector<ScanEvent> events;
  // After the last event, up to `end`; when the window ended first, up to
  // where the walk stood then, which is after the last event's command
  // unless that command ran past the window.
  SpanSummary tail;
  int64_t end = -1;  // where the next chunk must start
  // false: the walk stopped early (post, the end of the file, a fault, or
  // more events than the copy would take to handle them)
  bool complete = false;
  bool failed = false;  // the scan could not be made: the copy goes on without it
  // The walk ran out of the widest window it may have: the copy takes what
  // it found and walks on from there itself.
  bool partial = false;
  bool left = false;  // the bounds left this chunk to the copy thread
  // The bytes the walk read, bytes_size of them from bytes_base on, for
  // the copy to read instead of the file (InStream::swap_buffer).
  RawBuffer bytes;
  size_t bytes_size = 0;
  int64_t bytes_base = 0;
};

// What a scan ahead did, for tests.
struct ScanAheadTally {
  int workers = 0;     // threads started beside the copy's
  size_t left = 0;     // chunks the bounds left to the copy thread
  int64_t widest = 0;  // the widest window read, in bytes
};

// Walking three chunks at once, three workers outrun the copy thread's
// writes on most documents, which are then the bottleneck: a worker more
// there gains nothing and holds a batch more of buffers in the window (a
// document of 10^5 pastes on 6 CPUs peaked at 11.5 MiB against 9). Where
// the walk is slower (varied text) the copy waits for the three, and a
// fourth is started once it has waited often (0.89 to 0.93 x cat against
// 0.96 to 1.0 on 6 and more CPUs). Five were slower on every other
// document.
inline constexpr int kWorkersAtStart = 3;
inline constexpr int kMaxWorkers = 4;

struct ScanAheadConfig {
  bool enabled = false;
  // Small chunks keep the copy from waiting long for the first and the
  // last, and bound the memory of those in flight; three of a quarter of a
  // MiB, walked at once, and their margins stay in the walking thread's
  // cache (three of half a MiB do not, and walk slower).
  size_t chunk_size = size_t{1} << 18;
  int64_t min_document = int64_t{4} << 20;  // smaller documents are copied by the loop
  int workers = 0;                          // threads beside the copy's at most, which scans as well
  int chunks_together = 1;                  // chunks a thread claims at once (1 to 3)
  // A chunk's page start is looked for no further than page_search bytes
  // past its mark (0: as far as the window first read for it reaches, a
  // chunk and 64 KiB), and no walk reads a window wider than window_limit
  // bytes (0: twice that first window). A chunk that needs more, on a page
  // far longer than a chunk, is left to the copy thread, which walks on a
  // first window's width at a time: so a huge page costs the time and
  // memory it costs the loop, not the square of its size.
  size_t page_search = 0;
  size_t window_limit = 0;
  // For tests: the start of worker N (from 1 on) and of every later one
  // throws std::system_error, as where the system has no thread to give.
  int failing_start = 0;
  ScanAheadTally* tally = nullptr;  // for tests: filled in when the scan ends
};

// From the machine: up to min(CPUs this process may run on - 1,
// kMaxWorkers) workers (kWorkersAtStart at first), each claiming three chunks at a time and walking them at once
// where that is the faster (the copy thread, beside one worker, two; beside
// more, only the chunk it needs next where none has claimed it); on one
// CPU none, the copy thread walking every batch itself. The variable GRAFTDOC_TEST_SCAN_CHUNK=N,
// for tests, forces the scan onto every document in chunks of N bytes with
// two workers, claiming three chunks at once;
// GRAFTDOC_TEST_FAILING_THREAD=N sets failing_start.
ScanAheadConfig scan_config_for_this_machine();

// The scan of a document from offset `first` on, in chunks, with the
// workers the system lets it start. Its readers only read the stream's
// file (InStream::read_at): the copy may go on reading the stream itself.
class ScanAhead {
 public:
  // Throws std::bad_alloc where there is no memory for its books.
  ScanAhead(const InStream& document, const CommandTable& commands, int64_t first, const ScanAheadConfig& config);
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;

  size_t count() const;    // the chunks
  size_t workers() const;  // the threads started
  // Without workers, where walking chunks together has proved no faster
  // than the jumps on this document: the loop, which walks as it copies,
  // then beats the scan, and may go on from where the copy stands.
  bool loop_faster() const;
  // The walk of chunk k, waiting for it where a worker has it in hand; the
  // caller's thread walks what no worker has claimed rather than wait.
  ChunkScan take(size_t k);
  // A walk on the caller's thread from `start` to the first bop at or
  // after `stop_mark`, in one window: partial where the walk goes on past
  // it. Throws std::bad_alloc where there is no memory for its window.
  ChunkScan walk(int64_t start, int64_t stop_mark);
  // Bytes done with, for another chunk to be read into.
  void give_back(RawBuffer&& bytes);

 private:
  class Workers;
  std::unique_ptr<Workers> workers_;
};

}  // namespace graftdoc
