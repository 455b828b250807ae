#include "fonts/page_fonts.h"

#include "dvi/font_def.h"
#include "fonts/font_table.h"

namespace graftdoc {

bool copy_font_def(int opcode, InStream& main, FontState& fonts, OutStream& out) {
  // A paste may have defined the number already, for the same font. The
  // number fits its own opcode, so a definition written is the bytes read.
  FontRecord def = read_font_def(opcode, main);
  const FontRecord* listed = fonts.main_listed.contains(def.number) ? fonts.main_fonts.find(def.number) : nullptr;
  if (!listed || !same_record_font(*listed, def)) return false;
  define_once(fonts, def, def.number, out);
  return true;
}

}  // namespace graftdoc
