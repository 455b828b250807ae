#include "fonts/font_table.h"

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

bool define_once(FontState& fonts, const FontRecord& record, int32_t number, OutStream& out) {
  if (find_output_number(fonts, number)) return false;
  write_font_def(record, number, out);
  fonts.output_fonts.push_back({number, record.name, record.scaled_size, record.design_size});
  return true;
}

void read_postamble_fonts(InStream& in, FontTable& table) {
  read_postamble_font_defs(
      in, [&table](int32_t number) { return table.find(number) == nullptr; },
      [&table](FontRecord&& r) { table.slots.push_back(std::move(r)); });
}

}  // namespace graftdoc
