#include "run/copy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "dvi/command_io.h"
#include "dvi/command_table.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/plain_run.h"
#include "fonts/page_fonts.h"
#include "paste/paste.h"
#include "run/page.h"
#include "run/run_state.h"
#include "run/scanned_copy.h"
#include "specials/special_text.h"

namespace graftdoc {

void copy_preamble(RunState& run) {
  InStream& in = run.main;
  OutStream& out = run.out;
  put_u8(read_u8(in), out);                                // pre
  put_u8(read_u8(in), out);                                // id byte
  for (int i = 0; i < 3; ++i) put_s32(read_s32(in), out);  // num, den, mag
  int k = read_u8(in);
  put_u8(k, out);
  copy_bytes(in, out, k);
}

namespace {

// What the block copy does with the commands it counts or looks at, its
// counts in locals (a store through a byte pointer would make the compiler
// reload members).
struct BlockCopy {
  RunState& run;
  const uint8_t* end;  // of the window
  int64_t depth, deepest;
  const int64_t floor;
  const uint64_t selectable;
  int font;

  size_t push(const uint8_t*) {
    if (++depth > deepest) deepest = depth;
    return 1;
  }
  size_t pop(const uint8_t*) {
    if (depth == floor) return 0;  // below the page's level: refused
    --depth;
    return 1;
  }
  size_t fnt_num(unsigned code, const uint8_t*) {
    if (!((selectable >> (code - kFntNum0)) & 1)) return 0;  // defined first, or refused
    font = static_cast<int>(code);
    return 1;
  }
  size_t special1(const uint8_t* at) {
    const size_t k = at[1];
    if (at + 2 + k > end) return 0;
    const SpecialNote& note = run.notes.note(std::string_view(reinterpret_cast<const char*>(at + 2), k));
    if (note.paste || note.pasted_name) return 0;
    take_special_effect(run, note.page, note.colour);
    return 2 + k;
  }
  size_t glyphs(unsigned code, const uint8_t* at) {  // an XDV glyph run, measured from its bytes
    const int64_t room = end - (at + 1);
    const int64_t length = glyph_params_length(static_cast<int>(code), at + 1, room);
    if (length < 0 || length > room) return 0;
    return static_cast<size_t>(length) + 1;
  }
};

// Copies the run of commands at the input position that need no more than
// counting: characters, moves, rules, nop, eop, pushes, pops, fnt_num, and
// the short specials that paste nothing (TeX documents carry one every few
// hundred bytes: colour specials, say). They go out as one block. Stops
// before the first other command, or where a command might not lie wholly
// inside the input window or fit the output buffer.
void copy_plain_run(RunState& run) {
  // Between pages each command is looked at: only a few may stand there.
  if (!run.page.in_page) return;
  InStream& in = run.main;
  OutStream& out = run.out;
  size_t window = std::min(in.available(), out.room());
  if (window <= kPlainStepReach) return;
  const uint8_t* const start = in.data();
  BlockCopy copy{run,
                 start + window,
                 run.stack.depth,
                 run.stack.max_stack_depth,
                 run.page.floor,
                 run.page.selectable,
                 run.current_font.opcode};
  const uint8_t* p = walk_block(start, start + window - kPlainStepReach, run.commands->block, copy);
  size_t n = static_cast<size_t>(p - start);
  std::memcpy(out.cursor(), start, n);
  out.commit(n);
  in.advance(n);
  run.stack = {copy.depth, copy.deepest};
  run.current_font.opcode = copy.font;
}

// Pages and the postamble are found through signed 32-bit pointers: a bop
// or post beyond their reach would make a file that no reader can follow.
void check_pointer_room(const OutStream& out) {
  if (out.tell() > INT32_MAX) fatal_error(msg::kOutputTooLarge, out.name());
}

// A special of the main document goes to the paste room; what a paste
// did that the run must know comes back: a warning for the console, the
// size of the page pasted from for the postamble.
void dispatch_special(int code, RunState& run) {
  PasteTarget target = run.target();
  if (run.commands->dialect == Dialect::kPtex)
    target.main_direction = [&run, at = run.main.tell() - 1] {
      return direction_at(at, *run.commands, run.main, run.direction);
    };
  PasteOutcome outcome =
      graftdoc::handle_special(code, run.main, run.requested_page, run.current_font, run.sources, target);
  if (!outcome.stale_tex.empty()) {
    run.console.print(msg::stale_source_warning(run.sources.current().name, outcome.stale_tex));
    run.progress_column = 0;
  }
  if (outcome.kind == PasteOutcome::kNoMarker) {
    run.console.print(msg::no_begin_marker_warning(outcome.page, run.sources.current().name));
    run.progress_column = 0;
  } else if (outcome.kind == PasteOutcome::kPasted) {
    run.post.l = std::max(run.post.l, outcome.max_height);
    run.post.u = std::max(run.post.u, outcome.max_width);
    for (const std::string& file : outcome.unnamed_files) {
      run.console.print(msg::unnamed_figure_file_warning(file, run.sources.current().name));
      run.progress_column = 0;
    }
    if (outcome.size_changed) {
      run.console.print(msg::size_changed_warning(outcome.page, run.sources.current().name, run.main.name()));
      run.progress_column = 0;
    }
  } else {
    // The page it set is carried already, through handle_special's page.
    take_special_effect(run, std::nullopt, outcome.colour);
  }
}

// A main document whose copy would be no valid DVI file is refused, with
// what stands at byte `at`.
[[noreturn]] void refuse(const RunState& run, const char* what, int64_t at) {
  damaged_document(run.main.name(), what, at);
}

// Between pages only nop, font definitions, bop and post may stand.
void check_between_pages(const RunState& run, int code, const OpInfo& op, int64_t at) {
  switch (op.cls) {
    case OpClass::kFntDef:
    case OpClass::kNativeFontDef:
    case OpClass::kBop:
    case OpClass::kPost: return;
    case OpClass::kPlain:
      if (code == kNop) return;
      break;
    case OpClass::kStray:
    case OpClass::kPre: refuse(run, msg::kNoPageCommand, at);
    case OpClass::kEop:
    case OpClass::kPush:
    case OpClass::kPop:
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kXxx:
    case OpClass::kDir:
    case OpClass::kReflect:
    case OpClass::kGlyphs: break;
  }
  refuse(run, msg::kOutsidePage, at);
}

// A selection of font k by the main document: of a font its postamble
// lists (a paste's fonts are not the main document's), defined in the
// output first where nothing has defined it yet.
void select_main_font(RunState& run, int32_t k, int64_t at) {
  if (!run.fonts.main_listed.contains(k)) refuse(run, msg::kUndefinedFont, at);
  if (!output_defines(run.fonts, k)) define_once(run.fonts, *run.fonts.main_fonts.find(k), k, run.out);
  if (k >= 0 && k < 64) run.page.selectable |= uint64_t{1} << k;
}

// A dir: pTeX's three directions only.
void copy_dir(RunState& run, int code, int64_t at) {
  int d = read_u8(run.main);
  if (d != kYoko && d != kTate && d != kDtou) refuse(run, msg::kNoPageCommand, at);
  put_u8(code, run.out);
  put_u8(d, run.out);
  run.content.dir = true;
}

// A bop: after the last page's eop. The page's pushes count from the
// depth it starts at.
void copy_bop(RunState& run, int code, int64_t at) {
  if (run.page.in_page) refuse(run, msg::kPageWithoutEop, at);
  run.page.in_page = true;
  run.page.floor = run.stack.depth;
  check_pointer_room(run.out);
  put_u8(code, run.out);
  begin_page(run);
}

// An eop: with every push of its page popped.
void copy_eop(RunState& run, int code, int64_t at) {
  if (run.stack.depth != run.page.floor) refuse(run, msg::kPushLeftOpen, at);
  run.page.in_page = false;
  put_u8(code, run.out);
}

// fnt1 to fnt4, their font number `width` bytes long.
void copy_fnt(RunState& run, int code, int width, int64_t at) {
  int32_t k = read_param(run.main, width);
  select_main_font(run, k, at);
  put_u8(code, run.out);
  run.current_font = {code, k};
  put_param(k, width, run.out);
}

// post: after the last page, where the trailer says the postamble stands.
void copy_post(RunState& run, int code, int64_t at) {
  if (run.page.in_page) refuse(run, msg::kPageWithoutEop, at);
  if (at != run.page.post_at) refuse(run, msg::kPostambleBeforeLast, at);
  check_pointer_room(run.out);
  put_u8(code, run.out);
  run.post_offset = static_cast<int32_t>(run.out.tell() - 1);
}

// One command of the main document, from its code on, as the copy loop
// handles it. False after post.
bool copy_command(RunState& run) {
  InStream& in = run.main;
  OutStream& out = run.out;
  const int64_t at = in.tell();
  int code = read_u8(in);
  const OpInfo& op = run.commands->op(code);
  if (!run.page.in_page) check_between_pages(run, code, op, at);
  switch (op.cls) {
    case OpClass::kDir: copy_dir(run, code, at); break;
    case OpClass::kPlain:
    case OpClass::kReflect:
    case OpClass::kGlyphs:
      put_u8(code, out);
      copy_params(*run.commands, code, in, out);
      break;
    case OpClass::kStray:
    case OpClass::kPre: refuse(run, msg::kNoPageCommand, at);
    case OpClass::kEop: copy_eop(run, code, at); break;
    case OpClass::kBop: copy_bop(run, code, at); break;
    case OpClass::kPush:
    case OpClass::kPop:
      if (code == kPop && run.stack.depth == run.page.floor) refuse(run, msg::kPopBelowPage, at);
      put_u8(code, out);
      track_stack(code, run.stack);
      break;
    case OpClass::kFntNum:
      select_main_font(run, code - kFntNum0, at);
      put_u8(code, out);
      run.current_font.opcode = code;
      break;
    case OpClass::kFnt: copy_fnt(run, code, op.width, at); break;
    case OpClass::kXxx: dispatch_special(code, run); break;
    case OpClass::kFntDef:
    case OpClass::kNativeFontDef:
      if (!copy_font_def(code, in, run.fonts, out)) refuse(run, msg::kFontUnlisted, at);
      break;
    case OpClass::kPost: copy_post(run, code, at); return false;
  }
  return true;
}

// The copy on one thread: block copies of what needs no more than
// counting, and each other command on its own.
void copy_sequentially(RunState& run) {
  do {
    copy_plain_run(run);
  } while (copy_command(run));
}

}  // namespace

void copy_main_document(RunState& run) {
  if (copy_with_scan_ahead(run, copy_command)) return;
  copy_sequentially(run);
}

}  // namespace graftdoc
