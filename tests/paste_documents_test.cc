// Pastes, end to end on documents in memory: the paste special, the source
// document, its fonts, the page and the region.
#include <gtest/gtest.h>

#include <algorithm>

#include "dvi_builder.h"
#include "memory_run.h"
#include "run/run.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;
using testing::FontFields;
using testing::output_post;
using testing::run_memory;

const FontFields kCmr{0, "cmr10"};
const FontFields kCmrAsSource1{1, "CMR10"};
const FontFields kBold{0, "cmbx10"};
const FontFields kBoldAsOutput1{1, "cmbx10"};

// paper.dvi: one page that defines cmr10, sets "A", pastes, sets "B".
Bytes paper(const std::string& special, std::vector<FontFields> fonts = {kCmr}) {
  // clang-format off
  return Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").special(special).chars("B").eop()
      .post_fonts(std::move(fonts));
  // clang-format on
}
// The output page around the pasted bytes; s is 1 for the region's box.
Bytes pasted(const Bytes& middle, std::vector<FontFields> fonts = {kCmr}, uint16_t s = 1, bool reselect = true) {
  Dvi d;
  d.pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").raw(middle);
  if (reselect) d.fnt(0);
  return d.chars("B").eop().post(output_post(std::move(fonts), s));
}
// fig.dvi with one page c0 = 3 whose body is given; fonts cmbx10 (0), CMR10 (1).
Bytes figure(const Bytes& body, int32_t c0 = 3) {
  return Dvi().pre().bop(c0).raw(body).eop().post_fonts({kBold, kCmrAsSource1});
}
// A figure document without fonts of its own.
Bytes plain_figure(const Bytes& body) { return Dvi().pre().bop(3).raw(body).eop().post(); }
Bytes region(const Bytes& inside) { return Dvi().special("beginpaste:").raw(inside).special("endpaste:").bytes(); }
// A pasted region in the output: in a box of its own.
Bytes boxed(const Bytes& inside) { return Dvi().push().raw(inside).pop().bytes(); }

TEST(Paste, ReplacesTheSpecialWithTheRegionInTheOutputsNumbering) {
  // clang-format off
  Bytes fig = figure(Dvi().push().fnt(1).chars("x").special("beginpaste:").push().push().push()
                         .chars("F").pop().fnt(0).chars("G").special("endpaste:").pop().bytes());
  // clang-format on
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // CMR10 is cmr10, already defined: selected as 0. cmbx10 is new: defined
  // as 1 from main_fonts before its first selection. Two pushes are closed
  // inside the region's box.
  // clang-format off
  Bytes middle = Dvi().fnt(0).push().push().push().push().chars("F").pop().fnt_def(kBoldAsOutput1)
                     .fnt(1).chars("G").pop().pop().pop().bytes();
  // clang-format on
  EXPECT_BYTES(pasted(middle, {kCmr, kBoldAsOutput1}, 4), r.out);
  EXPECT_EQ("[1]", r.console);
}

TEST(Paste, KeywordDecidesWhetherASpecialIsPastedOrCopied) {
  Bytes fig = figure(region(Dvi().chars("F").bytes()));
  Bytes middle = boxed(Dvi().chars("F").bytes());
  std::string long_text = "graftdoc fig 3 " + std::string(300, 'z');
  struct Case {
    std::string text;
    bool pastes;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: fig 3", true},   {"GRAFTDOC: fig 3", true}, {"GraftDoc: fig 3", true},
      {"graftdoc:x fig 3", true},  {"  \tgraftdoc: fig 3", true},
      {"graftdoc: fig 3 trailing words", true},
      {"graftdoc fig 3", false},   {"color push rgb 1 0 0", false}, {"", false},
      {long_text, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = run_memory(paper(c.text), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.text << r.console;
    if (c.pastes)
      EXPECT_BYTES(pasted(middle), r.out) << c.text;
    else
      EXPECT_BYTES(pasted(Dvi().special(c.text).bytes(), {kCmr}, 0, false), r.out) << c.text;
  }
}

TEST(Paste, ForeignSpecialsKeepTheirOpcodeAndLength) {
  for (int opcode : {239, 240, 241, 242}) {
    Bytes special = Dvi().special("color pop", opcode).bytes();
    Bytes main = Dvi().pre().bop(1).raw(special).eop().post();
    EXPECT_BYTES(Dvi().pre().bop(1).raw(special).eop().post(output_post()).bytes(), run_memory(main).out);
  }
}

TEST(Paste, MarkersAreRecognisedByTheirFirstWord) {
  struct Case {
    std::string begin, end;
    bool pastes;
  };
  // clang-format off
  const Case cases[] = {
      {"beginpaste:", "endpaste:", true},
      {"BEGINPASTE:", "ENDPASTE:", true},
      {"beginpaste:figure", "endpaste: more words", true},
      {"  beginpaste: x", "endpaste:", true},
      {"beginpaste", "endpaste:", false},
      {"graftdoc: fig 3", "endpaste:", false},
      {"endpaste:", "endpaste:", false},
      {"", "endpaste:", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = figure(Dvi().fnt(1).special(c.begin).chars("F").special(c.end).bytes());
    auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.begin << r.console;
    // The selection before the first special is written either way.
    Bytes middle = Dvi().fnt(0).bytes();
    if (c.pastes) middle = Dvi().raw(middle).raw(boxed(Dvi().chars("F").bytes())).bytes();
    EXPECT_BYTES(pasted(middle, {kCmr}, c.pastes ? 1 : 0), r.out) << c.begin << " / " << c.end;
  }
}

TEST(Paste, SpecialsInsideTheRegionAreCopiedThrough) {
  std::string long_text(300, 'q');
  // clang-format off
  Bytes inside = Dvi().special("endpaste").special("graftdoc: fig 3").special("beginpaste:")
                     .special(long_text).special("", 242).bytes();
  // clang-format on
  Bytes fig = figure(region(inside));
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_BYTES(pasted(boxed(inside)), r.out) << "pastes do not nest; a non-marker is kept whole";
}

TEST(Paste, BeginThenEndPastesNothing) {
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", figure(region({}))}});
  EXPECT_BYTES(pasted(boxed({})), r.out);
}

TEST(Paste, OpenPushesAreClosedAndCountTowardsTheStackDepth) {
  struct Case {
    Bytes inside;
    Bytes written;
    uint16_t depth;
  };
  // clang-format off
  const Case cases[] = {
      {Dvi().push().push().push().pop().bytes(), Dvi().push().push().push().pop().pop().pop().bytes(), 4},
      {Dvi().push().pop().push().push().bytes(), Dvi().push().pop().push().push().pop().pop().bytes(), 3},
      {Dvi().push().pop().push().bytes(), Dvi().push().pop().push().pop().bytes(), 2},
      {{}, {}, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The paste stands inside two pushes of the main page, which has no
    // fonts, so nothing is selected after it.
    Bytes main = Dvi().pre().bop(1).push().push().special("graftdoc: fig 3").pop().pop().eop().post();
    auto r = run_memory(main, {{"fig.dvi", plain_figure(region(c.inside))}});
    // clang-format off
    Bytes expected = Dvi().pre().bop(1).push().push().raw(boxed(c.written)).pop().pop().eop()
                         .post(output_post({}, static_cast<uint16_t>(2 + c.depth)));
    // clang-format on
    EXPECT_BYTES(expected, r.out);
  }
}

TEST(Paste, RequestedPageCarriesOverFromTheLastNumberedSpecial) {
  // clang-format off
  Bytes fig = Dvi().pre().bop(20).special("beginpaste:").chars("T").special("endpaste:").eop()
                  .bop(0).special("beginpaste:").chars("Z").special("endpaste:").eop()
                  .post();
  // clang-format on
  struct Case {
    std::vector<std::string> specials;
    std::string pasted_chars;
  };
  // clang-format off
  const Case cases[] = {
      {{"graftdoc: fig"}, "Z"},                // 0 before any number
      {{"size 10 20", "graftdoc: fig"}, "T"},  // a foreign special's third word
      {{"graftdoc: fig 20", "graftdoc: fig"}, "TT"},
      {{"a b 20x", "graftdoc: fig"}, "T"},  // a foreign special's number as %ld reads it
      {{"a b 20", "graftdoc: fig 0", "graftdoc: fig"}, "ZZ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Without main fonts no selection follows a paste.
    Dvi main, expected;
    main.pre().bop(1);
    expected.pre().bop(1);
    size_t paste = 0;
    for (const std::string& s : c.specials) {
      main.special(s);
      if (s.rfind("graftdoc:", 0) == 0)
        expected.raw(boxed(Dvi().chars(c.pasted_chars.substr(paste++, 1)).bytes()));
      else
        expected.special(s);
    }
    auto r = run_memory(main.eop().post(), {{"fig.dvi", fig}});
    EXPECT_BYTES(expected.eop().post(output_post({}, 1)).bytes(), r.out) << c.specials.back();
  }
}

TEST(Paste, SourceNamesCompareByteForByte) {
  // FIG.dvi and fig.dvi are two files: each paste reads its own.
  Bytes upper = figure(region(Dvi().chars("F").bytes()));
  Bytes lower = figure(region(Dvi().chars("f").bytes()));
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).special("graftdoc: FIG 3").special("graftdoc: fig 3")
                   .special("graftdoc: fig 3").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"FIG.dvi", upper}, {"fig.dvi", lower}});
  EXPECT_EQ(0, r.status) << r.console;
  Bytes f = boxed(Dvi().chars("F").bytes()), l = boxed(Dvi().chars("f").bytes());
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).raw(f).fnt(0).raw(l).fnt(0).raw(l).fnt(0).eop()
                .post(output_post({kCmr}, 1)).bytes(),
            r.out);
  // clang-format on
}

