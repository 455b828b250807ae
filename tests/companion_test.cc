// The TeX companion (tex/graftdoc.sty and tex/graftdoc.tex) with real TeX
// runs: a figure marked with one environment and pasted with one command
// stands in exactly its room, printed as its own page prints it; both
// specials carry the figure's size; figures with a width hold paragraphs;
// named figures get pages of their own; a file name with a space is
// quoted; without the figures' sizes a placeholder, latexmk's "No file"
// line and warnings naming the figure stand in. With graftdoc: a figure
// that changed size is pasted with a warning, a figure keeps its colour in
// a coloured paragraph, and its font and colours on beamer's slides. In
// pLaTeX and upLaTeX a figure of the other direction than the paper's
// stands in a box of its own direction. The .gfs is read as data.
// graphicx's keys on a paste turn and scale the figure as they would its
// code in place, with every driver, in tate papers and in plain TeX.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <regex>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

// Runs a TeX engine on a document with the companion found through TEXINPUTS.
ProcessResult run_tex(const std::string& engine, const std::string& doc, const std::string& dir) {
  std::string tex_dir = source_dir() + "/tex";
  return run_process({"sh", "-c",
                      "TEXINPUTS=" + shell_quoted(tex_dir) + ": " + engine + " -interaction=nonstopmode -recorder " +
                          shell_quoted(doc)},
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
  long steps_width;     // the width of the figure named steps, in sp
  int steps_lines;      // the lines it is set in, at least
};

const char* kEps =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n%%EndComments\n"
    "0 0 1 setrgbcolor 5 0 10 30 rectfill 20 0 10 40 rectfill 35 0 10 20 rectfill\n"
    "0 setgray 0 0 moveto 60 0 lineto stroke\nshowpage\n%%EOF\n";

Format latex_format() {
  Format f{"LaTeX", "latex", "", "", "Package graftdoc Warning: no file figs.gfs", 9472573, 7};
  f.figures = R"(\documentclass{article}
\usepackage{xcolor,graphicx,tikz,hyperref,graftdoc}
\pagestyle{empty}
\begin{document}
\begin{graftfigure}{1}\begin{tikzpicture}\fill[red!70] (0,0) rectangle (2,1);
  \draw[thick,blue] (1,0.5) circle (0.6);\end{tikzpicture}\end{graftfigure}
\begin{graftfigure}{2}\begin{tabular}{|l|r|}\hline Quarter & Sales\\\hline Q1 & 10\\
  Q2 & \color{blue}24\\\hline\end{tabular}\end{graftfigure}
\begin{graftfigure}{3}\includegraphics{bars.eps}\end{graftfigure}
\begin{graftfigure}[2in]{steps}\begin{itemize}\item A first item, long enough to take two lines.
  \item A second.\end{itemize}\begin{center}Centred\end{center}
  A paragraph.\par And \textcolor{blue}{another}.\end{graftfigure}
\end{document}
)";
  f.paper = R"(\documentclass{article}
\usepackage{xcolor,graftdoc}
\pagestyle{empty}
\begin{document}
\def\page#1{\noindent\graftpaste{figs}{#1} After the figure, in black.\par More text below it.\newpage}
\page{1}\page{2}\page{3}\page{steps}
\setbox0\hbox{\graftpaste{figs}{1}}\typeout{ROOM 1 \the\ht0 \space\the\dp0 \space\the\wd0}
\setbox0\hbox{\graftpaste{figs}{2}}\typeout{ROOM 2 \the\ht0 \space\the\dp0 \space\the\wd0}
\end{document}
)";
  return f;
}

Format plain_format() {
  Format f{"plain TeX", "tex", "", "", "graftdoc warning: no file figs.gfs", 6553600, 3};
  f.figures = R"(\input graftdoc
\nopagenumbers
\graftfigure{1}{\vbox{\hrule width 40pt height 2pt\hbox{\bf A figure}\hbox{\it in plain \TeX}}}
\graftbeginfigure{2}\vrule width 6pt height 24pt\kern3pt\vrule width 6pt height 36pt depth 4pt\graftendfigure
\graftfigure[100pt]{steps}{A paragraph long enough to take two lines.\par And another.}
\bye
)";
  f.paper = R"(\input graftdoc
\nopagenumbers
\def\page#1{\noindent\graftpaste{figs}{#1} After the figure.\par More text below it.\vfill\eject}
\page{1}\page{2}\page{steps}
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

// A line of a .gfs file: the page, the size in sp, and the name of a
// named figure.
struct GfsLine {
  long page, ht, dp, wd;
  std::string name;
};

std::vector<GfsLine> gfs_lines(const std::string& text) {
  std::vector<GfsLine> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    GfsLine l{};
    EXPECT_TRUE(words >> l.page >> l.ht >> l.dp >> l.wd) << line;
    words >> l.name;
    lines.push_back(l);
  }
  return lines;
}

std::string listing_of(const std::string& dvi) {
  std::string text;
  EXPECT_EQ("", dvitype_complaint(dvi, &text)) << dvi;
  return text;
}

// The texts of the specials of a dvitype listing that begin with `prefix`.
std::vector<std::string> specials(const std::string& listing, const std::string& prefix) {
  std::vector<std::string> found;
  static const std::regex xxx("xxx '([^']*)'");
  for (std::sregex_iterator i(listing.begin(), listing.end(), xxx), end; i != end; ++i)
    if ((*i)[1].str().compare(0, prefix.size(), prefix) == 0) found.push_back((*i)[1].str());
  return found;
}

// TeX's lines as they were before TeX broke them at 79 characters, in the
// log and on the terminal alike.
std::string unbroken(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out += line.size() == 79 ? line : line + "\n";
  return out;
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
    int figures = 0;
    for (const GfsLine& l : gfs_lines(gfs)) {
      ++figures;
      if (l.page > 2) continue;
      std::string room =
          "ROOM " + std::to_string(l.page) + " " + sp_to_pt(l.ht) + " " + sp_to_pt(l.dp) + " " + sp_to_pt(l.wd);
      EXPECT_NE(std::string::npos, b.log.find(room)) << room << "\n" << b.log;
    }
    EXPECT_GE(figures, 3) << gfs;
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

// Each page of out.dvi, printed, is paper.dvi's page with figs.dvi's page
// of the same place laid over it.
void expect_pages_laid_over(const std::string& dir) {
  std::vector<Bytes> paper = render(dir, "paper.dvi", "paper");
  std::vector<Bytes> figures = render(dir, "figs.dvi", "figs");
  std::vector<Bytes> out = render(dir, "out.dvi", "out");
  ASSERT_EQ(paper.size(), out.size());
  ASSERT_GE(figures.size(), out.size());
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(laid_over(paper[i], figures[i]) == out[i]) << "figure " << i + 1;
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
    expect_pages_laid_over(b.dir.path());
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

// The begin marker carries the size of the box it begins, as the .gfs has
// it; the paste special the size the paper was typeset with, read from the
// .gfs: graftdoc compares the two.
TEST(Companion, BothSpecialsCarryTheFiguresSize) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b);
    std::vector<GfsLine> gfs = gfs_lines(read_text(b.dir / "figs.gfs"));
    std::vector<std::string> begins = specials(listing_of(b.dir / "figs.dvi"), "beginpaste:");
    std::vector<std::string> pastes = specials(listing_of(b.dir / "paper.dvi"), "graftdoc:");
    ASSERT_EQ(gfs.size(), begins.size());
    ASSERT_LE(gfs.size(), pastes.size());
    for (size_t i = 0; i < gfs.size(); ++i) {
      std::string size = std::to_string(gfs[i].ht) + " " + std::to_string(gfs[i].dp) + " " + std::to_string(gfs[i].wd);
      EXPECT_EQ("beginpaste: " + size, begins[i]);
      EXPECT_EQ("graftdoc: figs " + std::to_string(gfs[i].page) + " " + size, pastes[i]);
    }
  }
}

