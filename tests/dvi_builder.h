// A small DVI writer for test fixtures, so that each case reads as what it
// is: Dvi().pre().bop(1).fnt_def(0, "cmr10").fnt(0).chars("Hi").eop().post().
// Back-pointers, the postamble and the trailer are filled in, and each can
// be written wrong on purpose. Besides DVI it writes pTeX's dir and XDV's
// (XeTeX's) native fonts, glyph runs and reflections.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace graftdoc::testing {

using Bytes = std::vector<uint8_t>;

// An XDV native font (define_native_font, code 252). Each of rgba, extend,
// slant and embolden is written only when its flag is set.
struct NativeFontFields {
  enum : uint16_t { kVertical = 0x0100, kColored = 0x0200, kExtend = 0x1000, kSlant = 0x2000, kEmbolden = 0x4000 };
  int32_t number = 0;
  std::string name = "lmroman10-regular.otf";  // XeTeX writes the file's path
  int32_t size = 655360;
  uint16_t flags = 0;
  uint32_t index = 0;  // the face in a collection
  uint32_t rgba = 0xff0000ff;
  int32_t extend = 0x10000, slant = 0, embolden = 0;
};

struct FontFields {
  int32_t number = 0;
  std::string name = "cmr10";
  int32_t scaled = 655360;
  int32_t design = 655360;
  int32_t checksum = 0x12345678;
  std::string area;
  int opcode = 0;  // 0: the narrowest fnt_def that carries the number
  // Set: this entry is that native font, written from those fields alone.
  std::optional<NativeFontFields> native;
};

// A native font as an entry of a font list (the postamble's).
inline FontFields as_font(const NativeFontFields& n) {
  FontFields f;
  f.number = n.number;
  f.native = n;
  return f;
}

// One glyph of an XDV glyph run: where it stands from the run's start, and
// its glyph number in the font.
struct Glyph {
  int32_t x = 0, y = 0;
  uint16_t id = 0;
};

struct PostambleFields {
  std::vector<FontFields> fonts;
  std::optional<int32_t> p;  // default: the last bop written
  int32_t num = 25400000, den = 473628672, mag = 1000;
  int32_t l = 0, u = 0;
  uint16_t s = 0, t = 0;  // t default: the number of pages
  bool count_pages = true;
  int trailer_multiple = 4;  // TeX pads to 4; graftdoc to 16
  int trailer_id = 2;        // pTeX writes 3 after a dir, XeTeX 7
};

class Dvi {
 public:
  // id 2 for DVI and pTeX, 7 for XDV.
  Dvi& pre(const std::string& comment = " test fixture", int id = 2);
  // Ten counters from c; the back-pointer is the previous bop unless given.
  Dvi& bop(std::array<int32_t, 10> c = {}, std::optional<int32_t> back = std::nullopt);
  Dvi& bop(int32_t c0) { return bop(std::array<int32_t, 10>{c0}); }
  Dvi& eop() { return op(140); }
  Dvi& push() { return op(141); }
  Dvi& pop() { return op(142); }
  Dvi& op(int code);
  // An opcode followed by `width` bytes of value (big-endian).
  Dvi& op(int code, int width, int64_t value);
  Dvi& chars(const std::string& s);  // set_char_c for each character
  Dvi& right(int32_t v) { return op(146, 4, v); }
  Dvi& down(int32_t v) { return op(160, 4, v); }
  Dvi& rule(int32_t a, int32_t b);
  Dvi& fnt(int32_t n);  // the shortest selection
  Dvi& fnt_def(const FontFields& f);
  Dvi& fnt_def(int32_t n, const std::string& name) { return fnt_def(FontFields{n, name}); }
  Dvi& special(const std::string& text, int opcode = 0);  // 0: shortest xxx
  // pTeX: 0 yoko, 1 tate, 3 dtou.
  Dvi& dir(int d) { return op(255, 1, d); }
  // XDV.
  Dvi& reflect_begin() { return op(250); }
  Dvi& reflect_end() { return op(251); }
  Dvi& native_font_def(const NativeFontFields& f);
  Dvi& glyphs(int32_t width, const std::vector<Glyph>& glyphs);  // set_glyphs
  // set_text_and_glyphs: the text in UTF-16, then the run as glyphs() writes it.
  Dvi& text_and_glyphs(const std::u16string& text, int32_t width, const std::vector<Glyph>& glyphs);
  Dvi& raw(const Bytes& b);
  Dvi& post(const PostambleFields& fields = {});
  Dvi& post_fonts(std::vector<FontFields> fonts) {
    PostambleFields s;
    s.fonts = std::move(fonts);
    return post(s);
  }

  size_t size() const { return bytes_.size(); }
  int32_t last_bop() const { return last_bop_; }
  const Bytes& bytes() const { return bytes_; }
  operator const Bytes&() const { return bytes_; }

 private:
  Bytes bytes_;
  int32_t last_bop_ = -1;
  int pages_ = 0;
};

// Big-endian bytes of v, `width` of them.
Bytes be(int64_t v, int width);
// The bytes of a font definition as graftdoc or TeX writes it (native ones
// as XeTeX does).
Bytes font_def_bytes(const FontFields& f);
Bytes native_font_def_bytes(const NativeFontFields& f);
std::string to_string(const Bytes& b);
// Where two byte strings first differ, with the bytes around it in hex;
// empty when they are equal.
std::string byte_difference(const Bytes& expected, const Bytes& actual);

}  // namespace graftdoc::testing

#define EXPECT_BYTES(expected, actual) EXPECT_EQ("", ::graftdoc::testing::byte_difference(expected, actual))
