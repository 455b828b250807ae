// The TeX companion (tex/graftdoc.sty and tex/graftdoc.tex) with real TeX
// runs: a figure marked with one environment and pasted with one command
// stands in exactly its room, printed as its own page prints it; without
// the figures' sizes a placeholder and a warning stand in; latexmk rebuilds
// after a figure changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a TeX engine on a document with the companion found through TEXINPUTS.
ProcessResult run_tex(const std::string& engine, const std::string& doc, const std::string& dir) {
  std::string tex_dir = source_dir() + "/tex";
  return run_process({"sh", "-c", "TEXINPUTS=" + shell_quoted(tex_dir) + ": " + engine +
                                      " -interaction=nonstopmode -recorder " + shell_quoted(doc)},
                     {dir});
}

void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }
std::string read_text(const std::string& path) { return to_string(read_file(path)); }

// A figures document and a paper for one TeX format; each paper page pastes
// one figure first on its page, as the figure stands on its own page, with
// text after it on its line and below.
struct Format {
  const char* name;
  const char* engine;
  std::string figures, paper;
  std::string warning;  // what the log says without the sizes
};

const char* kEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n%%EndComments\n"
    "0 0 1 setrgbcolor 5 0 10 30 rectfill 20 0 10 40 rectfill 35 0 10 20 rectfill\n"
    "0 setgray 0 0 moveto 60 0 lineto stroke\nshowpage\n%%EOF\n";

Format latex_format() {
  Format f{"LaTeX", "latex", "", "", "Package graftdoc Warning: no file figs.gfs"};
  f.figures = R"(\documentclass{article}
\usepackage{xcolor,graphicx,tikz,hyperref,graftdoc}
\pagestyle{empty}
\begin{document}
\begin{graftfigure}{1}\begin{tikzpicture}\fill[red!70] (0,0) rectangle (2,1);
  \draw[thick,blue] (1,0.5) circle (0.6);\end{tikzpicture}\end{graftfigure}
\begin{graftfigure}{2}\begin{tabular}{|l|r|}\hline Quarter & Sales\\\hline Q1 & 10\\
  Q2 & \color{blue}24\\\hline\end{tabular}\end{graftfigure}
\begin{graftfigure}{3}\includegraphics{bars.eps}\end{graftfigure}
\end{document}
)";
  f.paper = R"(\documentclass{article}
\usepackage{xcolor,graftdoc}
\pagestyle{empty}
\begin{document}
\def\page#1{\noindent\graftpaste{figs}{#1} After the figure, in black.\par More text below it.\newpage}
\page{1}\page{2}\page{3}
\setbox0\hbox{\graftpaste{figs}{1}}\typeout{ROOM 1 \the\ht0 \space\the\dp0 \space\the\wd0}
\setbox0\hbox{\graftpaste{figs}{2}}\typeout{ROOM 2 \the\ht0 \space\the\dp0 \space\the\wd0}
\end{document}
)";
  return f;
}

Format plain_format() {
  Format f{"plain TeX", "tex", "", "", "graftdoc warning: no file figs.gfs"};
  f.figures = R"(\input graftdoc
\nopagenumbers
\graftfigure{1}{\vbox{\hrule width 40pt height 2pt\hbox{\bf A figure}\hbox{\it in plain \TeX}}}
\graftbeginfigure{2}\vrule width 6pt height 24pt\kern3pt\vrule width 6pt height 36pt depth 4pt\graftendfigure
\bye
)";
  f.paper = R"(\input graftdoc
\nopagenumbers
\def\page#1{\noindent\graftpaste{figs}{#1} After the figure.\par More text below it.\vfill\eject}
\page{1}\page{2}
\setbox0\hbox{\graftpaste{figs}{1}}\immediate\write16{ROOM 1 \the\ht0 \space\the\dp0 \space\the\wd0}
\setbox0\hbox{\graftpaste{figs}{2}}\immediate\write16{ROOM 2 \the\ht0 \space\the\dp0 \space\the\wd0}
\bye
)";
  return f;
}

struct Built {
  TempDir dir;
  std::string log;  // the paper's
};

void build(const Format& f, Built& b, bool with_sizes = true) {
  write_text(b.dir / "figs.tex", f.figures);
  write_text(b.dir / "paper.tex", f.paper);
  write_text(b.dir / "bars.eps", kEps);
  if (with_sizes) {
    auto fig = run_tex(f.engine, "figs.tex", b.dir.path());
    ASSERT_EQ(0, fig.status) << fig.output;
  }
  auto paper = run_tex(f.engine, "paper.tex", b.dir.path());
  ASSERT_EQ(0, paper.status) << paper.output;
  b.log = read_text(b.dir / "paper.log");
}

// The .gfs lines as "ROOM N Hpt Dpt Wpt", as TeX shows dimensions.
std::string sp_to_pt(long sp) {
  // TeX's \the of a dimension: the shortest decimal that reads back as sp.
  long integer = sp / 65536;
  long frac = sp % 65536;
  std::string digits;
  long s = 10, f = 10 * frac + 5;
  do {
    if (s > 65536) f = f + 32768 - 50000;
    digits += static_cast<char>('0' + f / 65536);
    f = 10 * (f % 65536);
    s *= 10;
  } while (f > s);
  return std::to_string(integer) + "." + digits + "pt";
}

