#include "fonts/renumber.h"

#include <unordered_set>

#include "fonts/font_table.h"

namespace graftdoc {

int32_t next_free_font_number(const FontState& fonts) {
  std::unordered_set<int32_t> taken;
  for (const FontRecord& r : fonts.main_fonts.slots) taken.insert(r.number);
  int32_t candidate = 0;
  while (taken.count(candidate)) ++candidate;
  return candidate;
}

void map_source_fonts(FontState& fonts) {
  if (fonts.source_fonts.count() == 0) return;
  fonts.font_map.clear();
  for (const FontRecord& s : fonts.source_fonts.slots) {
    const FontRecord* match = nullptr;
    for (const FontRecord& m : fonts.main_fonts.slots) {
      if (same_font(m.name, m.scaled_size, m.design_size, s.name, s.scaled_size, s.design_size)) {
        match = &m;
        break;
      }
    }
    if (!match) {
      FontRecord added = s;
      added.number = next_free_font_number(fonts);
      fonts.main_fonts.slots.push_back(std::move(added));
      match = &fonts.main_fonts.slots.back();
    }
    fonts.font_map.push_back({s.number, match->number, match->name});
  }
}

}  // namespace graftdoc
