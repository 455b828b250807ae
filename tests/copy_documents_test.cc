#include <gtest/gtest.h>

#include <random>

#include "dvi_builder.h"
#include "in_memory.h"
#include "memory_run.h"
#include "run/copy.h"
#include "run/run.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;
using testing::FontFields;
using testing::output_post;
using testing::run_memory;

const ScanAheadConfig kNoScan{};

Bytes one_page(const Bytes& body, std::vector<FontFields> post_fonts = {}) {
  return Dvi().pre().bop(1).raw(body).eop().post_fonts(std::move(post_fonts));
}
Bytes copied_page(const Bytes& body, std::vector<FontFields> out_fonts = {}, uint16_t s = 0) {
  return Dvi().pre().bop(1).raw(body).eop().post(output_post(std::move(out_fonts), s));
}

// Every command that the copy loop passes on unchanged: the page body of
// the output equals that of the main document.
TEST(CopyMainDocument, CopiesEveryPlainCommandUnchanged) {
  struct Case {
    const char* name;
    Bytes body;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"set_char_0 and set_char_127", {0, 127, 65}},
      {"nop w0 x0 y0 z0", {138, 147, 152, 161, 166}},
      {"set_rule and put_rule", Dvi().rule(-1, 2).op(137).raw(testing::be(5, 8)).bytes()},
  };
  // clang-format on
  // set, put, right, w, x, down, y, z in their four widths.
  for (int first : {128, 133, 143, 148, 153, 157, 162, 167})
    for (int w = 1; w <= 4; ++w)
      cases.push_back({"parameter command", Dvi().op(first + w - 1, w, 0x8182838485LL).bytes()});
  for (const Case& c : cases) {
    auto r = run_memory(one_page(c.body));
    ASSERT_EQ(0, r.status) << c.name << r.console;
    EXPECT_BYTES(copied_page(c.body), r.out) << c.name;
  }
}

TEST(CopyMainDocument, FontSelectionsAreCopiedAndTracked) {
  const std::vector<FontFields> fonts = {
      {5, "cmr10"}, {200, "cmbx10"}, {0xfffe, "cmti10"}, {0xabcdef, "cmsl10"}, {-1, "cmtt10"}};
  Dvi defined;
  for (const FontFields& f : fonts) defined.fnt_def(f);
  struct Case {
    Bytes body;
    int opcode;
    int32_t number;
  };
  // clang-format off
  const Case cases[] = {
      {{171 + 5}, 176, 0},
      {Dvi().op(235, 1, 200).bytes(), 235, 200},
      {Dvi().op(236, 2, 0xfffe).bytes(), 236, 0xfffe},
      {Dvi().op(237, 3, 0xabcdef).bytes(), 237, 0xabcdef},
      {Dvi().op(238, 4, -1).bytes(), 238, -1},
      // fnt_num changes the opcode and keeps the number.
      {Dvi().op(238, 4, -1).op(176).bytes(), 176, -1},
  };
  // clang-format on
  for (const Case& c : cases) {
    CurrentFont seen;
    Bytes body = Dvi().raw(defined).raw(c.body).bytes();
    auto r = run_memory(one_page(body, fonts), {}, -1, [&](const RunState& run) { seen = run.current_font; });
    EXPECT_BYTES(copied_page(body, fonts), r.out);
    EXPECT_EQ(c.opcode, seen.opcode);
    EXPECT_EQ(c.number, seen.number);
  }
}

// A font the postamble lists but no page defines before its selection is
// defined in the output first, from the postamble: the output's readers
// need a definition before a selection.
TEST(CopyMainDocument, AFontOnlyThePostambleListsIsDefinedBeforeItsSelection) {
  const FontFields cmr{5, "cmr10"}, wide{300, "cmbx10"};
  auto r = run_memory(one_page(Dvi().fnt(5).chars("a").fnt(5).fnt(300).chars("b").fnt(5).bytes(), {cmr, wide}));
  ASSERT_EQ(0, r.status) << r.console;
  // clang-format off
  EXPECT_BYTES(copied_page(Dvi().fnt_def(cmr).fnt(5).chars("a").fnt(5).fnt_def(wide).fnt(300).chars("b").fnt(5)
                               .bytes(),
                           {cmr, wide}),
               r.out);
  // clang-format on
}