TEST(Companion, TheRoomLeftIsTheFiguresBox) {
  REQUIRE_TOOL("latex");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b);
    std::string gfs = read_text(b.dir / "figs.gfs");
    std::istringstream lines(gfs);
    int figures = 0;
    for (long page, ht, dp, wd; lines >> page >> ht >> dp >> wd; ++figures) {
      if (page > 2) continue;
      std::string room = "ROOM " + std::to_string(page) + " " + sp_to_pt(ht) + " " + sp_to_pt(dp) + " " +
                         sp_to_pt(wd);
      EXPECT_NE(std::string::npos, b.log.find(room)) << room << "\n" << b.log;
    }
    EXPECT_GE(figures, 2) << gfs;
    EXPECT_NE(std::string::npos, read_text(b.dir / "paper.fls").find("INPUT figs.dvi"))
        << "latexmk's recorder must see the figures document";
  }
}

// The pages of a DVI file printed by dvips on letter paper, as raw pixels.
std::vector<Bytes> render(const std::string& dir, const std::string& dvi, const std::string& prefix) {
  auto ps = run_process({"dvips", "-q", "-t", "letter", "-o", prefix + ".ps", dvi}, {dir});
  EXPECT_EQ(0, ps.status) << ps.errors;
  return postscript_pages(dir, prefix + ".ps", prefix, {"-sPAPERSIZE=letter", "-dFIXEDMEDIA"});
}

// The paper's page with the figure's page laid over it: every pixel that
// the figure's page draws, the paper's elsewhere. Both are PPM files of
// the same size and header.
Bytes laid_over(const Bytes& page, const Bytes& figure) {
  size_t header = 0;
  for (int lines = 0; header < page.size() && lines < 3; ++header)
    if (page[header] == '\n') ++lines;
  Bytes out = page;
  for (size_t i = header; i + 2 < out.size() && i + 2 < figure.size(); i += 3)
    if (figure[i] != 255 || figure[i + 1] != 255 || figure[i + 2] != 255)
      for (int c = 0; c < 3; ++c) out[i + c] = figure[i + c];
  return out;
}

TEST(Companion, PastedPagesAreThePapersPagesWithTheFiguresLaidOver) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b);
    auto r = run_graftdoc({"paper", "out"}, {b.dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ("", dvi_problem(read_file(b.dir / "out.dvi")));
    EXPECT_EQ("", dvitype_complaint(b.dir / "out.dvi"));
    std::vector<Bytes> paper = render(b.dir.path(), "paper.dvi", "paper");
    std::vector<Bytes> figures = render(b.dir.path(), "figs.dvi", "figs");
    std::vector<Bytes> out = render(b.dir.path(), "out.dvi", "out");
    ASSERT_EQ(paper.size(), out.size());
    ASSERT_GE(figures.size(), out.size());
    for (size_t i = 0; i < out.size(); ++i)
      EXPECT_TRUE(laid_over(paper[i], figures[i]) == out[i]) << "figure " << i + 1;
  }
}

TEST(Companion, WithoutTheSizesAPlaceholderAndAWarningStandIn) {
  REQUIRE_TOOL("latex");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b, false);
    EXPECT_NE(std::string::npos, b.log.find(f.warning)) << b.log;
    // The placeholder: 2in by 1in inside a frame of 0.4pt rules.
    EXPECT_NE(std::string::npos, b.log.find("ROOM 1 73.06998pt 0.0pt 145.33998pt")) << b.log;
  }
}

TEST(Companion, LatexmkRebuildsAfterAFigureChanges) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("latexmk");
  TempDir dir;
  for (const char* f : {"figures.tex", "paper.tex", "bars.eps", "latexmkrc"})
    write_file(dir / f, read_file(source_dir() + "/examples/latex/" + f));
  std::string binary_dir = std::string(GRAFTDOC_BINARY).substr(0, std::string(GRAFTDOC_BINARY).rfind('/'));
  std::string env = "export PATH=" + shell_quoted(binary_dir) + ":\"$PATH\" TEXINPUTS=" +
                    shell_quoted(source_dir() + "/tex") + ":; ";
  auto step = [&](const std::string& command) {
    auto r = run_process({"sh", "-c", env + command}, {dir.path(), -1, 120});
    ASSERT_EQ(0, r.status) << command << "\n" << r.output << r.errors;
  };
  auto listing = [&] {
    std::string text;
    dvitype_complaint(dir / "paper-final.dvi", &text);
    return text;
  };
  step("latex -interaction=nonstopmode figures && latexmk paper");
  EXPECT_NE(std::string::npos, listing().find("[Quarter"));
  std::string tex = read_text(dir / "figures.tex");
  tex.replace(tex.find("Quarter"), 7, "Period");
  write_text(dir / "figures.tex", tex);
  step("latex -interaction=nonstopmode figures && latexmk paper");
  std::string after = listing();
  EXPECT_NE(std::string::npos, after.find("[Period")) << "latexmk did not paste the new figure";
  EXPECT_EQ(std::string::npos, after.find("[Quarter"));
}

}  // namespace
}  // namespace graftdoc::testing
