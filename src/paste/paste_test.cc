#include "paste/paste.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "dvi/messages.h"
#include "dvi_builder.h"
#include "fonts/current_font.h"
#include "paste/source.h"
#include "paste_fixture.h"

namespace graftdoc::testing {
namespace {

Bytes region(const Bytes& inside, const std::string& begin = "beginpaste:") {
  return cat({special(begin), inside, special("endpaste:")});
}
const Bytes F = Dvi().chars("F").bytes();

// A source document with pages of these c0s and bodies, its fonts cmbx10
// and CMR10, in a dialect: trailer id 3 is pTeX's, preamble id 7 XDV's.
Bytes source(const std::vector<std::pair<int32_t, Bytes>>& pages, int pre_id = 2, int trailer_id = 2, int32_t l = 1000,
             int32_t u = 2000) {
  Dvi d;
  d.pre(" source", pre_id);
  for (const auto& [c0, body] : pages) d.bop(c0).raw(body).eop();
  PostambleFields post;
  post.fonts = {kSourceBold, kSourceCmr};
  post.trailer_id = trailer_id;
  post.l = l;
  post.u = u;
  return d.post(post);
}

// The paste room between a main page that has defined cmr10 and source
// documents in memory, whose opens it counts.
struct Pasting {
  Output o;
  std::map<std::string, Bytes> files;
  std::vector<std::string> opened;
  SourceSet sources;

