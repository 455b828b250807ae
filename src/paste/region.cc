#include "paste/region.h"

#include <vector>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "fonts/paste_fonts.h"
#include "paste/registers.h"
#include "paste/special.h"

namespace graftdoc {

bool is_end_marker(InStream& in, int32_t k) {
  int64_t text_start = in.tell();
  bool end = has_keyword(first_word(read_examined_text(in, k).view()), "endpaste:");
  in.seek(text_start);
  return end;
}

namespace {

unsigned reg_bit(Reg r) { return 1u << (static_cast<int>(r) - 1); }

// Reads a parameter of `width` bytes without ending the run: false when the
// document ends first.
bool peek_param(InStream& in, int width, int32_t& value) {
  if (in.size() - in.tell() < width) return false;
  value = read_param(in, width);
  return true;
}

bool skip_within(InStream& in, int64_t n) {
  if (n < 0 || in.size() - in.tell() < n) return false;
  in.skip(n);
  return true;
}

// One step of the look-ahead; false where it stops.
bool look_at(int code, InStream& in, unsigned& known, unsigned& read_first,
             std::vector<unsigned>& saved) {
  const OpInfo& op = op_info(code);
  int32_t v = 0;
  switch (op.cls) {
    case OpClass::kPlain:
      if (op.reg != Reg::kNone) {
        if (op.width > 0) known |= reg_bit(op.reg);
        else if (!(known & reg_bit(op.reg))) read_first |= reg_bit(op.reg);
      }
      return skip_within(in, op.width);
    case OpClass::kPush:
      saved.push_back(known);
      return true;
    case OpClass::kPop:
      if (saved.empty()) return false;  // out of the region's box
      known = saved.back();
      saved.pop_back();
      return true;
    case OpClass::kFntNum:
      return true;
    case OpClass::kFnt:
      return skip_within(in, op.width);
    case OpClass::kFntDef: {
      int32_t a = 0, l = 0;
      return skip_within(in, op.width + 12) && peek_param(in, 1, a) && peek_param(in, 1, l) &&
             skip_within(in, a + l);
    }
    case OpClass::kXxx:
      if (!peek_param(in, op.width, v) || v < 0 || in.size() - in.tell() < v) return false;
      if (is_end_marker(in, v)) return false;
      in.skip(v);
      return true;
    default:  // bop, eop, pre, post and the rest end the region or the run
      return false;
  }
}

}  // namespace

unsigned registers_read_first(InStream& in) {
  int64_t start = in.tell();
  unsigned known = 0, read_first = 0;
  std::vector<unsigned> saved;  // what was known at each open push
  for (int code = in.get(); code >= 0 && look_at(code, in, known, read_first, saved);
       code = in.get()) {
  }
  in.seek(start);
  return read_first;
}

namespace {

// Opens the region's box: a push, then each register that the region reads
// before setting it gets its value at the marker, with a move back so that
// the position stays where it is.
void open_box(unsigned read_first, const SpacingRegisters& registers, RunState& run) {
  put_u8(kPush, run.out);
  track_stack(kPush, run.stack);
  struct Restore {
    Reg reg;
    int set4, move4;
  };
  const Restore order[] = {
      {Reg::kW, kW4, kRight4}, {Reg::kX, kX4, kRight4}, {Reg::kY, kY4, kDown4}, {Reg::kZ, kZ4, kDown4}};
  for (const Restore& r : order) {
    if (!(read_first & reg_bit(r.reg))) continue;
    uint32_t v = static_cast<uint32_t>(registers[r.reg]);
    put_u8(r.set4, run.out);
    put_s32(static_cast<int32_t>(v), run.out);
    put_u8(r.move4, run.out);
    put_s32(static_cast<int32_t>(0u - v), run.out);
  }
}

// At the end marker: the region's own open pushes, then its box.
void close_box(int depth, RunState& run) {
  for (int i = 0; i <= depth; ++i) {
    put_u8(kPop, run.out);
    track_stack(kPop, run.stack);
  }
}

}  // namespace

void paste_region(int32_t k, const SpacingRegisters& registers, RunState& run) {
  InStream& in = run.source.stream;
  OutStream& out = run.out;
  int64_t text_start = in.tell();
  bool begins = has_keyword(first_word(read_examined_text(in, k).view()), "beginpaste:");
  in.seek(text_start + k);
  if (!begins) return;
  open_box(registers_read_first(in), registers, run);
  int depth = 0;  // the region's own pushes still open; an int cannot wrap here
  for (;;) {
    int code = read_u8(in);
    const OpInfo& op = op_info(code);
    switch (op.cls) {
      case OpClass::kPlain:
        put_u8(code, out);
        copy_bytes(in, out, op.width);
        break;
      case OpClass::kBop:
      case OpClass::kEop:
      case OpClass::kPre:
      case OpClass::kPost:
      case OpClass::kStray:
        fatal_error(msg::kIllegalInSpecial, run.source.name);
      case OpClass::kPush:
        put_u8(code, out);
        track_stack(code, run.stack);
        ++depth;
        break;
      case OpClass::kPop:
        // Markers in different boxes: the pop would undo the main page's level.
        if (depth == 0) fatal_error(msg::kLeavesItsBox, run.source.name);
        put_u8(code, out);
        track_stack(code, run.stack);
        --depth;
        break;
      case OpClass::kFntNum:
      case OpClass::kFnt:
        paste_font_select(code, run);
        break;
      case OpClass::kXxx: {
        int32_t length = read_special_length(code, in);
        if (is_end_marker(in, length)) {
          in.skip(length);
          close_box(depth, run);
          return;
        }
        copy_special(code, length, in.tell(), in, run);
        break;
      }
      case OpClass::kFntDef:
        paste_font_def(code, run);
        break;
    }
  }
}

}  // namespace graftdoc
