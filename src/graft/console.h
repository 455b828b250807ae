// Everything graftdoc prints goes to standard output, or to a string in
// tests. A failed write is not an error of the run: the console never
// decides the outcome.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace graftdoc {

struct Console {
  std::FILE* file = stdout;
  std::string* capture = nullptr;
  bool flush_each = false;  // a terminal sees the progress line grow
  void print(std::string_view text);
};

}  // namespace graftdoc
