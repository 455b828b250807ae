#include "specials/special_text.h"

#include <gtest/gtest.h>

#include "dvi/stream.h"
#include "specials/pdf_text.h"

namespace graftdoc {
namespace {

TEST(ParseSpecialWords, ReadsKeywordFileAndPageAsScanfWould) {
  struct Case {
    std::string text;
    std::string keyword, file;
    // The page here is leading_number's, which takes the number a word starts with: 20abc gives
    // 20, while x3 and a lone sign give no value. Numbers past 32 bits stop at the nearer end of
    // the range, so -2147483649 becomes INT32_MIN. whole_page_number, tested further down, refuses
    // both kinds.
    std::optional<int32_t> page;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: fig 3", "graftdoc:", "fig", 3},
      {"  \t graftdoc:   fig\n-12 more", "graftdoc:", "fig", -12},
      {"graftdoc: fig +7", "graftdoc:", "fig", 7},
      {"graftdoc: fig 20abc", "graftdoc:", "fig", 20},
      {"graftdoc: fig x3", "graftdoc:", "fig", std::nullopt},
      {"graftdoc: fig -", "graftdoc:", "fig", std::nullopt},
      {"graftdoc: fig", "graftdoc:", "fig", std::nullopt},
      {"graftdoc:", "graftdoc:", "", std::nullopt},
      {"", "", "", std::nullopt},
      {"   ", "", "", std::nullopt},
      {"size 10 20", "size", "10", 20},
      {"graftdoc: f 99999999999999999999", "graftdoc:", "f", INT32_MAX},
      {"graftdoc: f -2147483649", "graftdoc:", "f", INT32_MIN},
      {"graftdoc: f -2147483648", "graftdoc:", "f", INT32_MIN},
      {"graftdoc: f 2147483647", "graftdoc:", "f", INT32_MAX},
  };
  // clang-format on
  for (const Case& c : cases) {
    SpecialWords w = parse_special_words(c.text);
    EXPECT_EQ(c.keyword, w.keyword) << c.text;
    EXPECT_EQ(c.file, w.file) << c.text;
    EXPECT_EQ(c.page, leading_number(w.third)) << c.text;
  }
}

// The word is compared over the length of the keyword, colon included: graftdoc:x matches because
// its first nine characters do, while graftdoc is one character short. A word shorter than the
// keyword must give false, not match on what it has.
TEST(HasKeyword, ComparesAFixedLengthPrefixWithoutRegardToCase) {
  struct Case {
    const char* word;
    const char* keyword;
    bool expected;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc:", "graftdoc:", true},    {"GRAFTDOC:", "graftdoc:", true},
      {"GraftDoc:", "graftdoc:", true},    {"graftdoc:x", "graftdoc:", true},
      {"graftdoc", "graftdoc:", false},    {"graft", "graftdoc:", false},
      {"", "graftdoc:", false},            {"BEGINPASTE:", "beginpaste:", true},
      {"beginpaste:figure", "beginpaste:", true}, {"beginpaste", "beginpaste:", false},
      {"ENDPASTE:", "endpaste:", true},    {"endpaste", "endpaste:", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.expected, has_keyword(c.word, c.keyword)) << c.word;
}

TEST(ReadSpecialWords, ReadsTheWholeTextUpToItsFirstNul) {
  InStream s;
  std::string path = "chapters/03-experimental-results/figures-final/convergence-plots-v2";
  // These are 80 bytes: 10 for the keyword and its space, 67 for the path, 3 for the page. Losing
  // just the last byte would turn page 12 into page 1.
  std::string long_text = "graftdoc: " + path + " 12";
  std::string padded = std::string(200, ' ') + "graftdoc: far 7";
  // The explicit length of 16 keeps the NUL and what follows it; without it the string would end
  // at the NUL. The words stop there, so b and 3 go unseen and there is no page.
  std::string with_nul = std::string("graftdoc: a\0 b 3", 16);
  struct Case {
    std::string text;
    std::string file;
    std::optional<int32_t> page;
  };
  // clang-format off
  const Case cases[] = {
      {long_text, path, 12},
      {padded, "far", 7},
      {with_nul, "a", std::nullopt},
      {"", "", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    s.open_bytes(std::vector<uint8_t>(c.text.begin(), c.text.end()), "t");
    SpecialWords w = read_special_words(s, static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(c.file, w.file) << c.text;
    EXPECT_EQ(c.page, leading_number(w.third)) << c.text;
    // The position is checked against the full length even where the words ended early: with_nul
    // has its NUL as the twelfth byte, yet the stream must stand at 16. A caller reading on from
    // here would otherwise take the rest of the text for DVI commands.
    EXPECT_EQ(static_cast<int64_t>(c.text.size()), s.tell()) << "the stream stands after the text";
  }
}

TEST(WholePageNumber, TakesOnlyADecimalNumberWithin32Bits) {
  struct Case {
    std::string third;
    std::optional<int32_t> page;
  };
  // clang-format off
  const Case cases[] = {
      {"3", 3},          {"-3", -3},      {"+7", 7},          {"007", 7},
      {"2147483647", INT32_MAX},          {"-2147483648", INT32_MIN},
      {"3x", std::nullopt},               {"0x7", std::nullopt}, {"-", std::nullopt},
      {"+", std::nullopt},                {"99999999999", std::nullopt},
      {"2147483648", std::nullopt},       {"-2147483649", std::nullopt},
      {std::string(60, '1'), std::nullopt},
      // Leading zeros are judged by the value they lead.
      {"002147483647", INT32_MAX},        {"0000000000003", 3},
      {"-00002147483648", INT32_MIN},     {"+000000000000000000000000000000000000000000000012", 12},
      {std::string(50, '0'), 0},          {"0002147483648", std::nullopt},
      {"00x7", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(c.page, whole_page_number(parse_special_words("graftdoc: fig " + c.third))) << c.third;
}

// What the copy and the scan ahead learn from a special's text in memory:
// whether it pastes, the page a foreign one sets, the whole page a paste
// names (the scan ahead's hint for the paste to come), and what it does to
// the colour stack.
TEST(NoteSpecial, TellsPastesThePagesTheyAndOthersNameAndColours) {
  struct Case {
    std::string text;
    bool pastes;
    // page belongs to a special that does not paste and is read as leading_number reads, so color
    // gray 0.5 sets page 0. paste_page belongs to a paste and is read whole, so fig 3x leaves it
    // empty. No row sets both.
    std::optional<int32_t> page, paste_page;
    // The change in depth of the colour stack: 1 for a push, -1 for a pop, 0 otherwise. The words
    // are matched exactly, so COLOR push, colorpush and color popped change nothing.
    int colour;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: fig 12", true, std::nullopt, 12, 0},
      {"graftdoc: fig", true, std::nullopt, std::nullopt, 0},
      {"graftdoc: fig 3x", true, std::nullopt, std::nullopt, 0},
      {"graftdoc: \"my figs/fig\" 4 10 0 20", true, std::nullopt, 4, 0},
      {"color push rgb 1 0 0", false, std::nullopt, std::nullopt, 1},
      {"color push  gray 0", false, std::nullopt, std::nullopt, 1},
      {"  color pop", false, std::nullopt, std::nullopt, -1},
      {"color gray 0.5", false, 0, std::nullopt, 0},
      {"color popped", false, std::nullopt, std::nullopt, 0},
      {"COLOR push gray 0", false, std::nullopt, std::nullopt, 0},
      {"colorpush gray 0", false, 0, std::nullopt, 0},
      {"figure at 7", false, 7, std::nullopt, 0},
  };
  // clang-format on
  // The copy notes a short special from its text in memory, a paste from
  // the words it reads: both the same.
  for (const Case& c : cases) {
    const SpecialNote from_text = note_special(c.text), from_words = note_special(parse_special_words(c.text));
    for (const SpecialNote& note : {from_text, from_words}) {
      EXPECT_EQ(c.pastes, note.paste) << c.text;
      EXPECT_EQ(c.page, note.page) << c.text;
      EXPECT_EQ(c.paste_page, note.paste_page) << c.text;
      EXPECT_EQ(c.colour, note.colour) << c.text;
    }
  }
}

// The remembered notes are note_special's, for texts met again, texts that
// differ in one byte or in length only, or only between their first and
// last eight bytes, texts too long to remember, and more texts than are
// remembered.
TEST(SpecialNotes, GiveWhatNoteSpecialGives) {
  const std::string long_text = "color push rgb 0.125 0.25 0.5 " + std::string(40, ' ') + "x";
  std::vector<std::string> texts = {"color push rgb 1 0 0",
                                    "color pop",
                                    "color push rgb 1 0 0",
                                    "graftdoc: fig 12",
                                    "graftdoc: fig 13",
                                    "figure at 7",
                                    "figure at 8",
                                    "color pop",
                                    long_text,
                                    long_text,
                                    "color pop ",
                                    "color po",
                                    "graftdoc: fig 12",
                                    std::string("color pop\0x", 11),
                                    "color pop"};
  texts.push_back("  graftdoc: fig 12");
  texts.push_back("  graftdoX: fig 12");
  for (int i = 0; i < 20; ++i) texts.push_back("color push gray 0." + std::to_string(i));
  texts.push_back("graftdoc: fig 12");
  SpecialNotes notes;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      const SpecialNote expected = note_special(text);
      const SpecialNote& got = notes.note(text);
      EXPECT_EQ(expected.paste, got.paste) << text;
      EXPECT_EQ(expected.page, got.page) << text;
      EXPECT_EQ(expected.paste_page, got.paste_page) << text;
      EXPECT_EQ(expected.colour, got.colour) << text;
    }
  }
}

// What a special is, told one way for every walker: graftdoc's keywords
// without regard to case, dvips's and dvipdfmx's as their drivers read
// them.
TEST(SpecialKind, IsToldFromTheFirstWords) {
  struct Case {
    std::string text;
    SpecialKind kind;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: figs 3", SpecialKind::kPaste},
      {"  GraftDoc:figs", SpecialKind::kPaste},
      {"graftdoc", SpecialKind::kOther},
      {"beginpaste: 10 20 30", SpecialKind::kBeginMarker},
      {"BEGINPASTE:", SpecialKind::kBeginMarker},
      {"endpaste:", SpecialKind::kEndMarker},
      {"! /pgfH {} def", SpecialKind::kHeader},
      {"header=pgf.pro", SpecialKind::kHeader},
      {"ps: [ /Dest (a) cvn /DEST pdfmark", SpecialKind::kPostScript},
      {"ps::[begin]", SpecialKind::kPostScript},
      {"PS: x", SpecialKind::kOther},
      {"pdf:image (a.pdf)", SpecialKind::kPdf},
      {"pdf: obj @a []", SpecialKind::kPdf},
      {"pdf:", SpecialKind::kOther},
      {"PDF:image (a.pdf)", SpecialKind::kOther},
      {"color push rgb 1 0 0", SpecialKind::kOther},
      {"", SpecialKind::kOther},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.kind, special_kind(parse_special_words(c.text))) << c.text;
}

// A paste special's file name in double quotes holds every byte up to the
// next quote, spaces included; the page is the first word after it. Only
// paste specials read quotes.
TEST(ParseSpecialWords, QuotedFileNamesOfPasteSpecials) {
  struct Case {
    std::string text;
    std::string file, third;
    // Set when the closing quote never came. The file name then takes the rest of the text, up to
    // a NUL if there is one, and no third word is left: a b 3 yields no page although it ends in a
    // digit.
    bool open_quote;
    std::optional<int32_t> page;  // whole_page_number's
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: \"my figs/figs\" 1", "my figs/figs", "1", false, 1},
      {"graftdoc:   \"a  b\"\t 12 5 6 7", "a  b", "12", false, 12},
      {"graftdoc: \"a b\"3", "a b", "3", false, 3},
      {"graftdoc: \"tab\there\" 2", "tab\there", "2", false, 2},
      {"graftdoc: \"\" 2", "", "2", false, 2},
      {"graftdoc: \"a b\"", "a b", "", false, std::nullopt},
      {"graftdoc: \"a b 3", "a b 3", "", true, std::nullopt},
      {std::string("graftdoc: \"a\0b\" 3", 17), "a", "", true, std::nullopt},
      {"graftdoc: a\"b\" 3", "a\"b\"", "3", false, 3},
      {"ps: \"a b\" 3", "\"a", "b\"", false, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    SpecialWords w = parse_special_words(c.text);
    EXPECT_EQ(c.file, w.file) << c.text;
    EXPECT_EQ(c.third, w.third) << c.text;
    EXPECT_EQ(c.open_quote, w.open_quote) << c.text;
    EXPECT_EQ(c.page, whole_page_number(w)) << c.text;
  }
}

// The size the companion writes after a paste special's page and after a
// begin marker's keyword: three whole numbers, or none at all.
TEST(FigureSize, ThreeWholeNumbersAfterThePageOrTheMarker) {
  struct Case {
    std::string text;
    // A paste has its three numbers after the page, a begin marker right after its keyword. Text
    // behind the third number is ignored, as the second row shows.
    std::optional<FigureSize> size;
  };
  // clang-format off
  const Case cases[] = {
      {"graftdoc: figs 3 2290064 0 7542230", FigureSize{2290064, 0, 7542230}},
      {"graftdoc: \"my figs/figs\" 3 10 -20 30 more", FigureSize{10, -20, 30}},
      {"graftdoc: figs 3", std::nullopt},
      {"graftdoc: figs 3 10 20", std::nullopt},
      {"graftdoc: figs 3 10 20 3x", std::nullopt},
      {"graftdoc: figs 3 10 20 99999999999", std::nullopt},
      {"graftdoc: figs 3 10 20 " + std::string(60, '1'), std::nullopt},
      {"graftdoc: \"figs 3 10 20 30", std::nullopt},
      {"beginpaste: 1776025 1448345 5257453", FigureSize{1776025, 1448345, 5257453}},
      {"BEGINPASTE: 1 2 3", FigureSize{1, 2, 3}},
      {"beginpaste:", std::nullopt},
      {"beginpaste: 1 2", std::nullopt},
      {"beginpaste: 1 " + std::string(45, '2') + " 3", std::nullopt},
      {"endpaste: 1 2 3", std::nullopt},
      {"size 1 2 3", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.size, figure_size(parse_special_words(c.text))) << c.text;
}

// Insertions made in place give what a fresh copy gives: each text before
// the byte it names, those at one place in their order.
TEST(PdfText, InsertionsInPlaceGiveWhatACopyGives) {
  struct Case {
    std::string text;
    std::vector<Insertion> insertions;
  };
  // clang-format off
  const Case cases[] = {
      {"@a << /k @b >>", {{0, "x"}, {9, "gd1."}, {10, "gd1."}}},
      {"abc", {{0, "1"}, {0, "2"}, {3, "end"}, {3, "s"}}},
      {"abc", {}},
      {"", {{0, "only"}}},
      {std::string(3000, 'z'), {{1, "a"}, {1500, std::string(700, 'b')}, {2999, "c"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text = c.text;
    insert_into(text, c.insertions);
    EXPECT_EQ(with_insertions(c.text, c.insertions), text) << c.text.substr(0, 20);
  }
}

// The one splitter of texts in memory: words as "%s" takes them, white
// space of every kind between them, none at the end.
TEST(NextTextWord, SplitsAtWhiteSpaceOfEveryKind) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> words;
  };
  // clang-format off
  const Case cases[] = {
      {"", {}},
      {" \t\n", {}},
      {"color push gray 0", {"color", "push", "gray", "0"}},
      {"\t color\v\fpush\r\ngray  0 ", {"color", "push", "gray", "0"}},
      {"pdf:image\"(a b)", {"pdf:image\"(a", "b)"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string_view> words;
    size_t at = 0;
    for (std::string_view w = next_text_word(c.text, at); !w.empty(); w = next_text_word(c.text, at))
      words.push_back(w);
    EXPECT_EQ(c.words, words) << c.text;
    EXPECT_EQ(c.text.size(), at) << c.text;
  }
}

// "Begins with" byte for byte; has_keyword is the one that folds A-Z.
TEST(BeginsWith, ComparesBytesWhereHasKeywordFoldsCase) {
  struct Case {
    std::string_view text, prefix;
    bool begins, keyword;
  };
  // clang-format off
  const Case cases[] = {
      {"ps:plain", "ps:", true, true},   {"PS:plain", "ps:", false, true}, {"ps", "ps:", false, false},
      {"", "", true, true},              {"pdf:", "", true, true},         {" ps:", "ps:", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(c.begins, begins_with(c.text, c.prefix)) << c.text << " / " << c.prefix;
    EXPECT_EQ(c.keyword, has_keyword(c.text, c.prefix)) << c.text << " / " << c.prefix;
  }
}

// The black a page draws in before any colour, however its words are
// spaced; any other colour, or more words, is none.
TEST(PushesPageBlack, IsTheWordsColorPushGray0) {
  struct Case {
    std::string_view text;
    bool black;
  };
  // clang-format off
  const Case cases[] = {
      {"color push gray 0", true},     {"  color\tpush  gray\n0 ", true}, {"color push gray 0 ", true},
      {"color push gray 0.5", false},  {"color push rgb 0 0 0", false},   {"color push gray 0 0", false},
      {"color pop", false},            {"Color push gray 0", false},      {"", false},
      {"color push gray", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.black, pushes_page_black(c.text)) << c.text;
}

}  // namespace
}  // namespace graftdoc
