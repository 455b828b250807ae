// The state of one run of graftdoc, from the main document's postamble to
// the output's trailer, in plain structs: the pieces of the run (the copy,
// the pages, the postamble, the scan's copy) take it, and a test drives
// each of them with streams in memory.
#pragma once

#include <cstdint>
#include <optional>

#include "dvi/command_table.h"
#include "dvi/postamble.h"
#include "dvi/stack.h"
#include "dvi/stream.h"
#include "fonts/current_font.h"
#include "fonts/font_table.h"
#include "paste/source.h"
#include "paste/target.h"
#include "run/console.h"
#include "run/direction.h"
#include "scan/scan_ahead.h"
#include "specials/special_text.h"

namespace graftdoc {

// What the copy knows of the main document's pages, to refuse one whose
// copy would be no valid DVI file.
struct PageState {
  bool in_page = false;
  int64_t floor = 0;  // the stack depth at the page's bop
  // The fnt_num fonts (0 to 63) a block may select as it stands: the main
  // document's postamble lists them and the output has defined them.
  uint64_t selectable = 0;
  int64_t post_at = -1;  // where the trailer says the postamble stands
};

struct RunState {
  InStream main;
  OutStream out;
  Console console;
  FontState fonts;
  CurrentFont current_font;
  StackTracker stack;
  PostambleWords post;
  int32_t post_offset = 0;
  int32_t prev_bop = -1;
  int64_t pages = 0;  // written, for the postamble's t
  int progress_column = 0;
  int32_t requested_page = 0;
  int64_t colours = 0;  // the main document's colour stack, carried from page to page
  SourceSet sources;
  ScanAheadConfig scan;                          // none unless the driver (or a test) asks for it
  const CommandTable* commands = &kDviCommands;  // the main document's dialect's
  OutputContent content;
  MainDirection direction;  // of a main document with directions
  PageState page;
  SpecialNotes notes;  // of the short specials the block copy met last

  PasteTarget target() { return {out, fonts, stack, content, nullptr, kYoko, colours, pages}; }
};

// What specials other than pastes do to the run, carried from page to
// page: the page number the last of them set, and what they did to the
// colour stack. One rule for the copy loop's specials, those a paste
// copied through and the scan's spans.
inline void take_special_effect(RunState& run, std::optional<int32_t> page, const ColourEffect& colours) {
  if (page) run.requested_page = *page;
  run.colours = colours.applied_to(run.colours);
}
// The same for one special's colour change.
inline void take_special_effect(RunState& run, std::optional<int32_t> page, int colour) {
  ColourEffect colours;
  colours.add(colour);
  take_special_effect(run, page, colours);
}

}  // namespace graftdoc
