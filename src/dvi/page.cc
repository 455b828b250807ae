/*
 * Writes a page's bop parameters and shows its counters on the console, linking the pages through
 * run.prev_bop as they lie in the output.
 */
#include "dvi/page.h"

#include "driver/run.h"

namespace graftdoc {

std::string progress_text(const int32_t counters[10]) {
  // Trailing zero counters are dropped but inner ones stay: 3, 0, 2 and seven zeros give [3.0.2].
  int n = 9;
  while (n > 0 && counters[n] == 0) --n;
  std::string text = "[" + std::to_string(counters[0]);
  for (int i = 1; i <= n; ++i) text += "." + std::to_string(counters[i]);
  return text + "]";
}

void print_progress(const std::string& text, RunState& run) {
  int len = static_cast<int>(text.size());
  if (run.progress_column + len > 80) {
    run.console.print("\r\n");
    run.progress_column = 0;
  }
  run.console.print(text);
  run.progress_column += len;
}

void begin_page(RunState& run) {
  // The bop opcode is already written, so the page starts one byte back.
  int32_t p = static_cast<int32_t>(run.out.tell() - 1);
  run.post.p = p;
  int32_t counters[10];
  for (int32_t& c : counters) {
    c = read_s32(run.main);
    put_s32(c, run.out);
  }
  print_progress(progress_text(counters), run);
  read_s32(run.main);  // the main document's back-pointer means nothing here
  put_s32(run.prev_bop, run.out);
  run.prev_bop = p;
}

}  // namespace graftdoc
