#include "dvi/error.h"

#include "dvi/messages.h"

namespace graftdoc {

void fatal_error(const std::string& message, const std::string& file) {
  std::string text = "\a\b\n" + message + " " + file + "\n";
  throw RunError(std::move(text), message, file);
}

void damaged_document(const std::string& file, const std::string& what, int64_t at) {
  std::string text =
      "\a\b\n" + std::string(msg::kDamaged) + " " + file + "\n" + what + " at byte " + std::to_string(at) + "\n";
  throw RunError(std::move(text), msg::kDamaged, file);
}

void page_not_found(int32_t page, const std::string& file) {
  // The format's %ld and %s are filled in by hand so that a name of any
  // length goes out byte for byte; unlike the format, it ends the line.
  std::string text = "\n ! cannot find page " + std::to_string(page) + " in " + file + "\n";
  throw RunError(std::move(text), msg::kCannotFindPageFormat, file);
}

}  // namespace graftdoc
