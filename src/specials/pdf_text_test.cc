// The PDF syntax of dvipdfmx's specials at its door: the tokens a paste
// renames or reads, the command after "pdf:", an object's name, a
// dictionary's keys, and text put in at places.
#include "specials/pdf_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace graftdoc {
namespace {

// Each token as KIND:TEXT, the text as PdfScanner::text_of gives it.
std::vector<std::string> tokens(std::string_view text) {
  // Indexed by PdfToken::Kind, so the entries must stay in the enum's order; a kind added in the
  // middle of the enum shifts every name after it.
  static const char* const kKinds[] = {"end", "name", "ref", "str", "hex", "<<", ">>", "[", "]", "word"};
  std::vector<std::string> out;
  PdfScanner scan(text);
  // The closing kEnd token is not listed, so a text of white space alone gives an empty vector.
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next())
    out.push_back(std::string(kKinds[t.kind]) + ":" + std::string(scan.text_of(t)));
  return out;
}

TEST(PdfText, TokensAreTheNamesReferencesStringsAndBracketsOfPdf) {
  struct Case {
    const char* name;
    // A std::string and not a pointer: the case with a NUL byte is built with its length, 5, and
    // would otherwise end after "/A".
    std::string text;
    std::vector<std::string> want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"names, a reference and words", "/Type /ExtGState @gd1.o1 0 R",
       {"name:Type", "name:ExtGState", "ref:gd1.o1", "word:0", "word:R"}},
      {"a name ends at a delimiter", "/A/B(c)", {"name:A", "name:B", "str:c"}},
      {"a dictionary and an array", "<< /K [1 2] >>",
       {"<<:<<", "name:K", "[:[", "word:1", "word:2", "]:]", ">>:>>"}},
      {"balanced parentheses stay in one string", "(a (b) c) /N", {"str:a (b) c", "name:N"}},
      {"an escaped parenthesis does not close the string", "(a\\) b) /N", {"str:a\\) b", "name:N"}},
      {"a hex string", "<48 49> /N", {"hex:48 49", "name:N"}},
      {"a comment is white space to the end of its line", "/A % /B (c)\n/D", {"name:A", "name:D"}},
      {"a NUL byte is white space", std::string("/A\0/B", 5), {"name:A", "name:B"}},
      {"an @ with no name after it is no reference", "@ /N", {"word:", "name:N"}},
      {"a string cut short runs to the end", "(abc", {"str:abc"}},
      {"a string cut short after a backslash runs to the end", "(ab\\", {"str:ab\\"}},
      {"a hex string cut short runs to the end", "<4849", {"hex:4849"}},
      {"a lone closing delimiter is a word of one byte", ") /N", {"word:)", "name:N"}},
      {"nothing but white space", " \t\r\n", {}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.want, tokens(c.text)) << c.name;
}

TEST(PdfText, SkipObjectMovesOverADictionaryOrArrayWithAllItHolds) {
  // Both kinds of bracket are nested here. A skip that stopped at the first closing bracket would
  // leave "3", "]" or ">>" as the next token instead of the name After.
  const std::string text = "<< /A << /B [1 [2] 3] >> >> /After";
  PdfScanner scan(text);
  // The opening token is read first and handed over, so the scanner already stands behind "<<"
  // when the skip begins.
  scan.skip_object(scan.next());
  PdfToken t = scan.next();
  EXPECT_EQ(PdfToken::kName, t.kind);
  EXPECT_EQ("After", scan.text_of(t));

  // One token is its own object; a dictionary never closed ends the text.
  PdfScanner one("/A /B");
  // A name opens nothing, so the skip consumes no more than the token already read and /B comes
  // next.
  one.skip_object(one.next());
  EXPECT_EQ("B", one.text_of(one.next()));
  PdfScanner open("<< /A [1 2");
  // Neither the array nor the dictionary is closed: the skip has to stop at the text's end, and
  // next() must go on giving kEnd there.
  open.skip_object(open.next());
  EXPECT_EQ(PdfToken::kEnd, open.next().kind);
}