TEST(Paste, AnotherNameOpensItsDocumentAndFontsFollowIt) {
  FontFields sans{0, "cmss10"}, sans_out{1, "cmss10"}, bold_out{2, "cmbx10"};
  Bytes fig = figure(region(Dvi().fnt(0).chars("F").bytes()));  // cmbx10
  // clang-format off
  Bytes other = Dvi().pre().bop(3).raw(region(Dvi().fnt(0).chars("O").bytes())).eop()
                    .post_fonts({sans});                                  // cmss10
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).special("graftdoc: other 3")
                   .special("graftdoc: fig 3").special("graftdoc: other 3").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}, {"other.dvi", other}});
  ASSERT_EQ(0, r.status) << r.console;
  // cmss10 becomes 1, cmbx10 2; reopening other.dvi maps cmss10 to 1 again
  // and defines nothing twice.
  // clang-format off
  Bytes expected = Dvi().pre().bop(1).fnt_def(kCmr)
                       .push().fnt_def(sans_out).fnt(1).chars("O").pop().fnt(0)
                       .push().fnt_def(bold_out).fnt(2).chars("F").pop().fnt(0)
                       .push().fnt(1).chars("O").pop().fnt(0).eop()
                       .post(output_post({kCmr, sans_out, bold_out}, 1));
  // clang-format on
  EXPECT_BYTES(expected, r.out);
}

TEST(Paste, TheLastPageWithTheNumberIsUsed) {
  // clang-format off
  Bytes fig = Dvi().pre()
                  .bop(5).raw(region(Dvi().chars("1").bytes())).eop()
                  .bop(7).raw(region(Dvi().chars("7").bytes())).eop()
                  .bop({5, 1}).raw(region(Dvi().chars("2").bytes())).eop()
                  .bop({5, 2}).raw(region(Dvi().chars("3").bytes())).eop()
                  .bop(-4).raw(region(Dvi().chars("n").bytes())).eop()
                  .post_fonts({kBold});
  // clang-format on
  struct Case {
    std::string special;
    std::string chars;
  };
  const Case cases[] = {{"graftdoc: fig 5", "3"}, {"graftdoc: fig 7", "7"}, {"graftdoc: fig -4", "n"}};
  for (const Case& c : cases) {
    auto r = run_memory(paper(c.special), {{"fig.dvi", fig}});
    EXPECT_BYTES(pasted(boxed(Dvi().chars(c.chars).bytes())), r.out) << c.special;
  }
}

// LaTeX puts specials of its own at the head of every page: the first
// begin marker of the page opens the region, whatever comes before it.
TEST(Paste, TheFirstBeginMarkerOfThePageOpensTheRegion) {
  struct Case {
    const char* name;
    Bytes before;
    Bytes headers;  // the PostScript headers, carried along
    Bytes region;   // the region as written
  };
  const Bytes f = boxed(Dvi().chars("F").bytes());
  // clang-format off
  const Case cases[] = {
      {"xcolor's page colour, the black the paper draws in", Dvi().special("color push gray 0").bytes(), {}, f},
      {"hyperref and a header", Dvi().special("header=l3backend-dvips.pro").special("ps:SDict begin").bytes(),
       Dvi().special("header=l3backend-dvips.pro").bytes(), f},
      {"a marker without its colon, an end marker", Dvi().special("beginpaste").special("endpaste:").bytes(),
       {}, f},
      {"another paste special", Dvi().special("graftdoc: other 1").bytes(), {}, f},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = figure(Dvi().raw(c.before).fnt(1).raw(region(Dvi().chars("F").bytes())).bytes());
    auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.name << r.console;
    EXPECT_BYTES(pasted(Dvi().fnt(0).raw(c.headers).raw(c.region).bytes()), r.out) << c.name;
    EXPECT_EQ("[1]", r.console) << c.name;
  }
}

TEST(Paste, APageWithoutABeginMarkerPastesNothingAndSaysSo) {
  // Page 3 has no marker yet; page 4 has one, and must not be taken for it.
  // clang-format off
  Bytes fig = Dvi().pre()
                  .bop(3).fnt(1).chars("x").special("color push gray 0").push().pop().eop()
                  .bop(4).raw(region(Dvi().chars("G").bytes())).eop()
                  .post_fonts({kBold, kCmrAsSource1});
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: fig 3").chars("B").eop()
                   .bop(2).chars("C").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).fnt(0).fnt(0).chars("B").eop()
                   .bop(2).chars("C").eop().post(output_post({kCmr})).bytes(),
               r.out)
      << "the selections of page 3 are written, and the main font again";
  // clang-format on
  EXPECT_EQ("[1]\n Warning: page 3 of fig.dvi has no beginpaste: special; nothing pasted\n[2]", r.console)
      << "the progress line starts again after the warning";
}

