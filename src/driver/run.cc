/*
 * Takes one document from its postamble to the rewritten one on a shared RunState, and sends
 * console text to a string or a stdio file.
 */
#include "driver/run.h"

#include "dvi/copy.h"
#include "dvi/postamble.h"

namespace graftdoc {

void Console::print(std::string_view text) {
  if (capture) {
    capture->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  if (flush_each) std::fflush(file);
}

void init_state(RunState& run) {
  run.fonts = FontState{};
  run.source.name.clear();
  run.source.stream.close();
  run.source.pages = PageIndex{};
  run.prev_bop = -1;
  run.stack = StackTracker{};
  run.progress_column = 0;
}

void process_document(RunState& run) {
  init_state(run);
  read_main_postamble(run);
  // Reading the postamble moves the stream, so the copy must start again from byte 0.
  run.main.seek(0);
  copy_preamble(run);
  copy_main_document(run);
  write_postamble(run);
}

}  // namespace graftdoc