// With a width, a figure is a vertical box of that width: paragraphs,
// lists and centring work in it, and it is pasted as its page shows it
// (the laid-over test above pastes it too).
TEST(Companion, AFigureWithAWidthSetsItsParagraphsInThatWidth) {
  REQUIRE_TOOL("latex");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b);
    std::string figs_log = read_text(b.dir / "figs.log");
    EXPECT_EQ(std::string::npos, figs_log.find("\n!")) << figs_log;
    bool found = false;
    for (const GfsLine& l : gfs_lines(read_text(b.dir / "figs.gfs"))) {
      if (l.name != "steps") continue;
      found = true;
      EXPECT_EQ(f.steps_width, l.wd);
      // A line dropped into one (\par ignored in a horizontal box) is one
      // line high.
      EXPECT_GT(l.ht + l.dp, (f.steps_lines - 1) * 12L * 65536) << "the lines are not set one below another";
    }
    EXPECT_TRUE(found);
  }
}

struct Case {
  const char* name;
  const char* engine;
  std::string text;
  std::string expected;
};

// Named figures get the pages from 1000000 up in the order they come and
// go to the .gfs by name; numbered ones keep their numbers; a .gfs of
// today's companion (no names) is read as before.
TEST(Companion, NamedFiguresGetPagesFromAMillionUp) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  // clang-format off
  const Case cases[] = {
      {"LaTeX", "latex",
       R"(\documentclass{article}\usepackage{graftdoc}\begin{document}
\begin{graftfigure}{arch}\rule{10pt}{20pt}\end{graftfigure}
\begin{graftfigure}{5}\rule{30pt}{40pt}\end{graftfigure}
\begin{graftfigure}{flow-2}\rule{50pt}{60pt}\end{graftfigure}
\end{document}
)",
       R"(\documentclass{article}\usepackage{graftdoc}\begin{document}
\graftpaste{figs}{flow-2}\graftpaste{figs}{5}\graftpaste{figs}{arch}\graftpaste{figs}{005}\graftpaste{old}{4}
\end{document}
)"},
      {"plain TeX", "tex",
       R"(\input graftdoc
\graftfigure{arch}{\vrule width 10pt height 20pt}
\graftfigure{5}{\vrule width 30pt height 40pt}
\graftbeginfigure{flow-2}\vrule width 50pt height 60pt\graftendfigure
\bye
)",
       R"(\input graftdoc
\graftpaste{figs}{flow-2}\graftpaste{figs}{5}\graftpaste{figs}{arch}\graftpaste{figs}{005}\graftpaste{old}{4}
\bye
)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir / "figs.tex", c.text);
    write_text(dir / "paper.tex", c.expected);
    write_text(dir / "old.gfs", "4 655360 0 1310720\n");
    ASSERT_EQ(0, run_tex(c.engine, "figs.tex", dir.path()).status);
    EXPECT_EQ("1000000 1310720 0 655360 arch\n5 2621440 0 1966080\n1000001 3932160 0 3276800 flow-2\n",
              read_text(dir / "figs.gfs"));
    std::string figs = listing_of(dir / "figs.dvi");
    std::vector<std::string> pages;
    static const std::regex bop("beginning of page (-?\\d+)");
    for (std::sregex_iterator i(figs.begin(), figs.end(), bop), end; i != end; ++i) pages.push_back((*i)[1]);
    EXPECT_EQ((std::vector<std::string>{"1000000", "5", "1000001"}), pages);
    auto paper = run_tex(c.engine, "paper.tex", dir.path());
    ASSERT_EQ(0, paper.status) << paper.output;
    EXPECT_EQ(std::string::npos, paper.output.find("arning")) << paper.output;
    EXPECT_EQ((std::vector<std::string>{"graftdoc: figs 1000001 3932160 0 3276800",
                                        "graftdoc: figs 5 2621440 0 1966080", "graftdoc: figs 1000000 1310720 0 655360",
                                        "graftdoc: figs 5 2621440 0 1966080", "graftdoc: old 4 655360 0 1310720"}),
              specials(listing_of(dir / "paper.dvi"), "graftdoc:"));
  }
}

// What a figures document may not say stops TeX with an error that says why.
TEST(Companion, FigureNumbersAndNamesItRefuses) {
  REQUIRE_TOOL("latex");
  // clang-format off
  const Case cases[] = {
      {"number of the named figures", "latex", R"(\begin{graftfigure}{1000000}A\end{graftfigure})",
       "! Package graftdoc Error: figure number 1000000 is too large."},
      {"a name twice", "latex",
       R"(\begin{graftfigure}{arch}A\end{graftfigure}\begin{graftfigure}{arch}B\end{graftfigure})",
       "! Package graftdoc Error: figure `arch' is defined twice."},
      {"a name with a space", "latex", R"(\begin{graftfigure}{my arch}A\end{graftfigure})",
       "! Package graftdoc Error: figure name `my arch' holds a space."},
      {"nothing", "latex", R"(\begin{graftfigure}{}A\end{graftfigure})",
       "! Package graftdoc Error: figure without a number or name."},
      {"plain TeX, number of the named figures", "tex", R"(\graftfigure{2000000}{A})",
       "! graftdoc: figure number 2000000 is too large."},
      {"plain TeX, a name twice", "tex", R"(\graftfigure{arch}{A}\graftbeginfigure{arch}B\graftendfigure)",
       "! graftdoc: figure `arch' is defined twice."},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    bool latex = std::string(c.engine) == "latex";
    write_text(dir / "figs.tex", latex ? "\\documentclass{article}\\usepackage{graftdoc}\\begin{document}\n" + c.text +
                                             "\n\\end{document}\n"
                                       : "\\input graftdoc\n" + c.text + "\n\\bye\n");
    auto r = run_tex(c.engine, "figs.tex", dir.path());
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, read_text(dir / "figs.log").find(c.expected)) << read_text(dir / "figs.log");
  }
}

