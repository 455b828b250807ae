// Copies and pastes in every engine's dialect, on documents in memory:
// pTeX's directions (trailer id 3) and XeTeX's XDV (id 7), byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dvi_builder.h"
#include "memory_run.h"

namespace graftdoc {
namespace {

using testing::as_font;
using testing::Bytes;
using testing::Dvi;
using testing::FontFields;
using testing::Glyph;
using testing::NativeFontFields;
using testing::output_post;
using testing::PostambleFields;
using testing::run_memory;

const FontFields kCmr{0, "cmr10"};

PostambleFields with_id(PostambleFields p, int id) {
  p.trailer_id = id;
  return p;
}
PostambleFields ptex_post(std::vector<FontFields> fonts = {}) {
  PostambleFields p;
  p.fonts = std::move(fonts);
  p.trailer_id = 3;
  return p;
}
Bytes region(const Bytes& inside) { return Dvi().special("beginpaste:").raw(inside).special("endpaste:").bytes(); }

// A pTeX document with directions is copied as it stands, dir and all,
// and keeps its trailer's id; one whose dirs are nowhere has DVI's.
TEST(PtexCopy, DirectionsAndTheirTrailerIdStay) {
  Bytes body = Dvi().dir(1).fnt_def(kCmr).fnt(0).chars("A").push().dir(0).chars("B").pop().dir(3).bytes();
  Bytes tate = Dvi().pre().bop(1).raw(body).eop().post(ptex_post({kCmr}));
  auto r = run_memory(tate);
  ASSERT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(Dvi().pre().bop(1).raw(body).eop().post(with_id(output_post({kCmr}, 1), 3)).bytes(), r.out);

  // pTeX writes 3 only after a dir: a file that says 3 without one is
  // copied with the id its contents call for.
  Bytes no_dir = Dvi().pre().bop(1).chars("A").eop().post(ptex_post());
  r = run_memory(no_dir);
  ASSERT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(Dvi().pre().bop(1).chars("A").eop().post(output_post()).bytes(), r.out);
}

// In DVI, 255 is no command with a parameter: it stays one byte.
// Outside pTeX's documents, code 255 is no command: a page that holds it
// would make an output no reader takes.
TEST(PtexCopy, CodeTwoFiftyFiveOutsidePtexIsRefused) {
  Bytes main = Dvi().pre().bop(1).op(255).chars("A").eop().post();
  auto r = run_memory(main);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("[1]\a\b\n! damaged DVI file paper.dvi\n a command no DVI page may hold at byte 73\n", r.console);
}

// A region keeps the direction its own page gave it: where the main page
// has another at the paste, a dir follows the box's push.
TEST(PtexPaste, ARegionKeepsItsPagesDirection) {
  struct Case {
    const char* what;
    Bytes main_body;  // holds the paste special
    int main_id;
    Bytes before_marker;  // of the figure's page
    int fig_id;
    Bytes written_after_push;
    uint16_t depth;
    int out_id;
  };
  const Bytes special = Dvi().special("graftdoc: fig 3").bytes();
  // clang-format off
  const Case cases[] = {
      {"a tate figure on a yoko page", special, 2, Dvi().dir(1).bytes(), 3, Dvi().dir(1).bytes(), 1, 3},
      {"a yoko figure on a tate page", Dvi().dir(1).raw(special).bytes(), 3, {}, 2, Dvi().dir(0).bytes(), 1, 3},
      {"a figure whose box turned tate and back", Dvi().dir(1).raw(special).bytes(), 3,
       Dvi().push().dir(1).pop().bytes(), 3, Dvi().dir(0).bytes(), 1, 3},
      {"a tate figure on a tate page", Dvi().dir(1).raw(special).bytes(), 3, Dvi().dir(1).bytes(), 3, {}, 1, 3},
      {"a yoko figure on a yoko page", special, 2, {}, 2, {}, 1, 2},
      {"a yoko figure from a pTeX document on a yoko page", special, 2, Dvi().dir(1).dir(0).bytes(), 3, {}, 1, 2},
      {"the main page's box popped back to tate",
       Dvi().dir(1).push().dir(0).pop().push().raw(special).pop().bytes(), 3, Dvi().dir(1).bytes(), 3, {}, 2, 3},
      {"a dtou figure in a box turned yoko", Dvi().dir(1).push().dir(0).raw(special).pop().bytes(), 3,
       Dvi().dir(3).bytes(), 3, Dvi().dir(3).bytes(), 2, 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    // clang-format off
    Bytes fig = Dvi().pre().bop(3).raw(c.before_marker).raw(region(Dvi().chars("F").bytes())).eop()
                    .post(with_id({}, c.fig_id));
    // clang-format on
    Bytes main = Dvi().pre().bop(1).raw(c.main_body).eop().post(with_id({}, c.main_id));
    auto r = run_memory(main, {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.what << r.console;
    // The main page with its special replaced by the region's box.
    Bytes body = c.main_body;
    auto at = std::search(body.begin(), body.end(), special.begin(), special.end());
    Bytes box = Dvi().push().raw(c.written_after_push).chars("F").pop().bytes();
    at = body.erase(at, at + static_cast<long>(special.size()));
    body.insert(at, box.begin(), box.end());
    Bytes expected = Dvi().pre().bop(1).raw(body).eop().post(with_id(output_post({}, c.depth), c.out_id));
    EXPECT_BYTES(expected, r.out) << c.what;
  }
}

// The order at a region's start: the push, the dir, the registers.
TEST(PtexPaste, TheDirComesBeforeTheRegisters) {
  // clang-format off
  Bytes fig = Dvi().pre().bop(3).dir(1).op(151, 4, 500)
                  .raw(region(Dvi().op(147).chars("F").bytes())).eop().post(ptex_post());
  // clang-format on
  Bytes main = Dvi().pre().bop(1).special("graftdoc: fig 3").eop().post();
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  Bytes box = Dvi().push().dir(1).op(151, 4, 500).op(146, 4, -500).op(147).chars("F").pop().bytes();
  EXPECT_BYTES(Dvi().pre().bop(1).raw(box).eop().post(with_id(output_post({}, 1), 3)).bytes(), r.out);
}

// A tate figure's own dirs come along inside the region.
TEST(PtexPaste, DirsInsideTheRegionAreCopied) {
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().push().dir(1).chars("F").pop().bytes())).eop().post(ptex_post());
  Bytes main = Dvi().pre().bop(1).special("graftdoc: fig 3").eop().post();
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  Bytes box = Dvi().push().push().dir(1).chars("F").pop().pop().bytes();
  EXPECT_BYTES(Dvi().pre().bop(1).raw(box).eop().post(with_id(output_post({}, 2), 3)).bytes(), r.out);
}

// The main page's direction is found where each paste stands, past the
// page's other specials and the pastes before it.
TEST(PtexPaste, SeveralPastesOnOnePageTakeTheDirectionOfTheirPlace) {
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().chars("F").bytes())).eop().post();
  // clang-format off
  Bytes main = Dvi().pre().bop(1).dir(1).special("ps:SDict begin").special("graftdoc: fig 3").push().dir(0)
                   .special("a foreign special").special("graftdoc: fig 3").pop().special("graftdoc: fig 3")
                   .special("ps:end").eop().post(ptex_post());
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  Bytes turned = Dvi().push().dir(0).chars("F").pop().bytes(), upright = Dvi().push().chars("F").pop().bytes();
  // clang-format off
  Bytes expected = Dvi().pre().bop(1).dir(1).special("ps:SDict begin").raw(turned).push().dir(0)
                       .special("a foreign special").raw(upright).pop().raw(turned).special("ps:end").eop()
                       .post(with_id(output_post({}, 2), 3));
  // clang-format on
  EXPECT_BYTES(expected, r.out);
}

// Every page starts yoko, whatever the page before left.
TEST(PtexPaste, EachPageStartsYoko) {
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().chars("F").bytes())).eop().post();
  Bytes main = Dvi().pre().bop(1).dir(1).eop().bop(2).special("graftdoc: fig 3").eop().post(ptex_post());
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  Bytes expected = Dvi().pre().bop(1).dir(1).eop().bop(2).push().chars("F").pop().eop()
                       .post(with_id(output_post({}, 1), 3));
  // clang-format on
  EXPECT_BYTES(expected, r.out);
}