// A file name in double quotes may hold spaces; the page is the first word
// after the closing quote, and it is carried as any paste's page is.
TEST(Paste, AQuotedFileNameHoldsSpaces) {
  // clang-format off
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().chars("3").bytes())).eop()
                  .bop(4).raw(region(Dvi().chars("4").bytes())).eop().post();
  // clang-format on
  struct Case {
    std::string special;
    std::string chars;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: \"my figs/fig one\" 4", "4"},
      {"graftdoc:\t\"my figs/fig one\"3 100 0 200", "3"},
      {"graftdoc: \"my figs/fig one\"", "3"},  // the page of the paper's special before it
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes main = Dvi().pre().bop(1).special("figure at 3").special(c.special).eop().post();
    auto r = run_memory(main, {{"my figs/fig one.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.special << r.console;
    // clang-format off
    EXPECT_BYTES(Dvi().pre().bop(1).special("figure at 3").raw(boxed(Dvi().chars(c.chars).bytes())).eop()
                     .post(output_post({}, 1)).bytes(),
                 r.out)
        << c.special;
    // clang-format on
  }
}

// The companion writes the figure's size into both specials: when the
// figure has grown or shrunk since the paper was typeset, the paste is
// made as ever, and a warning says so.
TEST(Paste, AFigureThatChangedSizeIsPastedWithAWarning) {
  const std::string warning =
      "\n Warning: figure 3 of my figs/fig.dvi has changed size since paper.dvi was typeset; "
      "run LaTeX on paper.dvi again\n";
  struct Case {
    const char* name;
    std::string marker, special;
    bool warns;
  };
  // clang-format off
  const Case cases[] = {
      {"the same size", "beginpaste: 10 -2 30", "graftdoc: \"my figs/fig\" 3 10 -2 30", false},
      {"leading zeros and signs", "beginpaste: +10 -2 030", "graftdoc: \"my figs/fig\" 3 10 -002 30", false},
      {"taller", "beginpaste: 11 -2 30", "graftdoc: \"my figs/fig\" 3 10 -2 30", true},
      {"deeper", "beginpaste: 10 2 30", "graftdoc: \"my figs/fig\" 3 10 -2 30", true},
      {"wider", "beginpaste: 10 -2 31", "graftdoc: \"my figs/fig\" 3 10 -2 30", true},
      {"words after the sizes", "beginpaste: 10 -2 31 extra", "graftdoc: \"my figs/fig\" 3 10 -2 30 more", true},
      {"no size in the paper", "beginpaste: 10 -2 31", "graftdoc: \"my figs/fig\" 3", false},
      {"no size at the marker", "beginpaste:", "graftdoc: \"my figs/fig\" 3 10 -2 30", false},
      {"a size that is no number", "beginpaste: 10 -2 3.1", "graftdoc: \"my figs/fig\" 3 10 -2 30", false},
      {"two sizes only", "beginpaste: 10 -2", "graftdoc: \"my figs/fig\" 3 10 -2", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = Dvi().pre().bop(3).special(c.marker).chars("F").special("endpaste:").eop().post();
    Bytes main = Dvi().pre().bop(1).special(c.special).chars("B").eop().bop(2).eop().post();
    auto r = run_memory(main, {{"my figs/fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.name << r.console;
    // clang-format off
    EXPECT_BYTES(Dvi().pre().bop(1).raw(boxed(Dvi().chars("F").bytes())).chars("B").eop().bop(2).eop()
                     .post(output_post({}, 1)).bytes(),
                 r.out)
        << c.name;
    // clang-format on
    EXPECT_EQ(c.warns ? "[1]" + warning + "[2]" : "[1][2]", r.console) << c.name;
  }
}

TEST(Paste, SelectionsBeforeTheMarkerAreWrittenEachTime) {
  Bytes fig = figure(Dvi().fnt(1).chars("x").fnt(1).raw(region(Dvi().chars("F").bytes())).bytes());
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_BYTES(pasted(Dvi().fnt(0).fnt(0).raw(boxed(Dvi().chars("F").bytes())).bytes()), r.out);
}

TEST(Paste, ASourcesPreambleIsNeverRead) {
  Bytes fig = figure(region(Dvi().chars("F").bytes()));
  for (size_t i = 0; i < 15; ++i) fig[i] = 0xee;  // pre, id, num, den, mag
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(pasted(boxed(Dvi().chars("F").bytes())), r.out);
}

TEST(Paste, FontDefinitionsInsideTheRegion) {
  FontFields ti{9, "cmti10"}, ti_out{9, "cmti10"};
  FontFields cmr_again{1, "CMR10"};
  Bytes inside = Dvi().fnt_def(cmr_again).fnt(1).fnt_def(ti).fnt(9).chars("i").bytes();
  // cmti10 is not in the source's postamble: its definition is dropped,
  // and a selection of it then finds no source font.
  Bytes fig = figure(region(inside));
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\a\b\n ! cannot find font name fig.dvi\n", r.console.substr(3));

  Bytes fig2 = Dvi().pre().bop(3).raw(region(inside)).eop().post_fonts({kBold, kCmrAsSource1, ti});
  auto r2 = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig2}});
  ASSERT_EQ(0, r2.status) << r2.console;
  // cmti10 maps to 2 (after cmbx10 as 1); the cmr10 definition is dropped,
  // since the output defines 0 already.
  FontFields ti_as_2{2, "cmti10"};
  // clang-format off
  EXPECT_BYTES(pasted(boxed(Dvi().fnt(0).fnt_def(ti_as_2).fnt(2).chars("i").bytes()), {kCmr, ti_as_2}),
               r2.out);
  // clang-format on
}

TEST(Paste, LongSelectionsOfSmallNumbersBecomeOneByte) {
  Bytes fig = figure(region(Dvi().op(237, 3, 1).chars("a").op(238, 4, 1).chars("b").bytes()));
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_BYTES(pasted(boxed(Dvi().fnt(0).chars("a").fnt(0).chars("b").bytes())), r.out);
}

TEST(Paste, MainFontIsDefinedBeforeItIsSelectedAgain) {
  // A letterhead pasted before the main page defines any font.
  Bytes logo = Dvi().pre().bop(1).raw(region(Dvi().fnt(0).chars("L").bytes())).eop().post_fonts({kBold});
  // clang-format off
  Bytes main = Dvi().pre().bop(1).special("graftdoc: logo 1").fnt_def(kCmr).fnt(0).chars("A").eop()
                   .post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"logo.dvi", logo}});
  // The page's own definition of cmr10 comes after the paste defined it:
  // dropped, as a number is defined once.
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).push().fnt_def(kBoldAsOutput1).fnt(1).chars("L").pop().fnt_def(kCmr)
                   .fnt(0).fnt(0).chars("A").eop().post(output_post({kBoldAsOutput1, kCmr}, 1)).bytes(),
               r.out);
  // clang-format on
  // A main document without fonts: the logo's font, appended to main_fonts
  // as 0, is what fnt_num_0 (the default) now selects; it is defined.
  Bytes bare = Dvi().pre().bop(1).special("graftdoc: logo 1").eop().post();
  auto r2 = run_memory(bare, {{"logo.dvi", logo}});
  FontFields bold0{0, "cmbx10"};
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).push().fnt_def(bold0).fnt(0).chars("L").pop().fnt(0).eop()
                   .post(output_post({bold0}, 1)).bytes(),
               r2.out);
  // clang-format on
  // With no font numbered 0 anywhere nothing is selected after the paste.
  Bytes plain_logo = Dvi().pre().bop(1).raw(region(Dvi().chars("L").bytes())).eop().post();
  auto r3 = run_memory(bare, {{"logo.dvi", plain_logo}});
  EXPECT_BYTES(Dvi().pre().bop(1).push().chars("L").pop().eop().post(output_post({}, 1)).bytes(), r3.out);
}

TEST(Paste, TheMainFontSurvivesPageBoundaries) {
  // Page 2 pastes before it selects a font: cmbx10, selected on page 1,
  // is selected again, not the postamble's first font.
  FontFields bold1{1, "cmbx10"};
  Bytes fig = figure(region(Dvi().chars("F").bytes()));
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt_def(bold1).fnt(1).chars("A").eop()
                   .bop(2).special("graftdoc: fig 3").chars("B").eop().post_fonts({kCmr, bold1});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt_def(bold1).fnt(1).chars("A").eop()
                   .bop(2).push().chars("F").pop().fnt(1).chars("B").eop().post(output_post({kCmr, bold1}, 1)).bytes(),
               r.out);
  // clang-format on
}

TEST(Paste, NumbersBeyondTheirOpcodesWidthGetAWiderDefinition) {
  // 300 main fonts numbered 0 (cmr10) to 299, with fnt_def1 where they
  // fit. The figure's font, defined by fnt_def1 in its own document,
  // becomes 300, which fnt_def1 cannot carry.
  std::vector<FontFields> fonts = {kCmr};
  for (int i = 1; i < 300; ++i) fonts.push_back({i, "font" + std::to_string(i)});
  // clang-format off
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().fnt(0).chars("F").bytes())).eop()
                  .post_fonts({{0, "figfont"}});
  // clang-format on
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: fig 3").eop().post_fonts(fonts);
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  FontFields fig300{300, "figfont"};  // written as fnt_def2
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).push().fnt_def(fig300).fnt(300).chars("F").pop()
                   .fnt(0).eop().post(output_post({kCmr, fig300}, 1)).bytes(),
            r.out);
  // clang-format on

  // The same for a definition met inside the region.
  FontFields fig0{0, "figfont"};
  fig0.opcode = 243;
  // clang-format off
  Bytes fig_def = Dvi().pre().bop(3).raw(region(Dvi().fnt_def(fig0).fnt(0).chars("D").bytes())).eop()
                      .post_fonts({fig0});
  // clang-format on
  auto r2 = run_memory(main, {{"fig.dvi", fig_def}});
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).push().fnt_def(fig300).fnt(300).chars("D").pop()
                   .fnt(0).eop().post(output_post({kCmr, fig300}, 1)).bytes(),
               r2.out);
  // clang-format on
}

TEST(Paste, ASourceMayBeTheMainDocumentItself) {
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: paper 2").eop()
                   .bop(2).special("beginpaste:").chars("S").special("endpaste:").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"paper.dvi", main}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).push().chars("S").pop().fnt(0).eop()
                .bop(2).special("beginpaste:").chars("S").special("endpaste:").eop()
                .post(output_post({kCmr}, 1)).bytes(),
            r.out);
  // clang-format on
}

