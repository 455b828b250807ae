// The nesting of pushes over everything written to the output, for the
// postamble's s.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dvi/opcodes.h"

namespace graftdoc {

// Counted exactly, whatever the depth: a pop below level zero lowers it
// (the main document's pages are copied as they stand).
struct StackTracker {
  int64_t depth = 0;
  int64_t max_stack_depth = 0;
};

// Counts a push or pop just written and keeps the deepest nesting.
inline void track_stack(int code, StackTracker& stack) {
  if (code == kPush) stack.max_stack_depth = std::max(stack.max_stack_depth, ++stack.depth);
  if (code == kPop) --stack.depth;
}

// The postamble's s: the deepest nesting, as far as 16 bits carry it.
inline uint16_t postamble_stack_depth(const StackTracker& stack) {
  return static_cast<uint16_t>(std::clamp<int64_t>(stack.max_stack_depth, 0, 65535));
}

}  // namespace graftdoc