const NativeFontFields kSerif{5, "[lmroman10-regular]:mapping=tex-text;", 655360};

NativeFontFields coloured(NativeFontFields f, int32_t number) {
  f.number = number;
  f.flags =
      NativeFontFields::kColored | NativeFontFields::kSlant | NativeFontFields::kEmbolden | NativeFontFields::kExtend;
  f.rgba = 0xff0000ff;
  f.slant = 13107;
  f.embolden = 131072;
  f.extend = 78643;
  return f;
}

Bytes xdv_page_body(const NativeFontFields& font) {
  // clang-format off
  return Dvi().native_font_def(font).fnt(font.number).glyphs(2000, {{0, 0, 36}, {1000, 0, 71}})
      .reflect_begin().text_and_glyphs(u"Ab", 3000, {{0, 0, 1}, {1500, 0, 2}}).reflect_end().bytes();
  // clang-format on
}

// XeTeX's documents are copied as they stand, with XDV's id at both ends.
TEST(XdvCopy, NativeFontsGlyphRunsAndReflectionsStay) {
  const NativeFontFields fonts[] = {kSerif, coloured(kSerif, 9)};
  for (const NativeFontFields& font : fonts) {
    Bytes body = xdv_page_body(font);
    Bytes main = Dvi().pre(" XeTeX output", 7).bop(1).raw(body).eop().post(with_id({{as_font(font)}}, 7));
    auto r = run_memory(main);
    ASSERT_EQ(0, r.status) << r.console;
    // clang-format off
    Bytes expected = Dvi().pre(" XeTeX output", 7).bop(1).raw(body).eop()
                         .post(with_id(output_post({as_font(font)}), 7));
    // clang-format on
    EXPECT_BYTES(expected, r.out) << font.flags;
  }
}

