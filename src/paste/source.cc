#include "paste/source.h"

#include <algorithm>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/postamble.h"
#include "fonts/renumber.h"

namespace graftdoc {

void open_source(RunState& run) {
  SourceDocument& src = run.source;
  src.stream.close();
  src.pages = PageIndex{};
  if (!run.open_file(src.name, src.stream)) fatal_error(msg::kSourceCouldntOpen, src.name);
  if (std::find(run.sources_used.begin(), run.sources_used.end(), src.name) == run.sources_used.end())
    run.sources_used.push_back(src.name);
  run.fonts.source_fonts.slots.clear();
  read_source_postamble(run);
  map_source_fonts(run.fonts);
}

void read_source_postamble(RunState& run) {
  InStream& in = run.source.stream;
  locate_postamble(in, msg::kSourceBadPostamble);
  run.source.final_bop = read_s32(in);
  skip_bytes(12, in);  // num, den, mag
  run.source.max_height = read_s32(in);
  run.source.max_width = read_s32(in);
  skip_bytes(4, in);  // s, t
  for (int b = read_u8_or_end(in); b >= kFntDef1 && b <= kFntDef4; b = read_u8_or_end(in))
    read_postamble_font_def(b, in, run.fonts.source_fonts, PostambleOwner::kSource);
}

}  // namespace graftdoc
