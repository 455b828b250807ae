#include "fonts/font_table.h"

#include <new>

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/opcodes.h"

namespace graftdoc {

const FontRecord* FontTable::find(int32_t number) const {
  for (const FontRecord& r : slots)
    if (r.number == number) return &r;
  return nullptr;
}

namespace {
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool same_font(const std::string& name_a, int32_t scaled_a, int32_t design_a,
               const std::string& name_b, int32_t scaled_b, int32_t design_b) {
  return scaled_a == scaled_b && design_a == design_b && names_equal(name_a, name_b);
}

const OutputFontEntry* find_output_number(const FontState& fonts, int32_t number) {
  for (const OutputFontEntry& e : fonts.output_fonts)
    if (e.number == number) return &e;
  return nullptr;
}

void read_font_def_fields(InStream& in, FontRecord& r) {
  r.checksum = read_s32(in);
  r.scaled_size = read_s32(in);
  r.design_size = read_s32(in);
  int a = read_u8(in);
  int l = read_u8(in);
  r.area = read_chars(in, a);
  r.name = read_chars(in, l);
}

void read_postamble_font_def(int opcode, InStream& in, FontTable& table, PostambleOwner owner) {
  int32_t k = read_param(in, opcode - kFntDef1 + 1);
  if (table.find(k)) {
    skip_bytes(12, in);
    int a = read_u8(in);
    int l = read_u8(in);
    skip_bytes(a + l, in);
    return;
  }
  FontRecord r;
  r.def_opcode = static_cast<uint8_t>(opcode);
  r.number = k;
  read_font_def_fields(in, r);
  try {
    table.slots.push_back(std::move(r));
  } catch (const std::bad_alloc&) {
    fatal_error(owner == PostambleOwner::kMain ? msg::kMainOutOfMemory : msg::kSourceOutOfMemory,
                in.name());
  }
}

int widened_def_opcode(int opcode, int32_t number) {
  int needed = number < 0 ? 4 : number < 0x100 ? 1 : number < 0x10000 ? 2 : number < 0x1000000 ? 3 : 4;
  int given = opcode - kFntDef1 + 1;
  return kFntDef1 - 1 + (needed > given ? needed : given);
}

void write_font_def(const FontRecord& record, int32_t number, OutStream& out) {
  int opcode = widened_def_opcode(record.def_opcode, number);
  put_u8(opcode, out);
  put_param(number, opcode - kFntDef1 + 1, out);
  put_s32(record.checksum, out);
  put_s32(record.scaled_size, out);
  put_s32(record.design_size, out);
  put_u8(static_cast<int32_t>(record.area.size()), out);
  put_u8(static_cast<int32_t>(record.name.size()), out);
  out.write(reinterpret_cast<const uint8_t*>(record.area.data()), record.area.size());
  out.write(reinterpret_cast<const uint8_t*>(record.name.data()), record.name.size());
}

}  // namespace graftdoc