// A figure the paper asks for and the .gfs does not list is named, with
// its document, in the log and on the terminal; a numbered one keeps its
// paste special (graftdoc then says whether the page is there), a name
// has no page to paste. A missing .gfs is reported in the line latexmk
// reads to make it.
TEST(Companion, MessagesNameTheFigureAndTheFile) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  // clang-format off
  const Case cases[] = {
      {"LaTeX", "latex",
       R"(\documentclass{article}\usepackage{graftdoc}\begin{document}
\graftpaste{figs}{7}\par\graftpaste{figs}{nope}\par\graftpaste{sub/other}{1}\par\graftpaste{sub/other}{x}
\end{document}
)",
       "Package graftdoc Warning: figure 7 is not in figs.gfs: a placeholder stands for it on input line 2.\n"
       "Package graftdoc Warning: figure `nope' is not in figs.gfs: a placeholder stands for it on input line 2.\n"
       "No file sub/other.gfs.\n"
       "Package graftdoc Warning: no file sub/other.gfs: run LaTeX on sub/other.tex first; placeholders stand for "
       "its figures on input line 2.\n"
       "Package graftdoc Warning: figure 1 of sub/other has no size (no file sub/other.gfs): a placeholder stands "
       "for it on input line 2.\n"
       "Package graftdoc Warning: figure `x' of sub/other has no size (no file sub/other.gfs): a placeholder "
       "stands for it on input line 2.\n"},
      {"plain TeX", "tex",
       R"(\input graftdoc
\graftpaste{figs}{7}\par\graftpaste{figs}{nope}\par\graftpaste{sub/other}{1}\par\graftpaste{sub/other}{x}
\bye
)",
       "graftdoc warning: figure 7 is not in figs.gfs: a placeholder stands for it on input line 2.\n"
       "graftdoc warning: figure `nope' is not in figs.gfs: a placeholder stands for it on input line 2.\n"
       "No file sub/other.gfs.\n"
       "graftdoc warning: no file sub/other.gfs: run TeX on sub/other.tex first; placeholders stand for its "
       "figures on input line 2.\n"
       "graftdoc warning: figure 1 of sub/other has no size (no file sub/other.gfs): a placeholder stands for it "
       "on input line 2.\n"
       "graftdoc warning: figure `x' of sub/other has no size (no file sub/other.gfs): a placeholder stands for "
       "it on input line 2.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir / "paper.tex", c.text);
    write_text(dir / "figs.gfs", "1 655360 0 1310720\n1000000 655360 0 1310720 arch\n");
    auto r = run_tex(c.engine, "paper.tex", dir.path());
    ASSERT_EQ(0, r.status) << r.output;
    for (const std::string& where : {unbroken(read_text(dir / "paper.log")), unbroken(r.output)}) {
      std::string said;
      std::istringstream lines(where);
      for (std::string line; std::getline(lines, line);)
        for (const char* start : {"Package graftdoc", "graftdoc warning", "No file "})
          if (line.compare(0, strlen(start), start) == 0 && line.find(".aux") == std::string::npos) said += line + "\n";
      EXPECT_EQ(c.expected, said);
    }
    EXPECT_EQ((std::vector<std::string>{"graftdoc: figs 7", "graftdoc: sub/other 1"}),
              specials(listing_of(dir / "paper.dvi"), "graftdoc:"));
  }
}

// A file name with a space goes into the paste special in quotes, and is
// opened whole: the recorder lists the figures document, and latexmk
// reads which .gfs is missing.
TEST(Companion, ANameWithASpaceIsQuotedAndOpenedWhole) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  Format f = latex_format();
  TempDir dir;
  ASSERT_EQ(0, mkdir((dir / "my figs").c_str(), 0777));
  write_text(dir / "my figs/figs.tex", f.figures);
  write_text(dir / "my figs/bars.eps", kEps);
  std::string paper = f.paper;
  for (size_t at; (at = paper.find("{figs}")) != std::string::npos;) paper.replace(at, 6, "{my figs/figs}");
  write_text(dir / "paper.tex", paper);
  auto without = run_tex("latex", "paper.tex", dir.path());
  ASSERT_EQ(0, without.status) << without.output;
  EXPECT_NE(std::string::npos, read_text(dir / "paper.log").find("\nNo file my figs/figs.gfs.\n"));
  ASSERT_EQ(0, run_tex("latex", "figs.tex", dir / "my figs").status);
  ASSERT_EQ(0, run_tex("latex", "paper.tex", dir.path()).status);
  std::string fls = read_text(dir / "paper.fls");
  EXPECT_NE(std::string::npos, fls.find("\nINPUT my figs/figs.dvi\n")) << fls;
  EXPECT_NE(std::string::npos, fls.find("\nINPUT my figs/figs.gfs\n")) << fls;
  std::vector<GfsLine> gfs = gfs_lines(read_text(dir / "my figs/figs.gfs"));
  std::vector<std::string> pastes = specials(listing_of(dir / "paper.dvi"), "graftdoc:");
  ASSERT_EQ(gfs.size(), pastes.size());
  EXPECT_EQ("graftdoc: \"my figs/figs\" 1 " + std::to_string(gfs[0].ht) + " " + std::to_string(gfs[0].dp) + " " +
                std::to_string(gfs[0].wd),
            pastes[0]);
}

// The paper typeset with a figure's old size: graftdoc pastes it and warns
// (status 0) that the paper needs LaTeX again; after that it is quiet.
TEST(Companion, AFigureThatChangedSizeIsPastedWithAWarning) {
  REQUIRE_TOOL("latex");
  for (const Format& f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    Built b;
    build(f, b);
    auto same = run_graftdoc({"paper", "out"}, {b.dir.path()});
    ASSERT_EQ(0, same.status) << same.output;
    EXPECT_EQ(std::string::npos, same.output.find("Warning")) << same.output;
    // The figure named steps gets a line more.
    std::string figures = f.figures;
    size_t at = figures.find("\\par And");
    ASSERT_NE(std::string::npos, at);
    figures.insert(at, "\\par A line more.");
    write_text(b.dir / "figs.tex", figures);
    ASSERT_EQ(0, run_tex(f.engine, "figs.tex", b.dir.path()).status);
    auto grown = run_graftdoc({"paper", "out"}, {b.dir.path()});
    EXPECT_EQ(0, grown.status);
    EXPECT_NE(std::string::npos,
              grown.output.find(" Warning: figure 1000000 of figs.dvi has changed size since paper.dvi was typeset; "
                                "run LaTeX on paper.dvi again"))
        << grown.output;
    ASSERT_EQ(0, run_tex(f.engine, "paper.tex", b.dir.path()).status);
    auto again = run_graftdoc({"paper", "out"}, {b.dir.path()});
    EXPECT_EQ(0, again.status);
    EXPECT_EQ(std::string::npos, again.output.find("Warning")) << again.output;
  }
}

