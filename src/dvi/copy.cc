/*
 * Copies the main document's preamble and pages from run.main to run.out, stopping once the post
 * opcode is out. The loop looks up each opcode's class and either copies the command byte for byte
 * or also records what it changes in the shared RunState: stack counts, font in force, page
 * offsets. Page beginnings and font definitions are handed on with their opcode already written,
 * specials with it still unwritten.
 */
#include "dvi/copy.h"

#include "driver/run.h"
#include "dvi/opcodes.h"
#include "dvi/page.h"
#include "fonts/font_def.h"
#include "paste/special.h"

namespace graftdoc {

void track_stack(int code, StackTracker& stack) {
  if (code == kPush) ++stack.push_count;
  if (code == kPop) ++stack.pop_count;
  // The difference is cut to 16 bits and read as signed, so one pop more than the pushes gives -1,
  // which cannot raise a maximum of 0 or more; 3 pushes and 1 pop give 2.
  int16_t depth = static_cast<int16_t>(static_cast<uint16_t>(stack.push_count - stack.pop_count));
  if (depth > stack.max_stack_depth) stack.max_stack_depth = depth;
}

void copy_preamble(RunState& run) {
  InStream& in = run.main;
  OutStream& out = run.out;
  put_u8(read_u8(in), out);  // pre
  put_u8(read_u8(in), out);  // id byte
  for (int i = 0; i < 3; ++i) put_s32(read_s32(in), out);  // num, den, mag
  int k = read_u8(in);
  put_u8(k, out);
  copy_bytes(in, out, k);
}

namespace {

// A command copied as it stands: its code, then its parameter bytes. The
// common case, when both buffers have room, is one short memcpy.
inline void copy_plain(int code, int width, InStream& in, OutStream& out) {
  out.put(static_cast<uint8_t>(code));
  if (width == 0) return;
  if (in.available() >= static_cast<size_t>(width) && out.room() >= static_cast<size_t>(width)) {
    std::memcpy(out.cursor(), in.data(), static_cast<size_t>(width));
    out.commit(static_cast<size_t>(width));
    in.advance(static_cast<size_t>(width));
    return;
  }
  copy_bytes(in, out, width);
}

}  // namespace

void copy_main_document(RunState& run) {
  InStream& in = run.main;
  OutStream& out = run.out;
  for (;;) {
    int code = read_u8(in);
    const OpInfo& op = op_info(code);
    switch (op.cls) {
      case OpClass::kPlain:
      case OpClass::kEop:
      case OpClass::kPre:
        copy_plain(code, op.width, in, out);
        break;
      case OpClass::kBop:
        put_u8(code, out);
        begin_page(run);
        break;
      case OpClass::kPush:
      case OpClass::kPop:
        put_u8(code, out);
        track_stack(code, run.stack);
        break;
      case OpClass::kFntNum:
        put_u8(code, out);
        run.current_font.opcode = code;
        break;
      case OpClass::kFnt: {
        put_u8(code, out);
        int32_t k = read_param(in, op.width);
        run.current_font = {code, k};
        put_param(k, op.width, out);
        break;
      }
      case OpClass::kXxx:
        handle_special(code, run);
        break;
      case OpClass::kFntDef:
        put_u8(code, out);
        copy_font_def(code, run);
        break;
      case OpClass::kPost:
        put_u8(code, out);
        // The opcode has just gone out, so post stands one byte back in the output, which need not
        // be its offset in the input. The input is left just after the opcode.
        run.post_offset = static_cast<int32_t>(out.tell() - 1);
        return;
    }
  }
}

}  // namespace graftdoc
