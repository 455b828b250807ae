// Renumbering a source document's fonts into the main document's numbering.
#pragma once

#include <cstdint>

namespace graftdoc {

struct FontState;

// Fills font_map for the fonts of source_fonts: each takes the number of
// the same font in main_fonts, or is appended there under a free number.
void map_source_fonts(FontState& fonts);
// The smallest non-negative number that no record of main_fonts bears.
int32_t next_free_font_number(const FontState& fonts);

}  // namespace graftdoc
