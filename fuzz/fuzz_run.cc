// The fuzz target: one whole run on the input's documents. When they are
// sound DVI files, so must the output be.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "dvi_check.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  graftdoc::fuzz::FuzzRun run = graftdoc::fuzz::run_fuzz_input(data, size);
  if (run.result.status != 0) return 0;
  for (const auto& part : run.parts)
    if (!graftdoc::testing::dvi_problem(part).empty()) return 0;
  std::string problem = graftdoc::testing::dvi_problem(run.result.out);
  if (!problem.empty()) {
    std::fprintf(stderr, "sound documents, unsound output: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