// A figure pasted where the paper draws in red keeps its own colour: the
// pasted page is the red page with the figure's page laid over it.
TEST(Companion, AFigureKeepsItsOwnColourInAColouredParagraph) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  for (Format f : {latex_format(), plain_format()}) {
    SCOPED_TRACE(f.name);
    bool latex = f.engine == std::string("latex");
    std::string page_macro = f.paper.substr(f.paper.find("\\def\\page"));
    page_macro = page_macro.substr(0, page_macro.find('\n'));
    std::string red =
        latex
            ? R"(\def\page#1{{\color{red}\noindent\graftpaste{figs}{#1} After the figure, in red.\par More text below it.}\newpage})"
            : R"(\def\page#1{\special{color push rgb 1 0 0}\noindent\graftpaste{figs}{#1} After the figure, in red.\par More text below it.\special{color pop}\vfill\eject})";
    f.paper.replace(f.paper.find(page_macro), page_macro.size(), red);
    Built b;
    build(f, b);
    auto r = run_graftdoc({"paper", "out"}, {b.dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    expect_pages_laid_over(b.dir.path());
  }
}

// A figure from an article on beamer slides keeps its serif font among
// the slides' sans serif. beamer's covering: the invisible kind hides a
// covered figure with the rest; the transparent kind fades covered
// material by its colour, which the figure does not take, so the figure
// stands at full strength on the slide that covers it; \visible never
// fades, it hides.
TEST(Companion, BeamerSlidesShowAPastedFigureInItsOwnLook) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("dvitype");
  TempDir dir;
  write_text(dir / "figs.tex", R"(\documentclass{article}
\usepackage{xcolor,graftdoc}
\begin{document}
\begin{graftfigure}{1}\rule{2cm}{1cm} Serif \textcolor{blue}{\rule{1cm}{1cm}}\end{graftfigure}
\end{document}
)");
  ASSERT_EQ(0, run_tex("latex", "figs.tex", dir.path()).status);
  struct Covering {
    const char* kind;
    const char* command;
    bool hidden;  // the figure hidden on slide 1, or drawn as on slide 2
  };
  for (const Covering& c : {Covering{"invisible", "uncover", true}, Covering{"transparent", "uncover", false},
                            Covering{"transparent", "visible", true}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.command);
    write_text(dir / "slides.tex", std::string(R"(\documentclass{beamer}
\usepackage{graftdoc}
\setbeamertemplate{navigation symbols}{}
\setbeamercovered{)") + c.kind + R"(}
\begin{document}
\begin{frame}{Covered}
Sans serif text.

\)" + c.command + R"(<2>{\graftpaste{figs}{1}}
\end{frame}
\end{document}
)");
    ASSERT_EQ(0, run_tex("latex", "slides.tex", dir.path()).status);
    auto r = run_graftdoc({"slides", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    std::string listing;
    EXPECT_EQ("", dvitype_complaint(dir / "out.dvi", &listing));
    EXPECT_NE(std::string::npos, listing.find("cmr10")) << "the figure's font";
    EXPECT_NE(std::string::npos, listing.find("cmss10")) << "the slides' font";
    std::vector<Bytes> unpasted = postscript_pages(
        dir.path(), (run_process({"dvips", "-q", "-o", "slides.ps", "slides.dvi"}, {dir.path()}), "slides.ps"),
        "slides");
    ASSERT_EQ(0, run_process({"dvips", "-q", "-o", "out.ps", "out.dvi"}, {dir.path()}).status);
    std::vector<Bytes> out = postscript_pages(dir.path(), "out.ps", "out");
    ASSERT_EQ(2u, out.size());
    ASSERT_EQ(2u, unpasted.size());
    EXPECT_FALSE(out[1] == unpasted[1]) << "the figure is not on the slide that shows it";
    if (c.hidden)
      EXPECT_TRUE(out[0] == unpasted[0]) << "the covered figure shows";
    else
      EXPECT_TRUE(out[0] == out[1]) << "the covered figure is not drawn as on the slide that shows it";
  }
}

// With a width, \centering and the like at the top of a figure reach its
// last paragraph: the word is set in the middle of the 4in box, not at its
// left edge.
TEST(Companion, SettingsOfAFigureWithAWidthReachItsLastParagraph) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  // clang-format off
  const Case cases[] = {
      {"LaTeX", "latex",
       "\\documentclass{article}\\usepackage{graftdoc}\\begin{document}\n"
       "\\begin{graftfigure}[4in]{1}\\centering CENTRED\\end{graftfigure}\n"
       "\\begin{graftfigure}[4in]{2}CENTRED\\end{graftfigure}\n\\end{document}\n",
       ""},
      {"plain TeX", "tex",
       "\\input graftdoc\n\\graftfigure[4in]{1}{\\leftskip=0pt plus 1fil \\rightskip=0pt plus 1fil "
       "\\parfillskip=0pt \\noindent CENTRED}\n\\graftfigure[4in]{2}{\\noindent CENTRED}\n\\bye\n",
       ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir / "figs.tex", c.text);
    ASSERT_EQ(0, run_tex(c.engine, "figs.tex", dir.path()).status);
    std::string listing = listing_of(dir / "figs.dvi");
    // Where the C is set ("setchar67 h:=H"): centred, then flush left.
    std::vector<long> starts;
    static const std::regex c_at("setchar67 h:=(-?\\d+)");
    for (std::sregex_iterator i(listing.begin(), listing.end(), c_at), end; i != end; ++i)
      starts.push_back(std::stol((*i)[1]));
    ASSERT_EQ(2u, starts.size()) << listing;
    long inch = 4736286;
    EXPECT_GT(starts[0] - starts[1], inch) << "the word is not centred";
    EXPECT_LT(starts[0] - starts[1], 2 * inch);
  }
}

// The .gfs is data: a line that would write a file when TeX read it as
// TeX writes none, and every line that is not in the format is an error
// naming the file and line, with a placeholder for its figure; the lines
// in the format (a direction code, a name, spaces before the words) are
// read in every engine.
TEST(Companion, TheSizeFileIsReadAsData) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  // The line that runs TeX in a file of its own: the earlier companion
  // stopped at the first line of a file that was not in the format.
  const std::string hostile =
      "4 655360 0 1310720\n"
      "1 0pt\\immediate\\openout9=written.txt\\immediate\\write9{owned}\\immediate\\closeout9{} 0 0\n";
  const std::string gfs = std::string(
                              "7 1 2 3 1 n\n"
                              "  8 1 2 3 m\n"
                              "9 1 2 3 2\n"          // a number that is no direction
                              "10 1 2 3 x y\n"       // a name, then more
                              "11 1 2\n"             // too few words
                              "12 1 2 3 a\\b\n"      // a name with a backslash
                              "13 1 2 3 {\n"         // a brace alone
                              "14 1 2 3 0 n 5\n"     // too many words
                              "15 1 2 1234567890\n"  // a number too long
                              "16 1 2.5 3\n"
                              "17 1 2 3 0 17\n") +  // a number for a name
                          "18" +
                          std::string(100000, ' ') + "1 2 3\n";  // spaces as many as a line holds, read as one
  const std::string pastes =
      "\\graftpaste{hostile}{4}\\par\\graftpaste{hostile}{1}\\par\\graftpaste{bad}{n}\\par"
      "\\graftpaste{bad}{m}\\par\\graftpaste{bad}{9}\\par\\graftpaste{bad}{16}\\par\\graftpaste{bad}{17}"
      "\\par\\graftpaste{bad}{18}";
  struct Engine {
    const char* engine;
    bool latex;
    bool dvi;  // its output read by dvitype
  };
  // ptex: Knuth's reading (no \readline) with pTeX's kanji codes.
  for (const Engine& e : {Engine{"latex", true, true}, Engine{"tex", false, true}, Engine{"platex", true, false},
                          Engine{"xelatex", true, false}, Engine{"ptex", false, false}}) {
    SCOPED_TRACE(e.engine);
    REQUIRE_TOOL(e.engine);
    TempDir dir;
    write_text(dir / "hostile.gfs", hostile);
    write_text(dir / "bad.gfs", gfs);
    write_text(dir / "paper.tex", e.latex ? "\\documentclass{article}\\usepackage{graftdoc}\\begin{document}\n" +
                                                pastes + "\n\\end{document}\n"
                                          : "\\input graftdoc\n" + pastes + "\n\\bye\n");
    auto r = run_tex(e.engine, "paper.tex", dir.path());
    EXPECT_NE(0, r.status) << "an error";
    EXPECT_FALSE(file_exists(dir / "written.txt")) << "the line was run as TeX";
    std::string log = unbroken(read_text(dir / "paper.log"));
    std::string errors;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.compare(0, 1, "!") == 0) errors += line + "\n";
    std::string expected;
    const std::vector<std::pair<int, std::string>> wrong = {{2, "hostile"}, {3, "bad"}, {4, "bad"}, {5, "bad"},
                                                            {6, "bad"},     {7, "bad"}, {8, "bad"}, {9, "bad"},
                                                            {10, "bad"},    {11, "bad"}};
    for (const auto& [n, file] : wrong)
      expected += std::string(e.latex ? "! Package graftdoc Error: line " : "! graftdoc: line ") + std::to_string(n) +
                  " of " + file + ".gfs is not a figure's size.\n";
    EXPECT_EQ(expected, errors) << log;
    EXPECT_NE(std::string::npos, log.find("figure 1 is not in hostile.gfs: a placeholder stands for it")) << log;
    EXPECT_NE(std::string::npos, log.find("figure 16 is not in bad.gfs: a placeholder stands for it")) << log;
    if (e.dvi) {
      EXPECT_EQ((std::vector<std::string>{"graftdoc: hostile 4 655360 0 1310720", "graftdoc: hostile 1",
                                          "graftdoc: bad 7 1 2 3", "graftdoc: bad 8 1 2 3", "graftdoc: bad 9",
                                          "graftdoc: bad 16", "graftdoc: bad 17", "graftdoc: bad 18 1 2 3"}),
                specials(listing_of(dir / "paper.dvi"), "graftdoc:"));
    }
  }
}

