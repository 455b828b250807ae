#include "run/main_postamble.h"

#include "dvi/error.h"
#include "dvi/messages.h"
#include "run/run_state.h"

namespace graftdoc {

void read_main_postamble(RunState& run) {
  const DialectMessages refusals = {msg::kNotDvi, msg::kUnsupportedXdv, msg::kBadPostamble};
  const Dialect dialect = read_dialect(run.main, run.main.name(), refusals);
  run.page.post_at = run.main.tell() - 1;
  run.commands = &command_table(dialect);
  run.content.ptex_material = dialect == Dialect::kPtex;
  run.content.xdv_material = run.content.xdv = dialect == Dialect::kXdv;
  run.post = read_postamble_words(run.main);
  read_postamble_fonts(*run.commands, run.main, run.fonts.main_fonts);
  for (const FontRecord& r : run.fonts.main_fonts.records()) run.fonts.main_listed.insert_first(r.number, 0);
  run.current_font = default_current_font(run.fonts.main_fonts, run.current_font);
}

void write_postamble(RunState& run) {
  run.post.s = postamble_stack_depth(run.stack);
  // The output's own pages, whatever the main document's postamble said.
  run.post.p = run.prev_bop;
  run.post.t = static_cast<uint16_t>(run.pages % 65536);
  write_postamble_words(run.post, run.out);
  // The definitions come from main_fonts; output_fonts gives which numbers
  // and their order.
  for (const OutputFontEntry& e : run.fonts.output_fonts)
    if (const FontRecord* r = run.fonts.main_fonts.find(e.number)) write_font_def(*r, r->number, run.out);
  // XDV's commands take XDV's id, in the preamble too (written first, so
  // set now); a dir, pTeX's trailer id.
  const bool xdv = run.content.xdv || output_defines_native_font(run.fonts);
  if (xdv) run.out.patch(1, kXdvId);
  write_trailer(run.post_offset, xdv ? kXdvId : run.content.dir ? kPtexId : kDviId, run.out);
}

}  // namespace graftdoc
