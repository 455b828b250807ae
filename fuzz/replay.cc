// Runs fuzz inputs (or a corpus of them) once each and prints, for each,
// its status and digests of its console text and output: two builds that
// print the same lines behave the same on those inputs.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_harness.h"

namespace {

uint64_t digest(const std::string& s) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::string input((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto run = graftdoc::fuzz::run_fuzz_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::string out(run.result.out.begin(), run.result.out.end());
    std::printf("%s %d %016llx %016llx %zu\n", argv[i], run.result.status,
                static_cast<unsigned long long>(digest(run.result.console)),
                static_cast<unsigned long long>(digest(out)), out.size());
  }
  return 0;
}