// A figure of the other direction than the paper's, pasted with
// \graftpaste, is the paper typesetting the figure in place in a box of
// its direction (\leavevmode\hbox{\yoko ...}), pixel for pixel: a yoko
// table in a tate paper's figure environment and running text, a tate
// caption and a tate paragraph in a yoko jsarticle paper, tate into tate.
// \yoko or \tate at the start of a figure turns it; the .gfs gives its
// direction.
TEST(Companion, FiguresInTheOtherDirectionStandInTheirRoom) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("uplatex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdvitype");
  const std::string table =
      "\\begin{tabular}{|l|r|}\\hline 四半期 & 売上\\\\\\hline Q1 & 10\\\\ Q2 & 24\\\\\\hline\\end{tabular}";
  // Its own settings: the figure environment's \\centering does not reach it.
  const std::string paragraph =
      "\\vbox{\\hsize=3cm \\leftskip=0pt \\rightskip=0pt \\parfillskip=0pt plus 1fil "
      "\\noindent 縦の段落が二行に渡って続く文章。}";
  struct Case {
    const char* what;
    const char* engine;
    const char* cls;
    std::string figure;  // what the figure holds, and the box of its direction in place
    std::string in_place;
    int direction;
    const char* map;
    const char* figures_cls = nullptr;  // the figures document's, when not the paper's
  };
  // A chart that jarticle's yoko page sets as tarticle's \yoko does (a
  // tabular's struts are the class's own).
  const std::string bars = "\\rule{2cm}{1cm}\\,\\rule{1cm}{2cm} 売上 Q1";
  // clang-format off
  const Case cases[] = {
      {"a yoko table in a tarticle paper", "platex", "tarticle", "\\yoko" + table,
       "\\leavevmode\\hbox{\\yoko" + table + "}", 0, "ptex-haranoaji.map"},
      {"a jarticle's yoko chart in a tarticle paper", "platex", "tarticle", bars,
       "\\leavevmode\\hbox{\\yoko " + bars + "}", 0, "ptex-haranoaji.map", "jarticle"},
      {"a yoko table in a utbook paper", "uplatex", "utbook", "\\yoko" + table,
       "\\leavevmode\\hbox{\\yoko" + table + "}", 0, "uptex-haranoaji.map"},
      {"a tate caption in a jsarticle paper", "platex", "jsarticle", "\\tate 図一　縦の見出し",
       "\\leavevmode\\hbox{\\tate 図一　縦の見出し}", 1, "ptex-haranoaji.map"},
      {"a tate paragraph in a jsarticle paper", "platex", "jsarticle", "\\tate" + paragraph,
       "\\leavevmode\\hbox{\\tate" + paragraph + "}", 1, "ptex-haranoaji.map"},
      {"tate into tate", "uplatex", "utarticle", "縦の図", "\\leavevmode\\hbox{縦の図}", 1, "uptex-haranoaji.map"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto preamble_of = [](const char* cls) {
      return std::string("\\documentclass{") + cls +
             "}\\usepackage{graftdoc}\\pagestyle{empty}"
             "\\AtBeginDvi{\\special{pdf:pagesize width 210mm height 297mm}}\n";
    };
    std::string preamble = preamble_of(c.cls);
    std::string body =
        "\\begin{document}\n本文が続く。本文が続く。\\begin{figure}[h]\\centering\\F\\caption{図}\\end{figure}"
        "その後の本文。\\F の後。\n\\end{document}\n";
    write_text(dir / "figs.tex", preamble_of(c.figures_cls ? c.figures_cls : c.cls) +
                                     "\\begin{document}\n\\begin{graftfigure}{chart}" + c.figure +
                                     "\\end{graftfigure}\n\\end{document}\n");
    write_text(dir / "paper.tex", preamble + "\\newcommand\\F{\\graftpaste{figs}{chart}}" + body);
    write_text(dir / "inplace.tex", preamble + "\\newcommand\\F{" + c.in_place + "}" + body);
    for (const char* doc : {"figs.tex", "paper.tex", "inplace.tex"}) {
      auto r = run_tex(c.engine, doc, dir.path());
      ASSERT_EQ(0, r.status) << doc << "\n" << r.output;
    }
    std::string gfs = read_text(dir / "figs.gfs");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(gfs, m, std::regex("1000000 \\d+ \\d+ \\d+ (\\d) chart\n"))) << gfs;
    EXPECT_EQ(std::to_string(c.direction), m[1].str());
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
    // pdvitype warns of what stands beyond the paper's widest box (half a
    // yoko table out of a tate page's first line) as of the paper in place.
    std::string pasted_listing, in_place_listing;
    EXPECT_EQ(pdvitype_complaint(dir / "inplace.dvi", &in_place_listing),
              pdvitype_complaint(dir / "out.dvi", &pasted_listing));
    // The paste special stands in the figure's direction: graftdoc turns
    // nothing more than TeX did in place.
    auto dirs = [](const std::string& listing) {
      static const std::regex dir(": dir \\d");
      return std::distance(std::sregex_iterator(listing.begin(), listing.end(), dir), std::sregex_iterator());
    };
    EXPECT_EQ(dirs(in_place_listing), dirs(pasted_listing));
    EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf", "dvipdfmx", {"-f", c.map}));
    EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.dvi", "inplace.pdf", "dvipdfmx", {"-f", c.map}));
    std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
    std::vector<Bytes> in_place = pdf_pages(dir.path(), "inplace.pdf", "inplace");
    ASSERT_EQ(1u, in_place.size());
    ASSERT_EQ(in_place.size(), pasted.size());
    EXPECT_TRUE(has_ink(pasted[0]));
    EXPECT_TRUE(pasted[0] == in_place[0]) << "the pasted page is not the page with the figure in place";
  }
}

