/*
 * Sends text to a string or a file, pacing the flushes.
 */
#include "run/console.h"

namespace graftdoc {

void Console::print(std::string_view text) {
  if (capture) {
    capture->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  if (!flush_each) return;
  auto now = std::chrono::steady_clock::now();
  // Text held back here waits for a later print; no timer flushes it.
  if (text.find('\n') == std::string_view::npos && now - last_flush_ < std::chrono::milliseconds(50)) return;
  std::fflush(file);
  last_flush_ = now;
}

}  // namespace graftdoc
