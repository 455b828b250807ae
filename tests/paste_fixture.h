// What the tests of the paste room's and the fonts room's functions give
// them to work on, in memory: an output with its fonts, stack and
// content; a source document read from bytes as open_source reads one;
// font records made from the fixture builder's fields; and the failure a
// call ends with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/stack.h"
#include "dvi/stream.h"
#include "dvi_builder.h"
#include "fonts/font_table.h"
#include "fonts/renumber.h"
#include "paste/source.h"
#include "paste/target.h"

namespace graftdoc::testing {

// Where a paste writes: memory, and the run's font state.
struct Output {
  FontState fonts;
  OutStream out;
  StackTracker stack;
  OutputContent content;
  PasteTarget target{out, fonts, stack, content, nullptr, kYoko, 0};

  Output() { out.open_memory("paper.dvx"); }
  Bytes written() {
    out.flush();
    return out.memory();
  }
};

// The record that reading the fixture builder's bytes of `f` gives.
inline FontRecord record_of(const FontFields& f) {
  InStream in;
  in.open_bytes(font_def_bytes(f), "record");
  int opcode = read_u8(in);
  return read_font_def(opcode, in);
}

// The main document's postamble fonts, as the run reads them.
inline void set_main_fonts(FontState& fonts, const std::vector<FontFields>& list) {
  for (const FontFields& f : list) {
    fonts.main_fonts.add(record_of(f));
    fonts.main_listed.insert_first(f.number, 0);
  }
}

// The output has defined `f` already (the main page did), away from the
// bytes a test looks at.
inline void defined_before(FontState& fonts, const FontFields& f) {
  OutStream elsewhere;
  elsewhere.open_memory("elsewhere");
  define_once(fonts, record_of(f), f.number, elsewhere);
}

// A source document from bytes, read as open_source reads one: its
// postamble, its dialect, its fonts mapped onto the main document's.
inline void open_source_bytes(SourceDocument& src, const Bytes& bytes, FontState& fonts,
                              const std::string& name = "fig.dvi") {
  src.name = name;
  src.stream.open_bytes(bytes, name);
  src.pages = PageIndex{};
  fonts.source_fonts.clear();
  fonts.ready_selection = FontState::unready();
  read_source_postamble(src, fonts.source_fonts);
  map_source_fonts(fonts);
}

// The source fonts of a document whose pages are read on their own.
inline void set_source_fonts(FontState& fonts, const std::vector<FontFields>& list) {
  fonts.source_fonts.clear();
  for (const FontFields& f : list) fonts.source_fonts.add(record_of(f));
  map_source_fonts(fonts);
}

// The fonts the paste room's tests paste with: the main document knows
// cmr10 as 0; a source's cmbx10 is new to the output (appended as 1) and
// its CMR10 is the main document's cmr10 (0).
inline const FontFields kCmr{0, "cmr10"};
inline const FontFields kSourceBold{0, "cmbx10"};
inline const FontFields kSourceCmr{1, "CMR10"};
inline const FontFields kBoldAsOutput1{1, "cmbx10"};

// Bytes of a source's page read on their own, as the source `name`, with
// the fonts above: the main document's cmr10, the source's two.
inline void open_page_bytes(SourceDocument& src, FontState& fonts, const Bytes& bytes,
                            const std::string& name = "fig.dvi") {
  set_main_fonts(fonts, {kCmr});
  set_source_fonts(fonts, {kSourceBold, kSourceCmr});
  src.name = name;
  src.stream.open_bytes(bytes, name);
}

// Commands as bytes, to put pages together from.
inline const Bytes kPush{141}, kPop{142}, kEop{140};
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Dvi d;
  for (const Bytes& b : parts) d.raw(b);
  return d.bytes();
}
inline Bytes op(int code, int width, int64_t v) { return Dvi().op(code, width, v).bytes(); }
inline Bytes special(const std::string& text) { return Dvi().special(text).bytes(); }
inline Bytes boxed(const Bytes& inside) { return cat({kPush, inside, kPop}); }

// How a call ended: the RunError it threw, if any.
struct Failure {
  bool thrown = false;
  std::string message, file, console;
};
inline Failure failure_of(const std::function<void()>& call) {
  Failure f;
  try {
    call();
  } catch (const RunError& e) {
    f = {true, e.message(), e.file(), e.console_text()};
  }
  return f;
}

}  // namespace graftdoc::testing
