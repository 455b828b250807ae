#include "dvi_check.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace graftdoc::testing {

namespace {

// What a code does to the walk.
enum class Kind : uint8_t {
  kPlain,  // parameters skipped: characters, rules, moves, nop
  kBop,
  kEop,
  kPush,
  kPop,
  kFntNum,  // the number is the code less 171
  kFnt,     // width: bytes of the number
  kXxx,     // width: bytes of the length
  kFntDef,  // width: bytes of the number
  kPre,
  kPost,
  kPostPost,
  kUndefined,
  kDir,            // pTeX: one byte, the direction
  kReflect,        // XDV: begin_reflect, end_reflect
  kNativeFontDef,  // XDV: define_native_font
  kGlyphs,         // XDV: set_glyphs
  kTextAndGlyphs,  // XDV: set_text_and_glyphs
};

struct Command {
  Kind kind = Kind::kUndefined;
  uint8_t width = 0;  // parameter bytes (kPlain) or the first parameter's
};

// A group of codes of one kind; in a widening group the first code takes
// `width` bytes and each next one byte more (set1..set4 take 1..4).
struct Row {
  int first, last;
  Kind kind;
  uint8_t width;
  bool widening;
};

constexpr bool kWidening = true;

constexpr Row kDviRows[] = {
    {0, 127, Kind::kPlain, 0, false},         // set_char_0..set_char_127
    {128, 131, Kind::kPlain, 1, kWidening},   // set1..set4 c
    {132, 132, Kind::kPlain, 8, false},       // set_rule a b
    {133, 136, Kind::kPlain, 1, kWidening},   // put1..put4 c
    {137, 137, Kind::kPlain, 8, false},       // put_rule a b
    {138, 138, Kind::kPlain, 0, false},       // nop
    {139, 139, Kind::kBop, 44, false},        // bop c0..c9 p
    {140, 140, Kind::kEop, 0, false},         // eop
    {141, 141, Kind::kPush, 0, false},        // push
    {142, 142, Kind::kPop, 0, false},         // pop
    {143, 146, Kind::kPlain, 1, kWidening},   // right1..right4 b
    {147, 147, Kind::kPlain, 0, false},       // w0
    {148, 151, Kind::kPlain, 1, kWidening},   // w1..w4 b
    {152, 152, Kind::kPlain, 0, false},       // x0
    {153, 156, Kind::kPlain, 1, kWidening},   // x1..x4 b
    {157, 160, Kind::kPlain, 1, kWidening},   // down1..down4 a
    {161, 161, Kind::kPlain, 0, false},       // y0
    {162, 165, Kind::kPlain, 1, kWidening},   // y1..y4 a
    {166, 166, Kind::kPlain, 0, false},       // z0
    {167, 170, Kind::kPlain, 1, kWidening},   // z1..z4 a
    {171, 234, Kind::kFntNum, 0, false},      // fnt_num_0..fnt_num_63
    {235, 238, Kind::kFnt, 1, kWidening},     // fnt1..fnt4 k
    {239, 242, Kind::kXxx, 1, kWidening},     // xxx1..xxx4 k x[k]
    {243, 246, Kind::kFntDef, 1, kWidening},  // fnt_def1..fnt_def4 k c s d a l n[a+l]
    {247, 247, Kind::kPre, 0, false},         // pre i num den mag k x[k]
    {248, 248, Kind::kPost, 0, false},        // post p num den mag l u s t
    {249, 249, Kind::kPostPost, 0, false},    // post_post q i 223...
    {250, 255, Kind::kUndefined, 0, false},
};

// pTeX: DVI's rows, then these over them.
constexpr Row kPtexRows[] = {
    {255, 255, Kind::kDir, 1, false},  // dir d
};

// XDV: DVI's rows, then these over them.
constexpr Row kXdvRows[] = {
    {250, 251, Kind::kReflect, 0, false},        // begin_reflect, end_reflect
    {252, 252, Kind::kNativeFontDef, 0, false},  // k[4] size[4] flags[2] l[1] name[l] index[4] ...
    {253, 253, Kind::kGlyphs, 0, false},         // w[4] n[2] (x[4] y[4])*n glyph[2]*n
    {254, 254, Kind::kTextAndGlyphs, 0, false},  // l[2] text[2l] w[4] n[2] (x[4] y[4])*n glyph[2]*n
};

using Table = std::array<Command, 256>;

template <size_t N>
constexpr void apply(Table& t, const Row (&rows)[N]) {
  for (const Row& r : rows)
    for (int c = r.first; c <= r.last; ++c)
      t[c] = {r.kind, static_cast<uint8_t>(r.width + (r.widening ? c - r.first : 0))};
}

constexpr Table make_dvi() {
  Table t{};
  apply(t, kDviRows);
  return t;
}

template <size_t N>
constexpr Table make_over_dvi(const Row (&rows)[N]) {
  Table t = make_dvi();
  apply(t, rows);
  return t;
}

constexpr Table kDvi = make_dvi();
constexpr Table kPtex = make_over_dvi(kPtexRows);
constexpr Table kXdv = make_over_dvi(kXdvRows);

enum class Dialect { kDvi, kPtex, kXdv };

constexpr int kFntNum0 = 171, kPre = 247, kNop = 138, kTrailerByte = 223;
constexpr int kDviId = 2, kDirId = 3, kXdvId = 7;
// The native font flags that bring a value of 4 bytes, in the order written.
constexpr uint16_t kStyleFlags[] = {0x0200, 0x1000, 0x2000, 0x4000};  // rgba, extend, slant, embolden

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

// A font as its definition gives it: a TFM font (fnt_def) or an XDV native
// one. Two definitions of one number must give the same.
struct FontDef {
  bool native = false;
  std::string name;                // TFM: folded, without area; native: as written
  int32_t scaled = 0, design = 0;  // native: the size, 0
  uint16_t flags = 0;
  uint32_t index = 0;
  std::vector<uint32_t> style;  // rgba, extend, slant, embolden: those the flags call for
  bool operator==(const FontDef& o) const {
    return native == o.native && name == o.name && scaled == o.scaled && design == o.design && flags == o.flags &&
           index == o.index && style == o.style;
  }
};

std::pair<int32_t, FontDef> read_font_def(Reader& r, int width) {
  int32_t k = r.param(width);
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

std::pair<int32_t, FontDef> read_native_font_def(Reader& r) {
  int32_t k = r.param(4);
  FontDef f;
  f.native = true;
  f.scaled = r.s32();
  f.flags = static_cast<uint16_t>(r.u(2));
  int l = static_cast<int>(r.u(1));
  for (int i = 0; i < l; ++i) f.name += static_cast<char>(r.u(1));
  f.index = r.u(4);
  for (uint16_t flag : kStyleFlags)
    if (f.flags & flag) f.style.push_back(r.u(4));
  return {k, f};
}

// The tail of both glyph runs: w[4] n[2] (x[4] y[4])*n glyph[2]*n.
void skip_glyph_run(Reader& r) {
  r.skip(4);
  r.skip(10 * static_cast<int64_t>(r.u(2)));
}

// The last byte before the trailer's 223s: the trailer's id in a whole
// file. It tells a pTeX file from a DVI one before the pages are read.
int trailer_id_seen_from_the_end(const std::vector<uint8_t>& bytes) {
  size_t i = bytes.size();
  while (i > 0 && bytes[i - 1] == kTrailerByte) --i;
  return i > 0 ? bytes[i - 1] : -1;
}

struct Checker {
  Reader r;
  Dialect dialect = Dialect::kDvi;
  const Table* table = &kDvi;
  std::map<int32_t, FontDef> page_fonts;
  int64_t prev_bop = -1;
  int pages = 0;
  int64_t deepest = 0;
  bool saw_dir = false;

  // A code that may not stand where it stands; of a code another dialect
  // defines, which one.
  [[noreturn]] void undefined(size_t at, int code, const char* where) const {
    std::string what = "code " + std::to_string(code) + " " + where;
    if (dialect != Dialect::kXdv && code >= 250 && code <= 254) what += ": XDV's, but the preamble's id is 2";
    if (dialect == Dialect::kDvi && code == 255) what += ": pTeX's dir, but the trailer's id is 2";
    r.fail(at, what);
  }

  std::pair<int32_t, FontDef> read_def(const Command& c) {
    return c.kind == Kind::kNativeFontDef ? read_native_font_def(r) : read_font_def(r, c.width);
  }

  void define(size_t at, const Command& c) {
    auto [k, f] = read_def(c);
    if (!page_fonts.emplace(k, f).second) r.fail(at, "font " + std::to_string(k) + " defined twice in the pages");
  }
  void select(size_t at, int32_t k) {
    if (!page_fonts.count(k)) r.fail(at, "font " + std::to_string(k) + " selected before its definition");
  }

  void preamble() {
    if (r.bytes.empty() || r.bytes[0] != kPre) r.fail(0, "no preamble");
    r.skip(1);
    int id = static_cast<int>(r.u(1));
    if (id == kXdvId) {
      dialect = Dialect::kXdv;
      table = &kXdv;
    } else if (id != kDviId) {
      r.fail(1, "the preamble's id is not 2 or 7");
    } else if (trailer_id_seen_from_the_end(r.bytes) == kDirId) {
      dialect = Dialect::kPtex;
      table = &kPtex;
    }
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
      const Command& c = (*table)[code];
      switch (c.kind) {
        case Kind::kPlain: r.skip(c.width); break;
        case Kind::kBop:
        case Kind::kPre:
        case Kind::kPost:
        case Kind::kPostPost:
        case Kind::kUndefined: undefined(at, code, "inside a page");
        case Kind::kEop:
          if (depth != 0) r.fail(at, "the page ends with " + std::to_string(depth) + " pushes open");
          return;
        case Kind::kPush: deepest = std::max(deepest, ++depth); break;
        case Kind::kPop:
          if (depth == 0) r.fail(at, "a pop below the page's level zero");
          --depth;
          break;
        case Kind::kFntNum: select(at, code - kFntNum0); break;
        case Kind::kFnt: select(at, r.param(c.width)); break;
        case Kind::kXxx: {
          int32_t k = r.param(c.width);
          if (k < 0) r.fail(at, "a special of negative length");
          r.skip(k);
          break;
        }
        case Kind::kFntDef:
        case Kind::kNativeFontDef: define(at, c); break;
        case Kind::kDir: {
          int d = static_cast<int>(r.u(c.width));
          if (d != 0 && d != 1 && d != 3)
            r.fail(at, "a dir of " + std::to_string(d) + ", not 0 (yoko), 1 (tate) or 3 (dtou)");
          saw_dir = true;
          break;
        }
        case Kind::kReflect: break;
        case Kind::kGlyphs: skip_glyph_run(r); break;
        case Kind::kTextAndGlyphs:
          r.skip(2 * static_cast<int64_t>(r.u(2)));
          skip_glyph_run(r);
          break;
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
      r.fail(post_at,
             "the postamble's s is " + std::to_string(s) + ", the pages nest " + std::to_string(deepest) + " deep");
    std::map<int32_t, FontDef> listed;
    for (;;) {
      size_t at = r.pos;
      int code = static_cast<int>(r.u(1));
      const Command& c = (*table)[code];
      if (c.kind == Kind::kPostPost) break;
      if (c.kind != Kind::kFntDef && c.kind != Kind::kNativeFontDef)
        r.fail(at, "code " + std::to_string(code) + " in the postamble");
      auto [k, f] = read_def(c);
      if (!listed.emplace(k, f).second) r.fail(at, "font " + std::to_string(k) + " listed twice in the postamble");
      auto page_def = page_fonts.find(k);
      if (page_def != page_fonts.end() && !(page_def->second == f))
        r.fail(at, "the postamble's font " + std::to_string(k) + " is not the one the pages define");
    }
    for (const auto& [k, f] : page_fonts)
      if (!listed.count(k)) r.fail(post_at, "font " + std::to_string(k) + " is missing from the postamble");
    if (static_cast<size_t>(r.s32()) != post_at) r.fail(r.pos - 4, "q does not point at post");
    size_t id_at = r.pos;
    trailer_id(id_at, static_cast<int>(r.u(1)));
    size_t fill = 0;
    for (; r.pos < r.bytes.size(); ++r.pos, ++fill)
      if (r.bytes[r.pos] != kTrailerByte) r.fail(r.pos, "a byte other than 223 in the trailer");
    if (fill < 4) r.fail(r.pos, "fewer than four 223s at the end");
  }

  void trailer_id(size_t at, int id) {
    if (dialect == Dialect::kXdv) {
      if (id != kXdvId) r.fail(at, "the trailer's id is " + std::to_string(id) + ", not the preamble's 7");
    } else if (id != kDviId && id != kDirId) {
      r.fail(at, "the trailer's id is not 2 or 3");
    } else if (id == kDirId && !saw_dir) {
      r.fail(at, "the trailer's id is 3, but the pages hold no dir");
    } else if (id == kDviId && saw_dir) {
      r.fail(at, "the trailer's id is 2, but the pages hold a dir");
    }
  }

  void run() {
    preamble();
    for (;;) {
      size_t at = r.pos;
      int code = static_cast<int>(r.u(1));
      const Command& c = (*table)[code];
      if (code == kNop) continue;
      if (c.kind == Kind::kFntDef || c.kind == Kind::kNativeFontDef) {
        define(at, c);
      } else if (c.kind == Kind::kBop) {
        page(at);
      } else if (c.kind == Kind::kPost) {
        postamble(at);
        return;
      } else {
        undefined(at, code, "between pages");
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
