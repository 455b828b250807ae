/*
 * Appends opcodes and big-endian numbers to one growing byte vector, so the order of the chained
 * calls is the order of the file. Each bop leaves its offset and a page count behind for the next
 * bop and for post, which therefore has to come after the pages. Font definitions go through the
 * same byte functions in the pages and in the postamble, so equal fields give equal bytes in both.
 * Nothing checks the sequence or the values, which lets a test build a malformed file.
 */
#include "dvi_builder.h"

#include <cstdio>

namespace graftdoc::testing {

namespace {

// Bytes of the first parameter of xxx1..4 (239..242) and fnt_def1..4
// (243..246): 1 to 4 in each group.
int number_width(int opcode) { return opcode >= 243 ? opcode - 242 : opcode - 238; }

void append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

}  // namespace

// Negative values come out in two's complement: be(-1, 4) is ff ff ff ff. Bytes above the width
// are dropped silently, so be(300, 1) is 2c, while be(300, 2) is 01 2c.
Bytes be(int64_t v, int width) {
  Bytes b;
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
    b.push_back(static_cast<uint8_t>((static_cast<uint64_t>(v) >> shift) & 0xff));
  return b;
}

Dvi& Dvi::raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}

Dvi& Dvi::op(int code) {
  bytes_.push_back(static_cast<uint8_t>(code));
  return *this;
}

Dvi& Dvi::op(int code, int width, int64_t value) {
  op(code);
  return raw(be(value, width));
}

Dvi& Dvi::pre(const std::string& comment, int id) {
  op(247).op(id);
  raw(be(25400000, 4)).raw(be(473628672, 4)).raw(be(1000, 4));
  op(static_cast<int>(comment.size()));
  return raw(Bytes(comment.begin(), comment.end()));
}

Dvi& Dvi::bop(std::array<int32_t, 10> c, std::optional<int32_t> back) {
  // Taken before the opcode is appended, because back-pointers address the bop byte itself.
  int32_t here = static_cast<int32_t>(bytes_.size());
  op(139);
  for (int32_t v : c) raw(be(v, 4));
  // The first page gets -1, the initial last_bop_. A back given by the caller changes this page
  // alone, since last_bop_ still moves to the real offset.
  raw(be(back.value_or(last_bop_), 4));
  last_bop_ = here;
  ++pages_;
  return *this;
}

Dvi& Dvi::chars(const std::string& s) {
  for (char ch : s) op(static_cast<uint8_t>(ch) & 0x7f);
  return *this;
}

Dvi& Dvi::rule(int32_t a, int32_t b) { return op(132).raw(be(a, 4)).raw(be(b, 4)); }

Dvi& Dvi::fnt(int32_t n) {
  // A negative number fails all three range tests and takes the four-byte form, the one that
  // dvi_check.cc can read back as signed.
  if (n >= 0 && n <= 63) return op(171 + n);
  if (n >= 64 && n <= 255) return op(235, 1, n);
  if (n >= 256 && n <= 65535) return op(236, 2, n);
  return op(238, 4, n);
}

Bytes font_def_bytes(const FontFields& f) {
  if (f.native) return native_font_def_bytes(*f.native);
  int opcode = f.opcode;
  if (opcode == 0)
    opcode = f.number < 0 ? 246 : f.number < 256 ? 243 : f.number < 65536 ? 244 : f.number < 16777216 ? 245 : 246;
  Bytes b{static_cast<uint8_t>(opcode)};
  // The width follows the opcode, so an opcode forced by the caller can cut the number: 300 under
  // 243 is written as 2c.
  append(b, be(f.number, number_width(opcode)));
  append(b, be(f.checksum, 4));
  append(b, be(f.scaled, 4));
  append(b, be(f.design, 4));
  // Both lengths precede both strings, and each is a single byte, so area and name must stay
  // within 255 bytes.
  b.push_back(static_cast<uint8_t>(f.area.size()));
  b.push_back(static_cast<uint8_t>(f.name.size()));
  b.insert(b.end(), f.area.begin(), f.area.end());
  b.insert(b.end(), f.name.begin(), f.name.end());
  return b;
}

Dvi& Dvi::fnt_def(const FontFields& f) { return raw(font_def_bytes(f)); }

