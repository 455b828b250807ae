// LaTeX figures documents (xcolor, graphicx, TikZ with its dvips driver,
// hyperref) pasted into a LaTeX paper by real latex runs: the output must
// pass dvitype and the checker, print with dvips and Ghostscript exactly as
// the figures document's own pages do, and convert with dvisvgm and dvipng
// without complaint.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string latex_data() { return source_dir() + "/tests/data/latex"; }

void copy_file(const std::string& from, const std::string& to) { write_file(to, read_file(from)); }

struct LatexRun {
  TempDir dir;
  std::string figures() const { return dir / "figures"; }
};

void build(LatexRun& run) {
  mkdir(run.figures().c_str(), 0755);
  for (const char* f : {"figures/figs.tex", "figures/bars.eps", "paper.tex"})
    copy_file(latex_data() + "/" + f, run.dir / f);
  auto fig = run_process({"latex", "-interaction=nonstopmode", "figs.tex"}, {run.figures()});
  ASSERT_EQ(0, fig.status) << fig.output;
  auto paper = run_process({"latex", "-interaction=nonstopmode", "paper.tex"}, {run.dir.path()});
  ASSERT_EQ(0, paper.status) << paper.output;
  auto r = run_graftdoc({"paper", "out"}, {run.dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
}

TEST(LatexDocuments, FiguresPastePastLatexsOwnSpecialsAndPassDvitype) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  LatexRun run;
  build(run);
  EXPECT_EQ("", dvi_problem(read_file(run.dir / "out.dvi")));
  std::string listing;
  EXPECT_EQ("", dvitype_complaint(run.dir / "out.dvi", &listing));
  EXPECT_EQ(std::string::npos, listing.find("graftdoc:"));
  EXPECT_EQ(std::string::npos, listing.find("beginpaste:"));
  EXPECT_NE(std::string::npos, listing.find("xxx '! /pgf")) << "pgf's headers came along";
  EXPECT_NE(std::string::npos, listing.find("PSfile=\"figures/bars.eps\"")) << "the EPS file's folder";
}

TEST(LatexDocuments, PastedPagesPrintAsTheFiguresOwnPages) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  LatexRun run;
  build(run);
  // The paper has no paper size of its own: letter, as hyperref gives the figures.
  auto out = run_process({"dvips", "-q", "-t", "letter", "-o", "out.ps", "out.dvi"}, {run.dir.path()});
  ASSERT_EQ(0, out.status) << out.errors;
  EXPECT_EQ("", out.errors) << "dvips finds every figure file";
  auto fig = run_process({"dvips", "-q", "-o", "figs.ps", "figs.dvi"}, {run.figures()});
  ASSERT_EQ(0, fig.status) << fig.errors;
  std::vector<Bytes> pasted = postscript_pages(run.dir.path(), "out.ps", "out");
  std::vector<Bytes> own = postscript_pages(run.figures(), "figs.ps", "figs");
  ASSERT_EQ(3u, pasted.size());
  ASSERT_EQ(own.size(), pasted.size());
  const char* what[] = {"the TikZ picture", "the EPS figure", "the blue words and the black line after them"};
  for (size_t i = 0; i < pasted.size(); ++i) EXPECT_TRUE(own[i] == pasted[i]) << what[i] << " differs";
}

TEST(LatexDocuments, ConvertersTakeTheOutputWithoutComplaint) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvisvgm");
  REQUIRE_TOOL("dvipng");
  LatexRun run;
  build(run);
  auto svg = run_process({"dvisvgm", "-n", "-p", "1-", "-o", "out-%p.svg", "out.dvi"}, {run.dir.path()});
  EXPECT_EQ(0, svg.status) << svg.errors;
  for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
    EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
  // dvipng cannot draw pgf's raw PostScript, in the figures document itself
  // as well: it is asked for the other pages.
  auto png = run_process({"dvipng", "-q", "-pp", "2-3", "-o", "out-%d.png", "out.dvi"}, {run.dir.path()});
  EXPECT_EQ(0, png.status) << png.errors;
  EXPECT_EQ(std::string::npos, (png.output + png.errors).find("warning")) << png.output << png.errors;
  EXPECT_TRUE(file_exists(run.dir / "out-2.png") && file_exists(run.dir / "out-3.png"));
}

// LaTeX's colour packages (TikZ loads xcolor) push black at the head of
// every page body: a figure drawn in it, pasted into a paper that loads
// none, leaves the paper's page in the black it draws in. A push and pop
// around the figure would leave dvips, after the pop, in the black at the
// bottom of its stack, which is cmyk's.
TEST(LatexDocuments, AFigureInThePagesBlackLeavesThePapersBlackAlone) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string figs = R"(\documentclass{article}
\usepackage{tikz}
\pagestyle{empty}
\begin{document}
\noindent\hbox{\special{beginpaste:}\tikz\fill (0,0) rectangle (1,0.5); Figure\special{endpaste:}}
\end{document}
)";
  const std::string paper = R"(\documentclass{article}
\pagestyle{empty}
\begin{document}
\noindent Before \hbox to 3cm{\vrule height 0.6cm width 0pt\special{graftdoc: figs 1}\hss} after the figure.

