/*
 * Checks how the text of a special is split into words, how its keyword is matched and how its
 * bytes are taken from a stream. The first two tests run functions over rows of input and expected
 * result, and name the input of a row that fails. The last one fills an in-memory stream and
 * checks both the text returned and how far the stream has moved.
 */
#include "paste/special.h"

#include <gtest/gtest.h>

#include "dvi/stream.h"

namespace graftdoc {
namespace {

TEST(ParseSpecialWords, ReadsKeywordFileAndPageAsScanfWould) {
  struct Case {
    std::string text;
    std::string keyword, file;
    std::optional<int32_t> page;
  };
  // Without digits the page is nullopt, not 0, and reading ends at the first byte that is no
  // digit, so "20abc" gives 20. Values beyond 32 bits clamp: -2147483649 gives INT32_MIN.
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
  for (const Case& c : cases) {
    SpecialWords w = parse_special_words(c.text);
    EXPECT_EQ(c.keyword, w.keyword) << c.text;
    EXPECT_EQ(c.file, w.file) << c.text;
    EXPECT_EQ(c.page, w.page) << c.text;
  }
}

TEST(HasKeyword, ComparesAFixedLengthPrefixWithoutRegardToCase) {
  struct Case {
    const char* word;
    const char* keyword;
    bool expected;
  };
  // A word may be longer than the keyword but not shorter: "graftdoc" fails for want of the colon.
  const Case cases[] = {
      {"graftdoc:", "graftdoc:", true},    {"GRAFTDOC:", "graftdoc:", true},
      {"GraftDoc:", "graftdoc:", true},    {"graftdoc:x", "graftdoc:", true},
      {"graftdoc", "graftdoc:", false},    {"graft", "graftdoc:", false},
      {"", "graftdoc:", false},            {"BEGINPASTE:", "beginpaste:", true},
      {"beginpaste:figure", "beginpaste:", true}, {"beginpaste", "beginpaste:", false},
      {"ENDPASTE:", "endpaste:", true},    {"endpaste", "endpaste:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, has_keyword(c.word, c.keyword)) << c.word;
}

TEST(ReadExaminedText, TakesAtMost79BytesAndStopsAtNul) {
  InStream s;
  std::string text = std::string(100, 'a');
  s.open_bytes(std::vector<uint8_t>(text.begin(), text.end()), "t");
  EXPECT_EQ(std::string(79, 'a'), read_examined_text(s, 100).view());
  EXPECT_EQ(79, s.tell());
  // The explicit length of 16 keeps the NUL and the four bytes after it, which a plain literal
  // would lose.
  std::string with_nul = std::string("graftdoc: a\0 b 3", 16);
  s.open_bytes(std::vector<uint8_t>(with_nul.begin(), with_nul.end()), "t");
  EXPECT_EQ("graftdoc: a", read_examined_text(s, 16).view());
  EXPECT_EQ(16, s.tell()) << "all 16 bytes are read";
  EXPECT_EQ("", read_examined_text(s, 0).view());
  EXPECT_EQ("", read_examined_text(s, -5).view());
}

}  // namespace
}  // namespace graftdoc
