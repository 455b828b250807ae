// Renumbering a source document's fonts into the main document's numbering.
#pragma once

#include <cstdint>

namespace graftdoc {

struct FontState;

// Fills output_number_of for the fonts of source_fonts: each takes the
// number of the same font in main_fonts, or is appended there under the
// smallest number free.
void map_source_fonts(FontState& fonts);

}  // namespace graftdoc