TEST(Paste, FailuresEndTheRunWithTheirMessages) {
  auto good_fig = [] { return figure(region(Dvi().chars("F").bytes())); };
  Bytes no_end = Dvi().pre().bop(3).special("beginpaste:").chars("F").eop().post_fonts({kBold});
  Bytes bop_inside = Dvi().pre().bop(3).special("beginpaste:").raw({139}).post_fonts({kBold});
  // A one-page source whose postamble's p is given.
  auto final_bop_at = [](int32_t p) {
    testing::PostambleFields fields;
    fields.p = p;
    fields.fonts = {kBold};
    return Dvi().pre().bop(3).eop().post(fields).bytes();
  };
  Bytes final_not_bop = final_bop_at(0);      // the preamble
  Bytes final_negative = Dvi().pre().post();  // a source without pages: p = -1
  Bytes final_past_end = final_bop_at(100000);
  Bytes pointer_forward = Dvi().pre().bop({1}, 15 + 13).eop().post_fonts({kBold});
  Bytes pointer_below = Dvi().pre().bop({1}, -2).eop().post_fonts({kBold});
  Bytes negative_length = figure(Dvi().special("beginpaste:").op(242, 4, -1).bytes());
  Bytes region_runs_out = Dvi().pre().bop(3).special("beginpaste:").op(242, 4, 100000).eop().post();
  // Markers in different boxes, and commands that no page may hold.
  auto region_of = [](const Bytes& inside) {
    return Dvi().pre().bop(3).push().special("beginpaste:").raw(inside).eop().post().bytes();
  };
  Bytes leaves_box = region_of(Dvi().push().pop().pop().special("endpaste:").bytes());
  Bytes post_inside = region_of({248});
  Bytes pre_inside = region_of({247});
  Bytes post_post_inside = region_of({249});
  Bytes undefined_inside = region_of({250});
  Bytes bad_postamble = good_fig();
  bad_postamble.resize(bad_postamble.size() - 8);
  struct Case {
    const char* name;
    std::string special;
    std::map<std::string, Bytes> sources;
    std::string console;  // after the progress text "[1]"
  };
  // clang-format off
  const Case cases[] = {
      {"missing source", "graftdoc: fig 3", {}, "\a\b\n\n ! couldn't open file fig.dvi\n"},
      {"missing word gives .dvi", "graftdoc:", {}, "\a\b\n\n ! couldn't open file .dvi\n"},
      {"missing page", "graftdoc: fig 7", {{"fig.dvi", good_fig()}}, "\n ! cannot find page 7 in fig.dvi\n"},
      {"page past 32 bits", "graftdoc: fig 99999999999", {{"fig.dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"page with trailing letters", "graftdoc: fig 3x", {{"fig.dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"page in hexadecimal", "graftdoc: fig 0x7", {{"fig.dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"sign apart from the digits", "graftdoc: fig - 3", {{"fig.dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"a quoted name without its closing quote", "graftdoc: \"my fig 3", {{"my fig.dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"a quote opened and nothing else", "graftdoc: \"", {{".dvi", good_fig()}},
       "\a\b\n! bad page number paper.dvi\n"},
      {"no end marker", "graftdoc: fig 3", {{"fig.dvi", no_end}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"bop inside region", "graftdoc: fig 3", {{"fig.dvi", bop_inside}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"post inside region", "graftdoc: fig 3", {{"fig.dvi", post_inside}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"pre inside region", "graftdoc: fig 3", {{"fig.dvi", pre_inside}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"post_post inside region", "graftdoc: fig 3", {{"fig.dvi", post_post_inside}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"undefined code inside region", "graftdoc: fig 3", {{"fig.dvi", undefined_inside}},
       "\a\b\n! illegal commands inside special fig.dvi\n"},
      {"region leaves its box", "graftdoc: fig 3", {{"fig.dvi", leaves_box}},
       "\a\b\n! paste region leaves its box fig.dvi\n"},
      {"final page not a bop", "graftdoc: fig 3", {{"fig.dvi", final_not_bop}},
       "\a\b\n ! cannot locate final page  fig.dvi\n"},
      {"source without pages", "graftdoc: fig 3", {{"fig.dvi", final_negative}},
       "\a\b\n ! cannot locate final page  fig.dvi\n"},
      {"final page past the end", "graftdoc: fig 3", {{"fig.dvi", final_past_end}},
       "\a\b\n ! cannot locate final page  fig.dvi\n"},
      {"pointer not backwards", "graftdoc: fig 3", {{"fig.dvi", pointer_forward}},
       "\a\b\n ! bad page pointer fig.dvi\n"},
      {"pointer below -1", "graftdoc: fig 3", {{"fig.dvi", pointer_below}},
       "\a\b\n ! bad page pointer fig.dvi\n"},
      {"negative length in source", "graftdoc: fig 3", {{"fig.dvi", negative_length}},
       "\a\b\n! bad special length fig.dvi\n"},
      {"region runs out", "graftdoc: fig 3", {{"fig.dvi", region_runs_out}},
       "\a\b\n! unexpected end of file fig.dvi\n"},
      {"source postamble", "graftdoc: fig 3", {{"fig.dvi", bad_postamble}},
       "\a\b\n\n ! error in reading postamble fig.dvi\n"},
      {"empty source", "graftdoc: fig 3", {{"fig.dvi", {}}},
       "\a\b\n\n ! error in reading postamble fig.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = run_memory(paper(c.special), c.sources);
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ("[1]" + c.console, r.console) << c.name;
  }
}

TEST(Paste, PageFoundOnTheFinalPageNeedsNoSoundBackPointer) {
  Bytes fig = Dvi().pre().bop({3}, 999999).raw(region(Dvi().chars("F").bytes())).eop().post_fonts({kBold});
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  EXPECT_BYTES(pasted(boxed(Dvi().chars("F").bytes())), r.out);
  auto r2 = run_memory(paper("graftdoc: fig 4"), {{"fig.dvi", fig}});
  EXPECT_EQ("[1]\a\b\n ! bad page pointer fig.dvi\n", r2.console);
}

TEST(Paste, ABackPointerIsFollowedWhereverItLands) {
  // Page 2 points into the text of a special on page 1. The byte there is
  // taken for a bop, the next four for c0 (77), and the page's commands
  // are read 45 bytes on, where the text holds a region.
  // clang-format off
  Bytes inner = Dvi().op(0).raw(testing::be(77, 4)).raw(Bytes(40, 0))
                    .raw(region(Dvi().chars("in").bytes())).bytes();
  // clang-format on
  Dvi fig;
  fig.pre().bop(1).special(testing::to_string(inner)).eop();
  int32_t landing = static_cast<int32_t>(15 + 13 + 45 + 2);  // the first text byte
  fig.bop({2}, landing).eop().post();
  auto r = run_memory(paper("graftdoc: fig 77"), {{"fig.dvi", fig}});
  EXPECT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(pasted(boxed(Dvi().chars("in").bytes())), r.out);
}

TEST(Paste, NegativeSpecialLengthInTheMainDocument) {
  Bytes main = Dvi().pre().bop(1).op(242, 4, -5).eop().post();
  auto r = run_memory(main);
  EXPECT_EQ("[1]\a\b\n! bad special length paper.dvi\n", r.console);
}

// The spacing registers a region reads before it sets them carry their
// values at the begin marker into the region's box, each set with its
// 4-byte form and moved back, so that the position stays.
TEST(PasteBox, RegistersReadBeforeTheyAreSetTakeTheirValuesAtTheMarker) {
  auto w = [](int width, int64_t v) { return Dvi().op(147 + width, width, v).bytes(); };
  auto x = [](int width, int64_t v) { return Dvi().op(152 + width, width, v).bytes(); };
  auto y = [](int width, int64_t v) { return Dvi().op(161 + width, width, v).bytes(); };
  auto z = [](int width, int64_t v) { return Dvi().op(166 + width, width, v).bytes(); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Dvi d;
    for (const Bytes& b : parts) d.raw(b);
    return d.bytes();
  };
  const Bytes w0{147}, x0{152}, y0{161}, z0{166};
  // The restoring pairs: register set, then the move that undoes it.
  auto set_w = [&](int32_t v) { return cat({w(4, v), Dvi().op(146, 4, -int64_t{v}).bytes()}); };
  auto set_x = [&](int32_t v) { return cat({x(4, v), Dvi().op(146, 4, -int64_t{v}).bytes()}); };
  auto set_y = [&](int32_t v) { return cat({y(4, v), Dvi().op(160, 4, -int64_t{v}).bytes()}); };
  auto set_z = [&](int32_t v) { return cat({z(4, v), Dvi().op(160, 4, -int64_t{v}).bytes()}); };
  struct Case {
    const char* name;
    Bytes before;   // the source page before its begin marker
    Bytes inside;   // the region
    Bytes restore;  // written after the box's push
    uint16_t s = 1;
  };
  // clang-format off
  const Case cases[] = {
      {"w read first", w(3, 100), w0, set_w(100)},
      {"set before read", w(3, 100), cat({w(2, 5), w0}), {}},
      {"a 1-byte value is signed", x(1, 0xfb), x0, set_x(-5)},
      {"all four, restored in order w x y z", cat({w(1, 1), x(1, 2), y(1, 3), z(1, 4)}),
       cat({z0, y0, x0, w0}), cat({set_w(1), set_x(2), set_y(3), set_z(4)})},
      {"a value set inside a push is forgotten at its pop", y(4, 786432),
       cat({Dvi().push().bytes(), y(1, 7), Dvi().pop().bytes(), y0}), set_y(786432), 2},
      {"a push inherits what its level knows", z(4, 9),
       cat({z(1, 5), Dvi().push().bytes(), z0, Dvi().pop().bytes()}), {}, 2},
      {"the page's push and pop before the marker restore values",
       cat({y(4, 12), Dvi().push().bytes(), y(4, 99), Dvi().pop().bytes()}), y0, set_y(12)},
      {"a register never set is 0", {}, w0, set_w(0)},
      {"a register never read is not written", w(4, 100), Dvi().chars("a").bytes(), {}},
      {"set after the region's own read", {}, cat({x0, x(1, 3), x0}), set_x(0)},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = Dvi().pre().bop(3).raw(c.before).raw(region(c.inside)).eop().post();
    auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.name << r.console;
    // clang-format off
    EXPECT_BYTES(pasted(Dvi().push().raw(c.restore).raw(c.inside).pop().bytes(), {kCmr}, c.s), r.out)
        << c.name;
    // clang-format on
  }
}

// The look-ahead that finds the registers never ends the run: whatever it
// stops at, the copy meets and reports in its turn.
TEST(PasteBox, TheLookAheadLeavesEveryErrorToTheCopy) {
  struct Case {
    const char* name;
    Bytes inside;  // after the begin marker, to the end of the file
    std::string console;
  };
  const std::string illegal = "\a\b\n! illegal commands inside special fig.dvi\n";
  // clang-format off
  const Case cases[] = {
      {"an eop before the end marker", Dvi().op(147).eop().bytes(), illegal},
      {"a negative special length", Dvi().op(147).op(242, 4, -3).bytes(),
       "\a\b\n! bad special length fig.dvi\n"},
      {"a special past the end", Dvi().op(147).op(242, 4, 1 << 20).bytes(),
       "\a\b\n! unexpected end of file fig.dvi\n"},
      {"a pop out of the box", Dvi().op(147).pop().special("endpaste:").bytes(),
       "\a\b\n! paste region leaves its box fig.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes whole = Dvi().pre().bop(3).special("beginpaste:").raw(c.inside).eop().post();
    auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", whole}});
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ("[1]" + c.console, r.console) << c.name;
  }
}

TEST(PasteBox, RegionsPushedAndPoppedKeepTheMainPageInPlace) {
  // The region moves down and sets y; after it the paper's own y0 and its
  // position are what they were before the paste.
  Bytes fig = figure(region(Dvi().down(1000).op(165, 4, 777).chars("F").bytes()));
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).op(165, 4, 30).special("graftdoc: fig 3")
                   .op(161).chars("B").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).op(165, 4, 30)
                   .push().down(1000).op(165, 4, 777).chars("F").pop().fnt(0)
                   .op(161).chars("B").eop().post(output_post({kCmr}, 1)).bytes(),
               r.out);
  // clang-format on
}

// Fonts are known to the output by number: every number the pages select
// is defined once, before its first selection, and once in the postamble.
TEST(PasteFonts, TheOutputDefinesEachNumberOnce) {
  FontFields cmr5{5, "cmr10"};
  FontFields cmr_source{0, "cmr10"};
  Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().fnt(0).chars("F").bytes())).eop().post_fonts({cmr_source});
  // The main document knows cmr10 as 5 first (its postamble's order) and as
  // 0: the figure's cmr10 maps to 5, which the page has not defined yet.
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").special("graftdoc: fig 3").eop()
                   .bop(2).fnt_def(cmr5).fnt(5).chars("B").eop().post_fonts({cmr5, kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A")
                   .push().fnt_def(cmr5).fnt(5).chars("F").pop().fnt(0).eop()
                   .bop(2).fnt(5).chars("B").eop().post(output_post({kCmr, cmr5}, 1)).bytes(),
               r.out)
      << "5 is defined by the paste, and page 2's definition of it is dropped";
  // clang-format on

  // A definition inside the region of a number that its postamble lacks
  // is dropped; one whose output number is defined already too.
  FontFields stray{9, "cmti10"};
  // clang-format off
  Bytes fig2 = Dvi().pre().bop(3).raw(region(Dvi().fnt_def(stray).fnt_def(cmr_source).fnt(0).bytes()))
                   .eop().post_fonts({cmr_source});
  // clang-format on
  // clang-format off
  Bytes main2 = Dvi().pre().bop(1).fnt_def(cmr5).fnt(5).special("graftdoc: fig 3").eop()
                    .post_fonts({cmr5});
  // clang-format on
  auto r2 = run_memory(main2, {{"fig.dvi", fig2}});
  ASSERT_EQ(0, r2.status) << r2.console;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(cmr5).fnt(5).push().fnt(5).pop().fnt(5).eop()
                   .post(output_post({cmr5}, 1)).bytes(),
               r2.out);
  // clang-format on
}

// Pages and the postamble are reached through signed 32-bit pointers.
TEST(OutputLimits, NoBopOrPostBeyondTwoGibibytes) {
  constexpr int32_t kBig = 64 << 20;
  Bytes big_text(kBig, 'x');
  const int64_t kPasteSize = 1 + 5 + kBig + 1;  // push, xxx4, text, pop
  const int64_t kMax = INT32_MAX;
  struct Case {
    const char* name;
    bool second_page;
    int64_t at;  // where the bop or post would stand
    bool fails;
  };
  // clang-format off
  const Case cases[] = {
      {"post at the last offset", false, kMax, false},
      {"post one past it", false, kMax + 1, true},
      {"bop one past it", true, kMax + 1, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Dvi head;
    head.pre().bop(1);
    int64_t base = static_cast<int64_t>(head.size());
    int pastes = static_cast<int>((c.at - base - 1) / kPasteSize) - 1;
    int64_t rest = c.at - 1 - base - int64_t{pastes} * kPasteSize - 7;  // the last text
    // clang-format off
    Bytes fig = Dvi().pre().bop(1).raw(region(Dvi().special(testing::to_string(big_text), 242).bytes()))
                    .eop().bop(2)
                    .raw(region(Dvi().special(std::string(static_cast<size_t>(rest), 'y'), 242).bytes()))
                    .eop().post();
    // clang-format on
    Dvi main;
    main.pre().bop(1);
    for (int i = 0; i < pastes; ++i) main.special("graftdoc: fig 1");
    main.special("graftdoc: fig 2").eop();
    if (c.second_page) main.bop(2).eop();
    RunState run;
    std::string console;
    run.console.capture = &console;
    run.main.open_bytes(main.post(), "paper.dvi");
    run.out.open_counter("paper.dvx", 1 << 20);
    run.sources.open_file = [&fig](const std::string&, InStream& s) {
      s.open_bytes(fig, "fig.dvi");
      return true;
    };
    std::string message;
    try {
      process_document(run);
    } catch (const RunError& e) {
      message = e.console_text();
    }
    if (c.fails) {
      EXPECT_EQ("\a\b\n! output larger than 2 GiB paper.dvx\n", message) << c.name;
    } else {
      EXPECT_EQ("", message) << c.name;
      EXPECT_EQ(c.at, run.post_offset) << c.name;
    }
  }
}

// Colours are closed like pushes: the page after the paste keeps its own.
TEST(PasteColours, ColoursLeftOpenAreClosedAfterTheBox) {
  auto sp = [](const char* t) { return Dvi().special(t).bytes(); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Dvi d;
    for (const Bytes& b : parts) d.raw(b);
    return d.bytes();
  };
  const Bytes pop = sp("color pop");
  struct Case {
    const char* name;
    Bytes inside;
    Bytes written;  // inside the box
    Bytes after;    // after the box's pop
  };
  // clang-format off
  const Case cases[] = {
      {"balanced", cat({sp("color push rgb 0 0 1"), pop}), cat({sp("color push rgb 0 0 1"), pop}), {}},
      {"one left open", sp("color push rgb 0 0 1"), sp("color push rgb 0 0 1"), pop},
      {"two left open", cat({sp("color push gray 0"), sp("color push cmyk 0 1 1 0")}),
       cat({sp("color push gray 0"), sp("color push cmyk 0 1 1 0")}), cat({pop, pop})},
      {"a pop of a colour the region did not open is dropped", cat({pop, Dvi().chars("a").bytes()}),
       Dvi().chars("a").bytes(), {}},
      {"other colour words pass", sp("color gray 0.5"), sp("color gray 0.5"), {}},
      {"Color is not color", sp("Color push gray 0"), sp("Color push gray 0"), {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = figure(region(c.inside));
    auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.name << r.console;
    EXPECT_BYTES(pasted(Dvi().raw(boxed(c.written)).raw(c.after).bytes()), r.out) << c.name;
  }
  // The pop written is the 9-byte xxx1 "color pop".
  EXPECT_EQ((Bytes{239, 9, 'c', 'o', 'l', 'o', 'r', ' ', 'p', 'o', 'p'}), pop);
}

// A region draws in the colour its own page had at the begin marker: where
// the paper's colour stack holds a colour at the paste special (carried
// from page to page, a pop on an empty stack changing nothing), or the
// page's holds one at the marker, the page's top colour (black where it has
// none) is pushed inside the region's box and popped after it. Otherwise
// the paste is as it was.
TEST(PasteColours, ARegionDrawsInItsOwnPagesColour) {
  auto sp = [](const std::string& t, int opcode = 0) { return Dvi().special(t, opcode).bytes(); };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Dvi d;
    for (const Bytes& b : parts) d.raw(b);
    return d.bytes();
  };
  const Bytes red = sp("color push rgb 1 0 0"), blue = sp("color push rgb 0 0 1"), pop = sp("color pop");
  const std::string long_colour = "color push cmyk " + std::string(300, ' ') + "0 0 0 1";
  const std::string black = "color push gray 0";
  struct Case {
    const char* name;
    Bytes first_page;    // of the paper: a page before the paste's
    Bytes before;        // on the paste's page, before the paste special
    Bytes page;          // on the figure's page, before its marker
    std::string colour;  // pushed around the region; "" for none
    int opcode;          // of the colour's special as written
  };
  // clang-format off
  const Case cases[] = {
      {"no colour anywhere", {}, {}, {}, "", 0},
      {"the paper's colour: the region in black", {}, red, {}, black, 0},
      {"the page's colour", {}, {}, blue, "color push rgb 0 0 1", 0},
      {"both: the page's", {}, red, blue, "color push rgb 0 0 1", 0},
      {"the page's top colour", {}, {}, cat({blue, red}), "color push rgb 1 0 0", 0},
      {"a colour pushed and popped again on the page", {}, {}, cat({blue, pop}), "", 0},
      {"two pushed, one popped", {}, {}, cat({blue, red, pop}), "color push rgb 0 0 1", 0},
      {"the paper's colour pushed and popped", {}, cat({red, pop}), {}, "", 0},
      {"a pop on the paper's empty stack changes nothing", {}, cat({pop, red}), {}, black, 0},
      {"the paper's pops beyond its pushes", {}, cat({red, pop, pop}), {}, "", 0},
      {"a pop on the page's empty stack changes nothing", {}, {}, cat({pop, blue}), "color push rgb 0 0 1", 0},
      {"the paper's colour carried from an earlier page", red, {}, {}, black, 0},
      {"the paper's colour popped on an earlier page", cat({red, pop}), {}, {}, "", 0},
      {"the paper's colour in a long special", {}, sp("color push rgb 1 0 0", kXxx4), {}, black, 0},
      {"the page's colour in a long special, written short", {}, {}, sp("color push rgb 0 0 1", kXxx4),
       "color push rgb 0 0 1", 0},
      {"the page's colour of 256 bytes or more, written long", {}, {}, sp(long_colour), long_colour, kXxx4},
      {"other colour words are no push", {}, sp("color gray 0.5"), sp("Color push gray 0"), "", 0},
      {"the page's black where the paper has none: nothing", {}, {}, sp(black), "", 0},
      {"the page's black, its words spaced otherwise", {}, {}, sp(" color  push\tgray 0 "), "", 0},
      {"the page's black on top of another", {}, {}, cat({blue, sp(black)}), "", 0},
      {"the page's black inside the paper's colour", {}, red, sp(black), black, 0},
      {"the page's black inside the paper's colour of an earlier page", red, {}, sp(black), black, 0},
      {"another colour over the page's black", {}, {}, cat({sp(black), blue}), "color push rgb 0 0 1", 0},
      {"gray 0.0 is not the words of black", {}, {}, sp("color push gray 0.0"), "color push gray 0.0", 0},
      {"nor is a black with more words", {}, {}, sp("color push gray 0 x"), "color push gray 0 x", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The paper's font is defined on its first page.
    auto page = [&](Dvi& d, int32_t n) {
      d.bop(n);
      if (n == 1) d.fnt_def(kCmr);
      d.fnt(0).chars("A");
      return &d;
    };
    Dvi main;
    main.pre();
    Dvi expected;
    expected.pre();
    int pages = 1;
    if (!c.first_page.empty()) {
      page(main, 1)->raw(c.first_page).eop();
      page(expected, 1)->raw(c.first_page).eop();
      pages = 2;
    }
    page(main, pages)->raw(c.before).special("graftdoc: fig 3").chars("B").eop().post_fonts({kCmr});
    Bytes region_out = c.colour.empty()
                           // clang-format off
                           ? boxed(Dvi().chars("F").bytes())
                           : Dvi().push().special(c.colour, c.opcode).chars("F").pop().raw(pop).bytes();
    // clang-format on
    page(expected, pages)->raw(c.before).raw(region_out).fnt(0).chars("B").eop().post(output_post({kCmr}, 1));
    Bytes fig = plain_figure(Dvi().raw(c.page).raw(region(Dvi().chars("F").bytes())).bytes());
    auto r = run_memory(main.bytes(), {{"fig.dvi", fig}});
    ASSERT_EQ(0, r.status) << c.name << r.console;
    EXPECT_BYTES(expected.bytes(), r.out) << c.name;
  }
}

// PostScript headers of a source ("!" and "header=" specials, wherever
// they stand) come before its first region of the run, once, in order.
TEST(PasteHeaders, ComeOnceBeforeTheFirstRegionFromTheirSource) {
  std::string long_header = "! " + std::string(300, 'p');
  // clang-format off
  Bytes fig = Dvi().pre()
                  .bop(1).special("  ! /pgfo {} def").special("header=l3backend-dvips.pro")
                  .special("ps:SDict begin").special(long_header).eop()
                  .bop(3).raw(region(Dvi().chars("F").special("! inside the region").bytes()))
                  .special("HEADER=late.pro").eop()
                  .post_fonts({kBold, kCmrAsSource1});
  // clang-format on
  Bytes other = Dvi().pre().bop(3).special("header=other.pro").raw(region(Dvi().chars("O").bytes())).eop().post();
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).special("graftdoc: fig 3").special("graftdoc: other 3")
                   .special("graftdoc: fig 3").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}, {"other.dvi", other}});
  ASSERT_EQ(0, r.status) << r.console;
  Bytes fig_region = boxed(Dvi().chars("F").special("! inside the region").bytes());
  // clang-format off
  Bytes fig_headers = Dvi().special("  ! /pgfo {} def").special("header=l3backend-dvips.pro")
                          .special(long_header).special("! inside the region").special("HEADER=late.pro").bytes();
  // clang-format on
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).raw(fig_headers).raw(fig_region).fnt(0)
                   .special("header=other.pro").raw(boxed(Dvi().chars("O").bytes())).fnt(0)
                   .raw(fig_region).fnt(0).eop().post(output_post({kCmr}, 1)).bytes(),
               r.out);
  // clang-format on
}

// A figure file named relative to a source in another folder gets that
// folder, so that dvips finds it from the main document's folder.
TEST(PasteFigureFiles, RelativeNamesGetTheSourcesFolder) {
  std::string long_rest = " " + std::string(260, 'r');
  struct Case {
    std::string source;  // the paste special's file word
    std::string text;
    std::string written;
  };
  // clang-format off
  const Case cases[] = {
      {"figures/figs", "PSfile=\"bars.eps\" llx=0 lly=0", "PSfile=\"figures/bars.eps\" llx=0 lly=0"},
      {"figures/figs", "  psfile=bars.eps llx=0", "  psfile=\"figures/bars.eps\" llx=0"},
      {"a/b/figs", "PSfile=\"with space.eps\"", "PSfile=\"a/b/with space.eps\""},
      {"figures/figs", "PSfile=\"/abs/bars.eps\"", "PSfile=\"/abs/bars.eps\""},
      {"figures/figs", "PSfile=\"\"", "PSfile=\"\""},
      {"figures/figs", "PSFILE=bars.eps", "PSFILE=bars.eps"},
      {"figures/figs", "ps: plotfile bars.eps", "ps: plotfile bars.eps"},
      {"figs", "PSfile=\"bars.eps\"", "PSfile=\"bars.eps\""},
      {"figures/figs", "PSfile=bars.eps" + long_rest, "PSfile=\"figures/bars.eps\"" + long_rest},
      {"figures/figs", "pdf: image width 1pt (photo.png)", "pdf: image width 1pt (figures/photo.png)"},
      {"figures/figs", "dvisvgm:raw <image xlink:href=\"p.png\"/>", "dvisvgm:raw <image xlink:href=\"figures/p.png\"/>"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Bytes fig = Dvi().pre().bop(3).raw(region(Dvi().special(c.text).bytes())).eop().post();
    auto r = run_memory(paper("graftdoc: " + c.source + " 3"), {{c.source + ".dvi", fig}});
    ASSERT_EQ(0, r.status) << c.text << r.console;
    // Shorter than 256 bytes: xxx1; longer: xxx4.
    int opcode = c.written.size() < 256 ? 239 : 242;
    EXPECT_BYTES(pasted(boxed(Dvi().special(c.written, opcode).bytes())), r.out) << c.text;
  }
}

// A source's PDF objects come before its first region, once, renamed with
// its prefix (gd1 for the first source pasted from, gd2 for the next): a
// form with the commands it holds in a box of its own, drawn from the
// paste's point. Its page's resources come with every paste.
TEST(PastePdfObjects, ComeOnceBeforeTheFirstRegionFromTheirSourceRenamed) {
  // clang-format off
  Bytes fig = Dvi().pre()
                  .bop(1).special("pdf:obj @pgfextgs <<>>").special("pdf:bxobj @pgfshade1 width 1pt height 1pt")
                  .push().fnt(0).chars("s").special("pdf:put @resources << /Shading << /Sh << >> >> >>")
                  .special("pdf:code /Sh sh").pop().special("pdf:exobj").eop()
                  .bop(3).special("pdf:put @resources << /ExtGState @pgfextgs >>").fnt(1)
                  .special("pdf:put @pgfextgs << /k << /CA 0.5 >> >>")
                  .raw(region(Dvi().special("pdf:code /k gs").special("pdf:uxobj @pgfshade1")
                                  .special("pdf:put @resources << /ExtGState @pgfextgs >>").bytes()))
                  .special("pdf:bxobj @late width 1pt").eop()  // never closed: left out
                  .post_fonts({kBold, kCmrAsSource1});
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: fig 3").special("graftdoc: fig 3")
                   .special("graftdoc: other 3").eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}, {"other.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  auto carried = [](const std::string& p, bool define_bold) {
    Dvi d;
    d.special("pdf:obj @" + p + "pgfextgs <<>>")
        .push()
        .special("pdf:bxobj @" + p + "pgfshade1 width 1pt height 1pt")
        .special("pdf:bcontent")
        .push();
    if (define_bold) d.fnt_def(kBoldAsOutput1);
    d.fnt(1)
        .chars("s")
        .special("pdf:put @resources << /Shading << /" + p + "Sh << >> >> >>")
        .special("pdf:code /" + p + "Sh sh")
        .pop()
        .special("pdf:econtent")
        .special("pdf:exobj")
        .pop()
        .special("pdf:put @" + p + "pgfextgs << /" + p + "k << /CA 0.5 >> >>")
        .fnt(0);  // the region's own font again, after a form selected another
    return d.bytes();
  };
  // The page's resources name a dictionary of the paste's own, made empty
  // before them and filled after them with what fills the source's (a
  // pdf:obj of no entries fills nothing); so does the region's own put of
  // them, or the second paste on the page would put one dictionary twice.
  auto pasted_region = [](const std::string& p, int paste) {
    auto own = [&p](int n) { return p.substr(0, p.size() - 1) + "-" + std::to_string(n) + ".pgfextgs"; };
    auto put = [&p](const std::string& o) {
      // clang-format off
      return Dvi().special("pdf:obj @" + o + " <<>>").special("pdf:put @resources << /ExtGState @" + o + " >>")
          .special("pdf:put @" + o + " << /" + p + "k << /CA 0.5 >> >>").bytes();
      // clang-format on
    };
    // clang-format off
    return Dvi().push().raw(put(own(paste))).special("pdf:code /" + p + "k gs")
        .special("pdf:uxobj @" + p + "pgfshade1").raw(put(own(paste + 1))).pop().fnt(0).bytes();
    // clang-format on
  };
  // clang-format off
  Bytes expected = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0)
                       .fnt(0).raw(carried("gd1.", true)).raw(pasted_region("gd1.", 1))
                       .fnt(0).raw(pasted_region("gd1.", 3))
                       .fnt(0).raw(carried("gd2.", false)).raw(pasted_region("gd2.", 1))
                       .eop().post(output_post({kCmr, kBoldAsOutput1}, 2));
  // clang-format on
  EXPECT_BYTES(expected, r.out);
}

// Each paste names a dictionary of its own for a category its page names
// by object, filled with every put into the source's object, a put inside
// a form as well, and the key renamed as the source's.
TEST(PastePdfObjects, APastesOwnDictionaryTakesEveryFillOfTheSources) {
  // clang-format off
  Bytes fig = Dvi().pre().bop(3).special("pdf:obj @cs <<>>")
                  .special("pdf:bxobj @f width 1pt height 1pt").special("pdf:put @cs << /c1 [/Pattern] >>")
                  .special("pdf:exobj").special("pdf:put @resources << /ColorSpace @cs >>")
                  .raw(region(Dvi().special("pdf:code /c1 cs").bytes())).special("pdf:put @cs << /c2 1 >>")
                  .eop().post();
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: fig 3").special("graftdoc: fig 3")
                   .eop().post_fonts({kCmr});
  // clang-format on
  auto r = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  auto pasted = [](int n) {
    const std::string own = "@gd1-" + std::to_string(n) + ".cs";
    // clang-format off
    return Dvi().push().special("pdf:obj " + own + " <<>>")
        .special("pdf:put @resources << /ColorSpace " + own + " >>")
        .special("pdf:put " + own + " << /gd1.c1 [/Pattern] >>").special("pdf:put " + own + " << /gd1.c2 1 >>")
        .special("pdf:code /gd1.c1 cs").pop().bytes();
    // clang-format on
  };
  for (int n : {1, 2}) {
    Bytes want = pasted(n);
    EXPECT_NE(r.out.end(), std::search(r.out.begin(), r.out.end(), want.begin(), want.end())) << "paste " << n;
  }
}

// An output pasted again: the figure's region kept its own paste special,
// and the first run's names (gd1.) stand in the main document of the
// second, whose source gets gd1. too. The main document's names that begin
// as a paste's get gd0. in front, in definitions and uses, short specials
// and long, so that the logo draws with its own graphics state; names that
// only look alike, and figure files, stay.
TEST(PastePdfObjects, AMainDocumentsNamesNeverMeetAPastesOwn) {
  auto page = [](const std::string& alpha, const Bytes& region_inside) {
    // clang-format off
    return Dvi().pre().bop(3).special("pdf:obj @o1 << /CA " + alpha + " >>")
        .special("pdf:put @resources << /ExtGState << /G1 @o1 >> >>")
        .raw(region(region_inside)).eop().post();
    // clang-format on
  };
  Bytes fig = page("0.3", Dvi().special("pdf:code /G1 gs").special("graftdoc: logo 3").bytes());
  Bytes logo = page("0.9", Dvi().special("pdf:code /G1 gs").bytes());
  const std::string pad(300, ' ');
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A")
                   .special("pdf:dest (gd1.d1) [@thispage /XYZ @xpos @ypos null]")
                   .special("pdf:code /gd1.G1 gs" + pad)  // long: xxx2
                   .special("pdf:image (gd1.png) pdf:obj @gd.x @gd1x")
                   .special("graftdoc: fig 3").chars("B").eop().post_fonts({kCmr});
  // clang-format on
  auto first = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, first.status) << first.console;
  auto second = run_memory(first.out, {{"logo.dvi", logo}});
  ASSERT_EQ(0, second.status) << second.console;
  // The figure's names as the first run wrote them, with `escape` in front.
  // The page's resources, a dictionary written out, in an object of the
  // paste's own.
  auto resources = [](const std::string& escape, const std::string& p) {
    const std::string own = "@" + escape + "gd1-1.ExtGState";
    // clang-format off
    return Dvi().special("pdf:obj " + own + " <<>>").special("pdf:put @resources << /ExtGState " + own + " >>")
        .special("pdf:put " + own + " << /" + p + "G1 @" + p + "o1 >>").bytes();
    // clang-format on
  };
  auto figure_out = [&](const std::string& escape, const Bytes& inside) {
    const std::string p = escape + "gd1.";
    // clang-format off
    return Dvi().special("pdf:obj @" + p + "o1 << /CA 0.3 >>").push().raw(resources(escape, p))
        .special("pdf:code /" + p + "G1 gs").raw(inside).pop().bytes();
    // clang-format on
  };
  auto paper_out = [&](const std::string& escape, const Bytes& figure, uint16_t depth) {
    // clang-format off
    return Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A")
        .special("pdf:dest (" + escape + "gd1.d1) [@thispage /XYZ @xpos @ypos null]")
        .special("pdf:code /" + escape + "gd1.G1 gs" + pad, kXxx4)  // as graftdoc writes a long one
        .special("pdf:image (gd1.png) pdf:obj @gd.x @gd1x")
        .raw(figure).fnt(0).chars("B").eop().post(output_post({kCmr}, depth)).bytes();
    // clang-format on
  };
  // clang-format off
  EXPECT_BYTES(paper_out("gd0.", figure_out("", Dvi().special("graftdoc: logo 3").bytes()), 1), first.out)
      << "the paper's gd1. names, escaped";
  // clang-format on
  // clang-format off
  Bytes logo_out = Dvi().special("pdf:obj @gd1.o1 << /CA 0.9 >>").push().raw(resources("", "gd1."))
                       .special("pdf:code /gd1.G1 gs").pop().fnt(0).bytes();
  // clang-format on
  Bytes expected = paper_out("gd0.gd0.", figure_out("gd0.", logo_out), 2);
  EXPECT_BYTES(expected, second.out);
}

// A destination a region defines, and its own links to it, get the
// source's prefix; pasted again, the region's definition is dropped.
TEST(PasteDestinations, ARegionsOwnNamesArePrefixedAndDefinedOnce) {
  // clang-format off
  Bytes fig = figure(region(Dvi().special("pdf:bann<</A<</S/GoTo/D(here)>>>>").chars("L").special("pdf:eann")
                                .special("pdf:dest (here) [@thispage /XYZ @xpos @ypos null]")
                                .special("pdf:bann<</A<</S/GoTo/D(page.1)>>>>").bytes()));
  // clang-format on
  auto r = run_memory(paper("graftdoc: fig 3"), {{"fig.dvi", fig}});
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).special("graftdoc: fig 3").special("graftdoc: fig 3").eop()
                   .post_fonts({kCmr});
  // clang-format on
  auto r2 = run_memory(main, {{"fig.dvi", fig}});
  ASSERT_EQ(0, r2.status) << r2.console;
  Bytes link = Dvi().special("pdf:bann<</A<</S/GoTo/D(gd1.here)>>>>").chars("L").special("pdf:eann").bytes();
  // The last link's annotation, left open by the region, is closed at its end.
  Bytes other = Dvi().special("pdf:bann<</A<</S/GoTo/D(page.1)>>>>").special("pdf:eann").bytes();
  Bytes dest = Dvi().special("pdf:dest (gd1.here) [@thispage /XYZ @xpos @ypos null]").bytes();
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0)
                   .push().raw(link).raw(dest).raw(other).pop().fnt(0)
                   .push().raw(link).raw(other).pop().fnt(0)
                   .eop().post(output_post({kCmr}, 1)).bytes(),
               r2.out);
  // clang-format on
}

