#include "fonts/paste_fonts.h"

#include <algorithm>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"

namespace graftdoc {

void write_font_select(int32_t n, OutStream& out) {
  if (n >= 0 && n <= 63) {
    put_u8(kFntNum0 + n, out);
  } else if (n >= 64 && n <= 255) {
    put_u8(kFnt1, out);
    put_u8(n, out);
  } else if (n >= 256 && n <= 65535) {
    put_u8(kFnt2, out);
    put_u16(n, out);
  } else {
    put_u8(kFnt4, out);
    put_s32(n, out);
  }
}

int32_t map_font_number(const RunState& run, int32_t source_number) {
  // Only the entries of the source now open count; a source without fonts
  // leaves the previous source's entries in place.
  size_t n = std::min(run.fonts.font_map.size(), run.fonts.source_fonts.count());
  for (size_t i = 0; i < n; ++i)
    if (run.fonts.font_map[i].source_number == source_number) return run.fonts.font_map[i].output_number;
  return source_number;
}

void paste_font_select(int opcode, RunState& run) {
  InStream& in = run.source.stream;
  int32_t k = op_info(opcode).cls == OpClass::kFnt ? read_param(in, op_info(opcode).width)
                                                    : opcode - kFntNum0;
  const FontRecord* s = run.fonts.source_fonts.find(k);
  if (!s) fatal_error(msg::kCannotFindFontName, run.source.name);
  int32_t m = map_font_number(run, k);
  if (find_output_number(run.fonts, m)) {
    write_font_select(m, run.out);
    return;
  }
  const FontRecord* d = run.fonts.main_fonts.find(m);
  if (!d) fatal_error(msg::kFontNotInMainList, run.source.name);
  write_font_def(*d, m, run.out);
  write_font_select(m, run.out);
  run.fonts.output_fonts.push_back({m, s->name, d->scaled_size, d->design_size});
}

void paste_font_def(int opcode, RunState& run) {
  InStream& in = run.source.stream;
  FontRecord def;
  def.def_opcode = static_cast<uint8_t>(opcode);
  int32_t k = read_param(in, opcode - kFntDef1 + 1);
  read_font_def_fields(in, def);
  // A number the postamble lacks has no place in the output's numbering.
  if (!run.fonts.source_fonts.find(k)) return;
  int32_t m = map_font_number(run, k);
  if (find_output_number(run.fonts, m)) return;
  write_font_def(def, m, run.out);
  run.fonts.output_fonts.push_back({m, def.name, def.scaled_size, def.design_size});
}

}  // namespace graftdoc
