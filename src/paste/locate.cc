#include "paste/locate.h"

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "fonts/paste_fonts.h"
#include "paste/region.h"
#include "paste/registers.h"
#include "paste/special.h"

namespace graftdoc {

namespace {

// Reads the page at `offset`: its c0 goes into the index, where the first
// page seen with a c0 is the last such page in the file, since the chain
// runs backwards. Only the final page must start with a bop; the others
// are taken where their pointers lead.
void visit_page(SourceDocument& src, int64_t offset) {
  PageIndex& idx = src.pages;
  InStream& in = src.stream;
  in.seek_walking_back(offset);
  int code = read_u8_or_end(in);
  if (!idx.started && code != kBop) fatal_error(msg::kCannotLocateFinalPage, src.name);
  if (code < 0) unexpected_end(in);
  idx.started = true;
  // Offsets fit 32 bits: they come from the file's own pointers.
  idx.last.insert_first(read_s32(in), static_cast<int32_t>(offset));
  idx.current = offset;
}

// Follows the back-pointer of the page visited last. A pointer that does
// not go strictly backwards would make the walk loop for ever.
void follow_back_pointer(SourceDocument& src) {
  PageIndex& idx = src.pages;
  src.stream.seek(idx.current + 41);
  int32_t p = read_s32(src.stream);
  if (p == -1) {
    idx.complete = true;
    return;
  }
  if (p < -1 || p >= idx.current) fatal_error(msg::kBadPagePointer, src.name);
  visit_page(src, p);
}

}  // namespace

void find_source_page(RunState& run) {
  SourceDocument& src = run.source;
  PageIndex& idx = src.pages;
  if (!idx.started) {
    // Outside the file there is no bop to find.
    if (src.final_bop < 0 || src.final_bop >= src.stream.size())
      fatal_error(msg::kCannotLocateFinalPage, src.name);
    visit_page(src, src.final_bop);
  }
  int32_t found = idx.last.find(run.requested_page);
  while (found < 0 && !idx.complete) {
    follow_back_pointer(src);
    found = idx.last.find(run.requested_page);
  }
  if (found < 0) page_not_found(run.requested_page, src.name);
  src.stream.seek(int64_t{found} + 45);
}

void skip_font_def(int opcode, RunState& run) {
  InStream& in = run.source.stream;
  skip_bytes(opcode - kFntDef1 + 1 + 12, in);
  int a = read_u8(in);
  int l = read_u8(in);
  skip_bytes(a + l, in);
}

namespace {

// A page without a begin marker pastes nothing, and says so.
void warn_no_marker(RunState& run) {
  run.console.print("\n Warning: page " + std::to_string(run.requested_page) + " of " + run.source.name +
                    " has no beginpaste: special; nothing pasted\n");
  run.progress_column = 0;
}

}  // namespace

void scan_to_begin(RunState& run) {
  find_source_page(run);
  InStream& in = run.source.stream;
  SpacingRegisters registers;
  for (;;) {
    int code = read_u8(in);
    const OpInfo& op = op_info(code);
    switch (op.cls) {
      case OpClass::kPlain:
        if (op.reg != Reg::kNone && op.width > 0)
          registers[op.reg] = read_signed_param(in, op.width);
        else
          skip_bytes(op.width, in);
        break;
      case OpClass::kPush:
        registers.push();
        break;
      case OpClass::kPop:
        registers.pop();
        break;
      case OpClass::kPre:
      case OpClass::kStray:
        break;
      case OpClass::kFntNum:
      case OpClass::kFnt:
        paste_font_select(code, run);
        break;
      case OpClass::kXxx: {
        // LaTeX's own specials (colours, hyperref, headers) come first on a
        // page: the first begin marker is the one.
        int32_t k = read_special_length(code, in);
        if (has_keyword(read_special_words(in, k).keyword, "beginpaste:")) {
          paste_region(registers, run);
          return;
        }
        break;
      }
      case OpClass::kFntDef:
        skip_font_def(code, run);
        break;
      case OpClass::kEop:
      case OpClass::kBop:
      case OpClass::kPost:
        warn_no_marker(run);
        return;
    }
  }
}

}  // namespace graftdoc