// The postamble's largest page covers the documents pasted from.
TEST(PastePostamble, LargestPageCoversTheSourcesPastedFrom) {
  auto with_extent = [](Dvi d, int32_t l, int32_t u) {
    testing::PostambleFields f;
    f.l = l;
    f.u = u;
    return d.post(f);
  };
  Bytes wide = with_extent(Dvi().pre().bop(3).raw(region(Dvi().chars("W").bytes())).eop(), 100, 9000);
  Bytes tall = with_extent(Dvi().pre().bop(3).raw(region(Dvi().chars("T").bytes())).eop(), 7000, 50);
  Bytes unused = with_extent(Dvi().pre().bop(3).eop(), 99999, 99999);
  // clang-format off
  Bytes main = with_extent(Dvi().pre().bop(1).special("graftdoc: wide 3").special("graftdoc: tall 3")
                               .special("graftdoc: unused 3").eop(), 5000, 6000);
  // clang-format on
  auto r = run_memory(main, {{"wide.dvi", wide}, {"tall.dvi", tall}, {"unused.dvi", unused}});
  ASSERT_EQ(0, r.status) << r.console;
  testing::PostambleFields f = output_post({}, 1);
  f.l = 7000;
  f.u = 9000;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).raw(boxed(Dvi().chars("W").bytes())).raw(boxed(Dvi().chars("T").bytes()))
                   .eop().post(f).bytes(),
               r.out)
      << "a source nothing was pasted from does not count";
  // clang-format on
}

