// Where a paste writes: the output, its fonts and its stack depth.
#pragma once

namespace graftdoc {

class OutStream;
struct FontState;
struct StackTracker;

struct PasteTarget {
  OutStream& out;
  FontState& fonts;
  StackTracker& stack;
};

}  // namespace graftdoc
