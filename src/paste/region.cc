#include "paste/region.h"

#include "driver/run.h"
#include "dvi/copy.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "fonts/paste_fonts.h"
#include "paste/special.h"

namespace graftdoc {

bool check_end_special(int32_t k, int opcode, int& paste_depth, RunState& run) {
  InStream& in = run.source.stream;
  int64_t text_start = in.tell();
  if (!has_keyword(first_word(read_examined_text(in, k).view()), "endpaste:")) {
    copy_special(opcode, k, text_start, in, run);
    return false;
  }
  in.seek(text_start + k);
  for (; paste_depth > 0; --paste_depth) {
    put_u8(kPop, run.out);
    track_stack(kPop, run.stack);
  }
  return true;
}

void paste_region(int32_t k, RunState& run) {
  InStream& in = run.source.stream;
  OutStream& out = run.out;
  int64_t text_start = in.tell();
  bool begins = has_keyword(first_word(read_examined_text(in, k).view()), "beginpaste:");
  in.seek(text_start + k);
  if (!begins) return;
  int paste_depth = 0;  // 16 bits would do; an int cannot wrap on a long region
  for (;;) {
    int code = read_u8(in);
    const OpInfo& op = op_info(code);
    switch (op.cls) {
      case OpClass::kPlain:
      case OpClass::kPre:
        put_u8(code, out);
        copy_bytes(in, out, op.width);
        break;
      case OpClass::kBop:
      case OpClass::kEop:
        fatal_error(msg::kIllegalInSpecial, run.source.name);
      case OpClass::kPush:
      case OpClass::kPop:
        put_u8(code, out);
        track_stack(code, run.stack);
        paste_depth += code == kPush ? 1 : -1;
        break;
      case OpClass::kFntNum:
      case OpClass::kFnt:
        paste_font_select(code, run);
        break;
      case OpClass::kXxx:
        if (check_end_special(read_special_length(code, in), code, paste_depth, run)) return;
        break;
      case OpClass::kFntDef:
        paste_font_def(code, run);
        break;
      case OpClass::kPost:
        put_u8(code, out);
        return;
    }
  }
}

}  // namespace graftdoc
