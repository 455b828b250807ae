#include "fonts/paste_fonts.h"

#include "dvi/command_table.h"
#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/messages.h"
#include "fonts/font_table.h"

namespace graftdoc {

void write_font_select(int32_t n, OutStream& out) {
  if (n >= 0 && n <= 63) {
    put_u8(kFntNum0 + n, out);
    return;
  }
  // Unlike a definition (widened_def_opcode), a selection never takes the
  // 3-byte form: pasted selections have always been written so, and the
  // output stays the same from one version to the next.
  int width = number_width(n) == 3 ? 4 : number_width(n);
  put_u8(kFnt1 - 1 + width, out);
  put_param(n, width, out);
}

int32_t map_font_number(const FontState& fonts, int32_t source_number) {
  // Only the map of the source now open counts; a source without fonts
  // leaves the previous source's map in place, and maps nothing.
  if (fonts.source_fonts.count() == 0) return source_number;
  const int32_t* mapped = fonts.output_number_of.find(source_number);
  return mapped ? *mapped : source_number;
}

int32_t paste_font_select(int opcode, InStream& source, FontState& fonts, OutStream& out) {
  const OpInfo& op = common_op(opcode);
  int32_t k = op.cls == OpClass::kFnt ? read_param(source, op.width) : opcode - kFntNum0;
  return paste_font_number(k, source.name(), fonts, out);
}

int32_t paste_font_number(int32_t k, const std::string& name, FontState& fonts, OutStream& out) {
  const bool small = k >= 0 && k < static_cast<int32_t>(fonts.ready_selection.size());
  if (small && fonts.ready_selection[static_cast<size_t>(k)] >= 0) {
    write_font_select(fonts.ready_selection[static_cast<size_t>(k)], out);
    return fonts.ready_selection[static_cast<size_t>(k)];
  }
  if (!fonts.source_fonts.find(k)) fatal_error(msg::kCannotFindFontName, name);
  int32_t m = map_font_number(fonts, k);
  if (!output_defines(fonts, m)) {
    const FontRecord* d = fonts.main_fonts.find(m);
    if (!d) fatal_error(msg::kFontNotInMainList, name);
    define_once(fonts, *d, m, out);
  }
  if (small) fonts.ready_selection[static_cast<size_t>(k)] = m;
  write_font_select(m, out);
  return m;
}

void paste_font_def(int opcode, InStream& source, FontState& fonts, OutStream& out) {
  FontRecord def = read_font_def(opcode, source);
  // A number the postamble lacks has no place in the output's numbering.
  if (!fonts.source_fonts.find(def.number)) return;
  define_once(fonts, def, map_font_number(fonts, def.number), out);
}

}  // namespace graftdoc
