// The state of one run of graftdoc. A run owns it all, so every piece can
// be driven on its own in tests with streams in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dvi/opcodes.h"
#include "dvi/stack.h"
#include "dvi/stream.h"
#include "fonts/font_table.h"
#include "paste/source.h"

namespace graftdoc {

// Everything graftdoc prints goes to standard output, or to a string in tests.
struct Console {
  std::FILE* file = stdout;
  std::string* capture = nullptr;
  bool flush_each = false;  // a terminal sees the progress line grow
  void print(std::string_view text);
};

// The main document's font selection in force: opcode 171..238 and, for
// fnt1..fnt4, the number as read.
struct CurrentFont {
  int opcode = kFntNum0;
  int32_t number = 0;
};

struct PostambleWords {
  int32_t p = 0, num = 0, den = 0, mag = 0, l = 0, u = 0;
  uint16_t s = 0, t = 0;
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
  int progress_column = 0;
  int32_t requested_page = 0;
  SourceDocument source;
  std::unordered_set<std::string> headers_written;  // sources whose headers are out
  std::vector<std::string> sources_used;             // in the order first opened
  // Opens a source document by name; the default reads the file system.
  std::function<bool(const std::string& name, InStream& stream)> open_file;

  const std::string& main_name() const { return main.name(); }
};

void init_state(RunState& run);
// The run proper, once both streams are open: postamble, preamble, every
// command, rebuilt postamble and trailer.
void process_document(RunState& run);

}  // namespace graftdoc
