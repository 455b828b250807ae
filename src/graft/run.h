// The state of one run of graftdoc, from the main document's postamble to
// the output's trailer. A run owns it all, so every piece can be driven on
// its own in tests with streams in memory.
#pragma once

#include <cstdint>

#include "dvi/postamble.h"
#include "dvi/stack.h"
#include "dvi/stream.h"
#include "fonts/current_font.h"
#include "fonts/font_table.h"
#include "dvi/command_table.h"
#include "graft/console.h"
#include "graft/direction.h"
#include "graft/scan_ahead.h"
#include "paste/source.h"
#include "paste/target.h"

namespace graftdoc {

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
  int progress_column = 0;
  int32_t requested_page = 0;
  int64_t colours = 0;  // the main document's colour stack, carried from page to page
  SourceSet sources;
  ScanAheadConfig scan;  // none unless the driver (or a test) asks for it
  const CommandTable* commands = &kDviCommands;  // the main document's dialect's
  OutputContent content;
  MainDirection direction;  // of a main document with directions

  PasteTarget target() { return {out, fonts, stack, content, nullptr, kYoko, colours}; }
};

// The run proper, once both streams are open: postamble, preamble, every
// command, rebuilt postamble and trailer.
void process_document(RunState& run);

}  // namespace graftdoc