// A main document whose copy would be no valid DVI file is refused, and
// says what stands where: the loop and the scan ahead alike.
TEST(CopyMainDocument, ADamagedMainDocumentIsRefusedWithWhatAndWhere) {
  const FontFields cmr{0, "cmr10"};
  struct Case {
    const char* name;
    Bytes doc;
    int64_t at;
    const char* what;
  };
  std::vector<Case> cases;
  auto page_with = [&](const Bytes& inside, int64_t offset_in_body) {
    Dvi d;
    d.pre().fnt_def(cmr).bop(1).fnt(0).chars("ok");
    const int64_t at = static_cast<int64_t>(d.size()) + offset_in_body;
    d.raw(inside).chars("x").eop().bop(2).chars("y").eop();
    return std::make_pair(d.post_fonts({cmr}), at);
  };
  auto add = [&](const char* name, const Bytes& inside, int64_t offset, const char* what) {
    auto [doc, at] = page_with(inside, offset);
    cases.push_back({name, doc, at, what});
  };
  for (int code : {247, 249, 250, 251, 252, 253, 254, 255})
    add("a code no DVI page holds", {static_cast<uint8_t>(code)}, 0, " a command no DVI page may hold");
  // clang-format off
  add("a code no DVI page holds after a long run of characters", Dvi().chars(std::string(300, 'c')).op(250).bytes(),
      300, " a command no DVI page may hold");
  // clang-format on
  add("a font nothing defines", Dvi().chars("a").fnt(5).bytes(), 1, " selection of a font nothing defines");
  add("a wide font nothing defines", Dvi().op(236, 2, 300).bytes(), 0, " selection of a font nothing defines");
  add("a pop below the page's level", Dvi().push().pop().pop().bytes(), 2, " pop below the page's level");
  // clang-format off
  add("a pop below after characters", Dvi().chars(std::string(100, 'p')).pop().bytes(), 100,
      " pop below the page's level");
  // clang-format on
  // clang-format off
  add("a font definition its postamble does not list", Dvi().fnt_def(FontFields{3, "cmti10"}).bytes(), 0,
      " a font definition that its postamble does not list");
  // clang-format on
  // clang-format off
  add("a font definition other than the postamble's", Dvi().fnt_def(FontFields{0, "cmr10", 786432}).bytes(), 0,
      " a font definition that its postamble does not list");
  // clang-format on
  {
    Dvi d;
    d.pre().fnt_def(cmr).bop(1).fnt(0).push().chars("open");
    const auto at = static_cast<int64_t>(d.size());
    d.eop();
    cases.push_back({"a push left open at eop", d.post_fonts({cmr}), at, " push left open at the end of the page"});
  }
  {
    Dvi d;
    d.pre().bop(1).chars("a");
    const auto at = static_cast<int64_t>(d.size());
    d.bop(2).chars("b").eop();
    cases.push_back({"a bop inside a page", d.post(), at, " a page that does not end with eop"});
  }
  {
    Dvi d;
    d.pre().bop(1).chars("a").eop().bop(2).chars("b");
    const auto at = static_cast<int64_t>(d.size());
    cases.push_back({"post inside a page", d.post(), at, " a page that does not end with eop"});
  }
  {
    Dvi d;
    d.pre().bop(1).chars("a").eop();
    const auto at = static_cast<int64_t>(d.size());
    d.chars("between").bop(2).eop();
    cases.push_back({"characters between pages", d.post(), at, " a command outside a page"});
  }
  {
    Dvi d;
    d.pre().bop(1).chars("a").eop();
    const auto at = static_cast<int64_t>(d.size());
    d.special("between").bop(2).eop();
    cases.push_back({"a special between pages", d.post(), at, " a command outside a page"});
  }
  {
    // A postamble, then two more pages and the postamble the trailer
    // points at: the first would drop them.
    Dvi early;
    early.pre().bop(1).chars("a").eop().bop(2).chars("b").eop();
    const auto at = static_cast<int64_t>(early.size());
    Bytes first = early.post();
    first.resize(first.size() - 9);  // its q, id and trailer
    Dvi rest;
    rest.raw(first).bop(3).chars("c").eop().bop(4).chars("d").eop();
    cases.push_back({"a postamble before the last one", rest.post(), at, " a postamble before the last one"});
  }
  {
    testing::PostambleFields ptex;
    ptex.trailer_id = 3;
    Dvi d;
    d.pre().bop(1).dir(1).chars("a");
    const auto at = static_cast<int64_t>(d.size());
    d.dir(2).eop();
    cases.push_back({"a dir that is no direction", d.post(ptex), at, " a command no DVI page may hold"});
  }
  auto none = [](const std::string&, InStream&) { return false; };
  for (const Case& c : cases) {
    const std::string expected =
        "\a\b\n! damaged DVI file paper.dvi\n" + std::string(c.what) + " at byte " + std::to_string(c.at) + "\n";
    testing::InMemoryResult loop = testing::run_in_memory(c.doc, none, -1, 64, nullptr, &kNoScan);
    EXPECT_EQ(1, loop.status) << c.name;
    ASSERT_GE(loop.console.size(), expected.size()) << c.name << loop.console;
    EXPECT_EQ(expected, loop.console.substr(loop.console.size() - expected.size())) << c.name;
    for (size_t chunk : {16, 64, 1000}) {
      ScanAheadConfig scan{true, chunk, 0, 1, 2};
      testing::InMemoryResult ahead = testing::run_in_memory(c.doc, none, -1, 64, nullptr, &scan);
      EXPECT_EQ(loop.status, ahead.status) << c.name << ", chunks of " << chunk;
      EXPECT_EQ(loop.console, ahead.console) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(CopyMainDocument, StackDepthIsTheDeepestNestingOfTheRun) {
  struct Case {
    const char* name;
    std::vector<Bytes> pages;
    uint16_t expected;
  };
  auto nest = [](int pushes, int pops) {
    Dvi d;
    for (int i = 0; i < pushes; ++i) d.push();
    for (int i = 0; i < pops; ++i) d.pop();
    return d.bytes();
  };
  // clang-format off
  const Case cases[] = {
      {"depths 3 and 5", {nest(3, 3), nest(5, 5)}, 5},
      {"three, then two", {nest(3, 3), nest(2, 2)}, 3},
      {"no push", {{0, 1, 2}}, 0},
      {"deeper than 16 signed bits", {nest(40000, 40000)}, 40000},
      {"deeper than s can say", {nest(70000, 70000), nest(3, 3)}, 65535},
  };
  // clang-format on
  for (const Case& c : cases) {
    Dvi in, expected;
    in.pre();
    expected.pre();
    int32_t c0 = 1;
    for (const Bytes& page : c.pages) {
      in.bop(c0).raw(page).eop();
      expected.bop(c0++).raw(page).eop();
    }
    in.post();
    expected.post(output_post({}, c.expected));
    EXPECT_BYTES(expected.bytes(), run_memory(in).out) << c.name;
  }
}

// A long page of the commands that are copied in blocks, in a random order
// and with parameter and text bytes of every value, broken now and then by
// commands that need the slow path (fnt1..4, xxx2). What the page must
// leave behind is worked out as it is built.
struct MixedPage {
  Bytes body;
  uint16_t deepest = 0;
  CurrentFont font;
  std::vector<FontFields> fonts;  // defined at the page's head, listed in the postamble
};
MixedPage mixed_page(uint32_t seed, int commands) {
  std::mt19937 rng(seed);
  auto below = [&rng](uint32_t n) { return static_cast<int>(rng() % n); };
  auto random_bytes = [&](int n, int limit) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(below(limit)));
    return b;
  };
  MixedPage page;
  const int32_t wide[] = {200, 0xfffe, 0xabcdef, -1, 64};
  for (int32_t k = 0; k < 64; k += 9) page.fonts.push_back({k, "cmr10", 65536 * (k + 1)});
  for (int32_t k : wide) page.fonts.push_back({k, "cmbx10", 65536 + (k & 0xffff)});
  Dvi d;
  for (const FontFields& f : page.fonts) d.fnt_def(f);
  int depth = 0;
  for (int i = 0; i < commands; ++i) {
    switch (below(10)) {
      case 0: d.raw(random_bytes(1 + below(20), 128)); break;  // characters
      case 1: {
        static const int kFirst[] = {128, 133, 143, 148, 153, 157, 162, 167};
        int width = 1 + below(4);
        d.op(kFirst[below(8)] + width - 1, width, static_cast<int32_t>(rng()));
        break;
      }
      case 2: {
        static const int kNoParameter[] = {kNop, 147, 152, 161, 166};  // nop, w0, x0, y0, z0
        d.op(kNoParameter[below(5)]);
        break;
      }
      case 3: d.op(below(2) ? kSetRule : kPutRule).raw(random_bytes(8, 256)); break;
      case 4:
        d.push();
        page.deepest = static_cast<uint16_t>(std::max<int>(page.deepest, ++depth));
        break;
      case 5:
        if (depth > 0) {
          d.pop();
          --depth;
        }
        break;
      case 6:
        page.font.opcode = kFntNum0 + 9 * below(8);
        d.op(page.font.opcode);
        break;
      case 7: {
        Bytes text = random_bytes(below(60), 256);
        d.op(kXxx1, 1, static_cast<int64_t>(text.size())).raw(text);
        break;
      }
      case 8: {
        const int32_t k = wide[below(5)];
        const int width = k < 0 ? 4 : k < 256 ? 1 + below(4) : k < 65536 ? 2 + below(3) : 3 + below(2);
        page.font = {kFnt1 + width - 1, k};
        d.op(page.font.opcode, width, k);
        break;
      }
      case 9: {
        Bytes text = random_bytes(below(300), 256);
        d.op(kXxx1 + 1, 2, static_cast<int64_t>(text.size())).raw(text);
        break;
      }
    }
  }
  for (; depth > 0; --depth) d.pop();
  page.body = d.bytes();
  return page;
}

// The block copy must give what copying one command at a time gives, with
// its window ending anywhere: output buffers from a few commands to larger
// than the document.
TEST(CopyMainDocument, LongMixedPagesPassUnchangedWhateverTheBufferSize) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    MixedPage page = mixed_page(seed, 4000);
    for (size_t buffer : {size_t{64}, size_t{100}, size_t{4096}, size_t{1} << 20}) {
      CurrentFont seen;
      auto r = run_memory(
          one_page(page.body, page.fonts), {}, -1, [&](const RunState& run) { seen = run.current_font; }, buffer);
      ASSERT_EQ(0, r.status) << r.console;
      EXPECT_BYTES(copied_page(page.body, page.fonts, page.deepest), r.out) << "seed " << seed << ", buffer " << buffer;
      EXPECT_EQ(page.font.opcode, seen.opcode) << "seed " << seed << ", buffer " << buffer;
      EXPECT_EQ(page.font.number, seen.number) << "seed " << seed << ", buffer " << buffer;
    }
  }
}

