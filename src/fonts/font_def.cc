#include "fonts/font_def.h"

#include "driver/run.h"

namespace graftdoc {

void copy_font_def(int opcode, RunState& run) {
  FontRecord def;
  def.def_opcode = static_cast<uint8_t>(opcode);
  def.number = read_param(run.main, opcode - kFntDef1 + 1);
  read_font_def_fields(run.main, def);
  // A number is defined once in a DVI file: a paste may have defined it
  // already, for the same font.
  if (find_output_number(run.fonts, def.number)) return;
  // The number fits its own opcode, so this writes the bytes as read.
  write_font_def(def, def.number, run.out);
  run.fonts.output_fonts.push_back({def.number, def.name, def.scaled_size, def.design_size});
}

}  // namespace graftdoc
