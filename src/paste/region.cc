#include "paste/region.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/messages.h"
#include "dvi/opcodes.h"
#include "dvi/special.h"
#include "dvi/stack.h"
#include "fonts/font_table.h"
#include "fonts/paste_fonts.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste/special_text.h"
#include "paste/target.h"

namespace graftdoc {

bool is_end_marker(InStream& in, int32_t k) {
  int64_t text_start = in.tell();
  bool end = has_keyword(read_special_words(in, k).keyword, "endpaste:");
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
void open_box(unsigned read_first, const SpacingRegisters& registers, PasteTarget& t) {
  put_u8(kPush, t.out);
  track_stack(kPush, t.stack);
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

std::vector<uint8_t> headers_from_preamble_on(InStream& in);

bool fold_equal(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && names_equal(a, b);
}

// Whether the special of length k at the source's position is a PostScript
// header ("!" or "header=" after leading white space). Leaves the position.
bool is_header(InStream& in, int32_t k) {
  int64_t start = in.tell();
  int32_t i = 0;
  int c = 0;
  while (i < k && (c = in.get()) >= 0 && is_text_space(c)) ++i;
  bool header = false;
  if (i < k && c == '!') {
    header = true;
  } else if (i < k && c >= 0) {
    std::string word(1, static_cast<char>(c));
    for (++i; i < k && word.size() < 7 && (c = in.get()) >= 0; ++i) word += static_cast<char>(c);
    header = fold_equal(word, "header=");
  }
  in.seek(start);
  return header;
}

}  // namespace

std::vector<uint8_t> source_headers(InStream& in) {
  int64_t back = in.tell();
  std::vector<uint8_t> found = headers_from_preamble_on(in);
  in.seek(back);
  return found;
}

namespace {

std::vector<uint8_t> headers_from_preamble_on(InStream& in) {
  std::vector<uint8_t> found;
  if (in.size() < 15) return found;
  in.seek(14);
  int comment = in.get();
  if (comment < 0 || !skip_within(in, comment)) return found;
  for (int code = in.get(); code >= 0 && code != kPost; code = in.get()) {
    const OpInfo& op = op_info(code);
    int32_t a = 0, l = 0, k = 0;
    bool fits = true;
    switch (op.cls) {
      case OpClass::kPlain:
      case OpClass::kBop:
      case OpClass::kFnt: fits = skip_within(in, op.width); break;
      case OpClass::kFntDef:
        fits = skip_within(in, op.width + 12) && peek_param(in, 1, a) && peek_param(in, 1, l) &&
               skip_within(in, a + l);
        break;
      case OpClass::kXxx:
        fits = peek_param(in, op.width, k) && k >= 0 && in.size() - in.tell() >= k;
        if (fits && is_header(in, k)) {
          found.push_back(static_cast<uint8_t>(code));
          for (int shift = 8 * (op.width - 1); shift >= 0; shift -= 8)
            found.push_back(static_cast<uint8_t>((static_cast<uint32_t>(k) >> shift) & 0xff));
          size_t at = found.size();
          found.resize(at + static_cast<size_t>(k));
          read_bytes(in, found.data() + at, static_cast<size_t>(k));
        } else if (fits) {
          in.skip(k);
        }
        break;
      default: break;
    }
    if (!fits) break;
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

// A special inside the region: copied through, but colours are counted
// like pushes (a pop of a colour the region did not open is dropped), and
// a figure file named relative to a source in another folder gets that
// folder. Gives the colours still open.
int copy_region_special(int opcode, int32_t k, int colours, SourceDocument& src, OutStream& out) {
  InStream& in = src.stream;
  int64_t text_start = in.tell();
  SpecialWords words = read_special_words(in, k);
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

void paste_region(SourceDocument& src, const SpacingRegisters& registers, PasteTarget& t) {
  InStream& in = src.stream;
  OutStream& out = t.out;
  open_box(registers_read_first(in), registers, t);
  int depth = 0;  // the region's own pushes still open; an int cannot wrap here
  int colours = 0;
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
        if (is_end_marker(in, length)) {
          in.skip(length);
          close_box(depth, colours, t);
          return;
        }
        colours = copy_region_special(code, length, colours, src, out);
        break;
      }
      case OpClass::kFntDef:
        paste_font_def(code, in, t.fonts, out);
        break;
    }
  }
}

}  // namespace graftdoc
