// The checker that guards every test's output: it must pass what TeX
// writes and name each fault the DVI standard forbids.
#include "dvi_check.h"

#include <gtest/gtest.h>

#include "dvi_builder.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

const FontFields kCmr{0, "cmr10"};

TEST(DviCheck, PassesWhatTeXWrites) {
  for (const char* path : {"/tests/data/longdoc.dvi", "/tests/data/small_paper.dvi",
                           "/tests/data/render_fig.dvi", "/tests/data/render_paper.dvi",
                           "/examples/paper.dvi", "/examples/figures.dvi", "/examples/logo.dvi"})
    EXPECT_EQ("", dvi_problem(read_file(source_dir() + path))) << path;
  EXPECT_EQ("", dvi_problem(Dvi().pre().bop(1).fnt_def(kCmr).fnt(0).chars("A").eop().post_fonts({kCmr})));
  EXPECT_EQ("", dvi_problem(Dvi().pre().post())) << "no pages";
  EXPECT_EQ("", dvi_problem(Dvi().pre().fnt_def(kCmr).op(138).bop(1).fnt(0).eop().op(138).post_fonts({kCmr})))
      << "definitions and nops between pages";
}

TEST(DviCheck, NamesEachFault) {
  auto page = [](const Bytes& body, std::vector<FontFields> fonts = {kCmr}) {
    return Dvi().pre().bop(1).raw(body).eop().post_fonts(std::move(fonts)).bytes();
  };
  auto with_post = [](const Bytes& body, PostambleFields f) {
    return Dvi().pre().bop(1).raw(body).eop().post(f).bytes();
  };
  PostambleFields shallow;
  shallow.s = 1;
  PostambleFields wrong_t;
  wrong_t.count_pages = false;
  wrong_t.t = 5;
  PostambleFields wrong_p;
  wrong_p.p = 3;
  PostambleFields short_trailer;
  short_trailer.trailer_multiple = 1;
  Bytes no_223 = Dvi().pre().bop(1).eop().post(short_trailer);
  no_223.resize(no_223.size() - 1);
  // The id byte stands before the 223s, q before it.
  auto id_at = [](const Bytes& b) {
    size_t i = b.size() - 1;
    while (b[i] == 223) --i;
    return i;
  };
  Bytes bad_q = Dvi().pre().bop(1).eop().post();
  bad_q[id_at(bad_q) - 1] ^= 1;
  Bytes bad_id = Dvi().pre().bop(1).eop().post();
  bad_id[id_at(bad_id)] = 3;
  Bytes bad_pre_id = Dvi().pre().post();
  bad_pre_id[1] = 3;
  FontFields other_size{0, "cmr10", 786432};
  FontFields other_case{0, "CMR10"};
  struct Case {
    const char* name;
    Bytes file;
    std::string problem;
  };
  const Case cases[] = {
      {"no preamble", Bytes{}, "at byte 0: no preamble"},
      {"preamble id", bad_pre_id, "at byte 1: the preamble's id is not 2"},
      {"cut inside a command", Dvi().pre().bop(1).op(146, 2, 0).bytes(), "the file ends inside a command"},
      {"post inside a page", page({248}), "code 248 inside a page"},
      {"pre inside a page", page({247}), "code 247 inside a page"},
      {"post_post inside a page", page({249}), "code 249 inside a page"},
      {"undefined code", page({255}), "code 255 inside a page"},
      {"bop inside a page", Dvi().pre().bop(1).bop(2).eop().eop().post(), "code 139 inside a page"},
      {"pop below zero", page(Dvi().pop().push().bytes()), "a pop below the page's level zero"},
      {"open push at eop", page(Dvi().push().bytes()), "the page ends with 1 pushes open"},
      {"selection before definition", page(Dvi().fnt(0).bytes()), "font 0 selected before its definition"},
      {"defined twice", page(Dvi().fnt_def(kCmr).fnt_def(kCmr).bytes()), "font 0 defined twice in the pages"},
      {"missing from the postamble", page(Dvi().fnt_def(kCmr).bytes(), {}), "font 0 is missing from the postamble"},
      {"listed twice", page({}, {kCmr, kCmr}), "font 0 listed twice in the postamble"},
      {"another size in the postamble", page(Dvi().fnt_def(kCmr).bytes(), {other_size}),
       "the postamble's font 0 is not the one the pages define"},
      {"negative special length", page(Dvi().op(242, 4, -1).bytes()), "a special of negative length"},
      {"back-pointer", Dvi().pre().bop({1}, 5).eop().post(), "the back-pointer is 5, not -1"},
      {"p", with_post({}, wrong_p), "the postamble's p is not the last bop"},
      {"t", with_post({}, wrong_t), "the postamble's t is 5"},
      {"s", with_post(Dvi().push().push().pop().pop().bytes(), shallow),
       "the postamble's s is 1, the pages nest 2 deep"},
      {"q", bad_q, "q does not point at post"},
      {"trailer id", bad_id, "the trailer's id is not 2"},
      {"three 223s", no_223, "fewer than four 223s at the end"},
      {"a stray code between pages", Dvi().pre().op(141).post(), "code 141 between pages"},
  };
  for (const Case& c : cases) {
    std::string problem = dvi_problem(c.file);
    EXPECT_NE(std::string::npos, problem.find(c.problem)) << c.name << ": " << problem;
  }
  EXPECT_EQ("", dvi_problem(page(Dvi().fnt_def(kCmr).fnt(0).bytes(), {other_case})))
      << "names compare without case";
}

}  // namespace
}  // namespace graftdoc::testing
