// The spacing registers w, x, y and z as a DVI reader keeps them while it
// reads a source page up to its begin marker: a region may read values
// that the page set before the marker.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dvi/opcodes.h"

namespace graftdoc {

struct SpacingRegisters {
  std::array<int32_t, 4> value{};  // w, x, y, z
  std::vector<std::array<int32_t, 4>> saved;
  // The font selected last, as the output numbers it; -1 before any.
  int32_t font = -1;

  void reset() {
    value = {};
    saved.clear();
    font = -1;
  }
  void push() { saved.push_back(value); }
  // A pop below the page's level zero changes nothing.
  void pop() {
    if (saved.empty()) return;
    value = saved.back();
    saved.pop_back();
  }
  int32_t& operator[](Reg r) { return value[static_cast<int>(r) - 1]; }
  int32_t operator[](Reg r) const { return value[static_cast<int>(r) - 1]; }
};

}  // namespace graftdoc
