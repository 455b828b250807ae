// The checker that guards every test's output: it must pass what TeX
// writes and name each fault the DVI standard forbids.
#include "dvi_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dvi_builder.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

// Number 0 with the default size. The number matters to the cases: fnt(0) selects it, and the
// expected messages say "font 0".
const FontFields kCmr{0, "cmr10"};

// The id byte stands before the 223s, q before it.
size_t id_at(const Bytes& b) {
  // The file must not be empty, or size() - 1 wraps round, and it must hold some byte other than
  // 223, or the loop runs off the front. Any byte after the 223s stops the scan at once: a file
  // ending in 223 223 3 yields the offset of that 3, not of the id.
  size_t i = b.size() - 1;
  while (b[i] == 223) --i;
  return i;
}

TEST(DviCheck, PassesWhatTeXWrites) {
  for (const char* path :
       {"/tests/data/longdoc.dvi", "/tests/data/small_paper.dvi", "/tests/data/render_fig.dvi",
        "/tests/data/render_paper.dvi", "/examples/paper.dvi", "/examples/figures.dvi", "/examples/logo.dvi",
        "/examples/latex/paper.dvi", "/examples/latex/figures.dvi", "/tests/data/checker/ptex_tate.dvi",
        "/tests/data/checker/uptex_yoko.dvi", "/tests/data/checker/xetex_fonts.xdv"})
    EXPECT_EQ("", dvi_problem(read_file(source_dir() + path))) << path;
  // The font is defined in the page and listed again in the postamble, as the format demands: the
  // second definition is a repeat for readers that start from the end, not a duplicate.
  EXPECT_EQ("", dvi_problem(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").eop().post_fonts({kCmr})));
  EXPECT_EQ("", dvi_problem(Dvi().pre().post())) << "no pages";
  // clang-format off
  EXPECT_EQ("", dvi_problem(Dvi().pre().fnt_def(kCmr).op(138).bop(1).fnt(0).eop().op(138).post_fonts({kCmr})))
      << "definitions and nops between pages";
  // clang-format on
}

TEST(DviCheck, NamesEachFault) {
  // Wraps a body in a one-page file whose postamble lists kCmr unless told otherwise. Bodies that
  // define no font still get that list; a font that stands in the postamble alone is no fault, so
  // it cannot hide the one under test.
  auto page = [](const Bytes& body, std::vector<FontFields> fonts = {kCmr}) {
    return Dvi().pre().bop(1).raw(body).eop().post_fonts(std::move(fonts)).bytes();
  };
  // For faults in the postamble's own words: the page is sound and the given fields are written in
  // place of the default ones.
  auto with_post = [](const Bytes& body, PostambleFields f) {
    return Dvi().pre().bop(1).raw(body).eop().post(f).bytes();
  };
  PostambleFields shallow;
  // The body used with this nests two pushes, so a declared depth of 1 is one too small.
  shallow.s = 1;
  PostambleFields wrong_t;
  // With counting left on, the builder would supply the true number of pages. Turned off, the 5
  // below goes into a file of one page.
  wrong_t.count_pages = false;
  wrong_t.t = 5;
  PostambleFields wrong_p;
  // The preamble takes 28 bytes, so the single bop stands at byte 28 and a pointer to 3 cannot be
  // right.
  wrong_p.p = 3;
  PostambleFields short_trailer;
  // A multiple of 1 asks for no padding beyond the four 223s required, so that cutting one byte
  // below leaves three. With the usual padding, a cut of one byte could still leave enough of
  // them.
  short_trailer.trailer_multiple = 1;
  Bytes no_223 = Dvi().pre().bop(1).eop().post(short_trailer);
  no_223.resize(no_223.size() - 1);
  Bytes bad_q = Dvi().pre().bop(1).eop().post();
  // q is four bytes, high byte first, just before the id. Flipping the lowest bit of its last byte
  // moves the pointer by one, off the post command, and leaves the file's length and its other
  // bytes alone.
  bad_q[id_at(bad_q) - 1] ^= 1;
  Bytes bad_id = Dvi().pre().bop(1).eop().post();
  bad_id[id_at(bad_id)] = 5;
  Bytes bad_pre_id = Dvi().pre().post();
  // Byte 0 is the pre command and byte 1 its id. 3 is a valid id for a pTeX trailer but not for a
  // preamble.
  bad_pre_id[1] = 3;
  // The same number and name as kCmr at another size, so the size alone must make the two
  // definitions differ.
  FontFields other_size{0, "cmr10", 786432};
  // Differs from kCmr in the case of its name alone. This one must pass, as the last check of the
  // test shows; native fonts' names are compared exactly.
  FontFields other_case{0, "CMR10"};
  struct Case {
    const char* name;
    Bytes file;
    // A part of the message is enough here, so most cases leave out the byte offset. An entry that
    // starts with "at byte" pins the offset too.
    std::string problem;
  };
  // clang-format off
  const Case cases[] = {
      {"no preamble", Bytes{}, "at byte 0: no preamble"},
      {"preamble id", bad_pre_id, "at byte 1: the preamble's id is not 2 or 7"},
      {"cut inside a command", Dvi().pre().bop(1).op(146, 2, 0).bytes(), "the file ends inside a command"},
      {"post inside a page", page({248}), "code 248 inside a page"},
      {"pre inside a page", page({247}), "code 247 inside a page"},
      {"post_post inside a page", page({249}), "code 249 inside a page"},
      {"undefined code", page({255}), "code 255 inside a page"},
      {"bop inside a page", Dvi().pre().bop(1).bop(2).eop().eop().post(), "code 139 inside a page"},
      {"pop below zero", page(Dvi().pop().push().bytes()), "a pop below the page's level zero"},
      {"open push at eop", page(Dvi().push().bytes()), "the page ends with 1 pushes open"},
      {"selection before definition", page(Dvi().fnt(0).bytes()), "font 0 selected before its definition"},
      {"defined twice", page(Dvi().fnt_def(kCmr).fnt_def(kCmr).bytes()), "font 0 defined twice in the pages"},
      {"missing from the postamble", page(Dvi().fnt_def(kCmr).bytes(), {}), "font 0 is missing from the postamble"},
      {"listed twice", page({}, {kCmr, kCmr}), "font 0 listed twice in the postamble"},
      {"another size in the postamble", page(Dvi().fnt_def(kCmr).bytes(), {other_size}),
       "the postamble's font 0 is not the one the pages define"},
      {"negative special length", page(Dvi().op(242, 4, -1).bytes()), "a special of negative length"},
      {"back-pointer", Dvi().pre().bop({1}, 5).eop().post(), "the back-pointer is 5, not -1"},
      {"p", with_post({}, wrong_p), "the postamble's p is not the last bop"},
      {"t", with_post({}, wrong_t), "the postamble's t is 5"},
      {"s", with_post(Dvi().push().push().pop().pop().bytes(), shallow),
       "the postamble's s is 1, the pages nest 2 deep"},
      {"q", bad_q, "q does not point at post"},
      {"trailer id", bad_id, "the trailer's id is not 2 or 3"},
      {"three 223s", no_223, "fewer than four 223s at the end"},
      {"a stray code between pages", Dvi().pre().op(141).post(), "code 141 between pages"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string problem = dvi_problem(c.file);
    // A sound verdict is the empty string, in which no expected text is found, so a fault that
    // goes unnoticed fails here as well as one that gets the wrong name.
    EXPECT_NE(std::string::npos, problem.find(c.problem)) << c.name << ": " << problem;
  }
  // clang-format off
  EXPECT_EQ("", dvi_problem(page(Dvi().fnt_def(kCmr).fnt(0).bytes(), {other_case})))
      << "names compare without case";
  // clang-format on
}

// pTeX's dir and XeTeX's native fonts, glyph runs and reflections.
const NativeFontFields kTermes{5, "texgyretermes-regular.otf"};
// Every flag that brings a value, and the vertical one that brings none.
const NativeFontFields kStyled{300, "lmroman10-regular.otf", 786432, 0x7300, 1, 0x00ff0080, 0xe666, 0x199a, 0x3333};
constexpr size_t kBody = 73;  // where a first page's commands start: pre 28, bop 45

// The preamble is 15 bytes plus its comment. These 13 characters make it 28 bytes, as long as the
// builder's default one, so kBody and the offsets counted from 28 hold for XDV files as well as
// for DVI and pTeX ones.
Dvi xdv() {
  Dvi d;
  d.pre(" test fixture", 7);
  return d;
}

// The id is not checked against the pages, so a test can pair any trailer with any body. s stays 0
// unless given: a file whose pages push must pass its real depth, or the checker reports s first.
PostambleFields trailer(int id, std::vector<FontFields> fonts = {}, uint16_t s = 0) {
  PostambleFields p;
  p.trailer_id = id;
  p.fonts = std::move(fonts);
  p.s = s;
  return p;
}

TEST(DviCheck, PassesPTeXAndXdvFiles) {
  // Many expected messages below are computed from kBody. If the builder's preamble or bop changes
  // length, this stops the test here instead of leaving a row of puzzling offsets.
  ASSERT_EQ(kBody, Dvi().pre().bop(1).size());
  // Each glyph is x, y and a glyph number. The negative y needs a signed four-byte value, and 258
  // does not fit in one byte, so a reader with wrong widths falls out of step.
  const std::vector<Glyph> two{{0, 0, 7}, {300000, -2, 258}};
  struct Case {
    const char* name;
    Bytes file;
  };
  // clang-format off
  const Case cases[] = {
      {"pTeX: each direction, then a page without",
       Dvi().pre().bop(1).dir(1).fnt_def(kCmr).fnt(0).chars("A").push().dir(3).chars("B").pop().dir(0).eop()
           .bop(2).eop().post(trailer(3, {kCmr}, 1))},
      {"pTeX: the only dir on the last page", Dvi().pre().bop(1).eop().bop(2).dir(1).eop().post(trailer(3))},
      {"XDV: native and TFM fonts, glyph runs with and without text, a reflection",
       xdv().bop(1).native_font_def(kTermes).fnt(5).glyphs(600000, two).text_and_glyphs(u"ffi", 500000, {{0, 0, 9}})
           .reflect_begin().glyphs(10, two).reflect_end().fnt_def(kCmr).fnt(0).chars("x").eop()
           .bop(2).fnt(5).glyphs(1, two).eop().post(trailer(7, {as_font(kTermes), kCmr}))},
      {"XDV: a native font between pages, selected by fnt2, each flag's value",
       xdv().native_font_def(kStyled).bop(1).fnt(300).glyphs(0, two).eop().post(trailer(7, {as_font(kStyled)}))},
      {"XDV: a native font in the postamble only", xdv().bop(1).eop().post(trailer(7, {as_font(kTermes)}))},
      {"XDV: empty runs", xdv().bop(1).native_font_def(kTermes).fnt(5).glyphs(0, {}).text_and_glyphs(u"", 0, {})
                              .eop().post(trailer(7, {as_font(kTermes)}))},
      {"XDV: no pages", xdv().post(trailer(7))},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ("", dvi_problem(c.file)) << c.name;
  // Each flag brings its value or none: a value read too many or too few
  // puts the postamble's list, where only definitions may stand, out of step.
  for (uint16_t flags = 0; flags < 0x8000; flags += 0x0100) {
    // The loop runs through 0x0000, 0x0100 and so on to 0x7f00: 128 values, every combination of
    // those seven bits, with 0x0400 and 0x0800 among them, which kStyled leaves clear. It stops at
    // 0x8000, before a uint16_t could wrap.
    NativeFontFields f = kStyled;
    f.flags = flags;
    // The glyph run after the definition catches a wrong length in the page too, since its bytes
    // would then be read from the wrong place.
    Bytes file = xdv().bop(1).native_font_def(f).fnt(f.number).glyphs(5, two).eop().post(trailer(7, {as_font(f)}));
    EXPECT_EQ("", dvi_problem(file)) << "flags " << flags;
  }
}

// The committed fixture's native fonts (its paths and numbers as XeTeX
// wrote them there), written by the builder, stand in it byte for byte, in
// the pages and in the postamble.
TEST(DviBuilder, WritesNativeFontsAsXeTeXDoes) {
  Bytes real = read_file(source_dir() + "/tests/data/checker/xetex_fonts.xdv");
  const std::string lm = "/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf";
  // clang-format off
  const NativeFontFields fonts[] = {
      {44, "/usr/share/texmf/fonts/opentype/public/tex-gyre/texgyretermes-regular.otf"},
      {55, lm, 786432, 0x0100},
      {56, lm, 655360, 0x0200, 0, 0xff0000ff},
      {57, lm, 655360, 0x2000, 0, 0, 0, 0x3333},
      {58, lm, 655360, 0x4000, 0, 0, 0, 0, 0x3333},
      {59, lm, 655360, 0x1000, 0, 0, 0x13333},
      {60, lm, 655360, 0x7200, 0, 0x00ff0080, 0xe666, 0x199a, 0x199a},
  };
  // clang-format on
  for (const NativeFontFields& f : fonts) {
    Bytes def = native_font_def_bytes(f);
    int found = 0;
    // The search resumes one byte past the start of each match, which is enough to count separate
    // copies and reaches end() without stepping over it.
    for (auto it = real.begin(); (it = std::search(it, real.end(), def.begin(), def.end())) != real.end(); ++it)
      ++found;
    // One copy in the pages and one in the postamble. A single wrong width or field order in the
    // builder would bring this to 0.
    EXPECT_EQ(2, found) << "font " << f.number;
  }
  // The glyph runs' layout, byte for byte.
  EXPECT_BYTES((Bytes{253, 0, 0, 0, 100, 0, 2,                                          // w, n
                      0,   0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 60, 0xff, 0xff, 0xff, 0xfe,  // x, y twice
                      0,   7, 1, 2}),                                                   // the glyphs
               Dvi().glyphs(100, {{0, 0, 7}, {60, -2, 258}}).bytes());
  // The text's length counts UTF-16 units, not bytes: "fi" is 2 and takes four bytes. After it
  // come the same fields as in a run without text: the width 50, one glyph, its x and y, and its
  // number 3.
  EXPECT_BYTES((Bytes{254, 0, 2, 0, 'f', 0, 'i', 0, 0, 0, 50, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 3}),
               Dvi().text_and_glyphs(u"fi", 50, {{1, 2, 3}}).bytes());
  // The direction is a one-byte operand, so dir takes two bytes; the two reflection commands have
  // no operand.
  EXPECT_BYTES((Bytes{255, 3, 250, 251}), Dvi().dir(3).reflect_begin().reflect_end().bytes());
}

TEST(DviCheck, NamesEachFaultOfPTeXAndXdv) {
  // The name is a std::string here because several cases are made in loops, with numbers and codes
  // in their names.
  struct Case {
    std::string name;
    Bytes file;
    std::string problem;  // the whole message
  };
  const std::string at_body = "at byte " + std::to_string(kBody) + ": ";
  // For faults of the trailer's id the checker reports the id byte's own offset. The file must end
  // in its 223s when it is passed in, since id_at scans back over them.
  auto at_trailer = [](const Bytes& file, const std::string& what) {
    return "at byte " + std::to_string(id_at(file)) + ": " + what;
  };
  Bytes xdv_trailer_2 = xdv().bop(1).eop().post();
  Bytes xdv_trailer_3 = xdv().bop(1).eop().post(trailer(3));
  Bytes dvi_trailer_7 = Dvi().pre().bop(1).eop().post(trailer(7));
  Bytes no_dir_trailer_3 = Dvi().pre().bop(1).eop().post(trailer(3));
  // A stray 3 after the 223s passes for pTeX's trailer id until the trailer is read.
  Bytes dir_trailer_2 = Dvi().pre().bop(1).dir(1).eop().post();
  // Computed before the stray 3 is appended. Afterwards id_at would stop at that 3, the last byte,
  // and give the wrong offset. The message must name the real id, 2, whatever the last byte is.
  const std::string dir_but_2 = at_trailer(dir_trailer_2, "the trailer's id is 2, but the pages hold a dir");
  dir_trailer_2.push_back(3);
  Bytes glyphs_in_post = xdv().post(trailer(7));
  // The insertion comes after post itself, so q still points at the right byte and the code in the
  // font list is the one thing wrong.
  glyphs_in_post.insert(glyphs_in_post.begin() + 57, 253);  // post at 28, its words 29 long
  // clang-format off
  std::vector<Case> cases = {
      {"dir in a trailer-2 file", Dvi().pre().bop(1).dir(1).eop().post(),
       at_body + "code 255 inside a page: pTeX's dir, but the trailer's id is 2"},
      {"dir between pages", Dvi().pre().dir(1).bop(1).dir(1).eop().post(trailer(3)),
       "at byte 28: code 255 between pages"},
      {"dir in XDV", xdv().bop(1).dir(1).eop().post(trailer(7)), at_body + "code 255 inside a page"},
      {"255 between XDV pages", xdv().op(255).post(trailer(7)), "at byte 28: code 255 between pages"},
      {"old XDV id", Dvi().pre(" test fixture", 5).post(trailer(5)), "at byte 1: the preamble's id is not 2 or 7"},
      {"XDV trailer id 2", xdv_trailer_2, at_trailer(xdv_trailer_2, "the trailer's id is 2, not the preamble's 7")},
      {"XDV trailer id 3", xdv_trailer_3, at_trailer(xdv_trailer_3, "the trailer's id is 3, not the preamble's 7")},
      {"trailer id 7 after preamble id 2", dvi_trailer_7,
       at_trailer(dvi_trailer_7, "the trailer's id is not 2 or 3")},
      {"trailer id 3 without a dir", no_dir_trailer_3,
       at_trailer(no_dir_trailer_3, "the trailer's id is 3, but the pages hold no dir")},
      {"dir, trailer id 2, and a 3 at the end", dir_trailer_2, dir_but_2},
      {"XDV font in an id-2 file's postamble", Dvi().pre().post_fonts({as_font(kTermes)}),
       "at byte 57: code 252 in the postamble"},
      {"glyphs in an XDV postamble", glyphs_in_post, "at byte 57: code 253 in the postamble"},
      {"XDV font between an id-2 file's pages", Dvi().pre().native_font_def(kTermes).post(),
       "at byte 28: code 252 between pages: XDV's, but the preamble's id is 2"},
  };
  // clang-format on
  for (int d : {2, 4, 255})
    // clang-format off
    cases.push_back({"dir " + std::to_string(d), Dvi().pre().bop(1).dir(d).eop().post(trailer(3)),
                     at_body + "a dir of " + std::to_string(d) + ", not 0 (yoko), 1 (tate) or 3 (dtou)"});
  // clang-format on
  // Each XDV command in a DVI file and in a pTeX one (after its dir).
  const std::pair<int, Bytes> xdv_commands[] = {{250, Dvi().reflect_begin()},
                                                {251, Dvi().reflect_end()},
                                                {252, Dvi().native_font_def(kTermes)},
                                                {253, Dvi().glyphs(0, {{0, 0, 1}})},
                                                {254, Dvi().text_and_glyphs(u"a", 0, {{0, 0, 1}})}};
  // Each command is tried as the first thing in a DVI page, at byte 73, and after a dir in a pTeX
  // page, at byte 75, since dir takes two bytes. A pTeX file is no more entitled to these codes
  // than a plain one, as its preamble's id is 2 too.
  for (const auto& [code, command] : xdv_commands) {
    std::string what = "code " + std::to_string(code) + " inside a page: XDV's, but the preamble's id is 2";
    cases.push_back({what + " (DVI)", Dvi().pre().bop(1).raw(command).eop().post(), at_body + what});
    // clang-format off
    cases.push_back({what + " (pTeX)", Dvi().pre().bop(1).dir(1).raw(command).eop().post(trailer(3)),
                     "at byte " + std::to_string(kBody + 2) + ": " + what});
    // clang-format on
  }
  // Native fonts defined and listed: once in the pages, once in the
  // postamble, the same font both times.
  const size_t termes_size = native_font_def_bytes(kTermes).size();
  // The first definition starts the page at kBody, so a second one stands right after its bytes.
  // The checker reports the repeat, not the original.
  const std::string second_def = "at byte " + std::to_string(kBody + termes_size) + ": ";
  // Shares kTermes's number: native and TFM fonts draw their numbers from one space, so defining
  // both as 5 is a duplicate.
  const FontFields cmr_5{5, "cmr10"};
  cases.push_back(
      {"native defined twice",
       xdv().bop(1).native_font_def(kTermes).native_font_def(kTermes).eop().post(trailer(7, {as_font(kTermes)})),
       second_def + "font 5 defined twice in the pages"});
  cases.push_back({"native, then TFM, under one number",
                   xdv().bop(1).native_font_def(kTermes).fnt_def(cmr_5).eop().post(trailer(7, {as_font(kTermes)})),
                   second_def + "font 5 defined twice in the pages"});
  // The first definition stands at byte 28 and pushes the bop and the page's body back by its own
  // length, hence the same sum as second_def although the layout differs. Definitions between
  // pages count with those inside them.
  cases.push_back(
      {"native between pages, then in a page",
       xdv().native_font_def(kTermes).bop(1).native_font_def(kTermes).eop().post(trailer(7, {as_font(kTermes)})),
       "at byte " + std::to_string(kBody + termes_size) + ": font 5 defined twice in the pages"});
  // The font is defined in the same page, but after its selection: the order within the page
  // counts, not the page as a whole.
  cases.push_back({"native selected before its definition",
                   xdv().bop(1).fnt(5).native_font_def(kTermes).eop().post(trailer(7, {as_font(kTermes)})),
                   at_body + "font 5 selected before its definition"});
  Dvi unlisted = xdv();
  unlisted.bop(1).native_font_def(kTermes).eop();
  // Taken before post is appended, so it is the offset of the post command. A font missing from
  // the list has no bytes of its own to point at, and the message names post instead.
  const size_t unlisted_post = unlisted.size();
  cases.push_back({"native missing from the postamble", unlisted.post(trailer(7)),
                   "at byte " + std::to_string(unlisted_post) + ": font 5 is missing from the postamble"});
  // The list starts at 57: 28 bytes of preamble and 29 of post and its words, with no pages
  // between. The second entry follows one definition later.
  cases.push_back({"native listed twice", xdv().post(trailer(7, {as_font(kTermes), as_font(kTermes)})),
                   "at byte " + std::to_string(57 + termes_size) + ": font 5 listed twice in the postamble"});
  // The postamble's definition differs from the pages' in one field.
  std::vector<std::pair<std::string, FontFields>> others;
  // Each change is a lambda without captures, which converts to a plain function pointer. It works
  // on a fresh copy of kStyled, so that exactly one field differs in each case and none carries
  // over to the next.
  auto other = [&](const std::string& what, void (*change)(NativeFontFields&)) {
    NativeFontFields f = kStyled;
    change(f);
    others.push_back({what, as_font(f)});
  };
  other("name", [](NativeFontFields& f) { f.name = "LMROMAN10-REGULAR.OTF"; });  // compared as written
  other("size", [](NativeFontFields& f) { f.size += 1; });
  // This flag brings no value, so the definition keeps its length and the checker must compare the
  // flags themselves; a reader that merely stays in step would not notice.
  other("flags", [](NativeFontFields& f) { f.flags &= ~NativeFontFields::kVertical; });
  other("index", [](NativeFontFields& f) { f.index = 0; });
  other("rgba", [](NativeFontFields& f) { f.rgba ^= 1; });
  other("extend", [](NativeFontFields& f) { f.extend ^= 1; });
  other("slant", [](NativeFontFields& f) { f.slant ^= 1; });
  other("embolden", [](NativeFontFields& f) { f.embolden ^= 1; });
  // Same number, name and size as kStyled, but written as an ordinary font definition.
  others.push_back({"a TFM font", FontFields{300, "lmroman10-regular.otf", 786432, 786432}});
  // Kept as an unfinished file and copied for each case below, since post completes the builder it
  // is called on. Its size is post's offset, and the listed definition comes 29 bytes later.
  Dvi styled_page = xdv();
  styled_page.bop(1).native_font_def(kStyled).fnt(300).eop();
  for (const auto& [what, listed] : others)
    cases.push_back({"another " + what + " in the postamble", Dvi(styled_page).post(trailer(7, {listed})),
                     "at byte " + std::to_string(styled_page.size() + 29) +
                         ": the postamble's font 300 is not the one the pages define"});
  // A TFM font of the native one's name and size, design size 0: only its kind differs.
  const FontFields tfm_termes{5, kTermes.name, kTermes.size, 0};
  cases.push_back({"a TFM font in the pages, native in the postamble",
                   xdv().bop(1).fnt_def(tfm_termes).eop().post(trailer(7, {as_font(kTermes)})),
                   "at byte " + std::to_string(kBody + font_def_bytes(tfm_termes).size() + 1 + 29) +
                       ": the postamble's font 5 is not the one the pages define"});
  // Glyph runs and native definitions cut short by the end of the file:
  // each read that runs out names where it began.
  Dvi run_page = xdv();
  run_page.bop(1).native_font_def(kTermes).fnt(5);
  const size_t g = run_page.size();  // set_glyphs: w at g + 1, n at g + 5, positions at g + 7
  // The run takes 27 bytes: one of command, four of w, two of n, then ten for each of two glyphs.
  // The cuts are lengths to keep; each is paired with the start of the read that fails.
  Bytes run = Dvi(run_page).glyphs(100, {{0, 0, 7}, {60, -2, 258}});
  const std::pair<size_t, size_t> cuts[] = {
      {g + 1, g + 1}, {g + 3, g + 1}, {g + 6, g + 5}, {g + 17, g + 7}, {run.size() - 1, g + 7}};
  // Positions and glyph numbers are one read of 10 * n bytes. So a cut at g + 17, among the
  // positions, and one that loses just the last byte of the last glyph number both report g + 7.
  for (auto [cut, at] : cuts)
    cases.push_back({"a glyph run cut at " + std::to_string(cut - g), Bytes(run.begin(), run.begin() + cut),
                     "at byte " + std::to_string(at) + ": the file ends inside a command"});
  // The two-byte length stands at g + 1 and the six bytes of text at g + 3. Keeping g + 5 bytes
  // leaves the first letter, so the text's read is the one that fails.
  Bytes text_run = Dvi(run_page).text_and_glyphs(u"ffi", 100, {{0, 0, 7}});
  cases.push_back({"a text run cut in its text", Bytes(text_run.begin(), text_run.begin() + g + 5),
                   "at byte " + std::to_string(g + 3) + ": the file ends inside a command"});
  // Embolden is the last value of the definition and takes four bytes. Dropping two leaves it half
  // there, and the read that fails began four bytes before the full end.
  Bytes styled_def = xdv().bop(1).native_font_def(kStyled);
  cases.push_back({"a native definition cut in its embolden", Bytes(styled_def.begin(), styled_def.end() - 2),
                   "at byte " + std::to_string(styled_def.size() - 4) + ": the file ends inside a command"});
  // The whole message is compared, so the offset and the wording both count, unlike in
  // NamesEachFault.
  for (const Case& c : cases) EXPECT_EQ(c.problem, dvi_problem(c.file)) << c.name;
}

// What TeX's Japanese and Unicode engines write on this machine passes:
// platex without a dir keeps trailer id 2, with one writes 3.
TEST(DviCheck, PassesWhatPTeXUpTeXAndXeTeXWrite) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("uplatex");
  REQUIRE_TOOL("xelatex");
  TempDir dir;
  const std::string data = source_dir() + "/tests/data/checker/";
  for (const char* f : {"ptex_tate.tex", "uptex_yoko.tex", "xetex_fonts.tex"}) write_file(dir / f, read_file(data + f));
  // Horizontal Japanese text in a plain class, which platex sets without a dir. It is the
  // counterpart of ptex_tate.tex: same engine, other trailer id.
  std::string yoko = "\\documentclass{jarticle}\\begin{document}横書きです。\\end{document}\n";
  write_file(dir / "ptex_yoko.tex", Bytes(yoko.begin(), yoko.end()));
  struct Run {
    std::vector<std::string> argv;
    std::string output;
    int trailer_id;
  };
  // clang-format off
  const Run runs[] = {
      {{"platex", "-interaction=nonstopmode", "ptex_tate.tex"}, "ptex_tate.dvi", 3},
      {{"platex", "-interaction=nonstopmode", "ptex_yoko.tex"}, "ptex_yoko.dvi", 2},
      {{"uplatex", "-interaction=nonstopmode", "uptex_yoko.tex"}, "uptex_yoko.dvi", 3},
      {{"xelatex", "-no-pdf", "-interaction=nonstopmode", "xetex_fonts.tex"}, "xetex_fonts.xdv", 7},
  };
  // clang-format on
  for (const Run& r : runs) {
    ProcessResult p = run_process(r.argv, {dir.path()});
    ASSERT_EQ(0, p.status) << r.argv[0] << ": " << p.output;
    Bytes out = read_file(dir / r.output);
    EXPECT_EQ("", dvi_problem(out)) << r.output;
    // id_at needs a file with bytes in it, so an empty one must end the test here.
    ASSERT_FALSE(out.empty());
    // Pins which dialect each engine really wrote. Without it a run that fell back to plain DVI
    // would still pass the checker, and the pTeX rules would go untested.
    EXPECT_EQ(r.trailer_id, out[id_at(out)]) << r.output;
  }
}

// Readers of the two dialects take what the checker passes and refuse a
// dir in a trailer-2 file as it does: pdvitype for pTeX, xdvipdfmx (with
// a real font file) for XDV.
TEST(DviCheck, AgreesWithPdvitypeAndXdvipdfmx) {
  REQUIRE_TOOL("pdvitype");
  REQUIRE_TOOL("xdvipdfmx");
  REQUIRE_TOOL("kpsewhich");
  TempDir dir;
  const FontFields cmr{0, "cmr10", 655360, 655360, 0x4bf16079};
  // clang-format off
  Bytes tate = Dvi().pre().bop(1).dir(1).fnt_def(cmr).fnt(0).chars("A").push().dir(3).chars("B").pop().dir(0)
                   .eop().post(trailer(3, {cmr}, 1));
  // clang-format on
  Bytes tate_trailer_2 = tate;
  // One byte differs between the two files, so if pdvitype takes the first and refuses the second,
  // the reason can only be the trailer's id.
  tate_trailer_2[id_at(tate_trailer_2)] = 2;
  for (const auto& [file, sound] : {std::pair{tate, true}, std::pair{tate_trailer_2, false}}) {
    write_file(dir / "p.dvi", file);
    ProcessResult r = run_process({"pdvitype", "p.dvi"}, {dir.path()});
    // The verdict is taken from pdvitype's words, searched in both of its streams, and not from
    // its exit status.
    bool refused = (r.output + r.errors).find("Bad DVI file") != std::string::npos;
    EXPECT_EQ(sound, !refused) << r.output << r.errors;
    EXPECT_EQ(sound, dvi_problem(file).empty());
  }
  ProcessResult where = run_process({"kpsewhich", "lmroman10-regular.otf"}, {});
  ASSERT_EQ(0, where.status) << "Latin Modern's OpenType files (fonts-lmodern)";
  NativeFontFields lm = kStyled;
  // kpsewhich prints the path and a line end. The name in the definition must be a path that
  // xdvipdfmx can open, without that line end.
  lm.name = where.output.substr(0, where.output.find('\n'));
  // Clears one bit, 0x7300 to 0x7200, so the run stays horizontal. Colour, extend, slant and
  // embolden keep their values, and xdvipdfmx has to read each one to stay in step.
  lm.flags &= ~NativeFontFields::kVertical;
  // One page with each XDV command, and a TFM font after the native one. The single push makes the
  // depth 1, which the trailer must state.
  Bytes native = xdv()
                     .bop(1)
                     .down(3000000)
                     .native_font_def(lm)
                     .fnt(lm.number)
                     .glyphs(600000, {{0, 0, 28}, {300000, 0, 35}})
                     .text_and_glyphs(u"ffi", 500000, {{0, 0, 123}})
                     .push()
                     .reflect_begin()
                     .glyphs(10, {{0, 0, 43}})
                     .reflect_end()
                     .pop()
                     .fnt_def(cmr)
                     .fnt(0)
                     .chars("x")
                     .eop()
                     .post(trailer(7, {as_font(lm), cmr}, 1));
  // The checker's own verdict comes first: if the builder wrote something unsound, xdvipdfmx's
  // complaint would say nothing about agreement.
  EXPECT_EQ("", dvi_problem(native));
  write_file(dir / "x.xdv", native);
  ProcessResult r = run_process({"xdvipdfmx", "-o", "x.pdf", "x.xdv"}, {dir.path()});
  EXPECT_EQ(0, r.status) << r.output << r.errors;
  // The first letters are left out so that "Warning" and "warning", "Error" and "error" all match.
  // A zero exit status alone would let warnings through.
  for (const char* bad : {"arning", "rror"})
    EXPECT_EQ(std::string::npos, (r.output + r.errors).find(bad)) << r.output << r.errors;
  EXPECT_TRUE(file_exists(dir / "x.pdf"));
}

}  // namespace
}  // namespace graftdoc::testing
