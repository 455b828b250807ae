// The scan ahead of the copy: worker threads walk chunks of the main
// document and report only what the copy must handle itself, with a summary
// of the commands before each; the one copy thread moves those commands
// out as blocks and handles the rest with the loop's own code, in order, so
// that the output, the console and every error are what the loop alone
// gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/chunk_walk.h"

namespace graftdoc {

struct RunState;

// What a scan ahead did, for tests.
struct ScanAheadTally {
  int workers = 0;     // threads started beside the copy's
  size_t left = 0;     // chunks the bounds left to the copy thread
  int64_t widest = 0;  // the widest window read, in bytes
};

struct ScanAheadConfig {
  bool enabled = false;
  // Half a MiB: in paired runs on two CPUs 1.41 x cat, against 1.60 with
  // 1 MiB and 1.77 with 2 MiB (the copy waits less for the first and last
  // chunks), the same with all CPUs, and a quarter of the memory.
  size_t chunk_size = size_t{1} << 19;
  int64_t min_document = int64_t{4} << 20;  // smaller documents are copied by the loop
  int workers = 0;          // threads beside the copy's, which scans as well
  int chunks_together = 1;  // chunks one thread walks at once (1 to 3)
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

// From the machine: min(CPUs this process may run on - 1, 3) workers;
// on one or two CPUs each thread walks three chunks at once. The variable
// GRAFTDOC_TEST_SCAN_CHUNK=N, for tests, forces the scan onto every
// document in chunks of N bytes with two workers, three chunks at once;
// GRAFTDOC_TEST_FAILING_THREAD=N sets failing_start.
ScanAheadConfig scan_config_for_this_machine();

// Runs the copy with the scan ahead when the document and machine call for
// it, with the workers the system lets it start (none: the loop copies
// alone). `copy_command` is the loop's handling of one command (false after
// post). True when the copy reached post; false when it did not run or
// stopped, and the loop goes on from where the document stands.
bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&));

}  // namespace graftdoc
