/*
 * Loads the main document's postamble into the run, and at the end writes the output's from those
 * words, with a new stack depth and the fonts the output defined.
 */
#include "graft/main_postamble.h"

#include "dvi/messages.h"
#include "graft/run.h"

namespace graftdoc {

void read_main_postamble(RunState& run) {
  locate_postamble(run.main, msg::kBadPostamble);
  run.post = read_postamble_words(run.main);
  read_postamble_fonts(run.main, run.fonts.main_fonts);
  // Follows the font reading because the default is chosen from main_fonts.
  run.current_font = default_current_font(run.fonts.main_fonts, run.current_font);
}

void write_postamble(RunState& run) {
  run.post.s = postamble_stack_depth(run.stack);
  write_postamble_words(run.post, run.out);
  // The definitions come from main_fonts; output_fonts gives which numbers
  // and their order.
  for (const OutputFontEntry& e : run.fonts.output_fonts)
    if (const FontRecord* r = run.fonts.main_fonts.find(e.number)) write_font_def(*r, r->number, run.out);
  write_trailer(run.post_offset, run.out);
}

}  // namespace graftdoc
