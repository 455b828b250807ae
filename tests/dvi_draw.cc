/*
 * Interprets a DVI byte stream into, for each page, the items drawn and the specials met, with
 * their positions. One cursor walks the file from preamble to postamble, and each command must
 * consume exactly its operands or every later opcode is misread. Font definitions, on or between
 * pages, fill one map shared by the whole file. Position registers, stack and current font start
 * afresh at each page.
 */
#include "dvi_draw.h"

#include <array>
#include <map>
#include <stdexcept>

#include "dvi/command_table.h"

namespace graftdoc::testing {

namespace {

struct Cursor {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  // Big-endian. With n above 4 the leading bytes shift out of the result, so callers also use this
  // to skip fields, as in u(12).
  uint32_t u(int n) {
    if (b.size() - pos < static_cast<size_t>(n)) throw std::runtime_error("the file ends early");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[pos++];
    return v;
  }
  int32_t s(int n) {
    // Moves the sign bit to bit 31 and shifts back: the single byte 0xFF becomes 0xFF000000, then
    // -1.
    uint32_t v = u(n);
    int shift = 32 - 8 * n;
    return static_cast<int32_t>(v << shift) >> shift;
  }
};

// Consumes a font definition's operands after the opcode. The number goes out through the
// reference and stays out of the key, so renumbered fonts still compare equal.
std::string font_key(Cursor& c, int code, int32_t& number) {
  number = code == kFntDef4 ? c.s(4) : static_cast<int32_t>(c.u(common_op(code).width));
  c.u(4);
  int32_t scaled = c.s(4);
  c.u(4);
  int a = static_cast<int>(c.u(1)), l = static_cast<int>(c.u(1));
  // The area (directory) part is read past but left out of the key.
  for (int i = 0; i < a; ++i) c.u(1);
  std::string name;
  for (int i = 0; i < l; ++i) {
    char ch = static_cast<char>(c.u(1));
    name += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  return name + "@" + std::to_string(scaled);
}

// The fixed width table: any function of the font and the code would do.
int64_t char_width(const std::string& font, uint32_t code) {
  // For "cmr10@655360" (12 characters) and code 65: 12000 + 266435 + 65536 = 343971.
  return static_cast<int64_t>(font.size()) * 1000 + static_cast<int64_t>(code) * 4099 + 65536;
}

// Push and pop copy this whole; the current font is not part of it, so a pop leaves the font as it
// is.
struct State {
  int64_t h = 0, v = 0, w = 0, x = 0, y = 0, z = 0;
};

}  // namespace

std::string to_string(const Drawn& d) {
  return d.what + " at (" + std::to_string(d.h) + ", " + std::to_string(d.v) + ")";
}

std::vector<PageDrawing> draw_pages(const std::vector<uint8_t>& file) {
  Cursor c{file};
  c.u(1 + 1 + 12);
  c.pos += c.u(1);
  std::map<int32_t, std::string> fonts;
  std::vector<PageDrawing> pages;
  for (;;) {
    int code = static_cast<int>(c.u(1));
    // Stops before the postamble, whose repeated font definitions are not needed.
    if (code == kPost) return pages;
    int32_t number = 0;
    if (code >= kFntDef1 && code <= kFntDef4) {
      std::string key = font_key(c, code, number);
      fonts[number] = key;
      continue;
    }
    if (code == kNop) continue;
    if (code != kBop) throw std::runtime_error("code " + std::to_string(code) + " between pages");
    PageDrawing page;
    page.c0 = c.s(4);
    // Skips the other nine counters and the pointer to the previous page.
    c.u(36 + 4);
    State st;
    std::vector<State> stack;
    std::string font = "?";
    auto draw = [&](const std::string& what) { page.drawn.push_back({what, st.h, st.v}); };
    for (bool in_page = true; in_page;) {
      code = static_cast<int>(c.u(1));
      const OpInfo& op = common_op(code);
      if (code < 128 || (code >= 128 && code <= 131) || (code >= 133 && code <= 136)) {
        uint32_t ch = code < 128 ? static_cast<uint32_t>(code) : c.u(op.width);
        draw("c" + std::to_string(ch) + " " + font);
        // Codes 133 to 136 put a character without moving h.
        if (code < 132) st.h += char_width(font, ch);
        continue;
      }
      if (code == kSetRule || code == kPutRule) {
        int32_t a = c.s(4), bw = c.s(4);
        draw("rule " + std::to_string(a) + "x" + std::to_string(bw));
        if (code == kSetRule) st.h += bw;
        continue;
      }
      if (code >= 143 && code <= 146) {
        st.h += c.s(op.width);
        continue;
      }
      if (code >= 157 && code <= 160) {
        st.v += c.s(op.width);
        continue;
      }
      if (op.reg != Reg::kNone) {
        int64_t* reg = op.reg == Reg::kW ? &st.w : op.reg == Reg::kX ? &st.x : op.reg == Reg::kY ? &st.y : &st.z;
        // Width 0 reuses the stored value: a w1 of 5 followed by w0 moves h by 10 in all.
        if (op.width > 0) *reg = c.s(op.width);
        (op.reg == Reg::kW || op.reg == Reg::kX ? st.h : st.v) += *reg;
        continue;
      }
      switch (op.cls) {
        case OpClass::kPush: stack.push_back(st); break;
        case OpClass::kPop:
          if (stack.empty()) throw std::runtime_error("pop at level zero");
          st = stack.back();
          stack.pop_back();
          break;
        case OpClass::kEop: in_page = false; break;
        // Testing count first keeps the lookup from inserting an empty name for an undefined
        // number.
        case OpClass::kFntNum: font = fonts.count(code - kFntNum0) ? fonts[code - kFntNum0] : "?"; break;
        case OpClass::kFnt: {
          int32_t k = op.width == 4 ? c.s(4) : static_cast<int32_t>(c.u(op.width));
          font = fonts.count(k) ? fonts[k] : "?";
          break;
        }
        case OpClass::kFntDef: {
          std::string key = font_key(c, code, number);
          fonts[number] = key;
          break;
        }
        case OpClass::kXxx: {
          uint32_t k = c.u(op.width);
          std::string text;
          for (uint32_t i = 0; i < k; ++i) text += static_cast<char>(c.u(1));
          // The count of items so far fixes the special's place in the drawing order, which its
          // position alone would not show.
          page.specials.push_back({text, st.h, st.v, page.drawn.size()});
          break;
        }
        case OpClass::kPlain: break;  // nop
        default: throw std::runtime_error("code " + std::to_string(code) + " inside a page");
      }
    }
    pages.push_back(std::move(page));
  }
}

}  // namespace graftdoc::testing
