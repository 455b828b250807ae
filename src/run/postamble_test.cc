#include <gtest/gtest.h>

#include "dvi/messages.h"
#include "dvi_builder.h"
#include "memory_run.h"
#include "run/main_postamble.h"
#include "run/run.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;
using testing::FontFields;
using testing::output_post;
using testing::PostambleFields;
using testing::run_memory;

Bytes page_doc() { return Dvi().pre().bop(1).chars("x").eop().post(); }

TEST(ReadMainPostamble, FindsThePostambleThroughTheTrailer) {
  Bytes expected = Dvi().pre().bop(1).chars("x").eop().post(output_post());
  // Trailers of 4 to 7 bytes of 223 and none at all are all accepted.
  for (int strip = 0; strip <= 4; ++strip) {
    Bytes doc = page_doc();
    for (int i = 0; i < strip && doc.back() == 223; ++i) doc.pop_back();
    EXPECT_BYTES(expected, run_memory(doc).out);
  }
  Bytes bare = page_doc();
  while (bare.back() == 223) bare.pop_back();
  EXPECT_BYTES(expected, run_memory(bare).out) << "the last byte is taken as the id byte";
}

TEST(ReadMainPostamble, EveryWayOfMissingItIsAnErrorInReadingPostamble) {
  struct Case {
    const char* name;
    Bytes doc;
  };
  Bytes all223(40, 223);
  all223[0] = 247;
  all223[1] = 2;
  Bytes q_negative = page_doc(), q_past_end = page_doc(), q_not_post = page_doc();
  auto set_q = [](Bytes& d, int32_t q) {
    size_t id = d.size() - 1;
    while (d[id] == 223) --id;
    Bytes v = testing::be(q, 4);
    std::copy(v.begin(), v.end(), d.begin() + static_cast<long>(id) - 4);
  };
  set_q(q_negative, -20);
  set_q(q_past_end, static_cast<int32_t>(q_past_end.size()));
  set_q(q_not_post, 3);
  // clang-format off
  const Case cases[] = {
      {"a preamble's first bytes only", {247, 2}},
      {"223 from offset 2 on", all223},
      {"fewer than four bytes before the id byte", {247, 2, 2, 223, 223, 223, 223}},
      {"q negative", q_negative},
      {"q past the end", q_past_end},
      {"q not on post", q_not_post},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = run_memory(c.doc);
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ("\a\b\n! error in reading postamble paper.dvi\n", r.console) << c.name;
  }
}

// A main document must begin as DVI files do: pre, then the id of DVI or
// of an XDV version. Anything else (a .tex file, an empty file) is said to
// be no DVI file, before its end is searched for a postamble.
TEST(ReadMainPostamble, AFileThatDoesNotBeginAsDviIsNotADviFile) {
  Bytes pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '5'};
  Bytes tex = {'\\', 'd', 'o', 'c', 'u', 'm', 'e', 'n', 't', 'c', 'l', 'a', 's', 's'};
  Bytes id3 = page_doc(), id8 = page_doc(), old_xdv = page_doc(), doc = page_doc();
  Bytes shifted(doc.begin() + 1, doc.end());
  id3[1] = 3;
  id8[1] = 8;
  old_xdv[1] = 5;
  struct Case {
    const char* name;
    Bytes doc;
    std::string console;
  };
  const std::string not_dvi = "\a\b\n! not a DVI file paper.dvi\n";
  // clang-format off
  const Case cases[] = {
      {"empty file", {}, not_dvi},
      {"one byte", {247}, not_dvi},
      {"a TeX source", tex, not_dvi},
      {"a PDF file", pdf, not_dvi},
      {"a DVI file's bytes from offset 1 on", shifted, not_dvi},
      {"preamble id 3", id3, not_dvi},
      {"preamble id 8", id8, not_dvi},
      {"an older XDV", old_xdv, "\a\b\n! unsupported XDV version paper.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = run_memory(c.doc);
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ(c.console, r.console) << c.name;
  }
}

TEST(ReadMainPostamble, PostambleCutShortAfterPostIsAnUnexpectedEnd) {
  // q points at a post byte with only a few words behind it.
  Bytes doc = Dvi().pre().op(248).raw(testing::be(-1, 4)).op(249).raw(testing::be(15 + 13, 4)).op(2).bytes();
  auto r = run_memory(doc);
  EXPECT_EQ("! unexpected end of file", r.message);
}

