// Where a paste writes: the output, its fonts, its stack depth and what it
// holds, and the direction the main page has where the paste stands.
#pragma once

#include <cstdint>
#include <functional>

#include "dvi/opcodes.h"

namespace graftdoc {

class OutStream;
struct FontState;
struct StackTracker;

// What the output holds that its id bytes must tell, and which dialects'
// material it has: XDV's and pTeX's directions cannot meet in one file.
struct OutputContent {
  bool dir = false;            // a dir has been written
  bool xdv = false;            // an XDV command has been written (native fonts: see FontState)
  bool ptex_material = false;  // from a document with directions
  bool xdv_material = false;   // from an XDV document
};

struct PasteTarget {
  OutStream& out;
  FontState& fonts;
  StackTracker& stack;
  OutputContent& content;
  // The main page's direction at the paste special, found only for a
  // paste (it takes a walk over the page): none, yoko.
  std::function<uint8_t()> main_direction;
  uint8_t direction = kYoko;  // as found, for the region's box
  // The main document's colour stack at the paste special: a region
  // inside a colour is drawn in its own.
  int64_t main_colours = 0;
  // The output's page the paste stands on, counted from 1: what a paste
  // put on the page before is on it still.
  int64_t page = 0;
};

}  // namespace graftdoc
