/*
 * Finds the direction in force at an offset of the main page by walking the page's commands again.
 * Push, pop and dir change the state, while the operands of the rest are stepped over.
 * MainDirection carries the walk from call to call, so start_page_direction has to run first, with
 * the offset just after the page's bop.
 */
#include "run/direction.h"

#include "dvi/command_io.h"
#include "dvi/command_table.h"
#include "dvi/font_def.h"
#include "dvi/special.h"
#include "dvi/stream.h"

namespace graftdoc {

void start_page_direction(int64_t body, MainDirection& state) {
  state.reached = body;
  state.direction = kYoko;
  state.saved.clear();
}

uint8_t direction_at(int64_t offset, const CommandTable& commands, InStream& main, MainDirection& state) {
  // The walk does not go backwards: with reached at 50, offset 20 gets the direction at 50.
  if (state.reached < 0 || state.reached > offset) return state.direction;
  const int64_t back = main.tell();
  main.seek(state.reached);
  // The copy has read these bytes already: every command ends before the
  // special, or the copy would not have reached it.
  while (main.tell() < offset) {
    int code = read_u8(main);
    const OpInfo& op = commands.op(code);
    switch (op.cls) {
      case OpClass::kPush: state.saved.push_back(state.direction); break;
      case OpClass::kPop:
        // A pop below the page's level zero changes nothing.
        if (!state.saved.empty()) {
          state.direction = state.saved.back();
          state.saved.pop_back();
        }
        break;
      case OpClass::kDir: state.direction = static_cast<uint8_t>(read_u8(main)); break;
      // Skipping the text whole keeps a byte in it that equals a dir code from changing the
      // direction.
      case OpClass::kXxx: main.skip(read_special_length(code, main)); break;
      case OpClass::kFntDef:
      case OpClass::kNativeFontDef: skip_font_def(code, main); break;
      case OpClass::kFnt:
      case OpClass::kBop: skip_bytes(op.width, main); break;
      case OpClass::kPlain:
      case OpClass::kStray:
      case OpClass::kEop:
      case OpClass::kFntNum:
      case OpClass::kPre:
      case OpClass::kPost:
      case OpClass::kReflect:
      case OpClass::kGlyphs: skip_params(commands, code, main, AtEnd::kEndRun); break;
    }
  }
  state.reached = main.tell();
  main.seek(back);
  return state.direction;
}

}  // namespace graftdoc
