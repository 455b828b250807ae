// dvipdfmx's specials that come in pairs (a form, a transformation, a
// colour, a content group, an annotation), split by a region's markers:
// one of the pair inside the region, the other outside it on its page.
// The source passes dvipdfmx; so must every paste of it, and the pasted
// page must be a page dvipdfmx writes without a word.
#include <gtest/gtest.h>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> before, inside, after;  // specials around and in the region
};

Bytes with_specials(Dvi& d, const std::vector<std::string>& specials) {
  for (const std::string& s : specials) d.special(s).rule(65536, 65536 * 4);
  return d.bytes();
}

Bytes split_figure(const SplitCase& c) {
  Dvi d;
  d.pre().bop(1).push().down(65536 * 40).right(65536 * 20);
  with_specials(d, c.before);
  d.special("beginpaste:");
  with_specials(d, c.inside);
  d.special("endpaste:");
  with_specials(d, c.after);
  PostambleFields post;
  post.l = post.u = 65536 * 800;
  return d.pop().eop().post(post);
}

// clang-format off
const SplitCase kSplitCases[] = {
    {"a form the region opens, closed after its end",
     {}, {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:uxobj @f"}},
    {"a form opened before the region, closed in it",
     {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:uxobj @f"}, {}},
    {"a form opened before, and one the region opens and does not close",
     {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:bxobj @g width 5pt height 5pt"},
     {"pdf:exobj", "pdf:uxobj @f", "pdf:uxobj @g"}},
    {"forms nested in the region, the outer closed after it",
     {}, {"pdf:bxobj @f width 10pt height 10pt", "pdf:bxobj @g width 5pt height 5pt", "pdf:exobj", "pdf:uxobj @g"},
     {"pdf:exobj", "pdf:uxobj @f"}},
    {"a transformation the region begins", {}, {"pdf:btrans rotate 30"}, {"pdf:etrans"}},
    {"a transformation under its short names", {"pdf:bt rotate 10"}, {"pdf:et", "pdf:bt rotate 20"}, {"pdf:et"}},
    {"a transformation begun before the region", {"pdf:btrans rotate 30"}, {"pdf:etrans"}, {}},
    {"a colour the region begins", {}, {"pdf:bcolor [1 0 0]"}, {"pdf:ecolor"}},
    {"a colour begun before the region", {"pdf:bcolor [1 0 0]"}, {"pdf:ecolor"}, {}},
    {"a colour stack push the region makes", {}, {"color push rgb 1 0 0"}, {"color pop"}},
    {"a colour stack push before the region", {"color push rgb 1 0 0"}, {"color pop"}, {}},
    {"a content group the region begins", {}, {"pdf:bcontent"}, {"pdf:econtent"}},
    {"a content group begun before the region", {"pdf:bcontent"}, {"pdf:econtent"}, {}},
    {"an annotation the region begins", {}, {"pdf:bann << /Type /Annot /Subtype /Link /Border [0 0 0] >>"},
     {"pdf:eann"}},
    {"an annotation begun before the region", {"pdf:bann << /Type /Annot /Subtype /Link /Border [0 0 0] >>"},
     {"pdf:eann"}, {}},
    // The form's resources put in the region go on the paper's page: pasted
    // twice, the page would get its shading twice.
    {"a form opened before the region, its resources put in it",
     {"pdf:bxobj @f width 10pt height 10pt"},
     {"pdf:put @resources << /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 10] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>",
      "pdf:code /Sh sh"},
     {"pdf:exobj", "pdf:uxobj @f"}},
    // pgf's put of the page's dictionaries, with the markers before it: a
    // second put of one dictionary on a page takes the page's entries twice.
    {"the page's resources put in the region, naming a dictionary",
     {"pdf:obj @e <<>>"},
     {"pdf:put @resources << /ExtGState @e >>", "pdf:code /a gs"},
     {"pdf:put @e << /a << /CA 0.5 >> >>"}},
};
// clang-format on

// The paper pastes the region twice on its page: a second paste of a form
// defines it again under a name of its own. A paper of pgf's puts its own
// resource dictionaries between the pastes.
TEST(SplitPairs, EveryPasteOfARegionThatSplitsAPairIsAPageDvipdfmxWrites) {
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("dvitype");
  PostambleFields post;
  post.l = post.u = 65536 * 800;
  auto paper_with = [&post](const std::vector<std::string>& between) {
    Dvi d;
    d.pre().bop(1).push().down(65536 * 100).special("graftdoc: fig 1").right(65536 * 100);
    for (const std::string& s : between) d.special(s);
    return d.special("graftdoc: fig 1").pop().eop().post(post);
  };
  // clang-format off
  const Bytes papers[] = {
      paper_with({}),
      paper_with({"pdf:obj @p <<>>", "pdf:put @resources << /ExtGState @p >>", "pdf:put @p << /b << /ca 1 >> >>"}),
  };
  // clang-format on
  for (const SplitCase& c : kSplitCases)
    for (const Bytes& paper : papers) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(&paper == &papers[0] ? "a plain paper" : "a paper with its own resources");
      TempDir dir;
      write_file(dir / "fig.dvi", split_figure(c));
      write_file(dir / "paper.dvi", paper);
      ASSERT_EQ("", source_pdf_complaint(dir.path(), "fig.dvi", "fig.pdf")) << "the source passes dvipdfmx";
      ProcessResult r = run_graftdoc({"paper", "out"}, {dir.path()});
      ASSERT_EQ(0, r.status) << r.output;
      Bytes out = read_file(dir / "out.dvi");
      EXPECT_EQ("", dvi_problem(out));
      EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
      EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"));
      EXPECT_TRUE(file_exists(dir / "out.pdf"));
    }
}

// hyperref's dvips driver sets a destination's place (pdf@hoff, pdf@voff)
// with H.S and H.R just before the destination that reads it with H.V:
// where the markers stand between them, each paste sets it again at its
// point, or Ghostscript stops at the region's destination.
TEST(SplitPairs, HyperrefsPlaceSetBeforeTheMarkerComesWithEveryPaste) {
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  // As hyperref writes them (hdvips.def), shortened to what the page uses.
  const std::string header =
      "! systemdict /pdfmark known{userdict /?pdfmark systemdict /exec get put}{userdict /?pdfmark systemdict "
      "/pop get put userdict /pdfmark systemdict /cleartomark get put}ifelse";
  const std::string words =
      "! /DvipsToPDF{72.27 mul Resolution div} def/HyperBorder {1 DvipsToPDF 72.27 div Resolution mul} def"
      "/H.V {pdf@hoff pdf@voff null} def/H.S {currentpoint HyperBorder add /pdf@lly exch def dup DvipsToPDF "
      "72 add /pdf@hoff exch def HyperBorder sub /pdf@llx exch def} def/H.R {currentpoint HyperBorder sub "
      "/pdf@ury exch def HyperBorder add /pdf@urx exch def currentpoint exch pop vsize 72 sub exch DvipsToPDF "
      "sub /pdf@voff exch def} def";
  PostambleFields post;
  post.l = post.u = 65536 * 800;
  // clang-format off
  const Bytes fig = Dvi().pre().bop(1).special(header).special(words).push().down(65536 * 40).right(65536 * 20)
                        .special("ps:SDict begin H.S end").special("ps:SDict begin H.R end")
                        .special("beginpaste:").rule(65536, 65536 * 4)
                        .special("ps:SDict begin [/View [/XYZ H.V]/Dest (d) cvn /DEST pdfmark end")
                        .special("endpaste:").pop().eop().post(post);
  // clang-format on
  // clang-format off
  const Bytes paper = Dvi().pre().bop(1).special("graftdoc: fig 1").push().down(65536 * 100)
                          .special("graftdoc: fig 1").pop().eop().bop(2).special("graftdoc: fig 1").eop().post(post);
  // clang-format on
  TempDir dir;
  write_file(dir / "fig.dvi", fig);
  write_file(dir / "paper.dvi", paper);
  ProcessResult r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", dvi_problem(read_file(dir / "out.dvi")));
  for (const char* pages : {"", "-pp2"}) {
    SCOPED_TRACE(pages);
    std::vector<std::string> dvips = {"dvips", "-q", "-o", "out.ps", "out.dvi"};
    if (*pages) dvips.insert(dvips.begin() + 1, pages);
    ASSERT_EQ(0, run_process(dvips, {dir.path()}).status);
    ProcessResult gs =
        run_process({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "out.ps"}, {dir.path()});
    EXPECT_EQ(0, gs.status) << gs.output;
    EXPECT_EQ(std::string::npos, gs.output.find("Error")) << gs.output;
  }
}

}  // namespace
}  // namespace graftdoc::testing
