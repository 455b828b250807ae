/*
 * Writes text by its length, needing no terminating null; capture bypasses file and flush.
 */
#include "graft/console.h"

namespace graftdoc {

void Console::print(std::string_view text) {
  if (capture) {
    capture->append(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), file);
  if (flush_each) std::fflush(file);
}

}  // namespace graftdoc
