#include "fonts/page_fonts.h"

#include "dvi/font_def.h"
#include "fonts/font_table.h"

namespace graftdoc {

void copy_font_def(int opcode, InStream& main, FontState& fonts, OutStream& out) {
  // A paste may have defined the number already, for the same font. The
  // number fits its own opcode, so a definition written is the bytes read.
  FontRecord def = read_font_def(opcode, main);
  define_once(fonts, def, def.number, out);
}

}  // namespace graftdoc
