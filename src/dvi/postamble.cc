#include "dvi/postamble.h"

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/opcodes.h"

namespace graftdoc {

void locate_postamble(InStream& in, const std::string& message) {
  int64_t pos = in.size() - 1;
  if (pos < 0) fatal_error(message, in.name());
  in.seek(pos);
  int b = read_u8_or_end(in);
  while (b == kTrailerByte) {
    // The first byte of a file is never taken for the id byte.
    if (--pos <= 0) fatal_error(message, in.name());
    in.seek(pos);
    b = read_u8_or_end(in);
  }
  if (b < 0 || pos < 4) fatal_error(message, in.name());
  in.seek(pos - 4);
  int64_t q = read_s32(in);
  if (q < 0 || q >= in.size()) fatal_error(message, in.name());
  in.seek(q);
  if (read_u8_or_end(in) != kPost) fatal_error(message, in.name());
}

namespace {

CurrentFont default_font(const FontTable& fonts, CurrentFont font) {
  if (fonts.count() == 0) return {kFntNum0, font.number};
  int32_t k = fonts.slots[0].number;
  if (k >= 0 && k <= 63) return {kFntNum0 + k, font.number};
  if (k >= 64 && k <= 255) return {kFnt1, k};
  if (k >= 256 && k <= 65535) return {kFnt2, k};
  if (k >= 65536 && k <= 16777215) return {kFnt3, k};
  return {kFnt4, k};
}

}  // namespace

void read_main_postamble(RunState& run) {
  InStream& in = run.main;
  locate_postamble(in, msg::kBadPostamble);
  PostambleWords& w = run.post;
  w.p = read_s32(in);
  w.num = read_s32(in);
  w.den = read_s32(in);
  w.mag = read_s32(in);
  w.l = read_s32(in);
  w.u = read_s32(in);
  w.s = static_cast<uint16_t>(read_u16(in));
  w.t = static_cast<uint16_t>(read_u16(in));
  for (int b = read_u8_or_end(in); b >= kFntDef1 && b <= kFntDef4; b = read_u8_or_end(in))
    read_postamble_font_def(b, in, run.fonts.main_fonts, PostambleOwner::kMain);
  run.current_font = default_font(run.fonts.main_fonts, run.current_font);
}

void write_postamble(RunState& run) {
  OutStream& out = run.out;
  PostambleWords& w = run.post;
  w.s = postamble_stack_depth(run.stack);
  for (int32_t v : {w.p, w.num, w.den, w.mag, w.l, w.u}) put_s32(v, out);
  put_u16(w.s, out);
  put_u16(w.t, out);
  for (const OutputFontEntry& e : run.fonts.output_fonts)
    if (const FontRecord* r = run.fonts.main_fonts.find(e.number)) write_font_def(*r, r->number, out);
  put_u8(kPostPost, out);
  put_s32(run.post_offset, out);
  put_u8(kDviId, out);
  for (int i = 0; i < 4; ++i) put_u8(kTrailerByte, out);
  pad_trailer(run);
}

void pad_trailer(RunState& run) {
  int r = static_cast<int>(run.out.tell() % 16);
  if (r == 0) return;
  for (int i = 0; i < 16 - r; ++i) put_u8(kTrailerByte, run.out);
}

}  // namespace graftdoc