// Long glyph runs, and a document larger than the copy's blocks: the scan
// ahead steps over them as the loop does.
TEST(XdvCopy, LongGlyphRunsCopyInBlocks) {
  std::vector<Glyph> run(3000);
  for (size_t i = 0; i < run.size(); ++i) run[i] = {int32_t(i * 100), 0, uint16_t(i)};
  Dvi d;
  d.pre("", 7);
  for (int page = 1; page <= 40; ++page) {
    d.bop(page);
    if (page == 1) d.native_font_def(kSerif);
    d.fnt(5).glyphs(1, run).text_and_glyphs(std::u16string(200, u'x'), 2, run).eop();
  }
  Bytes main = d.post(with_id({{as_font(kSerif)}}, 7));
  auto r = run_memory(main, {}, -1, nullptr, 1 << 16);
  ASSERT_EQ(0, r.status) << r.console;
  Bytes expected = main;
  // The trailer is padded to 16.
  expected.resize(main.size() - 4);
  while (expected.back() == 223) expected.pop_back();
  expected.insert(expected.end(), 4, 223);
  while (expected.size() % 16) expected.push_back(223);
  EXPECT_BYTES(expected, r.out);
}

// An XDV figure in a DVI paper: its native fonts are renumbered like
// TFM ones, and the output is XDV, the preamble's id set at the end.
TEST(XdvPaste, AnXdvFigureMakesTheOutputXdv) {
  NativeFontFields src_font = kSerif;
  src_font.number = 0;
  // clang-format off
  Bytes fig = Dvi().pre("", 7).bop(3).native_font_def(src_font).fnt(0)
                  .raw(region(Dvi().glyphs(700, {{0, 0, 3}}).chars("x").bytes())).eop()
                  .post(with_id({{as_font(src_font)}}, 7));
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").special("graftdoc: fig 3").chars("B").eop()
                   .post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.xdv", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  NativeFontFields as_output = src_font;
  as_output.number = 1;
  // clang-format off
  Bytes expected = Dvi().pre(" test fixture", 7).bop(1).fnt_def(kCmr).fnt(0).chars("A")
                       .native_font_def(as_output).fnt(1).push().glyphs(700, {{0, 0, 3}}).chars("x").pop()
                       .fnt(0).chars("B").eop().post(with_id(output_post({kCmr, as_font(as_output)}, 1), 7));
  // clang-format on
  EXPECT_BYTES(expected, r.out);
}

