#include "paste/region.h"

#include <algorithm>
#include <vector>

#include "dvi/block_walk.h"
#include "dvi/command_io.h"
#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/messages.h"
#include "dvi/special.h"
#include "dvi/stack.h"
#include "fonts/font_table.h"
#include "fonts/paste_fonts.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste/special_text.h"
#include "paste/target.h"

namespace graftdoc {

namespace {

bool marks_end(const SpecialWords& words) { return has_keyword(words.keyword, "endpaste:"); }

}  // namespace

bool is_end_marker(InStream& in, int32_t k) {
  int64_t text_start = in.tell();
  bool end = marks_end(read_special_words(in, k));
  in.seek(text_start);
  return end;
}

namespace {

unsigned reg_bit(Reg r) { return 1u << (static_cast<int>(r) - 1); }

// One step of the look-ahead; false where it stops.
bool look_at(const CommandTable& commands, int code, InStream& in, unsigned& known, unsigned& read_first,
             std::vector<unsigned>& saved) {
  const OpInfo& op = commands.op(code);
  int32_t k = 0;
  switch (op.cls) {
    case OpClass::kBop:
    case OpClass::kEop:
    case OpClass::kPre:
    case OpClass::kPost:
    case OpClass::kStray:
      return false;  // they end the region or the run
    case OpClass::kPush:
      saved.push_back(known);
      break;
    case OpClass::kPop:
      if (saved.empty()) return false;  // out of the region's box
      known = saved.back();
      saved.pop_back();
      break;
    case OpClass::kPlain:
      if (op.reg == Reg::kNone) break;
      if (op.width > 0)
        known |= reg_bit(op.reg);
      else if (!(known & reg_bit(op.reg)))
        read_first |= reg_bit(op.reg);
      break;
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kXxx:
    case OpClass::kFntDef:
    case OpClass::kDir:
    case OpClass::kReflect:
    case OpClass::kNativeFontDef:
    case OpClass::kGlyphs:
      break;
  }
  if (!skip_params_quietly(commands, code, in, k)) return false;
  if (op.cls != OpClass::kXxx) return true;
  if (is_end_marker(in, k)) return false;
  in.skip(k);
  return true;
}

}  // namespace

unsigned registers_read_first(const CommandTable& commands, InStream& in) {
  int64_t start = in.tell();
  unsigned known = 0, read_first = 0;
  std::vector<unsigned> saved;  // what was known at each open push
  for (;;) {
    step_run(in, commands.move_lengths);
    int code = in.get();
    if (code < 0 || !look_at(commands, code, in, known, read_first, saved)) break;
  }
  in.seek(start);
  return read_first;
}

namespace {

// Opens the region's box: a push; the direction the source page had at
// the marker, where the main page has another there; then each register
// that the region reads before setting it gets its value at the marker,
// with a move back so that the position stays where it is.
void open_box(unsigned read_first, const SpacingRegisters& registers, PasteTarget& t) {
  put_u8(kPush, t.out);
  track_stack(kPush, t.stack);
  if (registers.direction != t.direction) {
    put_u8(kDir, t.out);
    put_u8(registers.direction, t.out);
    t.content.dir = true;
  }
  struct Restore {
    Reg reg;
    int set4, move4;
  };
  const Restore order[] = {
      {Reg::kW, kW4, kRight4}, {Reg::kX, kX4, kRight4}, {Reg::kY, kY4, kDown4}, {Reg::kZ, kZ4, kDown4}};
  for (const Restore& r : order) {
    if (!(read_first & reg_bit(r.reg))) continue;
    uint32_t v = static_cast<uint32_t>(registers[r.reg]);
    put_u8(r.set4, t.out);
    put_s32(static_cast<int32_t>(v), t.out);
    put_u8(r.move4, t.out);
    put_s32(static_cast<int32_t>(0u - v), t.out);
  }
}

// Whether the special of length k at the source's position is a PostScript
// header ("!" or "header=" after leading white space). Leaves the position.
bool is_header(InStream& in, int32_t k) {
  int64_t start = in.tell();
  std::string keyword = read_special_words(in, k).keyword;
  in.seek(start);
  return (!keyword.empty() && keyword[0] == '!') || has_keyword(keyword, "header=");
}

// Appends a special's bytes as they stand: opcode, length, text.
void append_special(int code, int32_t k, InStream& in, std::vector<uint8_t>& to) {
  to.push_back(static_cast<uint8_t>(code));
  for (int shift = 8 * (common_op(code).width - 1); shift >= 0; shift -= 8)
    to.push_back(static_cast<uint8_t>((static_cast<uint32_t>(k) >> shift) & 0xff));
  size_t at = to.size();
  to.resize(at + static_cast<size_t>(k));
  read_bytes(in, to.data() + at, static_cast<size_t>(k));
}

std::vector<uint8_t> headers_from_preamble_on(const CommandTable& commands, InStream& in) {
  std::vector<uint8_t> found;
  if (in.size() < 15) return found;
  in.seek(14);
  int comment = in.get();
  if (comment < 0 || in.size() - in.tell() < comment) return found;
  in.skip(comment);
  for (;;) {
    step_run(in, commands.quiet_lengths);
    int code = in.get();
    if (code < 0 || code == kPost) break;
    int32_t k = 0;
    if (!skip_params_quietly(commands, code, in, k)) break;
    if (commands.op(code).cls != OpClass::kXxx) continue;
    if (is_header(in, k))
      append_special(code, k, in, found);
    else
      in.skip(k);
  }
  return found;
}

// A figure file that a special names relative to a source document in
// another folder (PSfile="bars.eps" of figures/figs.dvi) gets that folder
// in front. Gives false, with nothing read, for any other special.
bool copy_figure_file_special(int32_t k, int64_t text_start, SourceDocument& src, OutStream& out) {
  const std::string& source = src.name;
  size_t slash = source.rfind('/');
  if (slash == std::string::npos) return false;
  InStream& in = src.stream;
  in.seek(text_start);
  std::string head;  // leading white space and the keyword
  int32_t used = 0;
  auto next = [&]() { return used < k ? (++used, in.get()) : -1; };
  int c = next();
  while (c >= 0 && is_text_space(c)) {
    head += static_cast<char>(c);
    c = next();
  }
  std::string keyword;
  while (c >= 0 && keyword.size() < 7) {
    keyword += static_cast<char>(c);
    if (keyword.size() < 7) c = next();
  }
  std::string name;
  bool found = keyword == "PSfile=" || keyword == "psfile=";
  if (found) {
    c = next();
    if (c == '"') {
      for (c = next(); c >= 0 && c != '"'; c = next()) name += static_cast<char>(c);
    } else {
      for (; c >= 0 && !is_text_space(c); c = next()) name += static_cast<char>(c);
      if (c >= 0) {  // the white space stays in the rest
        --used;
        in.seek(in.tell() - 1);
      }
    }
  }
  if (!found || name.empty() || name[0] == '/') {
    in.seek(text_start);
    return false;
  }
  std::string text = head + keyword + "\"" + source.substr(0, slash + 1) + name + "\"";
  int64_t length = static_cast<int64_t>(text.size()) + (k - used);
  if (length > INT32_MAX) {
    in.seek(text_start);
    return false;
  }
  if (length < 256) {
    put_u8(kXxx1, out);
    put_u8(static_cast<int32_t>(length), out);
  } else {
    put_u8(kXxx4, out);
    put_s32(static_cast<int32_t>(length), out);
  }
  out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  copy_bytes(in, out, k - used);
  return true;
}

// At the end marker: the region's own open pushes, then its box, then a
// pop of each colour the region left open, so the page goes on in its own.
void close_box(int depth, int colours, PasteTarget& t) {
  for (int i = 0; i <= depth; ++i) {
    put_u8(kPop, t.out);
    track_stack(kPop, t.stack);
  }
  static const char kColorPop[] = "color pop";
  for (int i = 0; i < colours; ++i) {
    put_u8(kXxx1, t.out);
    put_u8(sizeof kColorPop - 1, t.out);
    t.out.write(reinterpret_cast<const uint8_t*>(kColorPop), sizeof kColorPop - 1);
  }
}

// A special inside the region other than the end marker, its words read:
// copied through, but colours are counted like pushes (a pop of a colour
// the region did not open is dropped), and a figure file named relative to
// a source in another folder gets that folder. Gives the colours still open.
int copy_region_special(int opcode, int32_t k, int64_t text_start, const SpecialWords& words, int colours,
                        SourceDocument& src, OutStream& out) {
  InStream& in = src.stream;
  if (words.keyword == "color" && words.file == "push") {
    ++colours;
  } else if (words.keyword == "color" && words.file == "pop") {
    if (colours == 0) return 0;
    --colours;
  } else if (copy_figure_file_special(k, text_start, src, out)) {
    return colours;
  }
  copy_special(opcode, k, text_start, in, out);
  return colours;
}

}  // namespace

std::vector<uint8_t> source_headers(const CommandTable& commands, InStream& in) {
  int64_t back = in.tell();
  std::vector<uint8_t> found = headers_from_preamble_on(commands, in);
  in.seek(back);
  return found;
}

void paste_region(SourceDocument& src, const SpacingRegisters& registers, PasteTarget& t) {
  InStream& in = src.stream;
  OutStream& out = t.out;
  const CommandTable& commands = *src.commands;
  open_box(registers_read_first(commands, in), registers, t);
  int depth = 0;  // the region's own pushes still open; an int cannot wrap here
  int colours = 0;
  for (;;) {
    copy_run(commands, in, out);
    int code = read_u8(in);
    const OpInfo& op = commands.op(code);
    switch (op.cls) {
      case OpClass::kDir:
        t.content.dir = true;
        put_u8(code, out);
        copy_params(commands, code, in, out);
        break;
      case OpClass::kReflect:
      case OpClass::kGlyphs:
        t.content.xdv = true;
        [[fallthrough]];
      case OpClass::kPlain:
        put_u8(code, out);
        copy_params(commands, code, in, out);
        break;
      case OpClass::kBop:
      case OpClass::kEop:
      case OpClass::kPre:
      case OpClass::kPost:
      case OpClass::kStray:
        fatal_error(msg::kIllegalInSpecial, src.name);
      case OpClass::kPush:
        put_u8(code, out);
        track_stack(code, t.stack);
        ++depth;
        break;
      case OpClass::kPop:
        // Markers in different boxes: the pop would undo the main page's level.
        if (depth == 0) fatal_error(msg::kLeavesItsBox, src.name);
        put_u8(code, out);
        track_stack(code, t.stack);
        --depth;
        break;
      case OpClass::kFntNum:
      case OpClass::kFnt:
        paste_font_select(code, in, t.fonts, out);
        break;
      case OpClass::kXxx: {
        int32_t length = read_special_length(code, in);
        int64_t text_start = in.tell();
        SpecialWords words = read_special_words(in, length);
        if (marks_end(words)) {
          close_box(depth, colours, t);
          return;
        }
        colours = copy_region_special(code, length, text_start, words, colours, src, out);
        break;
      }
      case OpClass::kFntDef:
      case OpClass::kNativeFontDef:
        paste_font_def(code, in, t.fonts, out);
        break;
    }
  }
}

}  // namespace graftdoc
