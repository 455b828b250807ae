#include "fonts/renumber.h"

#include "fonts/font_table.h"

namespace graftdoc {

int32_t next_free_font_number(const FontState& fonts) { return fonts.main_fonts.next_free_number(); }

void map_source_fonts(FontState& fonts) {
  if (fonts.source_fonts.count() == 0) return;
  fonts.font_map.clear();
  fonts.output_number_of.clear();
  for (const FontRecord& s : fonts.source_fonts.records()) {
    const FontRecord* match = fonts.main_fonts.find_same_font(s);
    if (!match) {
      FontRecord added = s;
      added.number = fonts.main_fonts.next_free_number();
      match = &fonts.main_fonts.add(std::move(added));
    }
    fonts.font_map.push_back({s.number, match->number, match->name});
    fonts.output_number_of.insert_first(s.number, match->number);
  }
}

}  // namespace graftdoc