TEST(CopyMainDocument, PostOffsetIsThePostByteOfTheOutput) {
  Bytes body(1000 - 15 - 13 - 45 - 1, 0);  // 1000 bytes before post
  int32_t offset = 0;
  // clang-format off
  auto r = run_memory(Dvi().pre(" test fixture").bop(1).raw(body).eop().post(), {}, -1,
                      [&](const RunState& run) { offset = run.post_offset; });
  // clang-format on
  EXPECT_EQ(1000, offset);
  EXPECT_EQ(248, r.out[1000]);
}

TEST(CopyMainDocument, EndOfDocumentBeforePostEndsTheRun) {
  // The postamble is sound, but a special on the page claims more bytes
  // than the file holds: the copy reaches the end before post.
  Bytes doc = Dvi().pre().bop(1).chars("ab").op(242, 4, 1000000).eop().post();
  auto r = run_memory(doc);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("paper.dvi", r.file);
  EXPECT_EQ("\n[1]\a\b\n! unexpected end of file paper.dvi\n", "\n" + r.console)
      << "the page's progress text stays printed";
}

TEST(CopyFontDef, RecordsEachFontOnceAndCopiesEveryDefinitionByteForByte) {
  FontFields cmr{0, "cmr10"};
  FontFields cmr_upper{7, "CMR10"};
  FontFields cmr_big{1, "cmr10", 786432};
  FontFields cmr_design{2, "cmr10", 655360, 786432};
  FontFields with_area{3, "cmbx10", 655360, 655360, 1, "/fonts/"};
  FontFields wide2{300, "cmti10"}, wide3{70000, "cmsl10"}, wide4{-5, "cmtt10"};
  FontFields forced4{4, "cmss10"};
  forced4.opcode = 246;
  Dvi defs;
  defs.fnt_def(cmr)
      .fnt_def(cmr_upper)
      .fnt_def(cmr_big)
      .fnt_def(cmr_design)
      .fnt_def(with_area)
      .fnt_def(wide2)
      .fnt_def(wide3)
      .fnt_def(wide4)
      .fnt_def(forced4);
  Bytes body = Dvi().raw(defs).fnt_def(cmr).bytes();
  std::vector<FontFields> all = {cmr, cmr_upper, cmr_big, cmr_design, with_area, wide2, wide3, wide4, forced4};
  // Fonts are keyed by number: CMR10 under 7 keeps its number although it
  // is the same font as cmr10 under 0, and the second definition of 0 is
  // dropped, since a number is defined once.
  auto r = run_memory(one_page(body, all));
  EXPECT_BYTES(copied_page(defs, all), r.out);
}

