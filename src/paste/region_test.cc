#include "paste/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "dvi/messages.h"
#include "dvi_builder.h"
#include "paste/carry.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste_fixture.h"

namespace graftdoc::testing {
namespace {

const Bytes kEnd = special("endpaste:");

// ---- preview_region -------------------------------------------------

// The look-ahead from `tail` (what follows a begin marker), read from a
// position that is not the file's start.
struct Preview {
  InStream in;
  RegionPreview preview;
  int64_t start = 3;
  Preview(const Bytes& tail, const CommandTable& commands = kDviCommands) {
    in.open_bytes(cat({Dvi().chars("abc").bytes(), tail}), "fig.dvi");
    in.seek(start);
    preview = preview_region(commands, in);
  }
};

// A register the region reads (w0, x0, y0, z0) before it sets one is
// noted; what the look-ahead cannot read it stops at, quietly, and what
// stands after that is not the region's.
TEST(PreviewRegion, NotesTheRegistersReadBeforeTheyAreSet) {
  const Bytes w0{147}, x0{152}, y0{161}, z0{166};
  struct Case {
    const char* name;
    Bytes tail;
    unsigned read_first;  // bit 0 w, 1 x, 2 y, 3 z
    const CommandTable* commands = &kDviCommands;
  };
  // clang-format off
  const Case cases[] = {
      {"none", kEnd, 0},
      {"each", cat({x0, z0, y0, w0, kEnd}), 0xf},
      {"set first", cat({op(148, 1, 5), w0, kEnd}), 0},
      {"read, then set", cat({x0, op(156, 4, 3), x0, kEnd}), 2},
      {"set inside a push, forgotten at its pop", cat({kPush, op(162, 1, 1), kPop, y0, kEnd}), 4},
      {"a push inherits what its level knows", cat({op(167, 1, 1), kPush, z0, kPop, kEnd}), 0},
      {"after characters and moves", cat({Dvi().chars("abcdefghijklmnopq").right(3).down(4).bytes(), z0, kEnd}), 8},
      {"after the end marker", cat({kEnd, w0}), 0},
      {"the code in a parameter", cat({op(128, 1, 147), op(143, 1, 152), kEnd}), 0},
      {"the code in a special's text", cat({special("\x93\x98\xa1\xa6"), kEnd}), 0},
      {"the code in a font definition", cat({Dvi().fnt_def(FontFields{147, "\x93"}).bytes(), kEnd}), 0},
      {"the code in an XDV glyph run", cat({Dvi().glyphs(147, {{147, 152, 161}}).bytes(), kEnd}), 0,
       &kXdvCommands},
      {"past a pTeX dir", cat({Dvi().dir(1).bytes(), w0, kEnd}), 1, &kPtexCommands},
      {"past XDV's reflection", cat({Bytes{250}, w0, kEnd}), 1, &kXdvCommands},
      {"stops at a code DVI leaves undefined", cat({Bytes{250}, w0, kEnd}), 0},
      {"stops at eop", cat({kEop, w0, kEnd}), 0},
      {"stops at bop", cat({Bytes{139}, Bytes(44, 0), w0, kEnd}), 0},
      {"stops at a pop out of the box", cat({kPop, w0, kEnd}), 0},
      {"stops at a special of negative length", cat({op(242, 4, -1), w0, kEnd}), 0},
      {"stops at a special past the end", cat({op(239, 1, 200), w0}), 0},
      {"stops at a parameter past the end", Bytes{147, 151, 0, 0}, 1},
      {"stops at the end of the file", cat({y0}), 4},
  };
  // clang-format on
  for (const Case& c : cases) {
    Preview p(c.tail, *c.commands);
    EXPECT_EQ(c.read_first, p.preview.read_first) << c.name;
    EXPECT_EQ(p.start, p.in.tell()) << c.name << ": the position is restored";
  }
}

TEST(PreviewRegion, FindsTheDestinationsTheRegionDefines) {
  struct Case {
    const char* name;
    Bytes tail;
    std::set<std::string> destinations;
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:dest", cat({special("pdf:dest (here) [@thispage /XYZ @xpos @ypos null]"), kEnd}), {"here"}},
      {"pdf: dest, and a second", cat({special("pdf: dest (a) [@thispage /Fit]"), special("pdf:dest (b) []"), kEnd}),
       {"a", "b"}},
      {"a pdfmark /DEST",
       cat({special("ps:SDict begin [/View [/XYZ H.V] /Dest (sec.1) cvn /DEST pdfmark end"), kEnd}), {"sec.1"}},
      {"a link is no definition", cat({special("pdf:bann<</A<</S/GoTo/D(here)>>>>"), kEnd}), {}},
      {"a pdfmark link", cat({special("ps:SDict begin [/Dest (x) cvn /LNK pdfmark end"), kEnd}), {}},
      {"after the end marker", cat({kEnd, special("pdf:dest (late) []")}), {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    Preview p(c.tail);
    EXPECT_EQ(c.destinations, std::set<std::string>(p.preview.destinations.begin(), p.preview.destinations.end()))
        << c.name;
  }
}

// ---- paste_region ---------------------------------------------------

// A source page 3: `before`, the begin marker, `inside`, the end marker,
// `after`; the source open at the region, the main document's cmr10
// defined in the output already.
struct RegionPaste {
  Output o;
  SourceDocument src;
  SourceNames names;
  SpacingRegisters registers;
  BeginMarker marker;
  int64_t page_start = 0, region_at = 0, region_end = 0;

  RegionPaste(const Bytes& inside, const Bytes& before = {}, const Bytes& after = {}, int trailer_id = 2) {
    Dvi d;
    d.pre().bop(3);
    page_start = static_cast<int64_t>(d.size());
    d.raw(before).special("beginpaste:");
    region_at = static_cast<int64_t>(d.size());
    d.raw(inside).special("endpaste:");
    region_end = static_cast<int64_t>(d.size());
    d.raw(after).eop();
    PostambleFields post;
    post.fonts = {kSourceBold, kSourceCmr};
    post.trailer_id = trailer_id;
    d.post(post);
    set_main_fonts(o.fonts, {kCmr});
    defined_before(o.fonts, kCmr);
    open_source_bytes(src, d, o.fonts);
    names.prefix = "gd1.";
  }
  Bytes paste() {
    src.stream.seek(region_at);
    paste_region(src, registers, marker, page_start, names, o.target);
    return o.written();
  }
};

// The region goes out in a box of its own, whatever pushes it leaves
// open; its fonts in the output's numbering, each defined before its
// first selection; its specials as they stand. The copy ends at the end
// marker.
TEST(PasteRegion, WritesTheRegionInABoxOfItsOwn) {
  const Bytes F = Dvi().chars("F").bytes();
  struct Case {
    const char* name;
    Bytes inside;
    Bytes written;
    int64_t deepest;
  };
  // clang-format off
  const Case cases[] = {
      {"characters", F, boxed(F), 1},
      {"pushes left open", cat({kPush, kPush, F, kPop}), cat({kPush, kPush, kPush, F, kPop, kPop, kPop}), 3},
      {"pushes closed and opened", cat({kPush, kPop, kPush}), cat({kPush, kPush, kPop, kPush, kPop, kPop}), 2},
      {"specials of every length form",
       cat({special("foo"), Dvi().special("bar", 242).bytes(), special(std::string(300, 'q'))}),
       boxed(cat({special("foo"), Dvi().special("bar", 242).bytes(), special(std::string(300, 'q'))})), 1},
      {"markers inside are copied", cat({special("beginpaste:"), special("graftdoc: fig 3")}),
       boxed(cat({special("beginpaste:"), special("graftdoc: fig 3")})), 1},
      {"fonts renumbered", Dvi().fnt(1).chars("F").fnt(0).chars("G").fnt(1).bytes(),
       boxed(Dvi().fnt(0).chars("F").fnt_def(kBoldAsOutput1).fnt(1).chars("G").fnt(0).bytes()), 1},
      {"a definition in the output's number", Dvi().fnt_def(kSourceBold).fnt(0).bytes(),
       boxed(Dvi().fnt_def(kBoldAsOutput1).fnt(1).bytes()), 1},
      {"a definition of a number the postamble lacks is dropped", Dvi().fnt_def(FontFields{9, "cmti10"}).bytes(),
       boxed({}), 1},
      {"a definition of a number the output has is dropped", Dvi().fnt_def(kSourceCmr).fnt(1).bytes(),
       boxed(Dvi().fnt(0).bytes()), 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegionPaste r(c.inside, Dvi().chars("before").bytes(), Dvi().chars("after").bytes());
    EXPECT_BYTES(c.written, r.paste()) << c.name;
    EXPECT_EQ(r.region_end, r.src.stream.tell()) << c.name << ": left after the end marker";
    EXPECT_EQ(0, r.o.stack.depth) << c.name;
    EXPECT_EQ(c.deepest, r.o.stack.max_stack_depth) << c.name;
    EXPECT_FALSE(r.o.content.dir) << c.name;
  }
}

// Each register the region reads before it sets it is set, in the order
// w x y z, to its value at the marker, and moved back at once.
TEST(PasteRegion, RegistersReadFirstGetTheirValuesAtTheMarker) {
  const Bytes w0{147}, x0{152}, y0{161}, z0{166};
  auto set_back = [](int set4, int move4, int32_t v) {
    return cat({op(set4, 4, v), op(move4, 4, static_cast<int32_t>(0u - static_cast<uint32_t>(v)))});
  };
  struct Case {
    const char* name;
    std::array<int32_t, 4> value;
    Bytes inside;
    Bytes restore;
  };
  // clang-format off
  const Case cases[] = {
      {"w and x", {100, -5, 7, 9}, cat({x0, w0}), cat({set_back(151, 146, 100), set_back(156, 146, -5)})},
      {"y and z", {100, -5, 7, 9}, cat({z0, y0}), cat({set_back(165, 160, 7), set_back(170, 160, 9)})},
      {"set first: none", {100, -5, 7, 9}, cat({op(162, 1, 3), y0}), {}},
      {"the most negative value", {INT32_MIN, 0, 0, 0}, w0, set_back(151, 146, INT32_MIN)},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegionPaste r(c.inside);
    r.registers.value = c.value;
    EXPECT_BYTES(boxed(cat({c.restore, c.inside})), r.paste()) << c.name;
  }
}

// The box takes the source's direction at the marker where the main page
// has another where the paste stands.
TEST(PasteRegion, TheBoxTakesTheSourcesDirectionWhereTheMainPageHasAnother) {
  const Bytes F = Dvi().chars("F").bytes();
  struct Case {
    const char* name;
    uint8_t source, main;
    Bytes inside;
    Bytes written;
    bool dir;
  };
  // clang-format off
  const Case cases[] = {
      {"tate in yoko", kTate, kYoko, F, boxed(cat({Dvi().dir(kTate).bytes(), F})), true},
      {"yoko in tate", kYoko, kTate, F, boxed(cat({Dvi().dir(kYoko).bytes(), F})), true},
      {"the same", kTate, kTate, F, boxed(F), false},
      {"the region's own dir", kYoko, kYoko, cat({Dvi().dir(kDtou).bytes(), F}),
       boxed(cat({Dvi().dir(kDtou).bytes(), F})), true},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegionPaste r(c.inside, {}, {}, 3);
    r.registers.direction = c.source;
    r.o.target.direction = c.main;
    EXPECT_BYTES(c.written, r.paste()) << c.name;
    EXPECT_EQ(c.dir, r.o.content.dir) << c.name;
  }
}

// A region inside a colour of the paper's, or whose page had pushed one
// at the marker, draws in the page's colour inside its box, popped after
// it; the colours it leaves open are closed after the box, and a pop of
// one it did not open is dropped.
TEST(PasteRegion, DrawsInItsPagesColourAndClosesItsOwn) {
  const Bytes F = Dvi().chars("F").bytes();
  const std::string red = "color push rgb 1 0 0", green = "color push rgb 0 1 0";
  const Bytes pop = special("color pop");
  struct Case {
    const char* name;
    int64_t main_colours;
    bool page_colour;  // the page pushed red before the marker
    Bytes inside;
    Bytes written;
  };
  // clang-format off
  const Case cases[] = {
      {"none", 0, false, F, boxed(F)},
      {"the paper's", 1, false, F, cat({boxed(cat({special("color push gray 0"), F})), pop})},
      {"the page's", 0, true, F, cat({boxed(cat({special(red), F})), pop})},
      {"the page's inside the paper's", 2, true, F, cat({boxed(cat({special(red), F})), pop})},
      {"one left open", 0, false, cat({special(green), F}), cat({boxed(cat({special(green), F})), pop})},
      {"one opened and closed", 0, false, cat({special(green), F, pop}), boxed(cat({special(green), F, pop}))},
      {"a pop of none opened", 0, false, cat({pop, F}), boxed(F)},
      {"left open in the page's", 0, true, cat({special(green), F}),
       cat({boxed(cat({special(red), special(green), F})), pop, pop})},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegionPaste r(c.inside, c.page_colour ? special(red) : Bytes{});
    if (c.page_colour) r.marker.note_colour(1, r.page_start + 2, static_cast<int32_t>(red.size()));
    r.o.target.main_colours = c.main_colours;
    EXPECT_BYTES(c.written, r.paste()) << c.name;
  }
}

// Where its document puts page resources (pdf:put @resources), those of
// the region's page outside the region and outside forms come along, at
// the head of the box. A category written out as a dictionary becomes an
// object of the paste's own, made empty before the put and filled after
// it: dvipdfmx stops at a dictionary where the paper's page has put an
// object for the category (pgf does on every page).
TEST(PasteRegion, BringsItsPagesResources) {
  const Bytes r1 = special("pdf:put @resources << /ExtGState << /a 1 >> >>");
  const Bytes r2 = special("pdf:put @resources << /Pattern << /p 2 >> >>");
  const Bytes r3 = special("pdf:put @resources << /Shading << /s 3 >> >>");
  const Bytes r4 = special("pdf:put @resources << /Font << /f 4 >> /ProcSet [/PDF] >>");
  const Bytes form = cat({special("pdf:bxobj @f width 1pt"), r2, special("pdf:exobj")});
  const Bytes F = Dvi().chars("F").bytes();
  const Bytes r1_out =
      cat({special("pdf:obj @gd1-1.ExtGState <<>>"), special("pdf:put @resources << /ExtGState @gd1-1.ExtGState >>"),
           special("pdf:put @gd1-1.ExtGState << /a 1 >>")});
  const Bytes r4_out =
      cat({special("pdf:obj @gd1-2.Font <<>>"), special("pdf:put @resources << /Font @gd1-2.Font /ProcSet [/PDF] >>"),
           special("pdf:put @gd1-2.Font << /f 4 >>")});
  for (bool page_resources : {true, false}) {
    RegionPaste r(cat({r3, F}), cat({r1, form}), r4);
    r.names.page_resources = page_resources;
    EXPECT_BYTES(page_resources ? boxed(cat({r1_out, r4_out, r3, F})) : boxed(cat({r3, F})), r.paste())
        << page_resources;
  }
}

// The destinations the look-ahead finds get the source's prefix, where
// they are defined and where the region's links name them; a second
// paste of the region leaves the definition out.
TEST(PasteRegion, PrefixesTheDestinationsItDefines) {
  // The last link's annotation ends after the region: closed at its end.
  RegionPaste r(cat({special("pdf:bann<</A<</S/GoTo/D(here)>>>>"), special("pdf:eann"),
                     special("pdf:dest (here) [@thispage /Fit]"), special("pdf:bann<</A<</S/GoTo/D(there)>>>>")}));
  const Bytes link = cat({special("pdf:bann<</A<</S/GoTo/D(gd1.here)>>>>"), special("pdf:eann")});
  const Bytes other = cat({special("pdf:bann<</A<</S/GoTo/D(there)>>>>"), special("pdf:eann")});
  EXPECT_BYTES(boxed(cat({link, special("pdf:dest (gd1.here) [@thispage /Fit]"), other})), r.paste());
  Bytes twice = r.paste();
  EXPECT_BYTES(
      cat({boxed(cat({link, special("pdf:dest (gd1.here) [@thispage /Fit]"), other})), boxed(cat({link, other}))}),
      twice);
}

// dvipdfmx's pairs (a form, a transformation, a colour, a content group,
// an annotation) split by the markers: what the region opens and leaves
// open is closed at its end, inside its box, the last opened first; what
// it closes without having opened it is dropped.
TEST(PasteRegion, ClosesThePairsItOpensAndDropsTheClosingsOfOthers) {
  auto specials = [](std::initializer_list<const char*> texts) {
    Dvi d;
    for (const char* t : texts) d.special(t);
    return d.bytes();
  };
  const Bytes pop_colour = special("color pop");
  struct Case {
    const char* name;
    Bytes inside, written;
  };
  // clang-format off
  const Case cases[] = {
      {"a form left open", specials({"pdf:bxobj @f width 1pt"}),
       boxed(specials({"pdf:bxobj @f width 1pt", "pdf:exobj"}))},
      {"a form closed in the region", specials({"pdf:bxobj @f width 1pt", "pdf:exobj"}),
       boxed(specials({"pdf:bxobj @f width 1pt", "pdf:exobj"}))},
      {"the closing of a form opened before", specials({"pdf:exobj", "pdf:uxobj @f"}),
       boxed(specials({"pdf:uxobj @f"}))},
      {"nested, the last opened closed first", specials({"pdf:btrans rotate 30", "pdf:bcontent", "pdf:bann <<>>"}),
       boxed(specials({"pdf:btrans rotate 30", "pdf:bcontent", "pdf:bann <<>>", "pdf:eann", "pdf:econtent",
                       "pdf:etrans"}))},
      {"dvipdfmx's other names, closed by the first", specials({"pdf:bt rotate 3", "pdf:bform @f", "pdf:bgray 0.5",
                                                                "pdf:beginann <<>>"}),
       boxed(specials({"pdf:bt rotate 3", "pdf:bform @f", "pdf:bgray 0.5", "pdf:beginann <<>>", "pdf:eann",
                       "pdf:ecolor", "pdf:exobj", "pdf:etrans"}))},
      {"closings of others among its own", specials({"pdf:eann", "pdf:bann <<>>", "pdf:eann", "pdf:eannot",
                                                      "pdf:ecolor", "pdf:bcolor [1 0 0]", "pdf:econtent"}),
       boxed(specials({"pdf:bann <<>>", "pdf:eann", "pdf:bcolor [1 0 0]", "pdf:ecolor"}))},
      {"a closing of an earlier kind", specials({"pdf:btrans rotate 30", "pdf:bcolor [1 0 0]", "pdf:etrans"}),
       boxed(specials({"pdf:btrans rotate 30", "pdf:bcolor [1 0 0]", "pdf:etrans", "pdf:ecolor"}))},
      {"white space after pdf:", specials({"pdf: btrans", "pdf: etrans", "pdf: econtent"}),
       boxed(specials({"pdf: btrans", "pdf: etrans"}))},
      {"a colour push is counted as before", specials({"color push rgb 1 0 0", "pdf:bxobj @f width 1pt"}),
       cat({boxed(specials({"color push rgb 1 0 0", "pdf:bxobj @f width 1pt", "pdf:exobj"})), pop_colour})},
      {"no pdf: command", specials({"ps:exobj", "etrans"}), boxed(specials({"ps:exobj", "etrans"}))},
  };
  // clang-format on
  for (const Case& c : cases) {
    RegionPaste r(c.inside);
    EXPECT_BYTES(c.written, r.paste()) << c.name;
  }
}

// What a page may not hold inside a region, and a pop out of its box, end
// the run, naming the source.
TEST(PasteRegion, FailuresNameTheSource) {
  struct Case {
    const char* name;
    Bytes tail;  // from the region's start to the end of the file
    std::string message;
  };
  const std::string illegal = msg::kIllegalInSpecial;
  // clang-format off
  const Case cases[] = {
      {"a pop out of its box", cat({kPush, kPop, kPop, kEnd}), msg::kLeavesItsBox},
      {"eop", cat({kEop, kEnd}), illegal},
      {"bop", cat({Bytes{139}, Bytes(44, 0), kEnd}), illegal},
      {"pre", cat({Bytes{247}, kEnd}), illegal},
      {"post", cat({Bytes{248}, kEnd}), illegal},
      {"post_post", cat({Bytes{249}, kEnd}), illegal},
      {"a code DVI leaves undefined", cat({Bytes{250}, kEnd}), illegal},
      {"a special of negative length", cat({op(242, 4, -1), kEnd}), msg::kBadSpecialLength},
      {"the file ends", Dvi().chars("F").bytes(), msg::kUnexpectedEnd},
      {"a special past the end", op(239, 1, 200), msg::kUnexpectedEnd},
      {"a font its postamble lacks", cat({Dvi().fnt(7).bytes(), kEnd}), msg::kCannotFindFontName},
  };
  // clang-format on
  for (const Case& c : cases) {
    Output o;
    SourceDocument src;
    open_page_bytes(src, o.fonts, c.tail, "figs/fig.dvi");
    SourceNames names;
    auto f = failure_of([&] { paste_region(src, SpacingRegisters{}, BeginMarker{}, 0, names, o.target); });
    EXPECT_EQ(c.message, f.message) << c.name;
    EXPECT_EQ("figs/fig.dvi", f.file) << c.name;
  }
}

// ---- carry_source ---------------------------------------------------

// What a source brings before its first region: its headers and the PDF
// objects it makes, in the order they stand on all its pages, renamed;
// a form in a box of its own, drawn from the paste's point, with its
// fonts in the output's numbering. The driver's objects are not the
// source's to fill, and a form its page never closes is left out.
TEST(CarrySource, BringsHeadersAndObjectsInTheOrderTheyStand) {
  Dvi d;
  d.pre()
      .bop(1)
      .special("! /a {} def")
      .special("pdf:obj @o <<>>")
      .special("ps: plain")
      .special("pdf:bxobj @f width 1pt")
      .push()
      .fnt(0)
      .chars("s")
      .pop()
      .special("pdf:exobj")
      .special("pdf:put @catalog << /X 1 >>")
      .eop();
  d.bop(3)
      .special("header=x.pro")
      .special("beginpaste:")
      .chars("R")
      .special("endpaste:")
      .special("pdf:put @o << /K @f >>")
      .special("pdf:bxobj @late width 1pt")
      .eop();
  PostambleFields post;
  post.fonts = {kSourceBold, kSourceCmr};
  d.post(post);
  struct Case {
    const char* name;
    int32_t font;
    Bytes reselect;  // after the forms
  };
  const Case cases[] = {{"the region's font", 0, Dvi().fnt(0).bytes()}, {"none", -1, {}}};
  for (const Case& c : cases) {
    Output o;
    set_main_fonts(o.fonts, {kCmr});
    defined_before(o.fonts, kCmr);
    SourceDocument src;
    open_source_bytes(src, d, o.fonts);
    SourceNames names;
    names.prefix = "gd1.";
    const int64_t at = 100;
    src.stream.seek(at);
    carry_source(src, names, c.font, o.target);
    Bytes form = cat({kPush, special("pdf:bxobj @gd1.f width 1pt"), special("pdf:bcontent"), kPush,
                      Dvi().fnt_def(kBoldAsOutput1).fnt(1).chars("s").bytes(), kPop, special("pdf:econtent"),
                      special("pdf:exobj"), kPop});
    EXPECT_BYTES(cat({special("! /a {} def"), special("pdf:obj @gd1.o <<>>"), form, special("header=x.pro"),
                      special("pdf:put @gd1.o << /K @gd1.f >>"), c.reselect}),
                 o.written())
        << c.name;
    EXPECT_EQ(at, src.stream.tell()) << c.name << ": the position is restored";
    EXPECT_EQ(2, o.stack.max_stack_depth) << c.name;
    EXPECT_EQ(0, o.stack.depth) << c.name;
    EXPECT_EQ((std::set<std::string>{"o", "f", "late"}),
              std::set<std::string>(names.objects.begin(), names.objects.end()))
        << c.name;
  }
}

// Without forms nothing selects another font: the region's stays.
TEST(CarrySource, WithoutFormsSelectsNoFont) {
  // clang-format off
  Bytes doc = Dvi().pre().bop(3).special("!h").special("pdf:obj @o <<>>").special("beginpaste:")
                  .special("endpaste:").eop().post();
  // clang-format on
  Output o;
  SourceDocument src;
  open_source_bytes(src, doc, o.fonts);
  SourceNames names;
  names.prefix = "gd2.";
  carry_source(src, names, 0, o.target);
  EXPECT_BYTES(cat({special("!h"), special("pdf:obj @gd2.o <<>>")}), o.written());
  EXPECT_EQ(0, o.stack.max_stack_depth);
}

// An image defined hidden is an object the region may use, and comes with
// the source; one its page shows draws where it stands and stays there,
// whatever its file is named.
TEST(CarrySource, BringsHiddenImagesNotShownOnes) {
  // clang-format off
  Bytes doc = Dvi().pre().bop(3).special("pdf:image @m hide (m.png)").special("pdf:image @s (hide.png)")
                  .special("pdf:image @t (figs/hidden/t.png)").special("beginpaste:").special("endpaste:")
                  .eop().post();
  // clang-format on
  Output o;
  SourceDocument src;
  open_source_bytes(src, doc, o.fonts);
  SourceNames names;
  names.prefix = "gd2.";
  carry_source(src, names, 0, o.target);
  EXPECT_BYTES(cat({special("pdf:image @gd2.m hide (m.png)")}), o.written());
}

}  // namespace
}  // namespace graftdoc::testing