TEST(ReadMainPostamble, FirstPostambleFontGivesTheDefaultCurrentFont) {
  struct Case {
    std::optional<int32_t> first;
    int opcode;
    int32_t number;  // 0 where the number is left alone
  };
  // clang-format off
  const Case cases[] = {
      {std::nullopt, 171, 0}, {0, 171, 0},           {63, 234, 0},
      {64, 235, 64},          {255, 235, 255},       {256, 236, 256},
      {65535, 236, 65535},    {65536, 237, 65536},   {16777215, 237, 16777215},
      {16777216, 238, 16777216}, {-1, 238, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<FontFields> fonts;
    if (c.first) fonts = {{*c.first, "cmr10"}, {1, "cmbx10"}};
    CurrentFont seen{0, 0};
    run_memory(Dvi().pre().post_fonts(fonts), {}, -1, [&](const RunState& run) { seen = run.current_font; });
    EXPECT_EQ(c.opcode, seen.opcode);
    EXPECT_EQ(c.number, seen.number);
  }
}

TEST(ReadMainPostamble, KeepsTheFirstDefinitionOfANumber) {
  std::vector<FontFields> fonts = {{5, "cmr10"}, {5, "cmbx12", 1}, {6, "cmr10"}};
  FontTable seen;
  run_memory(Dvi().pre().post_fonts(fonts), {}, -1, [&](const RunState& run) { seen = run.fonts.main_fonts; });
  ASSERT_EQ(2u, seen.count());
  EXPECT_EQ("cmr10", seen.records()[0].name);
  EXPECT_EQ(655360, seen.records()[0].scaled_size);
  EXPECT_EQ(6, seen.records()[1].number) << "one font under two numbers gives two records";
}

// The words that describe the document (num, den, mag, l, u) are kept;
// those that describe the file (p, s, t) are the output's own, whatever
// the main document's postamble says.
TEST(WritePostamble, KeepsTheWordsAndPointsAtTheOutputsPages) {
  PostambleFields in;
  in.p = 777;  // wrong on purpose: rebuilt from the output's pages
  in.l = 1234, in.u = 5678, in.mag = 2000, in.s = 99;
  in.count_pages = false;
  in.t = 3;
  auto r = run_memory(Dvi().pre().bop(1).eop().post(in));
  PostambleFields out = in;
  out.p = std::nullopt;
  out.s = 0;
  out.count_pages = true;
  out.trailer_multiple = 16;
  EXPECT_BYTES(Dvi().pre().bop(1).eop().post(out).bytes(), r.out);
}

TEST(WritePostamble, WithoutPagesPPointsNowhere) {
  PostambleFields in;
  in.p = 4242;
  in.count_pages = false;
  in.t = 7;
  PostambleFields out;
  out.p = -1;
  out.trailer_multiple = 16;
  EXPECT_BYTES(Dvi().pre().post(out).bytes(), run_memory(Dvi().pre().post(in)).out);
}

TEST(WritePostamble, PadsTheTrailerToAMultipleOf16) {
  // Comments of every length cover every remainder, including none.
  for (int k = 0; k < 16; ++k) {
    std::string comment(static_cast<size_t>(k), 'c');
    auto r = run_memory(Dvi().pre(comment).bop(1).eop().post());
    ASSERT_EQ(0u, r.out.size() % 16) << k;
    size_t trailer = 0;
    while (r.out[r.out.size() - 1 - trailer] == 223) ++trailer;
    EXPECT_GE(trailer, 4u);
    EXPECT_LE(trailer, 19u);
    EXPECT_EQ(2, r.out[r.out.size() - 1 - trailer]);
  }
}

TEST(WritePostamble, ListsFontsInTheOrderTheOutputDefinesThem) {
  FontFields a{0, "cmr10"}, b{1, "cmbx10"}, unused{9, "cmti10"};
  Bytes body = Dvi().fnt_def(b).fnt_def(a).bytes();
  // The postamble lists a font no page uses: the output's does not.
  auto r = run_memory(Dvi().pre().bop(1).raw(body).eop().post_fonts({a, unused, b}));
  EXPECT_BYTES(Dvi().pre().bop(1).raw(body).eop().post(output_post({b, a})).bytes(), r.out);
}

}  // namespace
}  // namespace graftdoc