\rule{2cm}{1cm} and the paper's next line.
\end{document}
)";
  write_file(dir / "figs.tex", Bytes(figs.begin(), figs.end()));
  write_file(dir / "paper.tex", Bytes(paper.begin(), paper.end()));
  for (const char* doc : {"figs.tex", "paper.tex"}) {
    auto r = run_process({"latex", "-interaction=nonstopmode", doc}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
  }
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  std::string listing;
  EXPECT_EQ("", dvitype_complaint(dir / "out.dvi", &listing));
  EXPECT_EQ(std::string::npos, listing.find("color pop")) << "no colour written around the figure";
  auto ps = run_process({"dvips", "-q", "-o", "out.ps", "out.dvi"}, {dir.path()});
  ASSERT_EQ(0, ps.status) << ps.errors;
  std::vector<Bytes> pages = postscript_pages(dir.path(), "out.ps", "out");
  ASSERT_EQ(1u, pages.size());
  EXPECT_EQ(std::vector<std::string>{"0,0,0"}, ink_colours(pages[0]))
      << "the figure, the paper's words and its rule, all in one black";
}

// pgf's dvips driver defines a pattern at the head of the figure's page,
// outside the markers, in PostScript's global memory (/pgfpat3), numbered
// per document: it comes with every paste, under the source's prefix, so
// that Ghostscript finds it on any page dvips prints, and two documents'
// pgfpat3 on one page each draw their own.
TEST(LatexDocuments, TikzPatternsComeWithEveryPasteUnderTheirSourcesName) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string room =
      "\\pagestyle{empty}\n"
      "\\newcommand\\room[1]{\\noindent\\hbox to 4cm{\\vrule height 2cm depth 0pt width 0pt #1\\hss}\\par}\n";
  const std::string lines = R"(\usetikzlibrary{patterns}
\newcommand\lines{\tikz\fill[pattern=north east lines,pattern color=orange] (0,0) rectangle (3,1.5);}
)";
  // Patterns of its own, the third of which is pgfpat3 as well.
  const std::string squares =
      R"(\pgfdeclarepatternformonly{one}{\pgfpointorigin}{\pgfpoint{4pt}{4pt}}{\pgfpoint{4pt}{4pt}}{\pgfpathcircle{\pgfpointorigin}{1pt}\pgfusepath{fill}}
\pgfdeclarepatternformonly{two}{\pgfpointorigin}{\pgfpoint{4pt}{4pt}}{\pgfpoint{4pt}{4pt}}{\pgfpathcircle{\pgfpointorigin}{1pt}\pgfusepath{fill}}
\pgfdeclarepatternformonly{squares}{\pgfpointorigin}{\pgfpoint{6pt}{6pt}}{\pgfpoint{6pt}{6pt}}{\pgfpathrectangle{\pgfpointorigin}{\pgfpoint{3pt}{3pt}}\pgfusepath{fill}}
\newcommand\squares{\begin{tikzpicture}\pgfsetfillpattern{squares}{green}\pgfpathrectangle{\pgfpointorigin}{\pgfpoint{3cm}{1.5cm}}\pgfusepath{fill}\end{tikzpicture}}
)";
  const std::string tikz = "\\documentclass{article}\n\\usepackage{tikz}\n" + room;
  const std::string head = tikz + lines, own_patterns = tikz + squares;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  write_file(dir / "lines.tex", text(head + R"(\begin{document}
\room{\special{beginpaste:}\lines\special{endpaste:}}
\end{document}
)"));
  write_file(dir / "squares.tex", text(own_patterns + R"(\begin{document}
\room{\special{beginpaste:}\squares\special{endpaste:}}
\end{document}
)"));
  const std::string pages = R"(\begin{document}
\room{%s}
\newpage
\room{%s}\room{%t}
\end{document}
)";
  auto body = [&](const std::string& lines, const std::string& squares) {
    std::string b = pages;
    for (size_t at; (at = b.find("%s")) != std::string::npos;) b.replace(at, 2, lines);
    b.replace(b.find("%t"), 2, squares);
    return b;
  };
  write_file(dir / "paper.tex", text("\\documentclass{article}\n" + room +
                                     body("\\special{graftdoc: lines 1}", "\\special{graftdoc: squares 1}")));
  write_file(dir / "reference.tex", text(head + squares + body("\\lines", "\\squares")));
  for (const char* doc : {"lines.tex", "squares.tex", "paper.tex", "reference.tex"}) {
    auto r = run_process({"latex", "-interaction=nonstopmode", doc}, {dir.path()});
    ASSERT_EQ(0, r.status) << doc << r.output;
  }
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
  // The paper has no paper size of its own: letter, as pgf gives the reference.
  for (const std::string& ps : {std::string("out"), std::string("reference")}) {
    auto d = run_process({"dvips", "-q", "-t", "letter", "-o", ps + ".ps", ps + ".dvi"}, {dir.path()});
    ASSERT_EQ(0, d.status) << d.errors;
  }
  auto second = run_process({"dvips", "-q", "-t", "letter", "-pp", "2", "-o", "second.ps", "out.dvi"}, {dir.path()});
  ASSERT_EQ(0, second.status) << second.errors;
  // Ghostscript's complaints (Error: /undefined in pgfpat3) fail the test.
  std::vector<Bytes> pasted = postscript_pages(dir.path(), "out.ps", "out");
  std::vector<Bytes> reference = postscript_pages(dir.path(), "reference.ps", "reference");
  std::vector<Bytes> alone = postscript_pages(dir.path(), "second.ps", "second");
  ASSERT_EQ(2u, reference.size());
  ASSERT_EQ(reference.size(), pasted.size());
  ASSERT_EQ(1u, alone.size());
  for (const Bytes& page : reference) EXPECT_TRUE(has_ink(page));
  EXPECT_TRUE(pasted[0] == reference[0]) << "the lines pattern, as typeset in place";
  EXPECT_TRUE(pasted[1] == reference[1]) << "both documents' pgfpat3 on one page, each its own";
  EXPECT_TRUE(alone[0] == reference[1]) << "dvips -pp 2: the second page alone";
}

