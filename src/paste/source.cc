#include "paste/source.h"

#include <algorithm>

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/postamble.h"
#include "fonts/font_table.h"
#include "fonts/renumber.h"

namespace graftdoc {

void open_source(const std::string& name, SourceSet& sources, FontState& fonts) {
  SourceDocument& src = sources.current;
  src.name = name;
  src.stream.close();
  src.pages = PageIndex{};
  if (!sources.open_file(src.name, src.stream)) fatal_error(msg::kSourceCouldntOpen, src.name);
  if (std::find(sources.used.begin(), sources.used.end(), src.name) == sources.used.end())
    sources.used.push_back(src.name);
  fonts.source_fonts.clear();
  read_source_postamble(src, fonts.source_fonts);
  map_source_fonts(fonts);
}

void read_source_postamble(SourceDocument& src, FontTable& source_fonts) {
  InStream& in = src.stream;
  locate_postamble(in, msg::kSourceBadPostamble);
  // Only p, l and u are kept; the other words are moved over, not read, so
  // that a postamble cut short there still gives its fonts' messages.
  src.final_bop = read_s32(in);
  skip_bytes(12, in);  // num, den, mag
  src.max_height = read_s32(in);
  src.max_width = read_s32(in);
  skip_bytes(4, in);  // s, t
  read_postamble_fonts(in, source_fonts);
}

}  // namespace graftdoc