TEST(PdfText, TheCommandIsTheLettersAfterPdfColon) {
  struct Case {
    std::string text, name;
    // Counted from the start of the whole text, leading white space included: in "  pdf: bxobj @f"
    // the colon ends at 6, the blank at 7 and the five letters at 12.
    size_t after;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"pdf:obj @a <<>>", "obj", 7},
      {"  pdf: bxobj @f", "bxobj", 12},
      {"pdf:put@a", "put", 7},
      {"pdf:", "", 4},
      {"ps: pdf:obj", "", 0},
      {"PDF:obj", "", 0},
      {"pdfobj", "", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    PdfCommand got = pdf_command(c.text);
    EXPECT_EQ(c.name, got.name) << c.text;
    // The offset is compared only where a command is expected; for an empty name the number in the
    // table plays no part.
    if (!c.name.empty()) {
      EXPECT_EQ(c.after, got.after) << c.text;
    }
  }
}

TEST(PdfText, TheFirstObjectNameIsAReferenceRightAfterTheCommand) {
  const std::string text = "pdf:obj @gs1 << /CA 0.3 >>";
  PdfObjectName got = first_object_name(text, pdf_command(text).after);
  EXPECT_EQ("gs1", got.name);
  // The name begins behind the @: with @ at 8, `begin` is 9 and `after` is 12, which is where an
  // insertion before or after gs1 would go.
  EXPECT_EQ(text.find("gs1"), got.begin);
  EXPECT_EQ(text.find("gs1") + 3, got.after);
  // The dictionary opens before @b, so the reference is a value inside it and not the object's
  // name. The 7 is the length of "pdf:put".
  EXPECT_EQ("", first_object_name("pdf:put << /A @b >>", 7).name);
  // Here the search starts exactly at the text's end, which must give an empty name as well.
  EXPECT_EQ("", first_object_name("pdf:obj", 7).name);
}

// An image is hidden by the word "hide" among its options' words and
// references, never by those letters in its file's name or a string.
TEST(PdfText, AnImageIsHiddenByTheWordHide) {
  struct Case {
    std::string_view text;
    // True only for the whole word before the file's string: "hidden" is another word, and a
    // "hide" that follows (w.png) comes too late.
    bool hidden;
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:image @m hide (m.png)", true},
      {"pdf:image hide @m (m.png)", true},
      {"pdf: image @m width 1cm hide (m.png)", true},
      {"pdf:image @m (m.png)", false},
      {"pdf:image @s (hide.png)", false},
      {"pdf:image @t (figs/hidden/t.png)", false},
      {"pdf:image @u << /hide 1 >> (u.png)", false},
      {"pdf:image @v hidden (v.png)", false},
      {"pdf:image @w (w.png) hide", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.hidden, image_hidden(c.text, pdf_command(c.text).after)) << c.text;
}

TEST(PdfText, DictionaryKeysAreThoseOfTheTopLevelOnly) {
  struct Case {
    const char* name;
    std::string text;
    // Views of the literals in the table; the keys they are compared with are views as well, and
    // c.text outlives the comparison.
    std::vector<std::string_view> want;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"keys with plain values", "<< /G1 @a /G2 5 >>", {"G1", "G2"}},
      {"a value that is a dictionary keeps its keys to itself", "<< /A << /In 1 >> /B [/N] >>", {"A", "B"}},
      {"a token that is no key is stepped over", "<< 7 /A 1 >>", {"A"}},
      {"a dictionary cut short keeps the keys before the cut", "<< /A 1 /B", {"A", "B"}},
      {"no dictionary", "/A 1", {}},
      {"an empty dictionary", "<<>>", {}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.want, dictionary_keys(c.text, 0)) << c.name;
}

TEST(PdfText, InsertionsGoInAtTheirPlacesInOrder) {
  // Places count in the text as it was before any insertion: b is byte 8 of "@a and @b", though
  // the first "gd1." has moved it to 12 in the result.
  EXPECT_EQ("@gd1.a and @gd1.b", with_insertions("@a and @b", {{1, "gd1."}, {8, "gd1."}}));
  // Two insertions at one place keep their order in the list, and a place equal to the text's
  // length, 3 here, appends.
  EXPECT_EQ("xyabc!", with_insertions("abc", {{0, "x"}, {0, "y"}, {3, "!"}}));
  EXPECT_EQ("abc", with_insertions("abc", {}));
}

}  // namespace
}  // namespace graftdoc
