/*
 * Builds the map that map_font_number reads; fonts appended to main_fonts here are later found
 * there by paste_font_select and write_postamble.
 */
#include "fonts/renumber.h"

#include "fonts/font_table.h"

namespace graftdoc {

void map_source_fonts(FontState& fonts) {
  if (fonts.source_fonts.count() == 0) return;
  fonts.output_number_of.clear();
  for (const FontRecord& s : fonts.source_fonts.records()) {
    const FontRecord* match = fonts.main_fonts.find_same_font(s);
    if (!match) {
      FontRecord added = s;
      // Replaced before adding, as the source's number may already belong to another main font.
      added.number = fonts.main_fonts.next_free_number();
      match = &fonts.main_fonts.add(std::move(added));
    }
    fonts.output_number_of.insert_first(s.number, match->number);
  }
}

}  // namespace graftdoc
