#include "fonts/current_font.h"

#include "dvi/command_table.h"
#include "dvi/font_def.h"
#include "fonts/font_table.h"

namespace graftdoc {

CurrentFont default_current_font(const FontTable& main_fonts, CurrentFont font) {
  if (main_fonts.count() == 0) return {kFntNum0, font.number};
  int32_t k = main_fonts.records()[0].number;
  if (k >= 0 && k <= 63) return {kFntNum0 + k, font.number};
  // The narrowest fnt that carries k, fnt3 included: this selection is the
  // main document's own, written after each paste as it would have it.
  return {kFnt1 - 1 + number_width(k), k};
}

void reselect_current_font(const CurrentFont& font, FontState& fonts, OutStream& out) {
  int32_t n = font.opcode < kFnt1 ? font.opcode - kFntNum0 : font.number;
  if (!output_defines(fonts, n)) {
    const FontRecord* r = fonts.main_fonts.find(n);
    if (!r) return;
    define_once(fonts, *r, n, out);
  }
  put_u8(font.opcode, out);
  if (font.opcode >= kFnt1) put_param(font.number, common_op(font.opcode).width, out);
}

}  // namespace graftdoc
