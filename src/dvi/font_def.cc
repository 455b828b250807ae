#include "dvi/font_def.h"

#include <utility>

#include "dvi/opcodes.h"

namespace graftdoc {

namespace {

void read_fields(InStream& in, FontRecord& r) {
  r.checksum = read_s32(in);
  r.scaled_size = read_s32(in);
  r.design_size = read_s32(in);
  int a = read_u8(in);
  int l = read_u8(in);
  r.area = read_chars(in, a);
  r.name = read_chars(in, l);
}

void skip_fields(InStream& in) {
  skip_bytes(12, in);
  int a = read_u8(in);
  int l = read_u8(in);
  skip_bytes(a + l, in);
}

}  // namespace

FontRecord read_font_def(int opcode, InStream& in) {
  FontRecord r;
  r.def_opcode = static_cast<uint8_t>(opcode);
  r.number = read_param(in, op_info(opcode).width);
  read_fields(in, r);
  return r;
}

void skip_font_def(int opcode, InStream& in) {
  skip_bytes(op_info(opcode).width, in);
  skip_fields(in);
}

int number_width(int32_t n) {
  return n < 0 ? 4 : n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
}

int widened_def_opcode(int opcode, int32_t number) {
  int needed = number_width(number);
  int given = op_info(opcode).width;
  return kFntDef1 - 1 + (needed > given ? needed : given);
}

void write_font_def(const FontRecord& record, int32_t number, OutStream& out) {
  int opcode = widened_def_opcode(record.def_opcode, number);
  put_u8(opcode, out);
  put_param(number, op_info(opcode).width, out);
  put_s32(record.checksum, out);
  put_s32(record.scaled_size, out);
  put_s32(record.design_size, out);
  put_u8(static_cast<int32_t>(record.area.size()), out);
  put_u8(static_cast<int32_t>(record.name.size()), out);
  out.write(reinterpret_cast<const uint8_t*>(record.area.data()), record.area.size());
  out.write(reinterpret_cast<const uint8_t*>(record.name.data()), record.name.size());
}

void read_postamble_font_defs(InStream& in, const std::function<bool(int32_t)>& wanted,
                              const std::function<void(FontRecord&&)>& take) {
  for (int b = read_u8_or_end(in); b >= 0 && op_info(b).cls == OpClass::kFntDef; b = read_u8_or_end(in)) {
    FontRecord r;
    r.def_opcode = static_cast<uint8_t>(b);
    r.number = read_param(in, op_info(b).width);
    if (!wanted(r.number)) {
      skip_fields(in);
      continue;
    }
    read_fields(in, r);
    take(std::move(r));
  }
}

}  // namespace graftdoc
