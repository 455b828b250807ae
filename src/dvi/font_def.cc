/*
 * Turns font definitions from stream bytes into a FontRecord and back, in two layouts chosen by
 * the opcode. Reading and skipping take the font number first and leave the rest to a field
 * helper, so the postamble loop can judge a definition by its number alone. Reading, skipping and
 * writing must agree on each layout, or the stream is left in the middle of a definition.
 */
#include "dvi/font_def.h"

#include <utility>

namespace graftdoc {

namespace {

void read_fields(InStream& in, FontRecord& r) {
  r.checksum = read_s32(in);
  r.scaled_size = read_s32(in);
  r.design_size = read_s32(in);
  // Both lengths stand before both strings, so they are read into locals first.
  int a = read_u8(in);
  int l = read_u8(in);
  r.area = read_chars(in, a);
  r.name = read_chars(in, l);
}

void read_native_fields(InStream& in, FontRecord& r) {
  r.scaled_size = read_s32(in);
  r.flags = static_cast<uint16_t>(read_u16(in));
  r.name = read_chars(in, read_u8(in));
  r.index = read_s32(in);
  // Values follow in the table's order, present only where the flag is set; entry i of the table
  // fills flag_values[i].
  for (size_t i = 0; i < kNativeFontValueFlags.size(); ++i)
    if (r.flags & kNativeFontValueFlags[i]) r.flag_values[i] = read_s32(in);
}

void skip_fields(int opcode, InStream& in) {
  if (opcode == kNativeFontDef) {
    skip_bytes(4, in);
    int flags = read_u16(in);
    // The 4 added to the name's length covers the index after it.
    skip_bytes(read_u8(in) + 4, in);
    for (uint16_t bit : kNativeFontValueFlags)
      if (flags & bit) skip_bytes(4, in);
    return;
  }
  skip_bytes(12, in);
  int a = read_u8(in);
  int l = read_u8(in);
  skip_bytes(a + l, in);
}

bool is_font_def(const CommandTable& commands, int code) {
  OpClass cls = commands.op(code).cls;
  return cls == OpClass::kFntDef || cls == OpClass::kNativeFontDef;
}

}  // namespace

FontRecord read_font_def(int opcode, InStream& in) {
  FontRecord r;
  r.def_opcode = static_cast<uint8_t>(opcode);
  if (opcode == kNativeFontDef) {
    r.number = read_s32(in);
    read_native_fields(in, r);
    return r;
  }
  r.number = read_param(in, common_op(opcode).width);
  read_fields(in, r);
  return r;
}

void skip_font_def(int opcode, InStream& in) {
  skip_bytes(opcode == kNativeFontDef ? 4 : common_op(opcode).width, in);
  skip_fields(opcode, in);
}

// Negative numbers are tested first, since they would also pass n < 0x100 and get 1 byte.
int number_width(int32_t n) { return n < 0 ? 4 : n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4; }

int widened_def_opcode(int opcode, int32_t number) {
  if (opcode == kNativeFontDef) return opcode;
  int needed = number_width(number);
  int given = common_op(opcode).width;
  // Number 300 needs 2 bytes, so fnt_def1 (243) becomes 243 - 1 + 2 = 244; number 5 under fnt_def2
  // stays 244.
  return kFntDef1 - 1 + (needed > given ? needed : given);
}

namespace {

void write_chars(const std::string& s, OutStream& out) {
  out.write(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void write_native_font_def(const FontRecord& r, int32_t number, OutStream& out) {
  put_u8(kNativeFontDef, out);
  put_s32(number, out);
  put_s32(r.scaled_size, out);
  put_u16(r.flags, out);
  put_u8(static_cast<int32_t>(r.name.size()), out);
  write_chars(r.name, out);
  put_s32(r.index, out);
  for (size_t i = 0; i < kNativeFontValueFlags.size(); ++i)
    if (r.flags & kNativeFontValueFlags[i]) put_s32(r.flag_values[i], out);
}

}  // namespace

void write_font_def(const FontRecord& record, int32_t number, OutStream& out) {
  if (record.native()) {
    write_native_font_def(record, number, out);
    return;
  }
  int opcode = widened_def_opcode(record.def_opcode, number);
  put_u8(opcode, out);
  put_param(number, common_op(opcode).width, out);
  put_s32(record.checksum, out);
  put_s32(record.scaled_size, out);
  put_s32(record.design_size, out);
  // Each length has one byte, so area and name may hold at most 255 bytes each.
  put_u8(static_cast<int32_t>(record.area.size()), out);
  put_u8(static_cast<int32_t>(record.name.size()), out);
  write_chars(record.area, out);
  write_chars(record.name, out);
}

void read_postamble_font_defs(const CommandTable& commands, InStream& in, const std::function<bool(int32_t)>& wanted,
                              const std::function<void(FontRecord&&)>& take) {
  // A negative b means the stream ended, which stops the loop quietly as a foreign byte does.
  for (int b = read_u8_or_end(in); b >= 0 && is_font_def(commands, b); b = read_u8_or_end(in)) {
    FontRecord r;
    r.def_opcode = static_cast<uint8_t>(b);
    r.number = b == kNativeFontDef ? read_s32(in) : read_param(in, common_op(b).width);
    if (!wanted(r.number)) {
      skip_fields(b, in);
      continue;
    }
    if (b == kNativeFontDef)
      read_native_fields(in, r);
    else
      read_fields(in, r);
    take(std::move(r));
  }
}

}  // namespace graftdoc
