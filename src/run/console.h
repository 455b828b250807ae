// Everything graftdoc prints goes to standard output, or to a string in
// tests. A failed write is not an error of the run: the console never
// decides the outcome.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace graftdoc {

struct Console {
  std::FILE* file = stdout;
  std::string* capture = nullptr;
  // A terminal sees the progress line grow: flushed at each line's end and
  // every 50 ms, not after every page (a write per page would slow a long
  // run under a terminal).
  bool flush_each = false;
  void print(std::string_view text);

 private:
  std::chrono::steady_clock::time_point last_flush_{};
};

}  // namespace graftdoc
