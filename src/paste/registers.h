// The spacing registers w, x, y and z, and pTeX's direction, as a DVI
// reader keeps them while it reads a source page up to its begin marker: a
// region may read values that the page set before the marker, and draws in
// the direction the page gave it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dvi/opcodes.h"
#include "specials/special_text.h"

namespace graftdoc {

struct SpacingRegisters {
  std::array<int32_t, 4> value{};  // w, x, y, z
  uint8_t direction = kYoko;       // a page starts yoko
  struct Saved {
    std::array<int32_t, 4> value;
    uint8_t direction;
  };
  std::vector<Saved> saved;
  // The font selected last, as the output numbers it; -1 before any.
  int32_t font = -1;

  void reset() {
    value = {};
    direction = kYoko;
    saved.clear();
    font = -1;
  }
  void push() { saved.push_back({value, direction}); }
  // A pop below the page's level zero changes nothing.
  void pop() {
    if (saved.empty()) return;
    value = saved.back().value;
    direction = saved.back().direction;
    saved.pop_back();
  }
  int32_t& operator[](Reg r) { return value[static_cast<int>(r) - 1]; }
  int32_t operator[](Reg r) const { return value[static_cast<int>(r) - 1]; }
};

// What else the reader knows at the begin marker: the colours the page
// has pushed since its bop (where each push's text stands), and the size
// the marker carries.
struct BeginMarker {
  struct Colour {
    int64_t text_start;
    int32_t k;
  };
  std::vector<Colour> colours;
  std::optional<FigureSize> size;

  // A pop on an empty stack changes nothing.
  void note_colour(int change, int64_t text_start, int32_t k) {
    if (change > 0)
      colours.push_back({text_start, k});
    else if (change < 0 && !colours.empty())
      colours.pop_back();
  }
};

}  // namespace graftdoc
