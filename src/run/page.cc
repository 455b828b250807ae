/*
 * Turns the main document's bop into the output's. The counters pass through unchanged, while the
 * back-pointer comes from prev_bop. The same counters feed the progress line.
 */
#include "run/page.h"

#include <charconv>

#include "dvi/opcodes.h"
#include "run/run_state.h"

namespace graftdoc {

std::string progress_text(const int32_t counters[10]) {
  int n = 9;
  while (n > 0 && counters[n] == 0) --n;
  // The longest text is ten numbers of 11 characters, nine dots and two brackets: 121 in all.
  char text[10 * 12 + 2];
  char* end = text;
  *end++ = '[';
  for (int i = 0; i <= n; ++i) {
    if (i > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, counters[i]).ptr;
  }
  *end++ = ']';
  return std::string(text, end);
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
  // The bop code is already written, so the page starts one byte back.
  int32_t p = static_cast<int32_t>(run.out.tell() - 1);
  run.post.p = p;
  ++run.pages;
  // The counters are copied as they stand; the main document's back-pointer
  // means nothing in the output and is replaced.
  uint8_t raw[kBopLength - 1];
  read_bytes(run.main, raw, sizeof raw);
  run.out.write(raw, kBopPrevAt - 1);
  int32_t counters[10];
  for (int i = 0; i < 10; ++i) counters[i] = decode_s32(raw + 4 * static_cast<size_t>(i));
  print_progress(progress_text(counters), run);
  // The old prev_bop is written before p replaces it, or the page would point to itself.
  put_s32(run.prev_bop, run.out);
  run.prev_bop = p;
  start_page_direction(run.main.tell(), run.direction);
}

}  // namespace graftdoc
