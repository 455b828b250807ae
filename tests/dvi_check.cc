#include "dvi_check.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "dvi/command_table.h"

namespace graftdoc::testing {

namespace {

struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Reader {
  const std::vector<uint8_t>& bytes;
  size_t pos = 0;

  [[noreturn]] void fail(size_t at, const std::string& what) const {
    throw Problem("at byte " + std::to_string(at) + ": " + what);
  }
  uint32_t u(int n) {
    if (bytes.size() - pos < static_cast<size_t>(n)) fail(pos, "the file ends inside a command");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes[pos++];
    return v;
  }
  int32_t s32() { return static_cast<int32_t>(u(4)); }
  // A font number or special length: unsigned but for 4 bytes.
  int32_t param(int n) { return static_cast<int32_t>(u(n)); }
  void skip(int64_t n) {
    if (n < 0 || bytes.size() - pos < static_cast<uint64_t>(n)) fail(pos, "the file ends inside a command");
    pos += static_cast<size_t>(n);
  }
};

struct FontDef {
  std::string name;  // folded, without area
  int32_t scaled = 0, design = 0;
  bool operator==(const FontDef& o) const {
    return name == o.name && scaled == o.scaled && design == o.design;
  }
};

std::pair<int32_t, FontDef> read_font_def(Reader& r, int code) {
  int32_t k = r.param(common_op(code).width);
  r.skip(4);
  FontDef f;
  f.scaled = r.s32();
  f.design = r.s32();
  int a = static_cast<int>(r.u(1)), l = static_cast<int>(r.u(1));
  r.skip(a);
  for (int i = 0; i < l; ++i) {
    char c = static_cast<char>(r.u(1));
    f.name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {k, f};
}

struct Checker {
  Reader r;
  std::map<int32_t, FontDef> page_fonts;
  int64_t prev_bop = -1;
  int pages = 0;
  int64_t deepest = 0;

  void define(size_t at, int code) {
    auto [k, f] = read_font_def(r, code);
    if (!page_fonts.emplace(k, f).second)
      r.fail(at, "font " + std::to_string(k) + " defined twice in the pages");
  }
  void select(size_t at, int32_t k) {
    if (!page_fonts.count(k)) r.fail(at, "font " + std::to_string(k) + " selected before its definition");
  }

  void preamble() {
    if (r.bytes.empty() || r.bytes[0] != kPre) r.fail(0, "no preamble");
    r.skip(1);
    if (r.u(1) != kDviId) r.fail(1, "the preamble's id is not 2");
    r.skip(12);
    r.skip(r.u(1));
  }

  void page(size_t bop_at) {
    r.skip(40);
    int64_t back = r.s32();
    if (back != prev_bop)
      r.fail(bop_at, "the back-pointer is " + std::to_string(back) + ", not " + std::to_string(prev_bop));
    prev_bop = static_cast<int64_t>(bop_at);
    ++pages;
    int64_t depth = 0;
    for (;;) {
      size_t at = r.pos;
      int code = static_cast<int>(r.u(1));
      const OpInfo& op = common_op(code);
      switch (op.cls) {
        case OpClass::kPlain: r.skip(op.width); break;
        case OpClass::kBop:
        case OpClass::kPre:
        case OpClass::kPost:
        case OpClass::kStray:
        case OpClass::kDir:
        case OpClass::kReflect:
        case OpClass::kNativeFontDef:
        case OpClass::kGlyphs: r.fail(at, "code " + std::to_string(code) + " inside a page");
        case OpClass::kEop:
          if (depth != 0) r.fail(at, "the page ends with " + std::to_string(depth) + " pushes open");
          return;
        case OpClass::kPush: deepest = std::max(deepest, ++depth); break;
        case OpClass::kPop:
          if (depth == 0) r.fail(at, "a pop below the page's level zero");
          --depth;
          break;
        case OpClass::kFntNum: select(at, code - kFntNum0); break;
        case OpClass::kFnt: select(at, r.param(op.width)); break;
        case OpClass::kXxx: {
          int32_t k = r.param(op.width);
          if (k < 0) r.fail(at, "a special of negative length");
          r.skip(k);
          break;
        }
        case OpClass::kFntDef: define(at, code); break;
      }
    }
  }

  void postamble(size_t post_at) {
    int64_t p = r.s32();
    if (p != prev_bop) r.fail(post_at, "the postamble's p is not the last bop");
    r.skip(20);  // num, den, mag, l, u
    int64_t s = r.u(2);
    int64_t t = r.u(2);
    if (t != pages % 65536) r.fail(post_at, "the postamble's t is " + std::to_string(t));
    if (s < std::min<int64_t>(deepest, 65535))
      r.fail(post_at, "the postamble's s is " + std::to_string(s) + ", the pages nest " +
                          std::to_string(deepest) + " deep");
    std::map<int32_t, FontDef> listed;
    for (;;) {
      size_t at = r.pos;
      int code = static_cast<int>(r.u(1));
      if (code == kPostPost) break;
      if (code < kFntDef1 || code > kFntDef4) r.fail(at, "code " + std::to_string(code) + " in the postamble");
      auto [k, f] = read_font_def(r, code);
      if (!listed.emplace(k, f).second) r.fail(at, "font " + std::to_string(k) + " listed twice in the postamble");
      auto page_def = page_fonts.find(k);
      if (page_def != page_fonts.end() && !(page_def->second == f))
        r.fail(at, "the postamble's font " + std::to_string(k) + " is not the one the pages define");
    }
    for (const auto& [k, f] : page_fonts)
      if (!listed.count(k)) r.fail(post_at, "font " + std::to_string(k) + " is missing from the postamble");
    if (static_cast<size_t>(r.s32()) != post_at) r.fail(r.pos - 4, "q does not point at post");
    if (r.u(1) != kDviId) r.fail(r.pos - 1, "the trailer's id is not 2");
    size_t fill = 0;
    for (; r.pos < r.bytes.size(); ++r.pos, ++fill)
      if (r.bytes[r.pos] != kTrailerByte) r.fail(r.pos, "a byte other than 223 in the trailer");
    if (fill < 4) r.fail(r.pos, "fewer than four 223s at the end");
  }

  void run() {
    preamble();
    for (;;) {
      size_t at = r.pos;
      int code = static_cast<int>(r.u(1));
      if (code == kNop) continue;
      if (code >= kFntDef1 && code <= kFntDef4) {
        define(at, code);
      } else if (code == kBop) {
        page(at);
      } else if (code == kPost) {
        postamble(at);
        return;
      } else {
        r.fail(at, "code " + std::to_string(code) + " between pages");
      }
    }
  }
};

}  // namespace

std::string dvi_problem(const std::vector<uint8_t>& file) {
  Checker c{Reader{file}};
  try {
    c.run();
  } catch (const Problem& p) {
    return p.what();
  }
  return "";
}

}  // namespace graftdoc::testing
