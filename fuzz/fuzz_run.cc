// The fuzz target: one whole run on the input's documents. When the run
// ends well and the sources are sound DVI files, so must the output be,
// whatever the main document holds: a main document that would make it
// unsound is refused.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dvi_check.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  graftdoc::fuzz::FuzzRun run = graftdoc::fuzz::run_fuzz_input(data, size);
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