// A .gfs of an earlier companion (four words, or a name as the fifth) is
// a yoko figure's: in a tate paper its room is a yoko box, the paste
// special after the box's dir 0.
TEST(Companion, AnEarlierCompanionsSizesAreYokoFigures) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("pdvitype");
  TempDir dir;
  write_text(dir / "old.gfs", "4 655360 0 1310720\n1000000 655360 0 1310720 arch\n");
  write_text(dir / "paper.tex",
             "\\documentclass{tarticle}\\usepackage{graftdoc}\\begin{document}\n"
             "縦\\graftpaste{old}{4}縦\\graftpaste{old}{arch}\n\\end{document}\n");
  auto r = run_tex("platex", "paper.tex", dir.path());
  ASSERT_EQ(0, r.status) << r.output;
  std::string listing;
  EXPECT_EQ("", pdvitype_complaint(dir / "paper.dvi", &listing));
  std::regex turned("dir 0 *\n(?:[^\n]*\n){0,3}?\\d+: xxx 'graftdoc: old (\\d+) 655360 0 1310720'");
  std::vector<std::string> pages;
  for (std::sregex_iterator i(listing.begin(), listing.end(), turned), end; i != end; ++i) pages.push_back((*i)[1]);
  EXPECT_EQ((std::vector<std::string>{"4", "1000000"}), pages) << listing;
}

// graphicx's keys on a paste. A figure of colours, text and a depth, and
// cases of keys with what \includegraphics makes of them in graphicx's
// boxes: each paper page pastes the figure with the keys, each page of
// the paper "inplace" holds the figure's code in those boxes. With
// dvips, dvipdfmx, dvisvgm, and XeLaTeX's xdvipdfmx.
const char* kKeyedFigure = "\\textcolor{blue}{\\rule[-4pt]{30pt}{20pt}}\\,Fig\\,\\textcolor{red}{\\rule{5pt}{12pt}}";

struct KeysCase {
  const char* keys;
  const char* in_place;  // # stands for the figure's code
};

// clang-format off
const KeysCase kKeysCases[] = {
    {"width=3cm", "\\resizebox{3cm}{!}{#}"},
    {"height=1cm", "\\resizebox{!}{1cm}{#}"},
    {"totalheight=2cm", "\\resizebox*{!}{2cm}{#}"},
    {"width=3cm,height=1cm", "\\resizebox{3cm}{1cm}{#}"},
    {"width=3cm,height=1cm,keepaspectratio", "{\\iso\\resizebox{3cm}{1cm}{#}}"},
    {"scale=0.5", "\\scalebox{0.5}{#}"},
    {"angle=90", "\\rotatebox{90}{#}"},
    {"angle=30,origin=br", "\\rotatebox[origin=br]{30}{#}"},
    {"origin=c,angle=-60", "\\rotatebox[origin=c]{-60}{#}"},
    // Order: a size before the angle is the figure's, one after it the
    // turned box's; a width after a scale resizes the scaled figure.
    {"width=2cm,angle=90,scale=1.5", "\\scalebox{1.5}{\\rotatebox{90}{\\resizebox{2cm}{!}{#}}}"},
    {"angle=45,width=2cm", "\\resizebox{2cm}{!}{\\rotatebox{45}{#}}"},
    {"scale=2,width=3cm", "\\resizebox{3cm}{!}{\\scalebox{2}{#}}"},
};
// clang-format on

std::string with_figure(std::string in_place, const std::string& code) {
  return in_place.replace(in_place.find('#'), 1, code);
}

// Each case on a page of its own between words, then each case's box's
// size in the log: "SIZE N: height depth width". LaTeX's commands, or
// plain TeX's.
std::string keys_body(const std::function<std::string(const KeysCase&)>& box, bool plain = false) {
  std::string body = plain ? "" : "\\begin{document}\n";
  for (const KeysCase& c : kKeysCases)
    body += "\\noindent Before " + box(c) + " after.\\par Below." + (plain ? "\\vfill\\eject\n" : "\\newpage\n");
  int n = 0;
  for (const KeysCase& c : kKeysCases)
    body += "\\setbox0\\hbox{" + box(c) + "}" + (plain ? "\\immediate\\write16" : "\\typeout") + "{SIZE " +
            std::to_string(++n) + ": \\the\\ht0 \\space\\the\\dp0 \\space\\the\\wd0}\n";
  return body + (plain ? "\\bye\n" : "\\end{document}\n");
}

std::vector<std::string> size_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 5, "SIZE ") == 0) lines.push_back(line);
  return lines;
}

// The pages of an SVG file per page, drawn by librsvg as PNG files: the
// same pixels give the same bytes.
std::vector<Bytes> svg_pages(const std::string& dir, const std::string& dvi, const std::string& prefix) {
  auto svg = run_process({"dvisvgm", "-n", "-b", "letter", "-p", "1-", "-o", prefix + "-%p.svg", dvi}, {dir});
  EXPECT_EQ(0, svg.status) << svg.errors;
  for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
    EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
  std::vector<Bytes> pages;
  for (int i = 1;; ++i) {
    std::string page = prefix + "-" + (i < 10 ? "0" : "") + std::to_string(i);
    if (!file_exists(dir + "/" + page + ".svg")) return pages;
    auto png = run_process({"rsvg-convert", "-f", "png", "-o", page + ".png", page + ".svg"}, {dir});
    EXPECT_EQ(0, png.status) << png.errors;
    pages.push_back(read_file(dir + "/" + page + ".png"));
  }
}