// Sources switched away from are kept, a few of them: a switch back reads
// nothing, and one too old to be kept is opened again. Either way its
// fonts keep the numbers they were given first.
TEST(Paste, SwitchingBackToASourceGivesTheSameNumbers) {
  constexpr int kSources = 7;  // more than are kept
  std::map<std::string, Bytes> sources;
  for (int i = 0; i < kSources; ++i) {
    FontFields own{0, "font" + std::to_string(i)};
    sources["s" + std::to_string(i) + ".dvi"] =
        // clang-format off
        Dvi().pre().bop(3).raw(region(Dvi().fnt(0).chars(std::string(1, char('a' + i))).bytes())).eop()
            .post_fonts({own});
    // clang-format on
  }
  Dvi main, expected;
  main.pre().bop(1).fnt_def(kCmr).fnt(0);
  expected.pre().bop(1).fnt_def(kCmr).fnt(0);
  std::vector<FontFields> out_fonts = {kCmr};
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < kSources; ++k) {
      int i = round == 1 ? kSources - 1 - k : k;  // forwards, backwards, forwards
      main.special("graftdoc: s" + std::to_string(i) + " 3");
      FontFields as_output{1 + i, "font" + std::to_string(i)};
      expected.push();
      if (round == 0) {
        expected.fnt_def(as_output);
        out_fonts.push_back(as_output);
      }
      expected.fnt(1 + i).chars(std::string(1, char('a' + i))).pop().fnt(0);
    }
  }
  auto r = run_memory(main.eop().post_fonts({kCmr}), sources);
  ASSERT_EQ(0, r.status) << r.console;
  EXPECT_BYTES(expected.eop().post(output_post(out_fonts, 1)).bytes(), r.out);
}

}  // namespace
}  // namespace graftdoc
