/*
 * Moves over, copies and measures the parameters behind a command's code, by the kind and width
 * its dialect's table gives. The stream functions start at the stream's position, with the code
 * already read, and consume what they step over; the in-memory ones only look at the bytes at
 * hand. Both compute the same lengths, so a change to a command's layout must reach both.
 */
#include "dvi/command_io.h"

#include "dvi/stream.h"

namespace graftdoc {

namespace {

// A glyph run's bytes after its code: the text's length and text (of
// set_text_and_glyphs only), then w[4] n[2] and n positions and glyphs.
template <typename Move>
void glyph_run(int code, InStream& in, Move move) {
  if (code == kTextAndGlyphs) {
    uint8_t l[2];
    read_bytes(in, l, 2);
    move(l, 2);
    move(nullptr, 2 * ((int64_t{l[0]} << 8) | l[1]));
  }
  uint8_t head[6];
  read_bytes(in, head, 6);
  move(head, 6);
  move(nullptr, 10 * ((int64_t{head[4]} << 8) | head[5]));
}

// Compares n with the bytes left instead of adding it to the position, so a large n cannot
// overflow a sum; a negative n never fits.
bool fits(const InStream& in, int64_t n) { return n >= 0 && in.size() - in.tell() >= n; }

// Reads `width` bytes of an unsigned value without ending the run.
bool peek(InStream& in, int width, int64_t& value) {
  // Checked before the first get, so a refusal takes no byte; on success the bytes are consumed.
  if (!fits(in, width)) return false;
  value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | in.get();
  return true;
}

}  // namespace

void copy_params(const CommandTable& commands, int code, InStream& in, OutStream& out) {
  if (commands.op(code).cls != OpClass::kGlyphs) {
    copy_bytes(in, out, commands.op(code).width);
    return;
  }
  // Bytes read off the stream to learn a length arrive in `bytes`; a null pointer stands for n
  // bytes still in the stream, which must be taken now so that the next length is read from its
  // place.
  glyph_run(code, in, [&](const uint8_t* bytes, int64_t n) {
    if (bytes)
      out.write(bytes, static_cast<size_t>(n));
    else
      copy_bytes(in, out, n);
  });
}

bool skip_measured_params(const CommandTable& commands, int code, InStream& in, int32_t& text_length) {
  const OpInfo& op = commands.op(code);
  int64_t a = 0, l = 0, n = 0;
  // The same kinds, and the same lengths, as measured_params_length's; a
  // stream is read as it goes instead of from bytes at hand.
  switch (op.cls) {
    case OpClass::kFntDef:
      if (!fits(in, op.width + 12)) return false;
      in.skip(op.width + 12);
      return peek(in, 1, a) && peek(in, 1, l) && fits(in, a + l) && (in.skip(a + l), true);
    case OpClass::kNativeFontDef: {
      uint8_t head[11];
      if (!fits(in, 11)) return false;
      read_bytes(in, head, 11);
      int64_t rest = native_font_params_length(head, 11) - 11;
      return fits(in, rest) && (in.skip(rest), true);
    }
    case OpClass::kXxx:
      if (!peek(in, op.width, n)) return false;
      if (op.width == 4) n = static_cast<int32_t>(static_cast<uint32_t>(n));
      text_length = static_cast<int32_t>(n);
      // The stream stays at the text's first byte, for the caller to read or skip.
      return text_length >= 0 && fits(in, text_length);
    case OpClass::kGlyphs:
      if (code == kTextAndGlyphs) {
        if (!peek(in, 2, l) || !fits(in, 2 * l)) return false;
        in.skip(2 * l);
      }
      if (!fits(in, 4)) return false;
      in.skip(4);
      return peek(in, 2, n) && fits(in, 10 * n) && (in.skip(10 * n), true);
    case OpClass::kPlain:
    case OpClass::kStray:
    case OpClass::kBop:
    case OpClass::kEop:
    case OpClass::kPush:
    case OpClass::kPop:
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kPre:
    case OpClass::kPost:
    case OpClass::kDir:
    case OpClass::kReflect: break;
  }
  return fits(in, op.width) && (in.skip(op.width), true);
}

int64_t measured_params_length(const CommandTable& commands, int code, const uint8_t* p, int64_t room) {
  const OpInfo& op = commands.op(code);
  switch (op.cls) {
    case OpClass::kFntDef:
      // Twelve fixed bytes and two length bytes follow the font number: a fnt_def1 with lengths 0
      // and 5 takes 1 + 14 + 0 + 5 = 20.
      if (op.width + 14 > room) return -1;
      return op.width + 14 + p[op.width + 12] + p[op.width + 13];
    case OpClass::kNativeFontDef: return native_font_params_length(p, room);
    case OpClass::kXxx: {
      if (op.width > room) return -1;
      int64_t k = 0;
      for (int i = 0; i < op.width; ++i) k = (k << 8) | p[i];
      if (op.width == 4) k = decode_s32(p);
      if (k < 0) return -2;
      return op.width + k;
    }
    case OpClass::kGlyphs: return glyph_params_length(code, p, room);
    case OpClass::kPlain:
    case OpClass::kStray:
    case OpClass::kBop:
    case OpClass::kEop:
    case OpClass::kPush:
    case OpClass::kPop:
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kPre:
    case OpClass::kPost:
    case OpClass::kDir:
    case OpClass::kReflect: break;
  }
  return op.width;
}

int64_t command_length(const CommandTable& commands, const uint8_t* p, int64_t room) {
  if (const int64_t fixed = commands.fixed_lengths[*p]) return fixed <= room ? fixed : -1;
  const int64_t params = measured_params_length(commands, *p, p + 1, room - 1);
  if (params < 0) return params;
  // The length may be known while its bytes are not all at hand: an xxx1 of 5 characters is 1 + 1
  // + 5 = 7 bytes, so a room of 6 gives -1.
  return 1 + params <= room ? 1 + params : -1;
}

}  // namespace graftdoc