Bytes native_font_def_bytes(const NativeFontFields& f) {
  Bytes b{252};
  append(b, be(f.number, 4));
  append(b, be(f.size, 4));
  append(b, be(f.flags, 2));
  b.push_back(static_cast<uint8_t>(f.name.size()));
  b.insert(b.end(), f.name.begin(), f.name.end());
  append(b, be(f.index, 4));
  // The order is fixed, as a reader has only the flags to tell the values apart: flags 0x1200 give
  // rgba, then extend, 8 bytes in all.
  if (f.flags & NativeFontFields::kColored) append(b, be(f.rgba, 4));
  if (f.flags & NativeFontFields::kExtend) append(b, be(f.extend, 4));
  if (f.flags & NativeFontFields::kSlant) append(b, be(f.slant, 4));
  if (f.flags & NativeFontFields::kEmbolden) append(b, be(f.embolden, 4));
  return b;
}

Dvi& Dvi::native_font_def(const NativeFontFields& f) { return raw(native_font_def_bytes(f)); }

namespace {

// A glyph run's tail, the same in set_glyphs and set_text_and_glyphs:
// w[4] n[2] (x[4] y[4])*n glyph[2]*n.
Bytes glyph_run(int32_t width, const std::vector<Glyph>& glyphs) {
  Bytes b = be(width, 4);
  append(b, be(static_cast<int64_t>(glyphs.size()), 2));
  for (const Glyph& g : glyphs) {
    append(b, be(g.x, 4));
    append(b, be(g.y, 4));
  }
  // The ids follow all the positions, hence the second loop. Two glyphs make 4 + 2 + 16 + 4 = 26
  // bytes.
  for (const Glyph& g : glyphs) append(b, be(g.id, 2));
  return b;
}

}  // namespace

Dvi& Dvi::glyphs(int32_t width, const std::vector<Glyph>& glyphs) { return op(253).raw(glyph_run(width, glyphs)); }

Dvi& Dvi::text_and_glyphs(const std::u16string& text, int32_t width, const std::vector<Glyph>& glyphs) {
  // The length counts UTF-16 units, so a surrogate pair counts as two.
  op(254, 2, static_cast<int64_t>(text.size()));
  for (char16_t c : text) raw(be(c, 2));
  return raw(glyph_run(width, glyphs));
}

Dvi& Dvi::special(const std::string& text, int opcode) {
  int64_t k = static_cast<int64_t>(text.size());
  if (opcode == 0) opcode = k < 256 ? 239 : k < 65536 ? 240 : k < 16777216 ? 241 : 242;
  op(opcode, number_width(opcode), k);
  return raw(Bytes(text.begin(), text.end()));
}

Dvi& Dvi::post(const PostambleFields& fields) {
  // The trailer's q must point at the post opcode, so the offset is taken before that is written.
  int32_t q = static_cast<int32_t>(bytes_.size());
  op(248);
  raw(be(fields.p.value_or(last_bop_), 4));
  raw(be(fields.num, 4)).raw(be(fields.den, 4)).raw(be(fields.mag, 4));
  raw(be(fields.l, 4)).raw(be(fields.u, 4));
  raw(be(fields.s, 2)).raw(be(fields.count_pages ? pages_ : fields.t, 2));
  for (const FontFields& f : fields.fonts) fnt_def(f);
  op(249).raw(be(q, 4)).op(fields.trailer_id);
  // Four 223s are written first, then more up to the multiple: at 50 bytes after the four, a
  // multiple of 4 adds 2 and one of 16 adds 14. The multiple must not be zero.
  for (int i = 0; i < 4; ++i) op(223);
  while (bytes_.size() % static_cast<size_t>(fields.trailer_multiple) != 0) op(223);
  return *this;
}

std::string to_string(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string byte_difference(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) return "";
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  auto around = [at](const Bytes& b) {
    std::string s;
    char hex[8];
    // The start is clamped because at - 8 would wrap around for an unsigned at below 8. When one
    // string is a prefix of the other, the shorter shows no bracketed byte.
    for (size_t i = at >= 8 ? at - 8 : 0; i < b.size() && i < at + 16; ++i) {
      std::snprintf(hex, sizeof hex, i == at ? "[%02x]" : " %02x", b[i]);
      s += hex;
    }
    return s;
  };
  return "first difference at byte " + std::to_string(at) + " (sizes " + std::to_string(expected.size()) + " and " +
         std::to_string(actual.size()) + ")\n expected:" + around(expected) + "\n   actual:" + around(actual);
}

}  // namespace graftdoc::testing
