// Reads DVI files and prints, for each, "sound" or its first problem by
// the test suite's checker: the benchmark's second reader of its outputs,
// beside dvitype (whose tables hold a few hundred fonts).
//
//   check_dvi FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvi_check.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string problem = f ? graftdoc::testing::dvi_problem(bytes) : "cannot be read";
    std::printf("%s: %s\n", argv[i], problem.empty() ? "sound" : problem.c_str());
    if (!problem.empty()) status = 1;
  }
  return status;
}
