/*
 * Checks when two fonts count as the same, how free numbers are chosen, how a source's font
 * numbers map to the output's, and which opcode carries a number. Records are built in memory,
 * without reading a DVI file. The mapping tests fill the tables of a FontState, run
 * map_source_fonts and look the results up in output_number_of; the last two tests compare the
 * bytes or opcodes chosen for given numbers.
 */
#include <gtest/gtest.h>

#include "dvi/stream.h"
#include "dvi_builder.h"
#include "fonts/font_table.h"
#include "fonts/paste_fonts.h"
#include "fonts/renumber.h"

namespace graftdoc {
namespace {

// The sizes default to equal values, so two records differ as TFM fonts only by name unless a test
// passes others.
FontRecord record(int32_t number, const std::string& name, int32_t scaled = 655360, int32_t design = 655360,
                  int opcode = 243) {
  FontRecord r;
  r.def_opcode = static_cast<uint8_t>(opcode);
  r.number = number;
  r.name = name;
  r.scaled_size = scaled;
  r.design_size = design;
  return r;
}

// Clearing first makes a second fill stand for another document; it also restarts the table's
// search for a free number at 0.
void fill(FontTable& table, const std::vector<FontRecord>& records) {
  table.clear();
  for (const FontRecord& r : records) table.add(r);
}

TEST(SameFont, FoldsOnlyAsciiLettersAndComparesBothSizes) {
  EXPECT_TRUE(same_font("CMR10", 1, 2, "cmr10", 1, 2));
  EXPECT_FALSE(same_font("cmr10", 1, 2, "cmr10", 1, 3));
  EXPECT_FALSE(same_font("cmr10", 1, 2, "cmr10", 9, 2));
  EXPECT_FALSE(same_font("cmr10", 1, 2, "cmr1", 1, 2));
  // The last bytes, 0x89 and 0xa9, differ only in bit 0x20, as A and a do, so folding by that bit
  // alone would wrongly match them.
  EXPECT_FALSE(same_font("\xc3\x89", 1, 1, "\xc3\xa9", 1, 1)) << "no folding beyond A-Z";
  // '[' comes right after 'Z' and is 0x20 below '{': this catches a letter range one too long.
  EXPECT_FALSE(same_font("cmr[0", 1, 1, "cmr{0", 1, 1));
}

TEST(FontTable, TheNextFreeNumberIsTheSmallestNonNegativeOneNotTaken) {
  FontTable t;
  EXPECT_EQ(0, t.next_free_number());
  for (int32_t n : {0, 1, 3, -4}) t.add(record(n, "x"));
  EXPECT_EQ(2, t.next_free_number());
  t.add(record(2, "y"));
  // The search resumes at 2, now taken, and passes 3 as well.
  EXPECT_EQ(4, t.next_free_number());
}

TEST(MapSourceFonts, MatchesOrAppendsEachSourceFont) {
  FontState f;
  fill(f.main_fonts,
       {record(0, "cmr10"), record(1, "cmbx10"), record(3, "cmr10"), record(5, "cmti10", 655360, 655360, 244)});
  FontRecord other_area = record(8, "CMTI10", 655360, 655360, 246);
  other_area.area = "/somewhere/";
  other_area.checksum = 99;
  fill(f.source_fonts, {
                           record(10, "CMR10"),             // case differs: the lower slot's number, 0
                           other_area,                      // area, checksum and opcode play no part
                           record(11, "cmr10", 786432),     // another scaled size: appended as 2
                           record(12, "cmsy10"),            // new: appended as 4
                           record(13, "CMSY10"),            // same as the one appended just before
                           record(14, "cmr10", 655360, 1),  // another design size: appended as 6
                       });
  // The main document holds 0, 1, 3 and 5, so appended fonts take the gaps 2 and 4, then 6.
  map_source_fonts(f);
  std::vector<std::pair<int32_t, int32_t>> expected = {{10, 0}, {8, 5}, {11, 2}, {12, 4}, {13, 4}, {14, 6}};
  for (auto [source, output] : expected) {
    const int32_t* mapped = f.output_number_of.find(source);
    ASSERT_NE(nullptr, mapped) << source;
    EXPECT_EQ(output, *mapped) << source;
  }
  EXPECT_EQ("cmr10", f.main_fonts.find(*f.output_number_of.find(10))->name) << "the matched record keeps its name";
  ASSERT_EQ(7u, f.main_fonts.count());
  // Records keep the order of adding, so index 4 is the first one appended after the original
  // four.
  EXPECT_EQ(786432, f.main_fonts.records()[4].scaled_size);

  // A later source reuses what an earlier one appended; one without fonts
  // changes nothing.
  fill(f.source_fonts, {record(0, "cmsy10")});
  map_source_fonts(f);
  // The source's 0 is unrelated to the main document's 0, which is cmr10.
  EXPECT_EQ(4, *f.output_number_of.find(0));
  EXPECT_EQ(7u, f.main_fonts.count());
  f.source_fonts.clear();
  map_source_fonts(f);
  EXPECT_EQ(7u, f.main_fonts.count());
}

// Numbers follow the order of the source's records, not their values: 7 comes first and gets 0.
TEST(MapSourceFonts, EmptyMainFontsNumbersFromZero) {
  FontState f;
  fill(f.source_fonts, {record(7, "a"), record(3, "b"), record(9, "c")});
  map_source_fonts(f);
  EXPECT_EQ(0, *f.output_number_of.find(7));
  EXPECT_EQ(1, *f.output_number_of.find(3));
  EXPECT_EQ(2, *f.output_number_of.find(9));
}

// Numbers up to 63 are part of the opcode, 171 + n. Beyond that the number follows, high byte
// first: 65536 needs three bytes but goes out in four, and -1 as four bytes of 255.
TEST(WriteFontSelect, UsesTheShortestFormAndNeverFnt3) {
  struct Case {
    int32_t n;
    std::vector<uint8_t> bytes;
  };
  // clang-format off
  const Case cases[] = {
      {0, {171}},
      {63, {234}},
      {64, {235, 64}},
      {255, {235, 255}},
      {256, {236, 1, 0}},
      {65535, {236, 255, 255}},
      {65536, {238, 0, 1, 0, 0}},
      {16777216, {238, 1, 0, 0, 0}},
      {-1, {238, 255, 255, 255, 255}},
  };
  // clang-format on
  for (const Case& c : cases) {
    OutStream out;
    out.open_memory("o");
    write_font_select(c.n, out);
    out.flush();
    EXPECT_EQ(c.bytes, out.memory()) << c.n;
  }
}

// Opcodes 243 to 246 carry one to four bytes. Unlike a selection, a definition may use the
// three-byte form: 65536 gives 245.
TEST(WidenedDefOpcode, CarriesTheNumberAndNeverNarrowsTheOpcode) {
  struct Case {
    int opcode;
    int32_t number;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
      {243, 0, 243},        {243, 255, 243},      {243, 256, 244},   {243, 65536, 245},
      {243, 16777216, 246}, {243, -1, 246},       {244, 3, 244},     {245, 3, 245},
      {246, 3, 246},        {244, 65535, 244},    {245, -7, 246},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.expected, widened_def_opcode(c.opcode, c.number));
}

}  // namespace
}  // namespace graftdoc