TEST(Companion, KeysSetTheFigureAsIncludegraphicsSetsAnImage) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("dvisvgm");
  REQUIRE_TOOL("rsvg-convert");
  REQUIRE_TOOL("xelatex");
  struct Driver {
    const char* name;
    const char* preamble;
    const char* engine = "latex";
    const char* out = "out.dvi";
  };
  // graphicx loaded after graftdoc with a driver of its own clashes with
  // nothing.
  // clang-format off
  const Driver drivers[] = {
      {"dvips", "\\documentclass[dvips]{article}\\usepackage{xcolor,graftdoc}"},
      {"dvipdfmx", "\\documentclass{article}\\usepackage[dvipdfmx]{xcolor}\\usepackage{graftdoc}"
                   "\\usepackage[dvipdfmx]{graphicx}"},
      {"dvisvgm", "\\documentclass[dvisvgm]{article}\\usepackage{xcolor,graftdoc}"},
      {"xdvipdfmx", "\\documentclass{article}\\usepackage{xcolor,graftdoc}", "xelatex -no-pdf", "out.xdv"},
  };
  // clang-format on
  for (const Driver& d : drivers) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    std::string preamble =
        std::string(d.preamble) + "\\pagestyle{empty}\\makeatletter\\def\\iso{\\Gin@isotrue}\\makeatother\n";
    write_text(dir / "figs.tex", preamble + "\\begin{document}\n\\begin{graftfigure}{1}" + kKeyedFigure +
                                     "\\end{graftfigure}\n\\end{document}\n");
    write_text(dir / "paper.tex", preamble + keys_body([](const KeysCase& c) {
                                    return std::string("\\graftpaste[") + c.keys + "]{figs}{1}";
                                  }));
    write_text(dir / "inplace.tex",
               preamble + keys_body([](const KeysCase& c) { return with_figure(c.in_place, kKeyedFigure); }));
    for (const char* doc : {"figs.tex", "paper.tex", "inplace.tex"}) {
      auto r = run_tex(d.engine, doc, dir.path());
      ASSERT_EQ(0, r.status) << doc << "\n" << r.output;
    }
    std::vector<std::string> sizes = size_lines(read_text(dir / "paper.log"));
    EXPECT_EQ(std::size(kKeysCases), sizes.size());
    EXPECT_EQ(size_lines(read_text(dir / "inplace.log")), sizes) << "the room is the transformed figure's box";
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
    EXPECT_EQ("", dvi_problem(read_file(dir / d.out)));
    std::vector<Bytes> pasted, in_place;
    if (std::string(d.name) == "xdvipdfmx") {
      EXPECT_EQ("", pdf_complaint(dir.path(), "out.xdv", "out.pdf", "xdvipdfmx"));
      EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.xdv", "inplace.pdf", "xdvipdfmx"));
      pasted = pdf_pages(dir.path(), "out.pdf", "out");
      in_place = pdf_pages(dir.path(), "inplace.pdf", "inplace");
    } else {
      EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
    }
    if (std::string(d.name) == "dvips") {
      pasted = render(dir.path(), "out.dvi", "out");
      in_place = render(dir.path(), "inplace.dvi", "inplace");
    } else if (std::string(d.name) == "dvipdfmx") {
      EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"));
      EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.dvi", "inplace.pdf"));
      pasted = pdf_pages(dir.path(), "out.pdf", "out");
      in_place = pdf_pages(dir.path(), "inplace.pdf", "inplace");
    } else if (std::string(d.name) == "dvisvgm") {
      pasted = svg_pages(dir.path(), "out.dvi", "out");
      in_place = svg_pages(dir.path(), "inplace.dvi", "inplace");
    }
    ASSERT_EQ(std::size(kKeysCases), in_place.size());
    ASSERT_EQ(in_place.size(), pasted.size());
    for (size_t i = 0; i < pasted.size(); ++i) {
      if (std::string(d.name) != "dvisvgm") {
        EXPECT_TRUE(has_ink(pasted[i]));
      }
      EXPECT_TRUE(pasted[i] == in_place[i]) << kKeysCases[i].keys << ": the pasted page is not the page in place";
    }
  }
}

// The pasted pages against the pages in place, and the rooms' sizes
// against the boxes' in place, for papers written by keys_body.
void expect_keyed_pages_in_place(const std::string& dir, const std::vector<Bytes>& pasted,
                                 const std::vector<Bytes>& in_place) {
  std::vector<std::string> sizes = size_lines(read_text(dir + "/paper.log"));
  EXPECT_EQ(std::size(kKeysCases), sizes.size());
  EXPECT_EQ(size_lines(read_text(dir + "/inplace.log")), sizes) << "the room is the transformed figure's box";
  ASSERT_EQ(std::size(kKeysCases), in_place.size());
  ASSERT_EQ(in_place.size(), pasted.size());
  for (size_t i = 0; i < pasted.size(); ++i) {
    EXPECT_TRUE(has_ink(pasted[i]));
    EXPECT_TRUE(pasted[i] == in_place[i]) << kKeysCases[i].keys << ": the pasted page is not the page in place";
  }
}

TEST(Companion, KeysInPlainTeXWorkAfterGraphicx) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  const std::string code =
      "\\vrule width 30pt height 20pt depth 4pt\\kern2pt Fig\\kern2pt\\vrule width 5pt height 12pt";
  TempDir dir;
  write_text(dir / "figs.tex", "\\input graftdoc\n\\nopagenumbers\n\\graftfigure{1}{" + code + "}\n\\bye\n");
  const std::string preamble =
      "\\input graphicx\n\\input graftdoc\n\\nopagenumbers\n\\catcode`\\@=11 "
      "\\def\\iso{\\Gin@isotrue}\\catcode`\\@=12\n";
  write_text(
      dir / "paper.tex",
      preamble +
          keys_body([](const KeysCase& c) { return std::string("\\graftpaste[") + c.keys + "]{figs}{1}"; }, true));
  write_text(dir / "inplace.tex",
             preamble + keys_body([&](const KeysCase& c) { return with_figure(c.in_place, code); }, true));
  for (const char* doc : {"figs.tex", "paper.tex", "inplace.tex"}) {
    auto r = run_tex("tex", doc, dir.path());
    ASSERT_EQ(0, r.status) << doc << "\n" << r.output;
  }
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", dvi_problem(read_file(dir / "out.dvi")));
  EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
  expect_keyed_pages_in_place(dir.path(), render(dir.path(), "out.dvi", "out"),
                              render(dir.path(), "inplace.dvi", "inplace"));

  // Without graphicx: the companion's error, and the figure at its own size.
  write_text(dir / "bare.tex",
             "\\input graftdoc\n\\setbox0\\hbox{\\graftpaste[width=3cm]{figs}{1}}"
             "\\immediate\\write16{SIZE \\the\\ht0 \\space\\the\\dp0 \\space\\the\\wd0}\n"
             "\\noindent\\graftpaste[angle=90]{figs}{1}\n\\bye\n");
  auto bare = run_tex("tex", "bare.tex", dir.path());
  EXPECT_NE(0, bare.status);
  std::string log = unbroken(read_text(dir / "bare.log"));
  EXPECT_NE(std::string::npos, log.find("! graftdoc: \\graftpaste[width=3cm] needs graphicx for its keys.")) << log;
  EXPECT_NE(std::string::npos, log.find("! graftdoc: \\graftpaste[angle=90] needs graphicx for its keys.")) << log;
  EXPECT_NE(std::string::npos, log.find("The keys are graphicx's: load it first (in plain TeX, its graphicx.tex)."))
      << log;
  GfsLine own = gfs_lines(read_text(dir / "figs.gfs")).at(0);
  EXPECT_NE(std::string::npos, log.find("SIZE " + sp_to_pt(own.ht) + " " + sp_to_pt(own.dp) + " " + sp_to_pt(own.wd)))
      << log;
}