// A DVI figure pasted into an XDV paper leaves the paper's ids alone; a
// TFM-only region from an XDV figure leaves a DVI paper DVI.
TEST(XdvPaste, OnlyXdvCommandsMakeAnOutputXdv) {
  Bytes dvi_fig = Dvi().pre().bop(3).raw(region(Dvi().chars("F").bytes())).eop().post();
  Bytes xdv_fig = Dvi().pre("", 7).bop(3).raw(region(Dvi().chars("F").bytes())).eop().post(with_id({}, 7));
  Bytes xdv_main = Dvi().pre("", 7).bop(1).special("graftdoc: fig 3").eop().post(with_id({}, 7));
  Bytes dvi_main = Dvi().pre("").bop(1).special("graftdoc: fig 3").eop().post();
  struct Case {
    Bytes main, fig;
    int id;
  };
  const Case cases[] = {{xdv_main, dvi_fig, 7}, {dvi_main, xdv_fig, 2}, {xdv_main, xdv_fig, 7}};
  for (const Case& c : cases) {
    auto r = run_memory(c.main, {{"fig.dvi", c.fig}});
    ASSERT_EQ(0, r.status) << r.console;
    // clang-format off
    Bytes expected = Dvi().pre("", c.id).bop(1).push().chars("F").pop().eop()
                         .post(with_id(output_post({}, 1), c.id));
    // clang-format on
    EXPECT_BYTES(expected, r.out) << c.id;
  }
}

