// LaTeX figures for dvipdfmx (TikZ with opacity, a shading and a pattern;
// graphicx's PNG; hyperref's links), pasted by real latex runs into a paper
// without TikZ and into one whose own TikZ picture, on the same page,
// uses the same names: dvipdfmx must take the outputs without a warning,
// and pdftoppm draw them exactly as the figures draw on their own pages.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "process.h"

namespace graftdoc::testing {
namespace {

// A 4 by 4 red PNG.
const Bytes kPhoto = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                      0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26,
                      0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
                      0xcf, 0xc0, 0x00, 0x47, 0x0c, 0xc4, 0x71, 0x00, 0xae, 0x93, 0x0f, 0xf1, 0xd0, 0x5f, 0x23,
                      0x9e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const char kPreamble[] = R"(\documentclass[dvipdfmx]{article}
\usepackage{graphicx,xcolor,tikz,hyperref}
\usetikzlibrary{patterns}
\pagestyle{empty}
\newcommand\room[1]{\noindent\hbox to 4cm{\vrule height 3cm depth 0pt width 0pt #1\hss} After the figure.\par}
)";

// The picture, in a file of its own: drawn by the figures document, and
// by the reference that draws what the pasted paper must look like.
const char kPicture[] = R"(\begin{tikzpicture}
\fill[red,opacity=0.5] (0,0) rectangle (2,1);
\shade[left color=blue,right color=green] (0,1.2) rectangle (2,2);
\fill[pattern=north east lines,pattern color=orange] (2.2,0) rectangle (3,2);
\node at (1,0.5) {Text $x^2$};
\end{tikzpicture})";

const char kFigures[] = R"(\begin{document}
\setcounter{page}{1}\room{\special{beginpaste:}\input{pic}\special{endpaste:}}\newpage
\setcounter{page}{2}\room{\special{beginpaste:}\includegraphics[width=2cm]{photo.png}\special{endpaste:}}\newpage
\setcounter{page}{3}\room{\special{beginpaste:}\hypertarget{here}{Target} \hyperlink{here}{link}\special{endpaste:}}
\end{document}
)";

// The paper's own picture: the same kinds of resource, under pgf's same names.
const char kOwnPicture[] = R"(

\hypertarget{here}{Paper's target} \hyperlink{here}{paper's link}

\begin{tikzpicture}
\fill[blue,opacity=0.5] (0,0) rectangle (2,1);
\fill[pattern=north west lines,pattern color=green] (2.2,0) rectangle (3,2);
\shade[left color=red,right color=yellow] (3.2,0) rectangle (5,2);
\end{tikzpicture}
)";

struct Documents {
  TempDir dir;
  std::string figures() const { return dir / "figures"; }
};

void latex(const std::string& dir, const std::string& file) {
  auto r = run_process({"latex", "-interaction=nonstopmode", file}, {dir});
  ASSERT_EQ(0, r.status) << r.output;
}

// dvipdfmx's pages of a DVI file, rendered at 72 dpi. Of a document
// graftdoc wrote dvipdfmx says nothing; of a figures document, nothing but
// of the markers it does not know.
std::vector<Bytes> converted_pages(const std::string& dir, const std::string& name, bool ours = true) {
  std::string dvi = name + ".dvi", pdf = name + ".pdf";
  EXPECT_EQ("", ours ? pdf_complaint(dir, dvi, pdf) : source_pdf_complaint(dir, dvi, pdf)) << name;
  return pdf_pages(dir, pdf, name);
}

