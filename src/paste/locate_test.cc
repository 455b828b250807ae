#include "paste/locate.h"

#include <gtest/gtest.h>

#include <functional>

#include "dvi/messages.h"
#include "dvi_builder.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste_fixture.h"

namespace graftdoc::testing {
namespace {

// A source whose pages have these c0s, in file order, each page setting
// one character; `at` gets each page's bop offset.
Bytes pages_with(const std::vector<int32_t>& c0s, std::vector<int32_t>& at) {
  Dvi d;
  d.pre();
  for (int32_t c : c0s) {
    d.bop(c);
    at.push_back(d.last_bop());
    d.chars("p").eop();
  }
  return d.post();
}

// Lookups share one page index: each goes on walking from where the last
// stopped, and a page met before is found again without a walk. Of pages
// with one number, the last in the file is the one.
TEST(FindSourcePage, LeavesTheSourceAtTheLastPageWithTheNumber) {
  std::vector<int32_t> at;
  Bytes doc = pages_with({5, 3, 5, -7, 9}, at);
  Output o;
  SourceDocument src;
  open_source_bytes(src, doc, o.fonts);
  struct Step {
    int32_t page;
    size_t expected;  // which page, in file order
  };
  const Step steps[] = {{9, 4}, {5, 2}, {3, 1}, {5, 2}, {-7, 3}, {9, 4}, {3, 1}};
  for (const Step& s : steps) {
    find_source_page(src, s.page);
    EXPECT_EQ(int64_t{at[s.expected]} + 45, src.stream.tell()) << "page " << s.page;
  }
  EXPECT_FALSE(src.pages.complete) << "the first page was never needed";

  auto missing = failure_of([&] { find_source_page(src, 4); });
  EXPECT_EQ(msg::kCannotFindPageFormat, missing.message);
  EXPECT_EQ("fig.dvi", missing.file);
  EXPECT_EQ("\n ! cannot find page 4 in fig.dvi\n", missing.console);
  EXPECT_TRUE(src.pages.complete);
  find_source_page(src, 5);
  EXPECT_EQ(int64_t{at[2]} + 45, src.stream.tell()) << "the index outlives a page not found";
}

// A back-pointer is followed only when a lookup needs the pages before
// it; one that does not go strictly backwards is refused then.
TEST(FindSourcePage, ABadBackPointerIsRefusedWhenTheWalkReachesIt) {
  struct Case {
    const char* name;
    std::function<int32_t(int32_t own)> pointer;  // page 2's, from its own bop's offset
  };
  // clang-format off
  const Case cases[] = {
      {"to its own bop, which would loop for ever", [](int32_t own) { return own; }},
      {"forwards", [](int32_t own) { return own + 100; }},
      {"below -1", [](int32_t) { return -2; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    Dvi d;
    d.pre().bop(1).chars("a").eop();
    const auto own = static_cast<int32_t>(d.size());
    const int32_t pointer = c.pointer(own);
    d.bop({2}, pointer).chars("b").eop().bop(3).chars("c").eop().post();
    Output o;
    SourceDocument src;
    open_source_bytes(src, d, o.fonts);
    find_source_page(src, 3);
    find_source_page(src, 2);
    EXPECT_EQ(own + 45, src.stream.tell()) << c.name;
    auto f = failure_of([&] { find_source_page(src, 1); });
    EXPECT_EQ(msg::kBadPagePointer, f.message) << c.name;
    EXPECT_EQ("fig.dvi", f.file) << c.name;
    EXPECT_EQ("\a\b\n ! bad page pointer fig.dvi\n", f.console) << c.name;
  }
}

// The walk starts at the postamble's p, which must be a bop inside the
// file; the pages before are taken where their pointers lead.
TEST(FindSourcePage, AFinalPageThatIsNoBopInTheFileIsRefused) {
  auto with_p = [](std::optional<int32_t> p, bool at_post = false) {
    Dvi d;
    d.pre().bop(3).chars("x").eop();
    PostambleFields fields;
    fields.p = at_post ? static_cast<int32_t>(d.size()) : p;
    return d.post(fields).bytes();
  };
  struct Case {
    const char* name;
    Bytes doc;
  };
  // clang-format off
  const Case cases[] = {
      {"no pages: p is -1", Dvi().pre().post()},
      {"p past the end", with_p(100000)},
      {"p just past the end", with_p(static_cast<int32_t>(with_p(0).size()))},
      {"p on the preamble", with_p(0)},
      {"p on the postamble", with_p(std::nullopt, true)},
  };
  // clang-format on
  for (const Case& c : cases) {
    Output o;
    SourceDocument src;
    open_source_bytes(src, c.doc, o.fonts);
    auto f = failure_of([&] { find_source_page(src, 3); });
    EXPECT_EQ(msg::kCannotLocateFinalPage, f.message) << c.name;
    EXPECT_EQ("fig.dvi", f.file) << c.name;
    EXPECT_EQ("\a\b\n ! cannot locate final page  fig.dvi\n", f.console) << c.name;
  }
}

// ---- scan_to_begin --------------------------------------------------

// A page read from its first command: `page` and then a region that
// sets "R".
struct ScannedPage {
  Output o;
  SourceDocument src;
  SpacingRegisters registers;
  BeginMarker marker;
  int64_t region_at = 0;  // the region's first command

  ScannedPage(const Bytes& page,
              const std::string& marker_text = "beginpaste:", const CommandTable& commands = kDviCommands) {
    Dvi d;
    d.raw(page).special(marker_text);
    region_at = static_cast<int64_t>(d.size());
    d.chars("R").special("endpaste:").eop();
    src.name = "fig.dvi";
    src.commands = &commands;
    src.stream.open_bytes(d.bytes(), "fig.dvi");
    set_main_fonts(o.fonts, {kCmr});
    set_source_fonts(o.fonts, {kSourceBold, kSourceCmr});
  }
  bool scan() { return scan_to_begin(src, registers, marker, o.fonts, o.out); }
};

// What the page sets before its marker is what a region that reads a
// register first gets: every width, signed; a pop gives back what its
// push saved.
TEST(ScanToBegin, KeepsTheSpacingRegistersAtTheMarker) {
  struct Case {
    const char* name;
    Bytes page;
    std::array<int32_t, 4> value;  // w, x, y, z
    size_t open_pushes = 0;
  };
  const Bytes long_run = Dvi().chars("abcdefghijklmnopqrstuvwxyz").right(5).down(-7).rule(1, 2).bytes();
  // clang-format off
  const Case cases[] = {
      {"none set", {}, {0, 0, 0, 0}},
      {"each width, signed", cat({op(148, 1, 0xff), op(154, 2, 0x8000), op(164, 3, 0x800000), op(170, 4, 123456)}),
       {-1, -32768, -8388608, 123456}},
      {"the 0 forms read, they set nothing", cat({op(150, 3, 100), Bytes{147, 152, 161, 166}}), {100, 0, 0, 0}},
      {"after characters, moves and rules", cat({long_run, op(149, 2, 300), long_run}), {300, 0, 0, 0}},
      {"a pop gives back what its push saved", cat({op(153, 1, 5), kPush, op(153, 1, 9), op(168, 2, 4), kPop}),
       {0, 5, 0, 0}},
      {"a push open at the marker", cat({op(167, 1, 2), kPush, op(167, 1, 3)}), {0, 0, 0, 3}, 1},
      {"a pop below the page's level changes nothing", cat({op(162, 1, 8), kPop, kPop}), {0, 0, 8, 0}},
      {"a special's text is no command", Dvi().special(std::string(1, '\x94') + "\x7f\x7f").bytes(), {0, 0, 0, 0}},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScannedPage p(c.page);
    ASSERT_TRUE(p.scan()) << c.name;
    EXPECT_EQ(c.value, p.registers.value) << c.name;
    EXPECT_EQ(c.open_pushes, p.registers.saved.size()) << c.name;
    EXPECT_EQ(p.region_at, p.src.stream.tell()) << c.name << ": left just after the marker";
    EXPECT_EQ(0u, p.o.written().size()) << c.name;
  }
}

// pTeX's dir sets the page's direction, which pushes save; in a document
// without directions code 255 is no dir.
TEST(ScanToBegin, KeepsTheDirectionOfADocumentWithDirections) {
  const Bytes tate = Dvi().dir(kTate).bytes(), dtou = Dvi().dir(kDtou).bytes();
  struct Case {
    const char* name;
    Bytes page;
    const CommandTable* commands;
    uint8_t direction;
  };
  // clang-format off
  const Case cases[] = {
      {"a page starts yoko", {}, &kPtexCommands, kYoko},
      {"dir", tate, &kPtexCommands, kTate},
      {"restored at the pop", cat({tate, kPush, dtou, kPop}), &kPtexCommands, kTate},
      {"inside a push open at the marker", cat({tate, kPush, dtou}), &kPtexCommands, kDtou},
      {"no dir in DVI", tate, &kDviCommands, kYoko},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScannedPage p(c.page, "beginpaste:", *c.commands);
    ASSERT_TRUE(p.scan()) << c.name;
    EXPECT_EQ(c.direction, p.registers.direction) << c.name;
  }
}

// The fonts the page selects before the marker are selected in the
// output too, in its numbering, each defined before its first selection;
// definitions on the page are the postamble's business and are not
// written. The font selected last is noted.
TEST(ScanToBegin, WritesTheFontSelectionsBeforeTheMarker) {
  struct Case {
    const char* name;
    Bytes page;
    Bytes written;
    int32_t font;
  };
  // clang-format off
  const Case cases[] = {
      {"none", Dvi().chars("a").bytes(), {}, -1},
      {"the main document's font, defined first", Dvi().fnt(1).chars("a").bytes(),
       Dvi().fnt_def(kCmr).fnt(0).bytes(), 0},
      {"a font new to the output, then the main one", Dvi().fnt(0).fnt(1).bytes(),
       Dvi().fnt_def(kBoldAsOutput1).fnt(1).fnt_def(kCmr).fnt(0).bytes(), 0},
      {"defined once, selected each time", Dvi().fnt(0).chars("a").fnt(0).op(235, 1, 0).bytes(),
       Dvi().fnt_def(kBoldAsOutput1).fnt(1).fnt(1).fnt(1).bytes(), 1},
      {"a definition on the page", Dvi().fnt_def(kSourceBold).fnt_def(kSourceCmr).bytes(), {}, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScannedPage p(c.page);
    ASSERT_TRUE(p.scan()) << c.name;
    EXPECT_BYTES(c.written, p.o.written()) << c.name;
    EXPECT_EQ(c.font, p.registers.font) << c.name;
  }
}

// The first begin marker is the one; the colours the page has pushed and
// not popped before it are noted, where each push's text stands; the size
// the marker carries comes with it.
TEST(ScanToBegin, StopsAfterTheFirstBeginMarkerWithItsColoursAndSize) {
  const std::string red = "color push rgb 1 0 0", grey = "color push gray 0.5";
  // A text stands after its xxx1 and its length byte; the page starts at 0.
  const int64_t first_text = 2;
  const auto k_red = static_cast<int32_t>(red.size()), k_grey = static_cast<int32_t>(grey.size());
  const int64_t second_text = first_text + k_red + 2;
  struct Case {
    const char* name;
    Bytes page;
    std::string marker;
    std::vector<std::pair<int64_t, int32_t>> colours;  // text start, length
    std::optional<FigureSize> size;
  };
  // clang-format off
  const Case cases[] = {
      {"one colour", Dvi().special(red).bytes(), "beginpaste:", {{first_text, k_red}}, std::nullopt},
      {"two, the second popped", Dvi().special(red).special(grey).special("color pop").bytes(), "beginpaste:",
       {{first_text, k_red}}, std::nullopt},
      {"two open", Dvi().special(red).special(grey).bytes(), "beginpaste:",
       {{first_text, k_red}, {second_text, k_grey}}, std::nullopt},
      {"a pop with none open", Dvi().special("color pop").bytes(), "beginpaste:", {}, std::nullopt},
      {"other specials and an end marker first",
       Dvi().special("endpaste:").special("graftdoc: fig 3").special("beginpaste").bytes(), "BeginPaste:", {},
       std::nullopt},
      {"the size", {}, "beginpaste: 10 -20 30", {}, FigureSize{10, -20, 30}},
      {"no size in other words", {}, "beginpaste: 10 20 3x", {}, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScannedPage p(c.page, c.marker);
    ASSERT_TRUE(p.scan()) << c.name;
    EXPECT_EQ(p.region_at, p.src.stream.tell()) << c.name;
    std::vector<std::pair<int64_t, int32_t>> colours;
    for (const BeginMarker::Colour& k : p.marker.colours) colours.emplace_back(k.text_start, k.k);
    EXPECT_EQ(c.colours, colours) << c.name;
    EXPECT_EQ(c.size.has_value(), p.marker.size.has_value()) << c.name;
    if (c.size && p.marker.size) {
      EXPECT_EQ(*c.size, *p.marker.size) << c.name;
    }
  }
}

// A page that ends before any begin marker has none: the marker of the
// next page is not its. XDV's commands are stepped over on the way.
TEST(ScanToBegin, LooksForTheMarkerOnItsPageOnly) {
  NativeFontFields native;
  native.number = 4;
  struct Case {
    const char* name;
    Bytes rest;  // from the page's first command to the end of the file
    const CommandTable* commands;
    bool found;
  };
  // clang-format off
  const Case cases[] = {
      {"eop", Dvi().chars("a").eop().bop(3).special("beginpaste:").bytes(), &kDviCommands, false},
      {"post", Dvi().chars("a").op(248).special("beginpaste:").bytes(), &kDviCommands, false},
      {"a marker after XDV's commands",
       Dvi().native_font_def(native).reflect_begin().glyphs(10, {{0, 0, 147}}).reflect_end()
           .text_and_glyphs(u"\x93", 10, {{1, 2, 3}}).special("beginpaste:").bytes(),
       &kXdvCommands, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Output o;
    SourceDocument src;
    src.name = "fig.dvi";
    src.commands = c.commands;
    src.stream.open_bytes(c.rest, "fig.dvi");
    SpacingRegisters registers;
    BeginMarker marker;
    EXPECT_EQ(c.found, scan_to_begin(src, registers, marker, o.fonts, o.out)) << c.name;
    EXPECT_EQ(0u, o.written().size()) << c.name;
  }
}

TEST(ScanToBegin, FailuresNameTheSource) {
  struct Case {
    const char* name;
    Bytes rest;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"the file ends in the page", Dvi().chars("abc").op(150, 3, 1).bytes(), msg::kUnexpectedEnd},
      {"a parameter cut short", Bytes{150, 0}, msg::kUnexpectedEnd},
      {"a special of negative length", Dvi().op(242, 4, -1).bytes(), msg::kBadSpecialLength},
      {"a font its postamble lacks", Dvi().fnt(7).bytes(), msg::kCannotFindFontName},
  };
  // clang-format on
  for (const Case& c : cases) {
    Output o;
    SourceDocument src;
    open_page_bytes(src, o.fonts, c.rest);
    SpacingRegisters registers;
    BeginMarker marker;
    auto f = failure_of([&] { scan_to_begin(src, registers, marker, o.fonts, o.out); });
    EXPECT_EQ(c.message, f.message) << c.name;
    EXPECT_EQ("fig.dvi", f.file) << c.name;
  }
}

}  // namespace
}  // namespace graftdoc::testing