// The same native font is the same name, size, flags, index and values.
TEST(XdvPaste, NativeFontsMergeOnlyWhenEveryFieldAgrees) {
  struct Case {
    const char* what;
    NativeFontFields source;
    bool merged;
  };
  NativeFontFields other_size = kSerif, other_index = kSerif, other_name = kSerif, red = coloured(kSerif, 5),
                   blue = coloured(kSerif, 5);
  other_size.size = 720896;
  other_index.index = 1;
  other_name.name = "[LMRoman10-Regular]:mapping=tex-text;";
  blue.rgba = 0x0000ffff;
  // clang-format off
  const Case cases[] = {
      {"the same font", kSerif, true},        {"another size", other_size, false},
      {"another face", other_index, false},   {"a name in other case", other_name, false},
      {"coloured", red, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (const NativeFontFields& main_font : {kSerif, blue}) {
      NativeFontFields src = c.source;
      src.number = 0;
      // clang-format off
      Bytes fig = Dvi().pre("", 7).bop(3).raw(region(Dvi().fnt(0).glyphs(1, {{0, 0, 1}}).bytes())).eop()
                      .post(with_id({{as_font(src)}}, 7));
      // clang-format on
      // clang-format off
      Bytes main = Dvi().pre("", 7).bop(1).native_font_def(main_font).fnt(5).special("graftdoc: fig 3").eop()
                       .post(with_id({{as_font(main_font)}}, 7));
      // clang-format on
      auto r = run_memory(main, {{"fig.dvi", fig}});
      ASSERT_EQ(0, r.status) << c.what << r.console;
      bool same = c.merged && main_font.rgba == kSerif.rgba && main_font.flags == kSerif.flags;
      NativeFontFields out = src;
      out.number = same ? 5 : 0;
      Dvi page;
      page.pre("", 7).bop(1).native_font_def(main_font).fnt(5).push();
      if (!same) page.native_font_def(out);
      page.fnt(out.number).glyphs(1, {{0, 0, 1}}).pop().fnt(5).eop();
      std::vector<FontFields> listed{as_font(main_font)};
      if (!same) listed.push_back(as_font(out));
      EXPECT_BYTES(page.post(with_id(output_post(listed, 1), 7)).bytes(), r.out) << c.what;
    }
  }
}

// Old XeTeX versions wrote other layouts; pTeX's directions and XDV's
// commands cannot meet in one file. The messages name the document.
TEST(Dialects, RefusedWithTheirMessages) {
  Bytes old_xdv = Dvi().pre("", 5).bop(1).eop().post(with_id({}, 5));
  Bytes older_xdv = Dvi().pre("", 6).bop(1).eop().post(with_id({}, 6));
  Bytes xdv_fig = Dvi().pre("", 7).bop(3).raw(region(Dvi().chars("F").bytes())).eop().post(with_id({}, 7));
  Bytes ptex_fig = Dvi().pre().bop(3).dir(1).raw(region(Dvi().chars("F").bytes())).eop().post(ptex_post());
  Bytes dvi_main = Dvi().pre().bop(1).special("graftdoc: fig 3").special("graftdoc: other 3").eop().post();
  Bytes ptex_main = Dvi().pre().bop(1).dir(1).special("graftdoc: fig 3").eop().post(ptex_post());
  Bytes xdv_main = Dvi().pre("", 7).bop(1).special("graftdoc: fig 3").eop().post(with_id({}, 7));
  struct Case {
    const char* what;
    Bytes main;
    std::map<std::string, Bytes> sources;
    std::string console;
  };
  // clang-format off
  const Case cases[] = {
      {"an XDV paper of version 5", old_xdv, {}, "\a\b\n! unsupported XDV version paper.dvi\n"},
      {"an XDV paper of version 6", older_xdv, {}, "\a\b\n! unsupported XDV version paper.dvi\n"},
      {"an XDV figure of version 5", dvi_main, {{"fig.dvi", old_xdv}},
       "\a\b\n ! unsupported XDV version fig.dvi\n"},
      {"an XDV figure in a tate paper", ptex_main, {{"fig.dvi", xdv_fig}},
       "\a\b\n ! cannot mix XDV and pTeX direction commands fig.dvi\n"},
      {"a tate figure in an XDV paper", xdv_main, {{"fig.dvi", ptex_fig}},
       "\a\b\n ! cannot mix XDV and pTeX direction commands fig.dvi\n"},
      {"a tate figure, then an XDV one", dvi_main, {{"fig.dvi", ptex_fig}, {"other.dvi", xdv_fig}},
       "\a\b\n ! cannot mix XDV and pTeX direction commands other.dvi\n"},
      {"an XDV figure, then a tate one", dvi_main, {{"fig.dvi", xdv_fig}, {"other.dvi", ptex_fig}},
       "\a\b\n ! cannot mix XDV and pTeX direction commands other.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = run_memory(c.main, c.sources);
    EXPECT_EQ(1, r.status) << c.what;
    EXPECT_NE(std::string::npos, r.console.find(c.console)) << c.what << ": " << r.console;
  }
}

// NAME is NAME.dvi, or NAME.xdv where only that exists; neither: NAME.dvi.
TEST(Dialects, ASourceMayBeAnXdvFile) {
  Bytes fig = Dvi().pre("", 7).bop(3).raw(region(Dvi().chars("F").bytes())).eop().post(with_id({}, 7));
  Bytes other = Dvi().pre().bop(3).raw(region(Dvi().chars("D").bytes())).eop().post();
  Bytes main = Dvi().pre().bop(1).special("graftdoc: fig 3").eop().post();
  auto r = run_memory(main, {{"fig.xdv", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(Dvi().pre().bop(1).push().chars("F").pop().eop().post(output_post({}, 1)).bytes(), r.out);
  r = run_memory(main, {{"fig.xdv", fig}, {"fig.dvi", other}});
  ASSERT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(Dvi().pre().bop(1).push().chars("D").pop().eop().post(output_post({}, 1)).bytes(), r.out);
  r = run_memory(main, {});
  EXPECT_NE(std::string::npos, r.console.find(" ! couldn't open file fig.dvi")) << r.console;
}

}  // namespace
}  // namespace graftdoc
