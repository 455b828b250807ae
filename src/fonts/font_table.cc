#include "fonts/font_table.h"

namespace graftdoc {

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal for two records exactly when same_font holds.
std::string font_key(const FontRecord& r) {
  std::string key;
  for (char c : r.name) key += fold(c);
  key += '\0';
  key.append(reinterpret_cast<const char*>(&r.scaled_size), sizeof r.scaled_size);
  key.append(reinterpret_cast<const char*>(&r.design_size), sizeof r.design_size);
  return key;
}

}  // namespace

const FontRecord& FontTable::add(FontRecord record) {
  size_t i = records_.size();
  first_with_number_.emplace(record.number, i);
  first_same_font_.emplace(font_key(record), i);
  records_.push_back(std::move(record));
  return records_.back();
}

void FontTable::clear() {
  records_.clear();
  first_with_number_.clear();
  first_same_font_.clear();
  free_candidate_ = 0;
}

const FontRecord* FontTable::find(int32_t number) const {
  auto it = first_with_number_.find(number);
  return it == first_with_number_.end() ? nullptr : &records_[it->second];
}

const FontRecord* FontTable::find_same_font(const FontRecord& font) const {
  auto it = first_same_font_.find(font_key(font));
  return it == first_same_font_.end() ? nullptr : &records_[it->second];
}

int32_t FontTable::next_free_number() const {
  while (first_with_number_.count(free_candidate_)) ++free_candidate_;
  return free_candidate_;
}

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

bool output_defines(const FontState& fonts, int32_t number) { return fonts.output_numbers.count(number) > 0; }

bool define_once(FontState& fonts, const FontRecord& record, int32_t number, OutStream& out) {
  if (output_defines(fonts, number)) return false;
  write_font_def(record, number, out);
  fonts.output_fonts.push_back({number, record.name, record.scaled_size, record.design_size});
  fonts.output_numbers.insert(number);
  return true;
}

void read_postamble_fonts(InStream& in, FontTable& table) {
  read_postamble_font_defs(
      in, [&table](int32_t number) { return table.find(number) == nullptr; },
      [&table](FontRecord&& r) { table.add(std::move(r)); });
}

}  // namespace graftdoc