void build(Documents& d) {
  mkdir(d.figures().c_str(), 0755);
  write_file(d.figures() + "/photo.png", kPhoto);
  write_file(d.figures() + "/pic.tex", text(kPicture));
  write_file(d.figures() + "/figs.tex", text(std::string(kPreamble) + kFigures));
  // A paper without TikZ, a page for each figure, where the figures stand
  // on their own pages.
  write_file(d.dir / "paper.tex", text(R"(\documentclass[dvipdfmx]{article}
\usepackage{xcolor,hyperref}
\pagestyle{empty}
\newcommand\room[1]{\noindent\hbox to 4cm{\vrule height 3cm depth 0pt width 0pt #1\hss} After the figure.\par}
\begin{document}
\room{\special{graftdoc: figures/figs 1}}\newpage
\room{\special{graftdoc: figures/figs 2}}\newpage
\room{\special{graftdoc: figures/figs 3}}
\end{document}
)"));
  // A paper with TikZ of its own beside the figure, and the same page drawn
  // by one document.
  write_file(d.dir / "own.tex", text(std::string(kPreamble) + R"(\begin{document}
\room{\special{graftdoc: figures/figs 1}})" +
                                     kOwnPicture + R"(\room{\special{graftdoc: figures/figs 3}}
\end{document}
)"));
  write_file(d.dir / "reference.tex", text(std::string(kPreamble) + R"(\begin{document}
\room{\input{figures/pic}})" + kOwnPicture +
                                           R"(\room{\hypertarget{gd1.here}{Target} \hyperlink{gd1.here}{link}}
\end{document}
)"));
  latex(d.figures(), "figs.tex");
  for (const char* doc : {"paper.tex", "own.tex", "reference.tex"}) latex(d.dir.path(), doc);
  for (const char* doc : {"paper", "own"}) {
    auto r = run_graftdoc({doc, std::string(doc) + "-out"}, {d.dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
  }
}

TEST(DvipdfmxSpecials, PastedFiguresDrawAsOnTheirOwnPagesAndDvipdfmxWarnsOfNothing) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  Documents d;
  build(d);
  // The figures document's own markers are specials dvipdfmx does not know.
  std::vector<Bytes> own = converted_pages(d.figures(), "figs", false);
  std::vector<Bytes> pasted = converted_pages(d.dir.path(), "paper-out");
  ASSERT_EQ(3u, own.size());
  ASSERT_EQ(own.size(), pasted.size());
  const char* what[] = {"the TikZ picture", "the PNG figure", "the link and its target"};
  for (size_t i = 0; i < own.size(); ++i) EXPECT_TRUE(own[i] == pasted[i]) << what[i] << " differs";
}

TEST(DvipdfmxSpecials, ThePapersOwnTikzAndLinksSurviveBesideAPastedFigure) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  Documents d;
  build(d);
  std::vector<Bytes> pasted = converted_pages(d.dir.path(), "own-out");
  std::vector<Bytes> reference = converted_pages(d.dir.path(), "reference");
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(1u, reference.size());
  EXPECT_TRUE(pasted[0] == reference[0]) << "the page differs from one document that draws both pictures";
  std::string dvi = to_string(read_file(d.dir / "own-out.dvi"));
  EXPECT_NE(std::string::npos, dvi.find("pdf:dest (gd1.here)")) << "the figure's destination, renamed";
  EXPECT_NE(std::string::npos, dvi.find("/D(gd1.here)")) << "the figure's link to it";
  EXPECT_NE(std::string::npos, dvi.find("/D(here)")) << "the paper's link to its own";
}

// A paper that loads TikZ puts its own colour spaces, patterns and
// graphics states at the head of every page, as named dictionaries; a
// pasted TikZ figure puts its own. dvipdfmx copies what a page holds for a
// category into the dictionary a later put names: a figure's dictionary
// named on two pages took the paper's entries twice, and dvipdfmx (and
// xdvipdfmx) warned `Object "pgfprgb" already defined in dict!` on every
// page after the first. A figure pasted twice on one page meets its own.
TEST(DvipdfmxSpecials, APaperWithTikzTakesFiguresOnManyPagesWithoutAWarning) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("xelatex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("xdvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  const std::string preamble = R"(\documentclass{article}
\usepackage{tikz}
\usetikzlibrary{patterns}
\pagestyle{empty}
\newcommand\room[1]{\noindent\hbox to 4cm{\vrule height 2cm depth 0pt width 0pt #1\hss}\par}
\newcommand\pic{\begin{tikzpicture}
\fill[red,opacity=0.5] (0,0) rectangle (2,1);
\fill[pattern=north east lines,pattern color=orange] (2.2,0) rectangle (3,2);
\end{tikzpicture}}
\newcommand\own{\begin{tikzpicture}
\fill[blue,opacity=0.3] (0,0) rectangle (1,1);
\fill[pattern=dots,pattern color=green] (1.2,0) rectangle (2,1);
\end{tikzpicture}\par}
\begin{document}
)";
  struct Engine {
    const char* tex;
    const char* option;  // for the document class
    const char* driver;
    const char* extension;
  };
  const Engine engines[] = {{"latex", "dvipdfmx", "dvipdfmx", ".dvi"}, {"xelatex", "", "xdvipdfmx", ".xdv"}};
  for (const Engine& e : engines) {
    for (int pages : {2, 3}) {
      SCOPED_TRACE(std::string(e.tex) + ", " + std::to_string(pages) + " pages");
      TempDir dir;
      std::string head = preamble;
      if (*e.option) head.replace(head.find("{article}"), 0, std::string("[") + e.option + "]");
      std::string figs = head + "\\room{\\special{beginpaste:}\\pic\\special{endpaste:}}\n\\end{document}\n";
      std::string paper = head, reference = head;
      for (int i = 0; i < pages; ++i) {
        if (i > 0) paper += "\\newpage\n", reference += "\\newpage\n";
        paper += "\\own\\room{\\special{graftdoc: figs 1}}\n";
        reference += "\\own\\room{\\pic}\n";
      }
      // And the figure twice on the last page.
      paper += "\\room{\\special{graftdoc: figs 1}}\n";
      reference += "\\room{\\pic}\n";
      paper += "\\end{document}\n";
      reference += "\\end{document}\n";
      write_file(dir / "figs.tex", text(figs));
      write_file(dir / "paper.tex", text(paper));
      write_file(dir / "reference.tex", text(reference));
      for (const char* doc : {"figs.tex", "paper.tex", "reference.tex"}) {
        std::vector<std::string> argv = {e.tex, "-interaction=nonstopmode"};
        if (std::string(e.tex) == "xelatex") argv.push_back("-no-pdf");
        argv.push_back(doc);
        auto r = run_process(argv, {dir.path()});
        ASSERT_EQ(0, r.status) << r.output;
      }
      auto r = run_graftdoc({"paper", "out"}, {dir.path()});
      ASSERT_EQ(0, r.status) << r.output;
      const std::string out = std::string("out") + e.extension;
      EXPECT_EQ("", pdf_complaint(dir.path(), out, "out.pdf", e.driver));
      EXPECT_EQ("", pdf_complaint(dir.path(), std::string("reference") + e.extension, "reference.pdf", e.driver));
      std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
      std::vector<Bytes> own = pdf_pages(dir.path(), "reference.pdf", "reference");
      ASSERT_EQ(static_cast<size_t>(pages), pasted.size());
      ASSERT_EQ(own.size(), pasted.size());
      for (int i = 0; i < pages; ++i)
        EXPECT_TRUE(own[i] == pasted[i]) << "page " << i + 1 << " differs from the figure typeset in place";
    }
  }
}

void run_tex(const std::vector<std::string>& argv, const std::string& dir) {
  auto r = run_process(argv, {dir});
  ASSERT_EQ(0, r.status) << r.output;
}

// An output pasted again: the figure's region holds a paste special of a
// logo, which a second run over the output pastes. The first run's names
// (@gd1.pgfextgs) stand in the main document of the second, whose logo is
// named gd1. too: the logo drew with the figure's opacity, and dvipdfmx
// warned that the object was defined twice.
TEST(DvipdfmxSpecials, AnOutputPastedAgainKeepsEachFiguresOwnObjects) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string head = R"(\documentclass[dvipdfmx]{article}
\usepackage{tikz}
\pagestyle{empty}
\newcommand\fig{\tikz\fill[red,opacity=0.3] (0,0) rectangle (2,1);}
\newcommand\logo{\tikz\fill[blue,opacity=0.9] (0,0) rectangle (1,2);}
\newcommand\room[1]{\noindent\hbox to 4cm{\vrule height 3cm depth 0pt width 0pt #1\hss}\par}
\begin{document}
)";
  write_file(dir / "figs.tex",
             text(head + R"(\room{\special{beginpaste:}\fig\hbox{\special{graftdoc: logo 1}}\special{endpaste:}}
\end{document}
)"));
  write_file(dir / "logo.tex", text(head + R"(\room{\special{beginpaste:}\logo\special{endpaste:}}
\end{document}
)"));
  write_file(dir / "paper.tex", text(head + R"(\room{\special{graftdoc: figs 1}}
\end{document}
)"));
  write_file(dir / "reference.tex", text(head + R"(\room{\fig\hbox{\logo}}
\end{document}
)"));
  for (const char* doc : {"figs.tex", "logo.tex", "paper.tex", "reference.tex"})
    run_tex({"latex", "-interaction=nonstopmode", doc}, dir.path());
  // The logo is not there yet: the first run keeps the figure's paste special.
  rename((dir / "logo.dvi").c_str(), (dir / "logo-later.dvi").c_str());
  auto first = run_graftdoc({"paper", "once"}, {dir.path()});
  ASSERT_EQ(0, first.status) << first.output;
  rename((dir / "logo-later.dvi").c_str(), (dir / "logo.dvi").c_str());
  auto second = run_graftdoc({"once", "twice"}, {dir.path()});
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_EQ(std::string::npos, second.output.find("Warning")) << second.output;
  EXPECT_EQ("", dvitype_complaint(dir / "twice.dvi"));
  std::vector<Bytes> pasted = converted_pages(dir.path(), "twice");
  std::vector<Bytes> reference = converted_pages(dir.path(), "reference");
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(1u, reference.size());
  EXPECT_TRUE(has_ink(reference[0]));
  EXPECT_TRUE(pasted[0] == reference[0]) << "each figure with its own opacity, as typeset in place";
}

// A figure whose page writes a category of its resources out as a
// dictionary, pasted where the paper's page has put an object for that
// category (as pgf does on every page): dvipdfmx stops there ("typecheck:
// Invalid object type") and writes no PDF.
TEST(DvipdfmxSpecials, AFiguresResourcesWrittenOutMeetThePapersObjects) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvipdfmx");
  TempDir dir;
  write_file(dir / "fig.tex", text(R"(\pageno=1
\special{pdf:put @resources << /ExtGState << /half << /ca 0.5 >> >> >>}
\hbox{\special{beginpaste:}\special{pdf:code /half gs}Figure\special{endpaste:}}
\end
)"));
  write_file(dir / "paper.tex", text(R"(\special{pdf:obj @mine <<>>}\special{pdf:put @mine << /dim << /ca 0.2 >> >>}
\def\head{\special{pdf:put @resources << /ExtGState @mine >>}}
\head Paper \hbox{\special{graftdoc: fig 1}}
\eject
\head Paper \hbox{\special{graftdoc: fig 1}}
\end
)"));
  for (const char* doc : {"fig.tex", "paper.tex"}) run_tex({"tex", "-interaction=nonstopmode", doc}, dir.path());
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"));
  EXPECT_TRUE(file_exists(dir / "out.pdf"));
}

// A paper whose own destination is named as a paste names its figures'
// (gd1.d1, say an earlier output's) and a figure that defines d1 and
// links to it: each name leads to its own place.
TEST(DvipdfmxSpecials, APapersDestinationNamedAsAPastesLeavesTheFiguresLinkOnTheFigure) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdfinfo");
  TempDir dir;
  write_file(dir / "fig.tex", text(R"(\pageno=1
\hbox{\special{beginpaste:}\special{pdf:dest (d1) [@thispage /XYZ @xpos @ypos null]}Figure
\special{pdf:bann << /Subtype /Link /Border [0 0 0] /A << /S /GoTo /D (d1) >> >>}link\special{pdf:eann}\special{endpaste:}}
\end
)"));
  write_file(dir / "paper.tex", text(R"(\special{pdf:dest (gd1.d1) [@thispage /XYZ @xpos @ypos null]}Paper's place
\eject
\vbox to 2cm{\vfil\hbox{\special{graftdoc: fig 1}}}
\end
)"));
  for (const char* doc : {"fig.tex", "paper.tex"}) run_tex({"tex", "-interaction=nonstopmode", doc}, dir.path());
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  // Names kept as written (dvipdfmx shortens them otherwise), links readable.
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf", "dvipdfmx", {"-C", "0x10", "-z", "0"}))
      << "dvipdfmx says 'already defined' of a destination made twice";
  ProcessResult dests = run_process({"pdfinfo", "-dests", "out.pdf"}, {dir.path()});
  ASSERT_EQ(0, dests.status) << dests.errors;
  std::map<std::string, int> page_of;
  static const std::regex line(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"\s*$)re");
  std::istringstream lines(dests.output);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) page_of[m[2]] = std::stoi(m[1]);
  }
  EXPECT_EQ((std::map<std::string, int>{{"gd0.gd1.d1", 1}, {"gd1.d1", 2}}), page_of) << dests.output;
  Bytes pdf = read_file(dir / "out.pdf");
  std::string pdf_text(pdf.begin(), pdf.end());
  EXPECT_NE(std::string::npos, pdf_text.find("/D(gd1.d1)")) << "the figure's link, to the figure's place";
}

}  // namespace
}  // namespace graftdoc::testing
