// A small DVI interpreter for position checks: what each page draws and
// where (h, v, w, x, y, z and the stack, as a DVI reader keeps them), and
// where its specials stand. Characters advance by widths from a fixed table
// per font (by name and size), so two files that draw the same compare
// equal whatever their fonts' numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graftdoc::testing {

struct Drawn {
  std::string what;  // "c65 cmr10@655360" or "rule 100x200"
  int64_t h = 0, v = 0;
  bool operator==(const Drawn& o) const { return what == o.what && h == o.h && v == o.v; }
};

struct SpecialAt {
  std::string text;
  int64_t h = 0, v = 0;
  size_t drawn_before = 0;  // items of the page drawn before it
};

struct PageDrawing {
  int32_t c0 = 0;
  std::vector<Drawn> drawn;
  std::vector<SpecialAt> specials;
};

// Every page of a file; throws std::runtime_error on what it cannot read.
std::vector<PageDrawing> draw_pages(const std::vector<uint8_t>& file);

std::string to_string(const Drawn& d);

}  // namespace graftdoc::testing
