#include "paste/locate.h"

#include "dvi/command_io.h"
#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/messages.h"
#include "dvi/plain_run.h"
#include "dvi/special.h"
#include "fonts/paste_fonts.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "specials/special_text.h"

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
  src.stream.seek(idx.current + kBopPrevAt);
  int32_t p = read_s32(src.stream);
  if (p == -1) {
    idx.complete = true;
    return;
  }
  if (p < -1 || p >= idx.current) fatal_error(msg::kBadPagePointer, src.name);
  visit_page(src, p);
}

}  // namespace

void find_source_page(SourceDocument& src, int32_t page) {
  PageIndex& idx = src.pages;
  if (!idx.started) {
    // Outside the file there is no bop to find.
    if (src.final_bop < 0 || src.final_bop >= src.stream.size()) fatal_error(msg::kCannotLocateFinalPage, src.name);
    visit_page(src, src.final_bop);
  }
  const int32_t* found = idx.last.find(page);
  while (!found && !idx.complete) {
    follow_back_pointer(src);
    found = idx.last.find(page);
  }
  if (!found) page_not_found(page, src.name);
  src.stream.seek(int64_t{*found} + kBopLength);
}

namespace {

void record_marker(const SpacingRegisters& registers, const BeginMarker& marker, int64_t region_at, PageStart& record) {
  record.marker = true;
  record.region_at = region_at;
  record.registers = registers.value;
  record.direction = registers.direction;
  record.colour.clear();
  if (!marker.colours.empty()) record.colour.push_back(marker.colours.back());
  record.size = marker.size;
}

}  // namespace

bool replay_to_begin(const PageStart& start, SourceDocument& src, SpacingRegisters& registers, BeginMarker& marker,
                     FontState& fonts, OutStream& out) {
  for (int32_t k : start.fonts) registers.font = paste_font_number(k, src.stream.name(), fonts, out);
  if (!start.marker) return false;
  registers.value = start.registers;
  registers.direction = start.direction;
  marker.colours = start.colour;
  marker.size = start.size;
  src.stream.seek(start.region_at);
  return true;
}

bool scan_to_begin(SourceDocument& src, SpacingRegisters& registers, BeginMarker& marker, FontState& fonts,
                   OutStream& out, PageStart* record) {
  InStream& in = src.stream;
  const CommandTable& commands = *src.commands;
  for (;;) {
    step_run(in, commands.moves);  // characters, rules and moves, in blocks
    int code = read_u8(in);
    const OpInfo& op = commands.op(code);
    switch (op.cls) {
      case OpClass::kPlain:
        if (op.reg != Reg::kNone && op.width > 0)
          registers[op.reg] = read_signed_param(in, op.width);
        else
          skip_bytes(op.width, in);
        break;
      case OpClass::kDir: registers.direction = static_cast<uint8_t>(read_u8(in)); break;
      case OpClass::kPush: registers.push(); break;
      case OpClass::kPop: registers.pop(); break;
      case OpClass::kPre:
      case OpClass::kStray:
      case OpClass::kReflect: break;
      case OpClass::kGlyphs: skip_params(commands, code, in, AtEnd::kEndRun); break;
      case OpClass::kFntNum:
      case OpClass::kFnt: {
        const int32_t k = op.cls == OpClass::kFnt ? read_param(in, op.width) : code - kFntNum0;
        if (record) record->fonts.push_back(k);
        registers.font = paste_font_number(k, in.name(), fonts, out);
        break;
      }
      case OpClass::kXxx: {
        // LaTeX's own specials (colours, hyperref, headers) come first on a
        // page: the first begin marker is the one.
        int32_t k = read_special_length(code, in);
        const int64_t text_start = in.tell();
        SpecialWords words = read_special_words(in, k);
        if (special_kind(words) == SpecialKind::kBeginMarker) {
          marker.size = figure_size(words);
          if (record) record_marker(registers, marker, in.tell(), *record);
          return true;
        }
        marker.note_colour(colour_change(words), text_start, k);
        break;
      }
      case OpClass::kFntDef:
      case OpClass::kNativeFontDef: skip_font_def(code, in); break;
      case OpClass::kEop:
      case OpClass::kBop:
      case OpClass::kPost: return false;
    }
  }
}

}  // namespace graftdoc