  explicit Pasting(std::map<std::string, Bytes> f) : files(std::move(f)) {
    sources.open_file = [this](const std::string& name, InStream& s) {
      opened.push_back(name);
      auto it = files.find(name);
      if (it == files.end()) return false;
      s.open_bytes(it->second, name);
      return true;
    };
    set_main_fonts(o.fonts, {kCmr});
    defined_before(o.fonts, kCmr);
  }
  PasteOutcome paste(const std::string& file, int32_t page, std::optional<FigureSize> typeset = std::nullopt) {
    return graftdoc::paste(file, page, sources, o.target, typeset);
  }
};

// ---- paste ----------------------------------------------------------

// The page's font selections before its marker, then its region in a box
// that restores the registers the region reads first.
TEST(PasteFromSource, WritesThePagesFontsThenItsRegion) {
  const Bytes w0{147};
  // clang-format off
  Bytes fig = source({{3, cat({Dvi().fnt(1).op(150, 3, 100).bytes(), region(cat({kPush, w0, F})), kPop})},
                      {3, cat({Dvi().fnt(0).bytes(), region(Dvi().chars("L").bytes())})}});
  // clang-format on
  Pasting p({{"fig.dvi", fig}});
  PasteOutcome outcome = p.paste("fig", 3);
  EXPECT_EQ(PasteOutcome::kPasted, outcome.kind);
  EXPECT_EQ(3, outcome.page);
  EXPECT_EQ(1000, outcome.max_height);
  EXPECT_EQ(2000, outcome.max_width);
  EXPECT_FALSE(outcome.size_changed);
  // The last page numbered 3 is the one.
  EXPECT_BYTES(cat({Dvi().fnt_def(kBoldAsOutput1).fnt(1).bytes(), boxed(Dvi().chars("L").bytes())}), p.o.written());

  // clang-format off
  Pasting first({{"fig.dvi", source({{3, cat({Dvi().fnt(1).op(150, 3, 100).bytes(),
                                                region(cat({kPush, w0, F})), kPop})}})}});
  // clang-format on
  first.paste("fig", 3);
  // clang-format off
  EXPECT_BYTES(cat({Dvi().fnt(0).bytes(), kPush, Dvi().op(151, 4, 100).op(146, 4, -100).bytes(), kPush, w0, F, kPop,
                    kPop}),
               first.o.written());
  // clang-format on
  EXPECT_EQ(0, first.o.stack.depth);
  EXPECT_EQ(2, first.o.stack.max_stack_depth);
  EXPECT_EQ(std::vector<std::string>{"fig.dvi"}, first.sources.used);
}

// A page without a begin marker pastes nothing, but its selections are
// out; the source's headers wait for its first region.
TEST(PasteFromSource, APageWithoutABeginMarkerPastesNothing) {
  Bytes fig = source(
      {{1, special("!header")}, {3, region(F)}, {4, cat({Dvi().fnt(0).chars("x").bytes(), special("endpaste:")})}});
  Pasting p({{"fig.dvi", fig}});
  int asked = 0;
  p.o.target.main_direction = [&asked] {
    ++asked;
    return kYoko;
  };
  PasteOutcome outcome = p.paste("fig", 4);
  EXPECT_EQ(PasteOutcome::kNoMarker, outcome.kind);
  EXPECT_EQ(4, outcome.page);
  EXPECT_BYTES(Dvi().fnt_def(kBoldAsOutput1).fnt(1).bytes(), p.o.written());
  EXPECT_EQ(0, asked) << "the main page's direction is only asked for a region";
  EXPECT_EQ(0, p.o.stack.max_stack_depth);

  p.paste("fig", 3);
  EXPECT_BYTES(cat({Dvi().fnt_def(kBoldAsOutput1).fnt(1).bytes(), special("!header"), boxed(F)}), p.o.written());
  EXPECT_EQ(1, asked);
}

// The size the paste special was typeset with against the begin marker's.
TEST(PasteFromSource, TellsAFigureThatChangedSize) {
  struct Case {
    const char* name;
    std::optional<FigureSize> typeset;
    std::string marker;
    bool changed;
  };
  // clang-format off
  const Case cases[] = {
      {"no size in the paste special", std::nullopt, "beginpaste: 10 20 30", false},
      {"the same", FigureSize{10, 20, 30}, "beginpaste: 10 20 30", false},
      {"another height", FigureSize{11, 20, 30}, "beginpaste: 10 20 30", true},
      {"another depth", FigureSize{10, 21, 30}, "beginpaste: 10 20 30", true},
      {"another width", FigureSize{10, 20, 31}, "beginpaste: 10 20 30", true},
      {"no size in the marker", FigureSize{10, 20, 30}, "beginpaste:", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    Pasting p({{"fig.dvi", source({{3, region(F, c.marker)}})}});
    PasteOutcome outcome = p.paste("fig", 3, c.typeset);
    EXPECT_EQ(PasteOutcome::kPasted, outcome.kind) << c.name;
    EXPECT_EQ(c.changed, outcome.size_changed) << c.name;
    EXPECT_BYTES(boxed(F), p.o.written()) << c.name;
  }
}

TEST(PasteFromSource, FailuresNameTheSource) {
  struct Case {
    const char* name;
    std::map<std::string, Bytes> files;
    int32_t page;
    std::string message, file, console;
  };
  const Bytes fig = source({{3, region(F)}});
  // clang-format off
  const Case cases[] = {
      {"a missing page", {{"fig.dvi", fig}}, 7, msg::kCannotFindPageFormat, "fig.dvi",
       "\n ! cannot find page 7 in fig.dvi\n"},
      {"a missing source", {}, 3, msg::kSourceCouldntOpen, "fig.dvi", "\a\b\n\n ! couldn't open file fig.dvi\n"},
      {"a region out of its box", {{"fig.dvi", source({{3, region(kPop)}})}}, 3, msg::kLeavesItsBox, "fig.dvi",
       "\a\b\n! paste region leaves its box fig.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Pasting p(c.files);
    auto f = failure_of([&] { p.paste("fig", c.page); });
    EXPECT_EQ(c.message, f.message) << c.name;
    EXPECT_EQ(c.file, f.file) << c.name;
    EXPECT_EQ(c.console, f.console) << c.name;
  }
}

// pTeX's dir is a code XDV leaves undefined, and XDV's commands codes
// pTeX's readers refuse: material of one never follows the other's.
TEST(PasteFromSource, OneOutputHoldsPtexOrXdvMaterialNotBoth) {
  enum Kind { kDvi, kPtex, kXdv };
  auto of = [](Kind k) { return source({{3, region(F)}}, k == kXdv ? 7 : 2, k == kPtex ? 3 : k == kXdv ? 7 : 2); };
  struct Case {
    Kind first, second;
    bool refused;
  };
  // clang-format off
  const Case cases[] = {
      {kPtex, kXdv, true}, {kXdv, kPtex, true},  {kPtex, kDvi, false}, {kDvi, kXdv, false},
      {kXdv, kXdv, false}, {kPtex, kPtex, false}, {kDvi, kPtex, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string name = "case " + std::to_string(c.first) + " " + std::to_string(c.second);
    Pasting p({{"a.dvi", of(c.first)}, {"b.dvi", of(c.second)}});
    p.paste("a", 3);
    EXPECT_EQ(c.first == kPtex, p.o.content.ptex_material) << name;
    EXPECT_EQ(c.first == kXdv, p.o.content.xdv_material) << name;
    const size_t before = p.o.written().size();
    auto f = failure_of([&] { p.paste("b", 3); });
    EXPECT_EQ(c.refused, f.thrown) << name;
    if (c.refused) {
      EXPECT_EQ(msg::kCannotMix, f.message) << name;
      EXPECT_EQ("b.dvi", f.file) << name;
      EXPECT_EQ(before, p.o.written().size()) << name << ": nothing of it written";
    }
  }
}

// A source is opened once for the pastes that name it in a row, and kept
// when another is opened: a switch back opens nothing. Each source's
// headers come once, and its names get a prefix of its own in the order
// sources are first pasted from.
TEST(PasteFromSource, OpensEachSourceOnceAndKeepsItsNames) {
  Bytes fig = source({{1, special("!f")}, {3, cat({Dvi().fnt(1).bytes(), region(F)})}});
  Bytes other = Dvi().pre().bop(3).special("!o").raw(region(Dvi().chars("O").bytes())).eop().post();
  Pasting p({{"fig.dvi", fig}, {"other.dvi", other}});
  for (const char* name : {"fig", "fig", "other", "fig", "other"}) p.paste(name, 3);
  EXPECT_EQ((std::vector<std::string>{"fig.dvi", "other.dvi"}), p.opened);
  EXPECT_EQ((std::vector<std::string>{"fig.dvi", "other.dvi"}), p.sources.used);
  EXPECT_EQ("gd1.", p.sources.names["fig.dvi"].prefix);
  EXPECT_EQ("gd2.", p.sources.names["other.dvi"].prefix);
  const Bytes fig_paste = cat({Dvi().fnt(0).bytes(), boxed(F)});
  const Bytes other_paste = boxed(Dvi().chars("O").bytes());
  // clang-format off
  EXPECT_BYTES(cat({Dvi().fnt(0).bytes(), special("!f"), boxed(F), fig_paste, special("!o"), other_paste, fig_paste,
                    other_paste}),
               p.o.written());
  // clang-format on
}

// A selection goes out in the numbering of the source that makes it: the
// same source number is another font in another source.
TEST(PasteFromSource, EachSourceSelectsInItsOwnNumbering) {
  Bytes fig = source({{3, cat({Dvi().fnt(0).bytes(), region(Dvi().fnt(0).bytes())})}});
  Bytes other = Dvi().pre().bop(3).fnt(0).raw(region(Dvi().fnt(0).bytes())).eop().post_fonts({{0, "CMR10"}});
  Pasting p({{"fig.dvi", fig}, {"other.dvi", other}});
  for (const char* name : {"fig", "other", "fig"}) p.paste(name, 3);
  const Bytes bold = Dvi().fnt(1).bytes(), cmr = Dvi().fnt(0).bytes();
  // clang-format off
  EXPECT_BYTES(cat({Dvi().fnt_def(kBoldAsOutput1).bytes(), bold, boxed(bold), cmr, boxed(cmr), bold, boxed(bold)}),
               p.o.written());
  // clang-format on
}

// The file a paste's name stands for is asked once a run.
TEST(PasteFromSource, OpensTheFileChooseFileNames) {
  Pasting p({{"fig.xdv", source({{3, region(F)}}, 7, 7)}});
  std::vector<std::string> asked;
  p.sources.choose_file = [&asked](const std::string& stem) {
    asked.push_back(stem);
    return stem + ".xdv";
  };
  p.paste("fig", 3);
  p.paste("fig", 3);
  EXPECT_EQ(std::vector<std::string>{"fig"}, asked);
  EXPECT_EQ(std::vector<std::string>{"fig.xdv"}, p.opened);
  EXPECT_BYTES(cat({boxed(F), boxed(F)}), p.o.written());
}

// The region's box takes the source page's direction at its marker where
// the main page has another at the paste.
TEST(PasteFromSource, TheBoxTakesTheSourcesDirectionWhereTheMainPageHasAnother) {
  const Bytes tate = Dvi().dir(kTate).bytes();
  Bytes fig = source({{3, cat({tate, region(F)})}}, 2, 3);
  struct Case {
    const char* name;
    bool ask;
    uint8_t main;
    Bytes written;
  };
  // clang-format off
  const Case cases[] = {
      {"yoko at the paste", true, kYoko, boxed(cat({tate, F}))},
      {"tate at the paste", true, kTate, boxed(F)},
      {"not asked: yoko", false, kTate, boxed(cat({tate, F}))},
  };
  // clang-format on
  for (const Case& c : cases) {
    Pasting p({{"fig.dvi", fig}});
    if (c.ask) p.o.target.main_direction = [&c] { return c.main; };
    p.paste("fig", 3);
    EXPECT_BYTES(c.written, p.o.written()) << c.name;
  }
}

// What a page holds before its marker is read at its first paste only: a
// later paste of the page writes what the walk wrote (the fonts it
// selected, in order, defined once), and finds what it found (registers,
// colour, direction, size, no marker, the page's resources), as a paste
// that remembers nothing does.
TEST(PasteFromSource, ALaterPasteOfAPageWritesWhatItsWalkWrote) {
  const Bytes w0{147}, x0{152}, y0{161}, z0{166};
  const Bytes red = special("color push rgb 1 0 0");
  const Bytes resources = special("pdf:put @resources << /ExtGState << /a 1 >> >>");
  struct Case {
    const char* name;
    Bytes body;
    int pre_id = 2, trailer_id = 2;
    std::optional<FigureSize> typeset;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"fonts selected on the way, one new to the output",
       cat({Dvi().fnt(1).chars("a").fnt(0).fnt(1).bytes(), region(F), Dvi().fnt(0).bytes()})},
      {"registers set on the way, read in the region",
       cat({Dvi().op(148, 2, 5).op(153, 3, -7).push().op(162, 4, 9).pop().op(167, 1, 2).bytes(),
            region(cat({w0, x0, y0, z0}))})},
      {"colours pushed and popped on the way",
       cat({red, special("color push rgb 0 1 0"), special("color pop"), region(F), special("color pop")})},
      {"a direction", cat({Dvi().dir(1).bytes(), region(F)}), 2, 3},
      {"a size that changed", cat({special("beginpaste: 10 20 30"), F, special("endpaste:")}), 2, 2,
       FigureSize{10, 20, 31}},
      {"no marker", cat({Dvi().fnt(1).chars("x").bytes()})},
      {"the page's resources, around the region", cat({resources, region(F), special("pdf:put @resources << /Pattern << /p 2 >> >>")})},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Bytes fig = source({{1, F}, {3, c.body}, {4, F}}, c.pre_id, c.trailer_id);
    auto pastes = [&](int64_t budget) {
      Pasting p({{"fig.dvi", fig}});
      p.sources.hold_budget = budget;
      p.sources.walk_worth_keeping = 0;  // however short the walk
      std::vector<PasteOutcome> outcomes;
      for (int32_t page : {3, 4, 3, 3}) outcomes.push_back(p.paste("fig", page, c.typeset));
      std::string kinds;
      for (const PasteOutcome& o : outcomes) kinds += std::to_string(o.kind) + (o.size_changed ? "!" : "") + " ";
      return std::make_tuple(p.o.written(), kinds, p.sources.current().starts.size());
    };
    auto [remembering, kinds, remembered] = pastes(int64_t{1} << 20);
    auto [walking, walked_kinds, none] = pastes(0);  // no room to remember a page
    EXPECT_EQ(2u, remembered) << c.name;
    EXPECT_EQ(0u, none) << c.name;
    EXPECT_EQ(walked_kinds, kinds) << c.name;
    EXPECT_BYTES(walking, remembering) << c.name;
  }
}

// ---- handle_special -------------------------------------------------

// A special of the main document, read up to its length parameter.
struct MainSpecial {
  InStream main;
  int opcode = 0;
  MainSpecial(const std::string& text, int code = 0) {
    main.open_bytes(Dvi().special(text, code).bytes(), "paper.dvi");
    opcode = read_u8(main);
  }
};

// Every special but a paste special goes out as it stands; its third
// word, where "%ld" reads a number in it, is the page a paste without
// one takes; a colour push or pop is told.
TEST(HandleSpecial, CopiesAForeignSpecialAndNotesItsPage) {
  struct Case {
    std::string text;
    int opcode;
    int32_t page;  // requested after it, from 5
    int colour;
  };
  // clang-format off
  const Case cases[] = {
      {"color push rgb 1 0 0", 239, 5, 1},
      {"color pop", 242, 5, -1},
      {"ps: 12 34", 239, 34, 0},
      {"foo bar 12abc", 240, 12, 0},
      {"foo bar -3", 239, -3, 0},
      {"foo bar x1", 239, 5, 0},
      {"graftdoc fig 7", 239, 7, 0},
      {"", 241, 5, 0},
      {std::string(300, 'z'), 240, 5, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    MainSpecial s(c.text, c.opcode);
    Pasting p({{"fig.dvi", source({{3, region(F)}})}});
    int32_t requested = 5;
    PasteOutcome outcome = handle_special(s.opcode, s.main, requested, CurrentFont{}, p.sources, p.o.target);
    EXPECT_EQ(PasteOutcome::kForeign, outcome.kind) << c.text;
    EXPECT_EQ(c.colour, outcome.colour) << c.text;
    EXPECT_EQ(c.page, requested) << c.text;
    EXPECT_BYTES(Dvi().special(c.text, c.opcode).bytes(), p.o.written()) << c.text;
    EXPECT_EQ(s.main.size(), s.main.tell()) << c.text;
    EXPECT_TRUE(p.opened.empty()) << c.text;
  }
}

// A paste special is replaced by its paste, and the main document's font
// is selected after it, whether the page had a region or not. A paste
// special without a page number pastes the page noted last.
TEST(HandleSpecial, ReplacesAPasteSpecialAndSelectsTheMainFontAgain) {
  Bytes fig = source({{3, cat({Dvi().fnt(1).bytes(), region(F)})}, {4, Dvi().fnt(0).bytes()}});
  struct Case {
    std::string text;
    int32_t page;  // requested after it, from 3
    PasteOutcome::Kind kind;
    Bytes written;
  };
  const Bytes reselect = Dvi().fnt(0).bytes();
  const Bytes page3 = cat({Dvi().fnt(0).bytes(), boxed(F), reselect});
  // clang-format off
  const Case cases[] = {
      {"graftdoc: fig 3", 3, PasteOutcome::kPasted, page3},
      {"GraftDoc: fig", 3, PasteOutcome::kPasted, page3},
      {"graftdoc: fig 0003 10 20 30", 3, PasteOutcome::kPasted, page3},
      {"graftdoc: \"fig\" +3", 3, PasteOutcome::kPasted, page3},
      {"graftdoc: fig 4", 4, PasteOutcome::kNoMarker, cat({Dvi().fnt_def(kBoldAsOutput1).fnt(1).bytes(), reselect})},
  };
  // clang-format on
  for (const Case& c : cases) {
    MainSpecial s(c.text);
    Pasting p({{"fig.dvi", fig}});
    int32_t requested = 3;
    PasteOutcome outcome = handle_special(s.opcode, s.main, requested, CurrentFont{}, p.sources, p.o.target);
    EXPECT_EQ(c.kind, outcome.kind) << c.text;
    EXPECT_EQ(c.page, outcome.page) << c.text;
    EXPECT_EQ(c.page, requested) << c.text;
    EXPECT_BYTES(c.written, p.o.written()) << c.text;
  }
}

// A page number that is no whole number within 32 bits ends the run,
// naming the main document; nothing is opened.
TEST(HandleSpecial, ABadPageNumberNamesTheMainDocument) {
  for (const char* text :
       {"graftdoc: fig 3x", "graftdoc: fig 99999999999", "graftdoc: fig 0x3", "graftdoc: \"fig 3", "graftdoc: \""}) {
    MainSpecial s(text);
    Pasting p({{"fig.dvi", source({{3, region(F)}})}});
    int32_t requested = 3;
    auto f = failure_of([&] { handle_special(s.opcode, s.main, requested, CurrentFont{}, p.sources, p.o.target); });
    EXPECT_EQ(msg::kBadPageNumber, f.message) << text;
    EXPECT_EQ("paper.dvi", f.file) << text;
    EXPECT_EQ("\a\b\n! bad page number paper.dvi\n", f.console) << text;
    EXPECT_TRUE(p.opened.empty()) << text;
    EXPECT_EQ(0u, p.o.written().size()) << text;
  }
}

}  // namespace
}  // namespace graftdoc::testing
