// The rules by which fonts reach the output: each number defined once,
// before its first selection, in the output's numbering; the main
// document's font selected again after a paste.
#include <gtest/gtest.h>

#include "dvi/messages.h"
#include "dvi/stream.h"
#include "dvi_builder.h"
#include "fonts/current_font.h"
#include "fonts/font_table.h"
#include "fonts/page_fonts.h"
#include "fonts/paste_fonts.h"
#include "fonts/renumber.h"
#include "paste_fixture.h"

namespace graftdoc::testing {
namespace {

struct Memory {
  OutStream out;
  Memory() { out.open_memory("paper.dvx"); }
  Bytes written() {
    out.flush();
    return out.memory();
  }
};

// A command as a source or main page holds it, read up to its opcode.
struct Command {
  InStream in;
  int opcode;
  explicit Command(const Bytes& bytes, const std::string& name = "fig.dvi") {
    in.open_bytes(bytes, name);
    opcode = read_u8(in);
  }
};

Bytes cat_bytes(const Bytes& a, const Bytes& b) { return Dvi().raw(a).raw(b).bytes(); }

std::vector<int32_t> output_numbers(const FontState& f) {
  std::vector<int32_t> n;
  for (const OutputFontEntry& e : f.output_fonts) n.push_back(e.number);
  return n;
}

// ---- define_once ----------------------------------------------------

// A definition goes out under the number asked for, in the narrowest
// opcode that carries it and never one narrower than the record's own.
TEST(DefineOnce, WritesTheRecordUnderTheNumberInAWideEnoughOpcode) {
  NativeFontFields native;
  native.number = 9;
  native.flags = NativeFontFields::kExtend | NativeFontFields::kColored;
  struct Case {
    const char* name;
    FontFields record;
    int32_t number;
    Bytes written;
  };
  // clang-format off
  const Case cases[] = {
      {"as read", {3, "cmr10"}, 3, font_def_bytes({3, "cmr10"})},
      {"widened", {3, "cmr10"}, 300, font_def_bytes({300, "cmr10", 655360, 655360, 0x12345678, "", 244})},
      {"widened to four bytes for a negative number", {3, "cmr10"}, -2,
       font_def_bytes({-2, "cmr10", 655360, 655360, 0x12345678, "", 246})},
      {"never narrowed", {3, "cmr10", 655360, 655360, 0x12345678, "", 245}, 1,
       font_def_bytes({1, "cmr10", 655360, 655360, 0x12345678, "", 245})},
      {"area and sizes kept", {3, "cmr10", 786432, 655360, -1, "/fonts/"}, 4,
       font_def_bytes({4, "cmr10", 786432, 655360, -1, "/fonts/"})},
      {"a native font", as_font(native), 70000, [&] {
         NativeFontFields n = native;
         n.number = 70000;
         return native_font_def_bytes(n);
       }()},
  };
  // clang-format on
  for (const Case& c : cases) {
    FontState f;
    Memory m;
    EXPECT_TRUE(define_once(f, record_of(c.record), c.number, m.out)) << c.name;
    EXPECT_BYTES(c.written, m.written()) << c.name;
    EXPECT_TRUE(output_defines(f, c.number)) << c.name;
    EXPECT_EQ(c.record.native.has_value(), output_defines_native_font(f)) << c.name;
    ASSERT_EQ(1u, f.output_fonts.size()) << c.name;
    const OutputFontEntry& e = f.output_fonts[0];
    EXPECT_EQ(c.number, e.number) << c.name;
  }
}

// A number is defined once in a DVI file: asked again, with whatever
// font, nothing is written. The output's fonts keep the order of their
// first definitions.
TEST(DefineOnce, ANumberDefinedAlreadyIsLeftAsItIs) {
  FontState f;
  Memory m;
  struct Step {
    FontFields record;
    int32_t number;
    bool writes;
  };
  // clang-format off
  const Step steps[] = {
      {{0, "cmr10"}, 5, true}, {{0, "cmbx10"}, 2, true}, {{0, "cmti10"}, 5, false},
      {{0, "cmr10"}, 5, false}, {{0, "cmr10"}, 7, true},
  };
  // clang-format on
  Dvi expected;
  for (const Step& s : steps) {
    EXPECT_EQ(s.writes, define_once(f, record_of(s.record), s.number, m.out)) << s.number;
    if (s.writes) expected.raw(font_def_bytes({s.number, s.record.name}));
  }
  EXPECT_BYTES(expected.bytes(), m.written());
  EXPECT_EQ((std::vector<int32_t>{5, 2, 7}), output_numbers(f));
  EXPECT_FALSE(output_defines(f, 0));
}

// ---- paste_font_select and paste_font_def -----------------------------

// The main document knows cmr10 as 0 and cmss10 as 300; the source's
// CMR10 (7) and cmss10 (5) are those, its cmti10 (3), cmmi10 (70000) and
// cmtt10 (261) are appended as 1, 2 and 3.
struct Pasting {
  FontState fonts;
  Memory m;
  Pasting() {
    set_main_fonts(fonts, {{0, "cmr10", 655360, 655360, 11}, {300, "cmss10"}});
    set_source_fonts(fonts, {{7, "CMR10", 655360, 655360, 22},
                             {5, "cmss10"},
                             {3, "cmti10", 655360, 655360, 33},
                             {70000, "cmmi10"},
                             {261, "cmtt10"}});
  }
};

// Each selection goes out in the output's numbering, in its shortest
// form; the first of a number is preceded by its definition, which is
// the main document's record of that number.
TEST(PasteFontSelect, SelectsTheOutputsNumberDefinedBeforeItsFirstSelection) {
  Pasting p;
  struct Step {
    const char* name;
    Bytes command;  // in the source
    int32_t selected;
    Bytes written;
  };
  // clang-format off
  const Step steps[] = {
      {"a number past a byte's", Dvi().op(236, 2, 261).bytes(), 3,
       Dvi().fnt_def({3, "cmtt10", 655360, 655360, 0x12345678, "", 244}).fnt(3).bytes()},
      {"fnt_num to a wide number", Dvi().fnt(5).bytes(), 300,
       Dvi().fnt_def({300, "cmss10"}).op(236, 2, 300).bytes()},
      {"again: no definition", Dvi().op(235, 1, 5).bytes(), 300, Dvi().op(236, 2, 300).bytes()},
      {"fnt4 to 0, the main document's record", Dvi().op(238, 4, 7).bytes(), 0,
       Dvi().fnt_def({0, "cmr10", 655360, 655360, 11}).fnt(0).bytes()},
      {"an appended font, the source's record", Dvi().op(236, 2, 3).bytes(), 1,
       Dvi().fnt_def({1, "cmti10", 655360, 655360, 33}).fnt(1).bytes()},
      {"a number beyond a byte", Dvi().op(237, 3, 70000).bytes(), 2,
       Dvi().fnt_def({2, "cmmi10", 655360, 655360, 0x12345678, "", 245}).fnt(2).bytes()},
      {"fnt_num again", Dvi().fnt(7).bytes(), 0, Dvi().fnt(0).bytes()},
  };
  // clang-format on
  for (const Step& s : steps) {
    Memory m;
    Command c(s.command);
    EXPECT_EQ(s.selected, paste_font_select(c.opcode, c.in, p.fonts, m.out)) << s.name;
    EXPECT_BYTES(s.written, m.written()) << s.name;
    EXPECT_EQ(c.in.size(), c.in.tell()) << s.name;
  }
  EXPECT_EQ((std::vector<int32_t>{3, 300, 0, 1, 2}), output_numbers(p.fonts));
}

TEST(PasteFontSelect, FailuresNameTheSource) {
  // The source's postamble lacks 9.
  Pasting lacks;
  Command nine(Dvi().fnt(9).bytes());
  auto f = failure_of([&] { paste_font_select(nine.opcode, nine.in, lacks.fonts, lacks.m.out); });
  EXPECT_EQ(msg::kCannotFindFontName, f.message);
  EXPECT_EQ("fig.dvi", f.file);
  EXPECT_EQ("\a\b\n ! cannot find font name fig.dvi\n", f.console);

  // A source font that nothing maps, and that the main document lacks.
  Pasting unmapped;
  unmapped.fonts.source_fonts.add(record_of({9, "cmtt10"}));
  auto g = failure_of([&] { paste_font_select(nine.opcode, nine.in, unmapped.fonts, unmapped.m.out); });
  EXPECT_EQ(msg::kFontNotInMainList, g.message);
  EXPECT_EQ("fig.dvi", g.file);
  EXPECT_EQ(0u, unmapped.m.written().size());
}

// Only the open source's map counts: a source without fonts maps nothing,
// whatever the one before it mapped.
TEST(MapFontNumber, OnlyTheOpenSourcesMapCounts) {
  Pasting p;
  EXPECT_EQ(300, map_font_number(p.fonts, 5));
  EXPECT_EQ(4, map_font_number(p.fonts, 4)) << "unmapped: itself";
  p.fonts.source_fonts.clear();
  map_source_fonts(p.fonts);
  EXPECT_EQ(5, map_font_number(p.fonts, 5));
}

// A definition in a region goes out under its output number, unless the
// output defines that already; one of a number the source's postamble
// lacks has no output number and is dropped.
TEST(PasteFontDef, DefinesTheOutputsNumberOnce) {
  Pasting p;
  struct Step {
    const char* name;
    FontFields def;
    Bytes written;
  };
  // clang-format off
  const Step steps[] = {
      {"appended", {3, "cmti10", 655360, 655360, 33}, font_def_bytes({1, "cmti10", 655360, 655360, 33})},
      {"again", {3, "cmti10", 655360, 655360, 33}, {}},
      {"to a wide number", {5, "cmss10"}, font_def_bytes({300, "cmss10"})},
      {"not in the postamble", {9, "cmtt10"}, {}},
      {"from a 3-byte number to 2", {70000, "cmmi10"},
       font_def_bytes({2, "cmmi10", 655360, 655360, 0x12345678, "", 245})},
  };
  // clang-format on
  for (const Step& s : steps) {
    Memory m;
    Command c(font_def_bytes(s.def));
    paste_font_def(c.opcode, c.in, p.fonts, m.out);
    EXPECT_BYTES(s.written, m.written()) << s.name;
    EXPECT_EQ(c.in.size(), c.in.tell()) << s.name;
  }
  EXPECT_EQ((std::vector<int32_t>{1, 300, 2}), output_numbers(p.fonts));
  // A selection after its definition defines nothing more.
  Memory m;
  Command select(Dvi().fnt(3).bytes());
  EXPECT_EQ(1, paste_font_select(select.opcode, select.in, p.fonts, m.out));
  EXPECT_BYTES(Dvi().fnt(1).bytes(), m.written());
}

// ---- the main document's own fonts ------------------------------------

// After a paste the main document's font is selected again, in the form
// its own page had; defined first where the output has not defined it.
TEST(ReselectCurrentFont, SelectsTheMainFontAgainDefinedFirst) {
  const FontFields cmr{0, "cmr10"}, wide{70000, "cmbx10"}, fnt1{5, "cmti10"}, negative{-1, "cmsy10"};
  struct Case {
    const char* name;
    CurrentFont font;
    bool defined;  // by the output already
    Bytes written;
  };
  // clang-format off
  const Case cases[] = {
      {"fnt_num, defined", {kFntNum0, 0}, true, Dvi().fnt(0).bytes()},
      {"fnt_num, not yet", {kFntNum0, 0}, false, cat_bytes(font_def_bytes(cmr), Dvi().fnt(0).bytes())},
      {"fnt1 stays fnt1", {kFnt1, 5}, true, Dvi().op(kFnt1, 1, 5).bytes()},
      {"fnt3 with its definition", {kFnt3, 70000}, false,
       cat_bytes(font_def_bytes(wide), Dvi().op(kFnt3, 3, 70000).bytes())},
      {"fnt4 of a negative number", {kFnt4, -1}, false,
       cat_bytes(font_def_bytes(negative), Dvi().op(kFnt4, 4, -1).bytes())},
      {"a number the main document lacks", {kFntNum0 + 9, 0}, false, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    FontState f;
    set_main_fonts(f, {cmr, wide, fnt1, negative});
    if (c.defined)
      for (const FontFields& d : {cmr, wide, fnt1, negative}) defined_before(f, d);
    Memory m;
    reselect_current_font(c.font, f, m.out);
    EXPECT_BYTES(c.written, m.written()) << c.name;
  }
}

// Before any selection, the first font of the main document's postamble
// is the one in force, in the narrowest selection its own page would use.
TEST(DefaultCurrentFont, IsTheFirstFontOfThePostamble) {
  struct Case {
    std::optional<int32_t> first;
    int opcode;
    int32_t number;  // what fnt1..fnt4 carry
  };
  // clang-format off
  const Case cases[] = {
      {std::nullopt, kFntNum0, 0}, {0, kFntNum0, 0},   {63, kFntNum0 + 63, 0}, {64, kFnt1, 64},
      {255, kFnt1, 255},           {256, kFnt2, 256},  {70000, kFnt3, 70000},  {-1, kFnt4, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    FontTable main;
    if (c.first) {
      main.add(record_of({*c.first, "first"}));
      main.add(record_of({1, "second"}));
    }
    CurrentFont got = default_current_font(main, CurrentFont{});
    EXPECT_EQ(c.opcode, got.opcode) << c.first.value_or(-999);
    if (got.opcode >= kFnt1) {
      EXPECT_EQ(c.number, got.number) << c.first.value_or(-999);
    }
  }
}

// A definition on a main page is copied when it is the font the main
// postamble lists under its number; a paste may have defined the number
// already.
TEST(CopyFontDef, CopiesADefinitionThatItsPostambleLists) {
  const FontFields listed{4, "cmr10", 655360, 655360, 11};
  struct Case {
    const char* name;
    FontFields def;
    bool defined;  // by the output already
    bool copied;
    Bytes written;
  };
  // clang-format off
  const Case cases[] = {
      {"the listed font", listed, false, true, font_def_bytes(listed)},
      {"its name in other case, another area and checksum", {4, "CMR10", 655360, 655360, 99, "/x/"}, false, true,
       font_def_bytes({4, "CMR10", 655360, 655360, 99, "/x/"})},
      {"in a wider opcode", {4, "cmr10", 655360, 655360, 11, "", 246}, false, true,
       font_def_bytes({4, "cmr10", 655360, 655360, 11, "", 246})},
      {"defined by a paste", listed, true, true, {}},
      {"another size", {4, "cmr10", 786432}, false, false, {}},
      {"another font", {4, "cmbx10"}, false, false, {}},
      {"a number the postamble lacks", {6, "cmr10"}, false, false, {}},
      {"a number only a source brought", {5, "cmti10"}, false, false, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    FontState f;
    set_main_fonts(f, {listed});
    f.main_fonts.add(record_of({5, "cmti10"}));  // appended by a source's map, not listed
    if (c.defined) defined_before(f, listed);
    Memory m;
    Command def(font_def_bytes(c.def), "paper.dvi");
    EXPECT_EQ(c.copied, copy_font_def(def.opcode, def.in, f, m.out)) << c.name;
    EXPECT_BYTES(c.written, m.written()) << c.name;
    EXPECT_EQ(def.in.size(), def.in.tell()) << c.name;
    EXPECT_EQ(c.copied, output_defines(f, c.def.number)) << c.name;
  }
}

// ---- the tables -------------------------------------------------------

// Of records with one number, or of one font, the first is the one found,
// in a table of any size.
TEST(FontTable, TheFirstRecordOfANumberOrOfAFontIsFound) {
  FontTable t;
  t.add(record_of({0, "cmr10", 655360, 655360, 1}));
  t.add(record_of({0, "cmbx10"}));
  t.add(record_of({1, "CMR10", 655360, 655360, 2}));
  for (int32_t n = 2; n < 2000; ++n) t.add(record_of({n, "f" + std::to_string(n)}));
  EXPECT_EQ("cmr10", t.find(0)->name);
  EXPECT_EQ(0, t.find_same_font(record_of({9, "Cmr10"}))->number);
  EXPECT_EQ(&t.records()[1], t.find_same_font(record_of({9, "cmbx10"}))) << "a font under a number taken";
  EXPECT_EQ(nullptr, t.find(2000));
  EXPECT_EQ(nullptr, t.find_same_font(record_of({0, "cmr10", 1})));
  for (int32_t n = 2; n < 2000; ++n) {
    ASSERT_NE(nullptr, t.find_same_font(record_of({0, "F" + std::to_string(n)}))) << n;
    EXPECT_EQ(n, t.find_same_font(record_of({0, "F" + std::to_string(n)}))->number);
    EXPECT_EQ("f" + std::to_string(n), t.find(n)->name);
  }
  EXPECT_EQ(2000, t.next_free_number());
}

// A native font is named by its file, whose name case may tell apart: the
// same font only byte for byte, flags, index and values all equal; never
// the same as a TFM font.
TEST(FontTable, NativeFontsAreTheSameOnlyByteForByte) {
  NativeFontFields base;
  base.name = "LMRoman10-Regular.otf";
  base.flags = NativeFontFields::kSlant;
  base.slant = 100;
  auto with = [&base](auto change) {
    NativeFontFields n = base;
    change(n);
    return record_of(as_font(n));
  };
  const FontRecord first = record_of(as_font(base));
  FontTable t;
  t.add(first);
  struct Case {
    const char* name;
    FontRecord font;
    bool same;
  };
  // clang-format off
  const Case cases[] = {
      {"itself under another number", with([](NativeFontFields& n) { n.number = 40; }), true},
      {"the name in other case", with([](NativeFontFields& n) { n.name = "lmroman10-regular.otf"; }), false},
      {"another size", with([](NativeFontFields& n) { n.size = 1; }), false},
      {"another face", with([](NativeFontFields& n) { n.index = 1; }), false},
      {"another slant", with([](NativeFontFields& n) { n.slant = 101; }), false},
      {"other flags", with([](NativeFontFields& n) { n.flags |= NativeFontFields::kVertical; }), false},
      {"a TFM font of the name", record_of({0, "LMRoman10-Regular.otf"}), false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(c.same, same_record_font(first, c.font)) << c.name;
    EXPECT_EQ(c.same, t.find_same_font(c.font) != nullptr) << c.name;
  }
}

// A postamble's list: of two definitions of one number the first stays;
// it ends at the first byte that is no definition in the dialect.
TEST(ReadPostambleFonts, KeepsTheFirstDefinitionOfEachNumber) {
  NativeFontFields native;
  native.number = 8;
  // clang-format off
  Bytes list = Dvi().fnt_def({0, "cmr10"}).fnt_def({0, "cmbx10"}).fnt_def({5, "cmti10"})
                   .native_font_def(native).op(249).chars("x").bytes();
  // clang-format on
  struct Case {
    const CommandTable* commands;
    std::vector<std::string> names;
    size_t end;  // where the list's reader leaves the stream
  };
  const size_t tfm =
      font_def_bytes({0, "cmr10"}).size() + font_def_bytes({0, "cmbx10"}).size() + font_def_bytes({5, "cmti10"}).size();
  // clang-format off
  const Case cases[] = {
      {&kXdvCommands, {"cmr10", "cmti10", native.name}, list.size() - 1},
      {&kDviCommands, {"cmr10", "cmti10"}, tfm + 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    InStream in;
    in.open_bytes(list, "fig.dvi");
    FontTable t;
    read_postamble_fonts(*c.commands, in, t);
    std::vector<std::string> names;
    for (const FontRecord& r : t.records()) names.push_back(r.name);
    EXPECT_EQ(c.names, names);
    EXPECT_EQ(static_cast<int64_t>(c.end), in.tell());
  }
}

}  // namespace
}  // namespace graftdoc::testing
