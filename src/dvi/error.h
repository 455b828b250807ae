// The one error path: every failure ends the run. A RunError carries the
// exact console text; the driver prints it, removes the unfinished output
// and exits with status 1.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace graftdoc {

class RunError : public std::runtime_error {
 public:
  RunError(std::string console_text, const std::string& message, std::string file)
      : std::runtime_error(message), console_text_(std::move(console_text)), file_(std::move(file)) {}
  const std::string& console_text() const { return console_text_; }
  std::string message() const { return what(); }
  const std::string& file() const { return file_; }

 private:
  std::string console_text_;
  std::string file_;
};

// Bell, backspace, "\n<message> <file>\n"; does not return.
[[noreturn]] void fatal_error(const std::string& message, const std::string& file);

// "! damaged DVI file NAME", then what stands at byte `at` on a line of
// its own; does not return.
[[noreturn]] void damaged_document(const std::string& file, const std::string& what, int64_t at);

// The missing-page exit: its text goes out as it stands, without the bell.
[[noreturn]] void page_not_found(int32_t page, const std::string& file);

}  // namespace graftdoc
