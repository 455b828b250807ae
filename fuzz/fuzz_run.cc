// The fuzz target: a whole run on the input's documents, by the loop alone
// and, for some inputs, again with the scan ahead forced onto it in small
// chunks, which must give the same status, console and output. When the run ends well and
// the sources are sound DVI files, so must the output be, whatever the main
// document holds: a main document that would make it unsound is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dvi_check.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const graftdoc::ScanAheadConfig loop{};
  graftdoc::fuzz::FuzzRun run = graftdoc::fuzz::run_fuzz_input(data, size, &loop);
  // One input in four is run again with the scan ahead (a forced scan
  // costs several runs of the loop), with threads for one in eight of
  // those: starting them costs more than most runs, and without them the
  // copy thread walks every chunk itself.
  if (size % 4 == 0) {
    graftdoc::ScanAheadConfig forced;
    forced.enabled = true;
    forced.chunk_size = 64 + size % 960;  // chunk boundaries anywhere, a few a page
    forced.min_document = 0;
    forced.workers = size % 32 == 0 ? 2 : 0;
    forced.chunks_together = 1 + static_cast<int>(size / 4 % 3);
    graftdoc::fuzz::FuzzRun scanned = graftdoc::fuzz::run_fuzz_input(data, size, &forced);
    if (scanned.result.status != run.result.status || scanned.result.console != run.result.console ||
        scanned.result.out != run.result.out) {
      std::fprintf(stderr, "the scan ahead gives another run than the loop alone\n");
      std::abort();
    }
  }
  if (run.result.status != 0) return 0;
  for (size_t i = 1; i < run.parts.size(); ++i)
    if (!graftdoc::testing::dvi_problem(run.parts[i]).empty()) return 0;
  std::string problem = graftdoc::testing::dvi_problem(run.result.out);
  if (!problem.empty()) {
    std::fprintf(stderr, "sound sources, unsound output: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
