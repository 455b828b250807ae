#include "fonts/font_table.h"

#include <algorithm>

#include "dvi/names.h"

namespace graftdoc {

namespace {

// Equal for two records that are the same font (FNV-1a over the folded
// name, the sizes and a native font's fields).
uint64_t font_hash(const FontRecord& r) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  for (char c : r.name) mix(static_cast<uint8_t>(fold_name_char(c)));
  auto mix32 = [&mix](int32_t v) {
    for (int shift = 0; shift < 32; shift += 8) mix(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  };
  mix32(r.scaled_size);
  mix32(r.design_size);
  if (r.native()) {
    mix32(r.flags);
    mix32(r.index);
    for (int32_t v : r.flag_values) mix32(v);
  }
  return h;
}

}  // namespace

// A native font is never a TFM font, and two native fonts are the same
// when their names (byte for byte), sizes,
// flags, indexes and flag values are.
bool same_record_font(const FontRecord& a, const FontRecord& b) {
  if (a.native() != b.native()) return false;
  // A native font is named by its file or system name, which case may
  // tell apart: only the same bytes are the same font.
  if (a.native())
    return a.name == b.name && a.scaled_size == b.scaled_size && a.flags == b.flags && a.index == b.index &&
           a.flag_values == b.flag_values;
  return same_font(a.name, a.scaled_size, a.design_size, b.name, b.scaled_size, b.design_size);
}

const FontRecord& FontTable::add(FontRecord record) {
  const auto i = static_cast<int32_t>(records_.size());
  first_with_number_.insert_first(record.number, i);
  uint64_t hash = font_hash(record);
  if (!find_slot(record, hash)) {
    // The first record of a font stays the one found.
    if (2 * (fonts_indexed_ + 1) > font_index_.size()) grow_font_index();
    const size_t mask = font_index_.size() - 1;
    size_t at = hash & mask;
    while (font_index_[at].record >= 0) at = (at + 1) & mask;
    font_index_[at] = {hash, i};
    ++fonts_indexed_;
  }
  records_.push_back(std::move(record));
  return records_.back();
}

const FontTable::FontSlot* FontTable::find_slot(const FontRecord& font, uint64_t hash) const {
  if (font_index_.empty()) return nullptr;
  const size_t mask = font_index_.size() - 1;
  for (size_t at = hash & mask; font_index_[at].record >= 0; at = (at + 1) & mask) {
    const FontSlot& s = font_index_[at];
    if (s.hash == hash && same_record_font(records_[static_cast<size_t>(s.record)], font)) return &s;
  }
  return nullptr;
}

void FontTable::grow_font_index() {
  std::vector<FontSlot> old;
  old.swap(font_index_);
  font_index_.assign(old.empty() ? 16 : 2 * old.size(), FontSlot{});
  const size_t mask = font_index_.size() - 1;
  for (const FontSlot& s : old) {
    if (s.record < 0) continue;
    size_t at = s.hash & mask;
    while (font_index_[at].record >= 0) at = (at + 1) & mask;
    font_index_[at] = s;
  }
}

void FontTable::clear() { *this = FontTable{}; }

const FontRecord* FontTable::find(int32_t number) const {
  const int32_t* i = first_with_number_.find(number);
  return i ? &records_[static_cast<size_t>(*i)] : nullptr;
}

const FontRecord* FontTable::find_same_font(const FontRecord& font) const {
  const FontSlot* s = find_slot(font, font_hash(font));
  return s ? &records_[static_cast<size_t>(s->record)] : nullptr;
}

int32_t FontTable::next_free_number() const {
  while (first_with_number_.contains(free_candidate_)) ++free_candidate_;
  return free_candidate_;
}

bool same_font(const std::string& name_a, int32_t scaled_a, int32_t design_a, const std::string& name_b,
               int32_t scaled_b, int32_t design_b) {
  return scaled_a == scaled_b && design_a == design_b && names_equal(name_a, name_b);
}

bool output_defines(const FontState& fonts, int32_t number) { return fonts.output_numbers.contains(number); }

bool output_defines_native_font(const FontState& fonts) {
  return std::any_of(fonts.output_fonts.begin(), fonts.output_fonts.end(),
                     [](const OutputFontEntry& e) { return e.native; });
}

bool define_once(FontState& fonts, const FontRecord& record, int32_t number, OutStream& out) {
  if (output_defines(fonts, number)) return false;
  write_font_def(record, number, out);
  fonts.output_fonts.push_back({number, record.native()});
  fonts.output_numbers.insert_first(number, 0);
  return true;
}

void read_postamble_fonts(const CommandTable& commands, InStream& in, FontTable& table) {
  read_postamble_font_defs(
      commands, in, [&table](int32_t number) { return table.find(number) == nullptr; },
      [&table](FontRecord&& r) { table.add(std::move(r)); });
}

}  // namespace graftdoc