// The scan ahead of the copy gives what the loop alone gives, also where
// its guesses at page starts are wrong: bytes inside a special that look
// like an eop and a bop, a document cut short, pages of every length, and
// pages dense in font definitions, where the walk stops and the loop goes on;
// with a fourth worker too, which starts where the copy outruns three.
TEST(ScanAhead, GivesWhatTheLoopAloneGives) {
  // An eop, a bop and a back-pointer of 0, inside a special's text.
  Bytes fake = Dvi().op(140).op(139).raw(Bytes(40, 0)).raw(testing::be(0, 4)).bytes();
  Dvi doc;
  doc.pre().fnt_def(0, "cmr10");
  for (int page = 1; page <= 60; ++page) {
    doc.bop(page).fnt(0).chars(std::string(static_cast<size_t>(page * 7 % 50), 'a')).push().right(5);
    if (page % 7 == 0) doc.special(testing::to_string(fake), 240);
    if (page % 5 == 0) doc.special("color push gray " + std::to_string(page) + " 3");
    if (page % 11 == 0) doc.special(std::string(300, 's'));
    if (page == 58)  // last: the loop takes the rest
      for (int32_t f = page * 1000 + 1; f <= page * 1000 + 200; ++f)
        doc.fnt_def(FontFields{f, "cmr10", 65536 + f % 1000}).fnt(f);
    doc.pop().eop();
  }
  std::vector<FontFields> fonts = {{0, "cmr10"}};
  for (int32_t f = 1; f <= 200; ++f) fonts.push_back(FontFields{58 * 1000 + f, "cmr10", 65536 + f});
  Bytes whole = doc.post_fonts(fonts);
  Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  cut.insert(cut.end(), whole.end() - 40, whole.end());  // a trailer that points nowhere sound
  auto none = [](const std::string&, InStream&) { return false; };
  for (const Bytes* d : {&whole, &cut}) {
    testing::InMemoryResult loop = testing::run_in_memory(*d, none, -1, 64, nullptr, &kNoScan);
    for (size_t chunk : {16, 45, 46, 200, 1000}) {
      for (int workers : {0, 1, 2, 4}) {
        for (int together : {1, 2, 3}) {
          SCOPED_TRACE(::testing::Message()
                       << "chunks of " << chunk << ", " << workers << " workers, " << together << " at once");
          ScanAheadConfig scan{true, chunk, 0, workers, together};
          testing::InMemoryResult ahead = testing::run_in_memory(*d, none, -1, 64, nullptr, &scan);
          EXPECT_EQ(loop.status, ahead.status);
          EXPECT_EQ(loop.console, ahead.console);
          EXPECT_BYTES(loop.out, ahead.out);
        }
      }
    }
  }
}

}  // namespace
}  // namespace graftdoc