TEST(Companion, KeysOnAPlaceholderAndAnUnknownKey) {
  REQUIRE_TOOL("latex");
  TempDir dir;
  // No figs.gfs: the placeholder, 2in by 1in inside a frame of 0.4pt
  // rules, takes the keys as a box of its size does.
  const char* pairs[][2] = {
      {"\\graftpaste[scale=0.5,angle=90]{figs}{1}", "\\rotatebox{90}{\\scalebox{0.5}{\\Ph}}"},
      {"\\graftpaste[width=1in,height=3in]{figs}{arch}", "\\resizebox{1in}{3in}{\\Ph}"},
      {"\\graftpaste[angle=45,totalheight=1in]{figs}{2}", "\\resizebox*{!}{1in}{\\rotatebox{45}{\\Ph}}"},
  };
  std::string paper =
      "\\documentclass{article}\\usepackage{graftdoc}\n"
      "\\newcommand\\Ph{\\rule{\\dimexpr2in+0.4pt+0.4pt}{\\dimexpr1in+0.4pt+0.4pt}}\n"
      "\\newcommand\\T[2]{\\setbox0\\hbox{#2}\\typeout{SIZE #1: \\the\\ht0 \\space\\the\\dp0 \\space\\the\\wd0}}\n"
      "\\begin{document}\n";
  for (const auto& p : pairs) paper += std::string("\\T{pasted}{") + p[0] + "}\\T{in place}{" + p[1] + "}\n";
  paper +=
      "\\setbox0\\hbox{\\graftpaste[colour=red]{figs}{1}}\\setbox0\\hbox{\\includegraphics[colour=red]{x}}\n"
      "\\T{pasted}{\\graftpaste[trim=1 2 3 4,clip,width=1in]{figs}{1}}\\T{in place}{\\resizebox{1in}{!}{\\Ph}}\n"
      "\\setkeys{Gin}{width=1in,keepaspectratio}\\T{pasted}{\\graftpaste[height=1in]{figs}{1}}"
      "\\T{in place}{\\resizebox{!}{1in}{\\Ph}}\n"
      "\\end{document}\n";
  write_text(dir / "paper.tex", paper);
  run_tex("latex", "paper.tex", dir.path());
  std::string log = read_text(dir / "paper.log");
  std::vector<std::string> sizes = size_lines(log);
  // Then the keys of an image's file left out, and the document's own
  // setting of graphicx's keys, which is its images' alone.
  ASSERT_EQ(2 * std::size(pairs) + 4, sizes.size()) << log;
  for (size_t i = 0; i < sizes.size(); i += 2) {
    EXPECT_EQ(sizes[i + 1].substr(std::strlen("SIZE in place")), sizes[i].substr(std::strlen("SIZE pasted")))
        << (i / 2 < std::size(pairs) ? pairs[i / 2][0] : "trim, clip, \\setkeys{Gin}");
    EXPECT_NE(sizes[i], "SIZE pasted: 73.06998pt 0.0pt 145.33998pt");
  }
  // Keys of an image's file are not a paste's: an error, and the key left out.
  log = unbroken(log);
  for (const char* key : {"trim", "clip"})
    EXPECT_NE(std::string::npos,
              log.find(std::string("! Package graftdoc Error: \\graftpaste takes no key `") + key + "'."))
        << key << "\n"
        << log;
  // graphicx's own error, as \includegraphics gives it.
  size_t first = log.find("! Package keyval Error: colour undefined.");
  EXPECT_NE(std::string::npos, first) << log;
  EXPECT_NE(std::string::npos, log.find("! Package keyval Error: colour undefined.", first + 1)) << log;
}

// In a tarticle paper: a yoko figure, which stands in a yoko box, and a
// tate one, each with the keys, against their code in place, with dvipdfmx.
TEST(Companion, KeysInATatePaper) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdvitype");
  const std::string yoko = "\\rule[-4pt]{30pt}{20pt}\\,図\\,\\textcolor{red}{\\rule{5pt}{12pt}}";
  const std::string tate = "縦の図\\textcolor{blue}{\\rule[-2pt]{5pt}{12pt}}";
  TempDir dir;
  const std::string preamble =
      "\\documentclass[dvipdfmx]{tarticle}\\usepackage{xcolor,graftdoc}\\pagestyle{empty}"
      "\\AtBeginDvi{\\special{pdf:pagesize width 210mm height 297mm}}"
      "\\makeatletter\\def\\iso{\\Gin@isotrue}\\makeatother\n";
  write_text(dir / "figs.tex", preamble + "\\begin{document}\n\\begin{graftfigure}{1}\\yoko" + yoko +
                                   "\\end{graftfigure}\n\\begin{graftfigure}{2}" + tate +
                                   "\\end{graftfigure}\n\\end{document}\n");
  write_text(dir / "paper.tex", preamble + keys_body([](const KeysCase& c) {
                                  return std::string("\\graftpaste[") + c.keys + "]{figs}{1}縦\\graftpaste[" + c.keys +
                                         "]{figs}{2}";
                                }));
  write_text(dir / "inplace.tex", preamble + keys_body([&](const KeysCase& c) {
                                    return with_figure(c.in_place, "\\hbox{\\yoko" + yoko + "}") + "縦" +
                                           with_figure(c.in_place, tate);
                                  }));
  for (const char* doc : {"figs.tex", "paper.tex", "inplace.tex"}) {
    auto r = run_tex("platex", doc, dir.path());
    ASSERT_EQ(0, r.status) << doc << "\n" << r.output;
  }
  EXPECT_EQ("1 ", read_text(dir / "figs.gfs").substr(0, 2));
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
  EXPECT_EQ("", dvi_problem(read_file(dir / "out.dvi")));
  // pdvitype warns of what a turned figure puts beyond the widest line, as
  // of the paper in place, at another byte.
  auto at_no_byte = [](const std::string& complaint) {
    return std::regex_replace(complaint, std::regex("\\b\\d+: "), "");
  };
  EXPECT_EQ(at_no_byte(pdvitype_complaint(dir / "inplace.dvi")), at_no_byte(pdvitype_complaint(dir / "out.dvi")));
  const std::vector<std::string> map = {"-f", "ptex-haranoaji.map"};
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf", "dvipdfmx", map));
  EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.dvi", "inplace.pdf", "dvipdfmx", map));
  expect_keyed_pages_in_place(dir.path(), pdf_pages(dir.path(), "out.pdf", "out"),
                              pdf_pages(dir.path(), "inplace.pdf", "inplace"));
}

}  // namespace
}  // namespace graftdoc::testing
