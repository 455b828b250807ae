// The scan ahead of the copy: worker threads walk chunks of the main
// document and report only what the copy must handle itself, with a summary
// of the commands before each; the one copy thread moves those commands
// out as blocks and handles the rest with the loop's own code, in order, so
// that the output, the console and every error are what the loop alone
// gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graft/chunk_walk.h"

namespace graftdoc {

struct RunState;

struct ScanAheadConfig {
  bool enabled = false;
  // Half a MiB: in paired runs on two CPUs 1.41 x cat, against 1.60 with
  // 1 MiB and 1.77 with 2 MiB (the copy waits less for the first and last
  // chunks), the same with all CPUs, and a quarter of the memory.
  size_t chunk_size = size_t{1} << 19;
  int64_t min_document = int64_t{4} << 20;  // smaller documents are copied by the loop
  int workers = 0;          // threads beside the copy's, which scans as well
  int chunks_together = 1;  // chunks one thread walks at once (1 to 3)
};

// From the machine: min(CPUs this process may run on - 1, 3) workers;
// on one or two CPUs each thread walks three chunks at once. The variable
// GRAFTDOC_TEST_SCAN_CHUNK=N, for tests, forces the scan onto every
// document in chunks of N bytes with two workers, three chunks at once.
ScanAheadConfig scan_config_for_this_machine();

// Runs the copy with the scan ahead when the document and machine call for
// it. `copy_command` is the loop's handling of one command (false after
// post). True when the copy reached post; false when it did not run or
// stopped, and the loop goes on from where the document stands.
bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&));

}  // namespace graftdoc