// pgf's dvisvgm driver numbers the ids of its clips and shadings per
// document (pgfcp1, pgfsh3), and the raw sets of its patterns: a figure
// beside the page's own TikZ, and two documents' figures on one page,
// would each draw with the other's. Each document's get its prefix, and
// the page draws as with the figures typeset in place.
TEST(LatexDocuments, DvisvgmIdsOfEachDocumentStayItsOwn) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvisvgm");
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string head = R"(\documentclass[dvisvgm]{article}
\usepackage{tikz}
\usetikzlibrary{patterns}
\pagestyle{empty}
\newcommand\room[1]{\noindent\hbox to 4cm{\vrule height 2cm depth 0pt width 0pt #1\hss}\par}
\newcommand\round{\begin{tikzpicture}\clip (1,1) circle (1);
\shade[left color=red,right color=blue] (0,0) rectangle (2,2);\end{tikzpicture}}
\newcommand\strip{\begin{tikzpicture}\clip (0,0) rectangle (3,0.8);
\shade[top color=green,bottom color=yellow] (0,0) rectangle (3,2);
\fill[pattern=north east lines] (0,0) rectangle (1,0.8);\end{tikzpicture}}
\newcommand\own{\begin{tikzpicture}\clip (0,0) rectangle (0.5,2);
\shade[left color=black,right color=white] (0,0) rectangle (2,2);\end{tikzpicture}\par}
\begin{document}
)";
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  write_file(dir / "round.tex",
             text(head + "\\room{\\special{beginpaste:}\\round\\special{endpaste:}}\n\\end{document}\n"));
  write_file(dir / "strip.tex",
             text(head + "\\room{\\special{beginpaste:}\\strip\\special{endpaste:}}\n\\end{document}\n"));
  write_file(dir / "paper.tex",
             text(head + "\\own\\room{\\special{graftdoc: round 1}}\n"
                         "\\newpage\n\\room{\\special{graftdoc: round 1}}\\room{\\special{graftdoc: strip 1}}\n"
                         "\\end{document}\n"));
  write_file(dir / "reference.tex",
             text(head + "\\own\\room{\\round}\n\\newpage\n\\room{\\round}\\room{\\strip}\n\\end{document}\n"));
  for (const char* doc : {"round.tex", "strip.tex", "paper.tex", "reference.tex"}) {
    auto r = run_process({"latex", "-interaction=nonstopmode", doc}, {dir.path()});
    ASSERT_EQ(0, r.status) << doc << r.output;
  }
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  for (const std::string name : {"out", "reference"}) {
    auto svg = run_process({"dvisvgm", "-n", "-p", "1-", "-o", name + "-%p.svg", name + ".dvi"}, {dir.path()});
    ASSERT_EQ(0, svg.status) << svg.errors;
    for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
      EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
  }
  for (const char* page : {"1", "2"}) {
    SCOPED_TRACE(std::string("page ") + page);
    std::vector<Bytes> drawn[2];
    int i = 0;
    for (const std::string name : {"out", "reference"}) {
      const std::string svg = name + "-" + page + ".svg", pdf = name + "-" + page + ".pdf";
      auto rsvg = run_process({"rsvg-convert", "-f", "pdf", "-o", pdf, svg}, {dir.path()});
      ASSERT_EQ(0, rsvg.status) << rsvg.errors;
      EXPECT_EQ("", rsvg.errors);
      drawn[i++] = pdf_pages(dir.path(), pdf, name + page);
    }
    ASSERT_EQ(1u, drawn[0].size());
    ASSERT_EQ(1u, drawn[1].size());
    EXPECT_TRUE(has_ink(drawn[1][0]));
    EXPECT_TRUE(drawn[0][0] == drawn[1][0]) << "the page differs from the figures typeset in place";
  }
  std::string svg = to_string(read_file(dir / "out-2.svg"));
  EXPECT_NE(std::string::npos, svg.find("id='gd1.pgfcp1'")) << svg;
  EXPECT_NE(std::string::npos, svg.find("id='gd2.pgfcp1'")) << svg;
}

}  // namespace
}  // namespace graftdoc::testing
