// The main document's font selection in force, and its selection again
// after a paste.
#pragma once

#include <cstdint>

#include "dvi/opcodes.h"

namespace graftdoc {

class OutStream;
struct FontState;
class FontTable;

// Opcode 171..238 and, for fnt1..fnt4, the number as read.
struct CurrentFont {
  int opcode = kFntNum0;
  int32_t number = 0;
};

// The selection in force before any: of the first font of the main
// document's postamble; `font` when there is none.
CurrentFont default_current_font(const FontTable& main_fonts, CurrentFont font);

// After a paste, the main document's font is selected again. A font the
// output has not defined yet is defined first, from main_fonts; with no
// such font at all nothing is selected.
void reselect_current_font(const CurrentFont& font, FontState& fonts, OutStream& out);

}  // namespace graftdoc
