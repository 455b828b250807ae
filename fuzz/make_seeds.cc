// Writes the fuzz corpus's seeds: the example documents with their sources,
// and small fixtures that reach every part of a paste.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvi_builder.h"
#include "fuzz_input.h"

using namespace graftdoc::testing;

namespace {

Bytes read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_seed(const std::string& dir, int n, const std::vector<Bytes>& parts) {
  std::ofstream f(dir + "/seed" + std::to_string(n), std::ios::binary);
  f << graftdoc::fuzz::join_input(parts);
}

Bytes region(const Bytes& inside) { return Dvi().special("beginpaste:").raw(inside).special("endpaste:").bytes(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_DIR SOURCE_DIR\n");
    return 2;
  }
  std::string out = argv[1], src = argv[2];
  std::string ex = src + "/examples/", data = src + "/tests/data/";
  int n = 0;
  write_seed(out, n++, {read(ex + "paper.dvi"), read(ex + "logo.dvi"), read(ex + "figures.dvi")});
  write_seed(out, n++, {read(data + "small_paper.dvi"), read(ex + "logo.dvi"), read(ex + "figures.dvi")});
  write_seed(out, n++, {read(data + "render_paper.dvi"), read(data + "render_fig.dvi")});
  write_seed(out, n++, {read(ex + "figures.dvi")});
  // The other engines: pTeX's tate and yoko figures pasted each way, a tate
  // document alone, XeTeX's XDV pasted into an XDV and a DVI paper, and
  // dvipdfmx's images, pgf objects and destinations.
  const std::string ptex = data + "ptex/", xdv = data + "xdv/", pdfmx = data + "dvipdfmx/";
  write_seed(out, n++, {read(ptex + "ypaper.dvi"), read(ptex + "yfigs.dvi"), read(ptex + "tfigs.dvi")});
  write_seed(out, n++, {read(ptex + "tpaper.dvi"), read(ptex + "tfigs.dvi"), read(ptex + "yfigs.dvi")});
  write_seed(out, n++, {read(ptex + "utate.dvi")});
  write_seed(out, n++, {read(xdv + "xpaper.xdv"), read(xdv + "figs.xdv")});
  write_seed(out, n++, {read(xdv + "lpaper.dvi"), read(xdv + "figs.xdv")});
  write_seed(out, n++, {read(pdfmx + "paper.dvi"), read(pdfmx + "figures/figs.dvi")});
  write_seed(out, n++, {read(pdfmx + "tikz_paper.dvi"), read(pdfmx + "tikz_figs.dvi")});
  write_seed(out, n++, {read(pdfmx + "dest_paper.dvi"), read(pdfmx + "dest_figs.dvi")});

  FontFields cmr{0, "cmr10"}, bold{0, "cmbx10"}, cmr1{1, "CMR10"}, wide{300, "cmti10"};
  // clang-format off
  Bytes fig = Dvi().pre()
                  .bop(3).fnt(1).push().special("beginpaste:").push().push().fnt_def(bold).fnt(0)
                  .chars("F").op(237, 3, 1).chars("x").special("color push rgb 1 0 0").pop()
                  .special("endpaste:").pop().eop()
                  .bop(4).fnt(0).eop()
                  .bop(5).raw(region(Dvi().rule(10, 20).fnt_def(wide).op(236, 2, 300).bytes())).eop()
                  .post_fonts({bold, cmr1, wide});
  // clang-format on
  // clang-format off
  Bytes main = Dvi().pre().bop(1).fnt_def(cmr).fnt(0).chars("A").special("graftdoc: a 3")
                   .special("size 10 5").special("graftdoc: A").special("graftdoc: b 1")
                   .special("graftdoc: paper 2").push().special("graftdoc: a 4").pop().eop()
                   .bop(2).raw(region(Dvi().chars("self").bytes())).eop()
                   .post_fonts({cmr});
  // clang-format on
  // clang-format off
  Bytes other = Dvi().pre().bop(1).raw(region(Dvi().fnt(0).chars("O").bytes())).eop()
                    .post_fonts({{0, "cmss10"}});
  // clang-format on
  write_seed(out, n++, {main, fig, other});
  // clang-format off
  write_seed(out, n++, {Dvi().pre().bop(1).special("graftdoc: a 3").op(242, 4, 3).chars("abc").eop().post(),
                        fig});
  // clang-format on

  // Small fixtures of the other dialects: a tate page pasting a figure
  // whose box turns, an XDV figure with native fonts and glyph runs into a
  // DVI paper, and the two meeting (refused).
  PostambleFields ptex_post, xdv_post;
  ptex_post.trailer_id = 3;
  xdv_post.trailer_id = 7;
  NativeFontFields serif{0, "[lmroman10-regular]:mapping=tex-text;", 655360};
  NativeFontFields red = serif;
  red.number = 1;
  red.flags = NativeFontFields::kColored | NativeFontFields::kSlant;
  red.slant = 13107;
  ptex_post.fonts = {cmr};
  // clang-format off
  Bytes tate_main = Dvi().pre().bop(1).dir(1).fnt_def(cmr).fnt(0).chars("A").push().dir(0)
                        .special("graftdoc: a 3").pop().special("graftdoc: a 4").eop().post(ptex_post);
  // clang-format on
  ptex_post.fonts = {bold};
  // clang-format off
  Bytes tate_fig = Dvi().pre().bop(3).dir(1).push().dir(3).raw(region(Dvi().fnt_def(bold).fnt(0).dir(0)
                        .chars("T").bytes())).pop().eop().bop(4).raw(region(Dvi().chars("Y").bytes())).eop()
                       .post(ptex_post);
  // clang-format on
  xdv_post.fonts = {as_font(serif), as_font(red)};
  // clang-format off
  Bytes xdv_fig = Dvi().pre("", 7).bop(3).native_font_def(serif).fnt(0)
                      .raw(region(Dvi().glyphs(500, {{0, 0, 3}, {250, 0, 4}}).native_font_def(red).fnt(1)
                                      .reflect_begin().text_and_glyphs(u"ab", 300, {{0, 0, 1}}).reflect_end()
                                      .bytes()))
                      .eop().post(xdv_post);
  // clang-format on
  write_seed(out, n++, {tate_main, tate_fig});
  write_seed(out, n++, {Dvi().pre().bop(1).special("graftdoc: a 3").eop().post(), xdv_fig});
  // clang-format off
  write_seed(out, n++, {Dvi().pre().bop(1).special("graftdoc: a 3").special("graftdoc: b 3").eop().post(),
                        tate_fig, xdv_fig});
  // clang-format on
  // A region's special whose length claims two gigabytes of a short file,
  // in a figure from another folder (its file name is rewritten): the run
  // must end at the end of the file without reaching for that much.
  // clang-format off
  write_seed(out, n++, {Dvi().pre().bop(1).special("graftdoc: figs/a 1").eop().post(),
                        Dvi().pre().bop(1).raw(region(Dvi().op(242, 4, 0x7fffffff).chars("PSfile=a.eps").bytes()))
                            .eop().post()});
  // clang-format on
  // Colours on both sides, a quoted name and the sizes of the companion.
  // clang-format off
  write_seed(out, n++, {Dvi().pre().bop(1).special("color push rgb 1 0 0").special("graftdoc: \"my a\" 3 10 0 20")
                            .special("color pop").eop().bop(2).special("color pop").special("graftdoc: a 3 10 0 30")
                            .eop().post(),
                        Dvi().pre().bop(3).special("color push gray 0.5").special("color push cmyk 0 1 0 0")
                            .special("color pop").raw(Dvi().special("beginpaste: 10 0 20").chars("c")
                                                          .special("color push rgb 0 1 0").special("endpaste:")
                                                          .bytes())
                            .eop().post()});
  // clang-format on
  std::printf("%d seeds written to %s\n", n, out.c_str());
  return 0;
}
