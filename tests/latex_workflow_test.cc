// The LaTeX workflow around graftdoc, with real runs of latexmk, make,
// latex, dvips, dvipdfmx and Ghostscript on a copy of examples/latex/: the
// companion installed as the README says (into a TEXMFHOME of the test's
// own), graftdoc from the build on PATH, and latex and dvips behind
// wrappers that log each run. A PDF is checked against the PDF of the same
// sources pasted by hand (latex, graftdoc, the converter), and for the
// figures' colours.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string read_text(const std::string& path) { return to_string(read_file(path)); }
void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

std::string shell_word(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Where a program is on PATH, "" if nowhere.
std::string program_path(const std::string& name) {
  auto r = run_process({"sh", "-c", "command -v " + name}, {});
  std::string path = r.output;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return r.status == 0 ? path : "";
}

// The README's line that installs the companion under TEXMFHOME.
std::string readme_install_line() {
  std::istringstream readme(read_text(source_dir() + "/README.md"));
  for (std::string line; std::getline(readme, line);)
    if (line.find("kpsewhich -var-value TEXMFHOME") != std::string::npos)
      return line.substr(line.find_first_not_of(' '));
  return "";
}

// The files below a folder, with their paths from it, sorted.
std::set<std::string> files_below(const std::string& dir, const std::string& prefix = "") {
  std::set<std::string> files;
  for (const std::string& name : TempDir::list_of(dir)) {
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      for (const std::string& f : files_below(dir + "/" + name, prefix + name + "/")) files.insert(f);
    } else {
      files.insert(prefix + name);
    }
  }
  return files;
}

// Where the example's figures document stands: beside the paper, or in a
// folder of its own (the paper then pastes from FOLDER/figures).
struct Layout {
  const char* name;
  std::string folder;  // "" or "figures/", "my figs/"
  std::string figures() const { return folder + "figures"; }
};

// A copy of the example's sources (not what TeX made of them) in work/,
// with home/, texmf/ (TEXMFHOME, the companion installed by the README's
// line) and bin/ (the logging wrappers) beside it.
class Project {
 public:
  explicit Project(const Layout& layout) : layout_(layout) {
    for (const char* d : {"work", "home", "bin", "texmf"}) mkdir((dir_ / d).c_str(), 0777);
    if (!layout.folder.empty()) mkdir(work(layout.folder).c_str(), 0777);
    std::string example = source_dir() + "/examples/latex/";
    for (const char* f : {"paper.tex", "latexmkrc", "Makefile"}) write_file(work(f), read_file(example + f));
    for (const char* f : {"figures.tex", "bars.eps"}) write_file(work(layout.folder + f), read_file(example + f));
    if (!layout.folder.empty())
      write_text(work("paper.tex"), replaced(read_text(work("paper.tex")), "{figures}", "{" + layout.figures() + "}"));
    for (const char* tool : {"latex", "dvips"}) {
      std::string real = program_path(tool);
      // Each run: the tool, the folder it runs in (from work/) and its
      // document, without .tex.
      std::string wrapper = dir_ / ("bin/" + std::string(tool));
      write_text(wrapper,
                 "#!/bin/sh\nfor a; do last=$a; done\n"
                 "printf '%s|%s|%s\\n' " +
                     std::string(tool) +
                     " \"${PWD#\"$GRAFT_WORK\"/}/\" \"${last%.tex}\" >> \"$GRAFT_RUNS\"\n"
                     "exec " +
                     shell_word(real) + " \"$@\"\n");
      chmod(wrapper.c_str(), 0755);
    }
    std::string install = readme_install_line();
    EXPECT_NE("", install) << "README.md shows no line that installs the companion";
    auto r =
        run_process({"sh", "-c", "export TEXMFHOME=" + shell_word(dir_ / "texmf") + "; " + install}, {source_dir()});
    EXPECT_EQ(0, r.status) << install << "\n" << r.output << r.errors;
  }

  std::string work(const std::string& name = "") const { return dir_ / "work" + (name.empty() ? "" : "/" + name); }
  const Layout& layout() const { return layout_; }

  // A shell command in work/, as a user with the companion installed runs
  // it; its runs of latex and dvips are logged, or not. TeX's date is
  // fixed, so that a document built again from the same sources is the
  // same file and latexmk's checksums tell what changed.
  ProcessResult run(const std::string& command, bool logged = true) {
    std::string binary_dir = std::string(GRAFTDOC_BINARY).substr(0, std::string(GRAFTDOC_BINARY).rfind('/'));
    std::string env = "unset TEXINPUTS; export HOME=" + shell_word(dir_ / "home") +
                      " XDG_CONFIG_HOME=" + shell_word(dir_ / "home/.config") +
                      " TEXMFHOME=" + shell_word(dir_ / "texmf") + " PATH=" + shell_word(dir_ / "bin") + ":" +
                      shell_word(binary_dir) + ":\"$PATH\" GRAFT_WORK=" + shell_word(work()) +
                      " GRAFT_RUNS=" + (logged ? shell_word(dir_ / "runs") : "/dev/null") +
                      " SOURCE_DATE_EPOCH=1798000000 FORCE_SOURCE_DATE=1; ";
    return run_process({"sh", "-c", env + command + " 2>&1"}, {work(), -1, 180});
  }
  void step(const std::string& command) {
    auto r = run(command);
    ASSERT_EQ(0, r.status) << command << "\n" << r.output;
  }

  // The runs of the wrapped tools since the last call: "latex FOLDER/DOC"
  // ("latex ./paper", "latex figures/figures"), "dvips ./paper.dvi".
  std::vector<std::string> runs() {
    std::vector<std::string> list;
    std::istringstream in(file_exists(dir_ / "runs") ? read_text(dir_ / "runs") : "");
    for (std::string line; std::getline(in, line);) {
      std::string tool = line.substr(0, line.find('|')), folder = line.substr(tool.size() + 1);
      std::string doc = folder.substr(folder.find('|') + 1);
      folder = folder.substr(0, folder.find('|'));
      if (folder.compare(0, work().size(), work()) == 0) folder = ".";  // the work folder itself
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      list.push_back(tool + " " + folder + "/" + doc);
    }
    unlink((dir_ / "runs").c_str());
    return list;
  }
  std::vector<std::string> latex_runs() {
    std::vector<std::string> latex;
    for (const std::string& r : runs())
      if (r.compare(0, 6, "latex ") == 0) latex.push_back(r.substr(6));
    return latex;
  }

  // The latex run of the figures document, as runs() names it.
  std::string figures_run() const { return layout_.folder.empty() ? "./figures" : layout_.folder + "figures"; }

  std::string listing(const std::string& dvi) {
    std::string text;
    EXPECT_EQ("", dvitype_complaint(work(dvi), &text)) << dvi;
    return text;
  }

 private:
  TempDir dir_;
  Layout layout_;
};

const Layout kBeside{"beside the paper", ""};
const Layout kInAFolder{"in a folder", "figures/"};

// The sources of a project, as a fresh copy has them.
std::set<std::string> sources(const Layout& layout) {
  return {"Makefile", "latexmkrc", "paper.tex", layout.folder + "figures.tex", layout.folder + "bars.eps"};
}

// A converter route of latexmk and the same by hand.
struct Route {
  const char* option;
  std::string by_hand;  // from paper.dvi to paper.pdf
};
const Route kPdfPs{"-pdfps", "dvips -q -P pdf -o paper.ps paper.dvi && ps2pdf paper.ps paper.pdf"};
const Route kPdfDvi{"-pdfdvi", "dvipdf paper.dvi paper.pdf"};

// The pages of the PDF that the project's sources give pasted by hand: the
// figures document built in its folder, the paper, graftdoc, the route.
std::vector<Bytes> by_hand(Project& p, const Route& route, const std::string& prepare = "") {
  TempDir hand;
  const Layout& layout = p.layout();
  if (!layout.folder.empty()) mkdir((hand / layout.folder).c_str(), 0777);
  for (const std::string& f : sources(layout)) write_file(hand / f, read_file(p.work(f)));
  std::string folder = layout.folder.empty() ? "." : shell_word(layout.folder);
  auto r = p.run("cd " + shell_word(hand.path()) + " && " + prepare + "(cd " + folder +
                     " && latex -interaction=nonstopmode figures) >/dev/null && latex -interaction=nonstopmode paper "
                     ">/dev/null && graftdoc paper >/dev/null && " +
                     route.by_hand,
                 false);
  EXPECT_EQ(0, r.status) << r.output;
  return pdf_pages(hand.path(), "paper.pdf", "hand", 50);
}

// How many pixels of a rendered page are mostly red, and mostly blue: the
// example's paper draws neither, its figures both (at 50 dpi hundreds of
// red ones, tens of blue ones without the EPS figure's bars).
std::pair<size_t, size_t> red_and_blue(const Bytes& ppm) {
  size_t header = 0;
  for (int lines = 0; header < ppm.size() && lines < 3; ++header)
    if (ppm[header] == '\n') ++lines;
  size_t red = 0, blue = 0;
  for (size_t i = header; i + 2 < ppm.size(); i += 3) {
    int r = ppm[i], g = ppm[i + 1], b = ppm[i + 2];
    if (r > 200 && g < 150 && b < 150) ++red;
    if (b > 200 && r < 100 && g < 100) ++blue;
  }
  return {red, blue};
}

// The paper's PDF as latexmk made it: every page as by hand, the figures'
// colours on the first. dvips says nothing of the pasted paper.
void expect_pdf_as_by_hand(Project& p, const Route& route) {
  std::vector<Bytes> made = pdf_pages(p.work(), "paper.pdf", "made", 50);
  std::vector<Bytes> hand = by_hand(p, route);
  ASSERT_EQ(hand.size(), made.size());
  ASSERT_FALSE(made.empty());
  for (size_t i = 0; i < made.size(); ++i) EXPECT_TRUE(hand[i] == made[i]) << "page " << i + 1;
  auto [red, blue] = red_and_blue(made[0]);
  EXPECT_GT(red, 100u);
  EXPECT_GT(blue, 20u);
  auto dvips = p.run("dvips -q -o check.ps paper.dvi && rm check.ps", false);
  EXPECT_EQ(0, dvips.status);
  EXPECT_EQ("", dvips.output);
}

// The figures' material in the pasted paper's DVI file, and no paste
// special left.
void expect_figures_pasted(Project& p, const std::string& table_word = "Quarter") {
  std::string listing = p.listing("paper.dvi");
  EXPECT_NE(std::string::npos, listing.find("[" + table_word)) << "the table";
  EXPECT_NE(std::string::npos, listing.find("PSfile=\"" + p.layout().folder + "bars.eps\"")) << "the EPS figure";
  EXPECT_NE(std::string::npos, listing.find("[Then paste.]")) << "the named figure";
  EXPECT_EQ(std::string::npos, listing.find("xxx 'graftdoc:")) << "a paste special is left";
}

void require_tools() {
  for (const char* tool : {"latex", "latexmk", "dvitype", "dvips", "gs", "ps2pdf", "dvipdf", "pdftoppm", "kpsewhich"})
    if (!have_tool(tool)) {
      if (std::getenv("CI")) FAIL() << tool << " is missing: .ci/run installs it";
      GTEST_SKIP() << tool << " is not installed";
    }
}

// The README's section on make and latexmk, up to the next section.
std::string readme_section() {
  std::string readme = read_text(source_dir() + "/README.md");
  size_t at = readme.find("\n## With make and latexmk\n");
  if (at == std::string::npos) return "";
  size_t end = readme.find("\n## ", at + 1);
  return readme.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The lines of the section's perl block whose first line is "# TITLE:",
// as a user copies them (the list's indent taken off); "" if none.
std::string readme_lines(const std::string& title) {
  std::istringstream in(readme_section());
  std::string lines;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    std::string text = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
    if (!inside) {
      inside = text.compare(0, title.size() + 3, "# " + title + ":") == 0;
      if (inside) lines = text + "\n";
    } else if (text == "```") {
      return lines;
    } else {
      lines += text + "\n";
    }
  }
  return "";
}

// The README links the shipped file, and shows the lines each engine
// needs, which name what the file reads.
TEST(LatexWorkflow, TheReadmeShowsEachEnginesLines) {
  std::string section = readme_section();
  ASSERT_NE("", section) << "README.md has no section With make and latexmk";
  EXPECT_NE(std::string::npos, section.find("(examples/latex/latexmkrc)"));
  std::string rc = read_text(source_dir() + "/examples/latex/latexmkrc");
  for (const char* title : {"latex with dvipdfmx", "pLaTeX", "upLaTeX"}) {
    std::string lines = readme_lines(title);
    EXPECT_NE(std::string::npos, lines.find("$pdf_mode = 3;\n$dvipdf = 'dvipdfmx %O -o %D %S';\n")) << title;
  }
  EXPECT_NE(std::string::npos, readme_lines("pLaTeX").find("$latex = 'platex %O %S';"));
  EXPECT_NE(std::string::npos, readme_lines("upLaTeX").find("$latex = 'uplatex %O %S';"));
  for (const char* command : {"latexmk -xelatex paper", "latexmk -dvilua paper", "latexmk -dvilua -pdfdvi",
                              "latexmk -pdfps paper", "$graftdoc_engine{'figures/figs'} = 'platex %O %S';"})
    EXPECT_NE(std::string::npos, section.find(command)) << command;
  EXPECT_NE(std::string::npos, rc.find("%graftdoc_engine"));
}

// latexmk paper in a folder where the figures document was never built:
// the paper's run reports figures.gfs missing, latexmk builds the figures
// document in its folder, runs latex on the paper again and the paste
// follows it (not the first run, which has no figures to paste). Nothing
// else is written; the next latexmk has nothing to do.
TEST(LatexWorkflow, LatexmkFromACleanFolderBuildsTheFiguresFirst) {
  require_tools();
  for (const Layout& layout : {kBeside, kInAFolder}) {
    SCOPED_TRACE(layout.name);
    Project p(layout);
    auto r = p.run("latexmk paper");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("couldn't open")) << "a paste before the figures were made";
    std::vector<std::string> runs = p.latex_runs();
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ("./paper", runs.front());
    EXPECT_EQ("./paper", runs.back());
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(p.figures_run(), runs[i]);
    expect_figures_pasted(p);
    std::set<std::string> made = files_below(p.work());
    std::set<std::string> expected = sources(layout);
    for (const char* ext : {".aux", ".dvi", ".fdb_latexmk", ".fls", ".log"}) {
      expected.insert(std::string("paper") + ext);
      expected.insert(layout.figures() + ext);
    }
    expected.insert(layout.figures() + ".gfs");
    expected.insert(layout.figures() + ".out");  // hyperref's
    EXPECT_EQ(expected, made);
    p.step("latexmk paper");
    EXPECT_EQ(std::vector<std::string>{}, p.runs());
  }
}

// Both of latexmk's routes from DVI to PDF convert the pasted paper.
TEST(LatexWorkflow, LatexmkPdfRoutesGiveEveryFigure) {
  require_tools();
  for (const Route& route : {kPdfDvi, kPdfPs}) {
    SCOPED_TRACE(route.option);
    Project p(kBeside);
    p.step(std::string("latexmk ") + route.option + " paper");
    expect_figures_pasted(p);
    expect_pdf_as_by_hand(p, route);
  }
}

// After an edit latexmk runs what depends on the edited file and no more:
// a figure's text makes the figures document and the paper again; its EPS
// file, which only the figures document's latex and the converter read,
// makes the figures document and the PDF but not the paper; the paper's
// own text, the paper alone.
TEST(LatexWorkflow, LatexmkRebuildsWhatAnEditedFigureNeeds) {
  require_tools();
  Project p(kInAFolder);
  p.step("latexmk -pdfps paper");
  p.runs();
  auto expect_runs = [&](bool figures, bool paper) {
    int figures_runs = 0, paper_runs = 0, dvips_runs = 0;
    for (const std::string& r : p.runs()) {
      if (r == "latex " + p.figures_run())
        ++figures_runs;
      else if (r == "latex ./paper")
        ++paper_runs;
      else if (r == "dvips ./paper.dvi")
        ++dvips_runs;
      else
        ADD_FAILURE() << "a run of " << r;
    }
    EXPECT_EQ(figures, figures_runs > 0);
    EXPECT_EQ(paper ? 1 : 0, paper_runs);
    EXPECT_EQ(1, dvips_runs);
  };
  // latexmk tells a file that changed from the time and size it saw, to
  // the second: an edit within the second of its last look, which no
  // person makes, could pass for none.
  auto edit = [](const std::string& file, const std::string& from, const std::string& to) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    write_text(file, replaced(read_text(file), from, to));
  };
  std::string tex = p.work("figures/figures.tex");
  edit(tex, "Quarter", "Period");
  p.step("latexmk -pdfps paper");
  expect_runs(true, true);
  expect_figures_pasted(p, "Period");
  expect_pdf_as_by_hand(p, kPdfPs);
  auto blue_before = red_and_blue(pdf_pages(p.work(), "paper.pdf", "before", 50)[0]).second;

  std::string eps = p.work("figures/bars.eps");
  edit(eps, "0 0 1 setrgbcolor", "1 0 0 setrgbcolor");
  p.step("latexmk -pdfps paper");
  expect_runs(true, false);
  expect_pdf_as_by_hand(p, kPdfPs);
  EXPECT_LT(red_and_blue(pdf_pages(p.work(), "paper.pdf", "after", 50)[0]).second, blue_before)
      << "the bars are still blue";

  std::string paper = p.work("paper.tex");
  edit(paper, "large letter", "big letter");
  p.step("latexmk -pdfps paper");
  expect_runs(false, true);
  expect_pdf_as_by_hand(p, kPdfPs);

  p.step("latexmk -pdfps paper");
  EXPECT_EQ(std::vector<std::string>{}, p.runs());
}

// latexmk -c removes what the build made but the paper's DVI, PostScript
// and PDF files, the figures documents' files too; -C those as well; the
// sources stay. The same with -outdir, whose files are all under it.
TEST(LatexWorkflow, LatexmkCleansWhatTheRecipeMade) {
  require_tools();
  struct Case {
    const Layout& layout;
    std::string outdir;  // "" or "out/": -outdir
  };
  for (const Case& c : {Case{kBeside, ""}, Case{kInAFolder, ""}, Case{kInAFolder, "out/"}}) {
    SCOPED_TRACE(c.layout.name + (" " + c.outdir));
    Project p(c.layout);
    std::string outdir = c.outdir.empty() ? "" : " -outdir=" + c.outdir;
    p.step("latexmk -pdfps" + outdir + " paper");
    p.step("latexmk -c" + outdir + " paper");
    std::set<std::string> expected = sources(c.layout);
    for (const char* f : {"paper.dvi", "paper.ps", "paper.pdf"}) expected.insert(c.outdir + f);
    EXPECT_EQ(expected, files_below(p.work()));
    p.step("latexmk -pdfps" + outdir + " paper");
    p.step("latexmk -C" + outdir + " paper");
    EXPECT_EQ(sources(c.layout), files_below(p.work()));
  }
}

// A figures document without its .tex file: latexmk cannot make it, the
// paste fails, and graftdoc's message stands among the last lines; once
// the file is there, the next latexmk makes it without being forced.
TEST(LatexWorkflow, LatexmkReportsAFiguresDocumentItCannotMake) {
  require_tools();
  Project p(kBeside);
  Bytes figures = read_file(p.work("figures.tex"));
  unlink(p.work("figures.tex").c_str());
  auto r = p.run("latexmk paper");
  EXPECT_NE(0, r.status);
  std::vector<std::string> lines;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string last;
  for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i) last += lines[i] + "\n";
  EXPECT_NE(std::string::npos, last.find("\n ! couldn't open file figures.dvi\n")) << r.output;
  write_file(p.work("figures.tex"), figures);
  p.step("latexmk paper");
  expect_figures_pasted(p);
}

// A figure that refers to the paper's sections with xr: latexmk builds the
// figures document after the paper has written its labels, and again when
// they change.
TEST(LatexWorkflow, LatexmkResolvesAFiguresReferenceToThePaper) {
  require_tools();
  Project p(kInAFolder);
  write_text(p.work("figures/figures.tex"), R"(\documentclass{article}
\usepackage{xr,graftdoc}
\externaldocument{../paper}
\begin{document}
\begin{graftfigure}{1}See section~\ref{sec:later}.\end{graftfigure}
\end{document}
)");
  write_text(p.work("paper.tex"), R"(\documentclass{article}
\usepackage{graftdoc}
\begin{document}
\section{First}\section{Later}\label{sec:later}
A figure: \graftpaste{figures/figures}{1}.
\end{document}
)");
  p.step("latexmk paper");
  EXPECT_NE(std::string::npos, p.listing("paper.dvi").find("[See section 2.]"));
  write_text(p.work("paper.tex"), replaced(read_text(p.work("paper.tex")), "\\section{First}", ""));
  p.step("latexmk paper");
  EXPECT_NE(std::string::npos, p.listing("paper.dvi").find("[See section 1.]"));
}

// For dvipdfmx the figures document takes the dvipdfmx option as the paper
// does, and latexmk's $dvipdf names dvipdfmx: the pasted paper converts
// without a word; the figures document itself only with dvipdfmx's
// warnings of the markers.
TEST(LatexWorkflow, DvipdfmxTakesItsOptionInBothDocuments) {
  require_tools();
  REQUIRE_TOOL("dvipdfmx");
  Project p(kBeside);
  for (const char* f : {"paper.tex", "figures.tex"})
    write_text(p.work(f),
               replaced(read_text(p.work(f)), "\\documentclass{article}", "\\documentclass[dvipdfmx]{article}"));
  std::ofstream(p.work("latexmkrc"), std::ios::app) << "$dvipdf = 'dvipdfmx %O -o %D %S';\n";
  p.step("latexmk -pdfdvi paper");
  expect_figures_pasted(p);
  Route dvipdfmx{"-pdfdvi", "dvipdfmx -q -o paper.pdf paper.dvi"};
  std::vector<Bytes> made = pdf_pages(p.work(), "paper.pdf", "made", 50);
  std::vector<Bytes> hand = by_hand(p, dvipdfmx);
  ASSERT_EQ(hand.size(), made.size());
  EXPECT_TRUE(hand[0] == made[0]);
  auto [red, blue] = red_and_blue(made[0]);
  EXPECT_GT(red, 100u);
  EXPECT_GT(blue, 100u);
  EXPECT_EQ("", pdf_complaint(p.work(), "paper.dvi", "check.pdf"));
  EXPECT_EQ("", source_pdf_complaint(p.work(), "figures.dvi", "figures.pdf"));
  EXPECT_NE(std::string::npos, pdf_complaint(p.work(), "figures.dvi", "figures.pdf").find("Unparsed material"));
}

// make -j8 with the shipped Makefile runs each document's LaTeX once, also
// after the figures document changes, and then nothing; the companion is
// found where it is installed.
TEST(LatexWorkflow, MakeRunsEachLatexOnce) {
  require_tools();
  REQUIRE_TOOL("make");
  Project p(kBeside);
  auto expect_runs = [&](const std::vector<std::string>& expected) {
    std::vector<std::string> runs = p.latex_runs();
    EXPECT_EQ(expected, runs);
  };
  p.step("make -j8");
  expect_runs({"./figures", "./paper"});
  EXPECT_EQ("paper-final.dvi: paper.dvi figures.dvi\n", read_text(p.work("paper-final.d")));
  std::string listing = p.listing("paper-final.dvi");
  EXPECT_NE(std::string::npos, listing.find("[Quarter"));
  EXPECT_EQ(std::string::npos, listing.find("xxx 'graftdoc:"));
  p.step("touch figures.tex && make -j8");
  expect_runs({"./figures", "./paper"});
  p.step("make -j8");
  expect_runs({});
}

// The figures document in a folder whose name has a space: the paste
// special quotes it, latexmk makes the document there and pastes it, the
// EPS file's path goes to dvips with the space, and --deps escapes it for
// make.
TEST(LatexWorkflow, LatexmkPastesFromAFolderWithASpaceInItsName) {
  require_tools();
  Project p(Layout{"a folder with a space", "my figs/"});
  auto r = p.run("latexmk -pdfps paper");
  ASSERT_EQ(0, r.status) << r.output;
  std::vector<std::string> runs = p.latex_runs();
  EXPECT_NE(runs.end(), std::find(runs.begin(), runs.end(), "my figs/figures")) << r.output;
  expect_figures_pasted(p);
  expect_pdf_as_by_hand(p, kPdfPs);
  p.step("latex -interaction=nonstopmode paper >/dev/null && graftdoc --deps final.d paper final");
  EXPECT_EQ("final.dvi: paper.dvi my\\ figs/figures.dvi\n", read_text(p.work("final.d")));
}

// The routes of every engine through the shipped latexmkrc: a paper and
// its figures document (figures/figures.tex, with a red box and, where
// bars.eps), built by latexmk from a clean folder
// and after edits, against the same sources built and pasted by hand.
struct EngineRoute {
  const char* name;
  std::vector<std::string> tools;
  std::string readme_title;   // the README's lines for the engine, or ""
  bool lines_before = false;  // in ~/.latexmkrc rather than after the shipped file
  std::string more_lines;     // after the shipped file
  std::string command;
  std::string pasted;          // the file graftdoc pastes into, from work/
  std::string figures_dir;     // where the figures document's files go, from work/
  std::string figures_output;  // its DVI or XDV file there
  std::string paper, figures;
  std::string by_hand;       // from the sources to paper.pdf, figures in figures/
  std::string gfs_dir = "";  // where its .gfs goes, if not figures_dir
};

std::string engine_paper(const std::string& preamble) {
  return preamble +
         "\\usepackage{graftdoc}\n\\begin{document}\nText before \\graftpaste{figures/figures}{1}, "
         "then \\graftpaste{figures/figures}{2}.\n\\end{document}\n";
}
std::string engine_figures(const std::string& preamble) {
  return preamble +
         "\\usepackage{xcolor,graphicx,graftdoc}\n\\begin{document}\n"
         "\\begin{graftfigure}{1}\\textcolor{red}{\\rule{2cm}{1cm}} A box\\end{graftfigure}\n"
         "\\begin{graftfigure}{2}\\includegraphics{bars.eps}\\end{graftfigure}\n\\end{document}\n";
}

// How many pixels of the PDF's first page are mostly red.
size_t red_of(const std::string& dir, const std::string& pdf, const std::string& prefix) {
  std::vector<Bytes> pages = pdf_pages(dir, pdf, prefix, 50);
  return pages.empty() ? 0 : red_and_blue(pages[0]).first;
}

void build_route(const EngineRoute& route) {
  for (const std::string& tool : route.tools) REQUIRE_TOOL(tool);
  Project p(kInAFolder);
  write_text(p.work("paper.tex"), route.paper);
  write_text(p.work("figures/figures.tex"), route.figures);
  if (!route.readme_title.empty()) {
    std::string lines = readme_lines(route.readme_title);
    ASSERT_NE("", lines) << "the README shows no lines for " << route.readme_title;
    if (route.lines_before)
      write_text(p.work("../home/.latexmkrc"), lines);
    else
      std::ofstream(p.work("latexmkrc"), std::ios::app) << lines;
  }
  std::ofstream(p.work("latexmkrc"), std::ios::app) << route.more_lines;
  std::string pdf = route.pasted.substr(0, route.pasted.rfind('.')) + ".pdf";
  auto expect_as_by_hand = [&](const char* when) {
    SCOPED_TRACE(when);
    Bytes pasted = read_file(p.work(route.pasted));
    EXPECT_EQ("", dvi_problem(pasted));
    EXPECT_EQ(std::string::npos, to_string(pasted).find("graftdoc: ")) << "a paste special is left";
    TempDir hand;
    mkdir((hand / "figures").c_str(), 0777);
    for (const char* f : {"paper.tex", "figures/figures.tex", "figures/bars.eps"})
      write_file(hand / f, read_file(p.work(f)));
    auto r = p.run("cd " + shell_word(hand.path()) + " && " + route.by_hand + " >/dev/null", false);
    ASSERT_EQ(0, r.status) << route.by_hand << "\n" << r.output;
    std::vector<Bytes> made = pdf_pages(p.work(), pdf, "made", 50),
                       by_hand = pdf_pages(hand.path(), "paper.pdf", "hand", 50);
    ASSERT_EQ(by_hand.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) EXPECT_TRUE(by_hand[i] == made[i]) << "page " << i + 1;
  };
  auto step = [&](const char* when) {
    auto r = p.run(route.command);
    ASSERT_EQ(0, r.status) << when << ": " << route.command << "\n" << r.output;
    for (const char* word : {"couldn't open", "warning", "Warning: graftdoc", "Unparsed"})
      EXPECT_EQ(std::string::npos, r.output.find(std::string(":") + word)) << when << ": " << word << "\n" << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("graftdoc: ")) << when << "\n" << r.output;
    std::set<std::string> made = files_below(p.work());
    EXPECT_EQ(0u, made.count(route.figures_dir + "figures.pdf")) << when;
    EXPECT_EQ(1u, made.count(route.figures_dir + route.figures_output)) << when;
    EXPECT_EQ(1u, made.count((route.gfs_dir.empty() ? route.figures_dir : route.gfs_dir) + "figures.gfs")) << when;
    if (route.figures_dir != "figures/") {
      for (const std::string& f : made)
        EXPECT_TRUE(f.compare(0, 8, "figures/") != 0 || f == "figures/figures.tex" || f == "figures/bars.eps")
            << when << ": " << f << " beside the figures document";
    }
  };
  // latexmk tells an edit from a file's time and size to the second.
  auto edit = [&](const std::string& file, const std::string& from, const std::string& to) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    std::string text = read_text(p.work(file));
    ASSERT_NE(std::string::npos, text.find(from)) << file;
    write_text(p.work(file), replaced(text, from, to));
  };

  step("from a clean folder");
  expect_as_by_hand("from a clean folder");
  EXPECT_GT(red_of(p.work(), pdf, "red"), 100u) << "the figure's red box";

  edit("figures/figures.tex", "\\textcolor{red}", "\\textcolor{blue}");
  step("after the figure's edit");
  expect_as_by_hand("after the figure's edit");
  EXPECT_LT(red_of(p.work(), pdf, "red"), 10u) << "the figure is still red";

  edit("figures/bars.eps", "0 0 1 setrgbcolor", "1 0 0 setrgbcolor");
  step("after the image's edit");
  EXPECT_GT(red_of(p.work(), pdf, "red"), 10u) << "the bars are still blue";

  edit("paper.tex", "Text before", "Words before");
  step("after the paper's edit");
  expect_as_by_hand("after the paper's edit");

  auto r = p.run(route.command);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string::npos, r.output.find("Running '")) << "a run with nothing to do\n" << r.output;
}

const std::string kLatexByHand = "(cd figures && latex figures) && latex paper && graftdoc paper";

// latex with dvipdfmx: the README's two lines after the shipped file.
TEST(LatexWorkflow, LatexmkWithDvipdfmx) {
  build_route({"latex with dvipdfmx",
               {"dvipdfmx"},
               "latex with dvipdfmx",
               false,
               "",
               "latexmk paper",
               "paper.dvi",
               "figures/",
               "figures.dvi",
               engine_paper("\\documentclass[dvipdfmx]{article}\n"),
               engine_figures("\\documentclass[dvipdfmx]{article}\n"),
               kLatexByHand + " && dvipdfmx -o paper.pdf paper.dvi"});
}

// pLaTeX: the README's lines after the shipped file, the figures document
// built by platex too.
TEST(LatexWorkflow, LatexmkWithPlatex) {
  build_route({"pLaTeX",
               {"platex", "dvipdfmx"},
               "pLaTeX",
               false,
               "",
               "latexmk paper",
               "paper.dvi",
               "figures/",
               "figures.dvi",
               engine_paper("\\documentclass[dvipdfmx]{jsarticle}\n"),
               engine_figures("\\documentclass[dvipdfmx]{jsarticle}\n"),
               "(cd figures && platex figures) && platex paper && graftdoc paper && dvipdfmx -o paper.pdf paper.dvi"});
}

// upLaTeX, its lines in ~/.latexmkrc (before the shipped file), pasting
// a pLaTeX figures document the project's file names, with -outdir: the
// figures document's files go to out/figures/.
TEST(LatexWorkflow, LatexmkWithUplatexAndPlatexFiguresInAnOutputFolder) {
  build_route({"upLaTeX",
               {"uplatex", "platex", "dvipdfmx"},
               "upLaTeX",
               true,
               "$graftdoc_engine{'figures/figures'} = 'platex %O %S';\n",
               "latexmk -outdir=out paper",
               "out/paper.dvi",
               "out/figures/",
               "figures.dvi",
               engine_paper("\\documentclass[dvipdfmx,uplatex]{jsarticle}\n"),
               engine_figures("\\documentclass[dvipdfmx]{jsarticle}\n"),
               "(cd figures && platex figures) && uplatex paper && graftdoc paper && dvipdfmx -o paper.pdf paper.dvi"});
}

// XeLaTeX: latexmk -xelatex, XDV pasted and converted by xdvipdfmx; the
// figures document, which loads fontspec, built by xelatex to XDV.
TEST(LatexWorkflow, LatexmkWithXelatex) {
  build_route({"XeLaTeX",
               {"xelatex", "xdvipdfmx"},
               "",
               false,
               "",
               "latexmk -xelatex paper",
               "paper.xdv",
               "figures/",
               "figures.xdv",
               engine_paper("\\documentclass{article}\n\\usepackage{fontspec}\n"),
               engine_figures("\\documentclass{article}\n\\usepackage{fontspec}\n"),
               "(cd figures && xelatex -no-pdf figures) && xelatex -no-pdf paper && graftdoc paper && "
               "xdvipdfmx -o paper.pdf paper.xdv"});
}

// dvilualatex to DVI, then dvipdf.
TEST(LatexWorkflow, LatexmkWithDvilualatexAndDvipdf) {
  build_route(
      {"dvilualatex -pdfdvi",
       {"dvilualatex", "dvipdf"},
       "",
       false,
       "",
       "latexmk -dvilua -pdfdvi paper",
       "paper.dvi",
       "figures/",
       "figures.dvi",
       engine_paper("\\documentclass{article}\n"),
       engine_figures("\\documentclass{article}\n"),
       "(cd figures && dvilualatex figures) && dvilualatex paper && graftdoc paper && dvipdf paper.dvi paper.pdf"});
}

// dvilualatex to DVI, then dvips and ps2pdf, with -outdir and -auxdir:
// the DVI files go under out/, the rest, the .gfs files too, under aux/.
TEST(LatexWorkflow, LatexmkWithDvilualatexAndDvipsInOutputAndAuxiliaryFolders) {
  build_route({"dvilualatex -pdfps",
               {"dvilualatex", "dvips", "ps2pdf"},
               "",
               false,
               "",
               "latexmk -dvilua -pdfps -outdir=out -auxdir=aux paper",
               "out/paper.dvi",
               "out/figures/",
               "figures.dvi",
               engine_paper("\\documentclass{article}\n"),
               engine_figures("\\documentclass{article}\n"),
               "(cd figures && dvilualatex figures) && dvilualatex paper && graftdoc paper && "
               "dvips -q -P pdf -o paper.ps paper.dvi && ps2pdf paper.ps paper.pdf",
               "aux/figures/"});
}

// A figures document's DVI file deleted while its .gfs stays: the next
// latexmk makes it again and the paper pastes it, beside its .tex and
// under an output folder alike.
TEST(LatexWorkflow, LatexmkMakesAgainAFiguresDviDeleted) {
  require_tools();
  for (const std::string& outdir : {std::string(""), std::string("out/")}) {
    SCOPED_TRACE(outdir.empty() ? "beside its .tex" : "under -outdir");
    Project p(kInAFolder);
    std::string command = "latexmk" + (outdir.empty() ? "" : " -outdir=" + outdir) + " paper";
    p.step(command);
    std::string dvi = outdir + "figures/figures.dvi";
    ASSERT_TRUE(file_exists(p.work(dvi)));
    ASSERT_TRUE(file_exists(p.work(outdir + "figures/figures.gfs")));
    unlink(p.work(dvi).c_str());
    auto r = p.run(command);
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(file_exists(p.work(dvi)));
    std::string listing = p.listing(outdir + "paper.dvi");
    EXPECT_NE(std::string::npos, listing.find("[Quarter"));
    EXPECT_EQ(std::string::npos, listing.find("xxx 'graftdoc:"));
  }
}

// pdflatex and lualatex write PDF, where nothing is pasted: latexmk -pdf
// stops before the run, naming the options that build through DVI, and
// writes no PDF; a $pdf_mode of theirs in ~/.latexmkrc gives way to DVI.
TEST(LatexWorkflow, LatexmkRefusesEnginesThatWritePdf) {
  require_tools();
  for (const char* option : {"-pdf", "-pdflua"}) {
    SCOPED_TRACE(option);
    Project p(kBeside);
    auto r = p.run(std::string("latexmk ") + option + " paper");
    EXPECT_NE(0, r.status);
    EXPECT_NE(std::string::npos, r.output.find("writes PDF, where no figure can be pasted")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("-pdfdvi, -pdfps, -xelatex or -dvilua")) << r.output;
    EXPECT_FALSE(file_exists(p.work("paper.pdf")));
  }
  Project p(kBeside);
  write_text(p.work("../home/.latexmkrc"), "$pdf_mode = 1;\n");
  p.step("latexmk paper");
  EXPECT_FALSE(file_exists(p.work("paper.pdf")));
  expect_figures_pasted(p);
}

// The README's one-line choices of a route in the project's file, after
// the shipped lines: $pdf_mode = 5 gives latexmk paper through xelatex
// and xdvipdfmx, $dvi_mode = 2 through dvilualatex.
TEST(LatexWorkflow, LatexmkTakesARouteChosenAfterTheShippedLines) {
  require_tools();
  struct Case {
    const char* line;
    const char* tool;
    const char* pasted;
    const char* engine_in_log;
  };
  for (const Case& c : {Case{"$pdf_mode = 5;", "xelatex", "paper.xdv", "This is XeTeX"},
                        Case{"$dvi_mode = 2;", "dvilualatex", "paper.dvi", "This is LuaTeX"}}) {
    SCOPED_TRACE(c.line);
    REQUIRE_TOOL(c.tool);
    EXPECT_NE(std::string::npos, readme_section().find(std::string("`") + c.line + "`"));
    Project p(kInAFolder);
    write_text(p.work("paper.tex"), engine_paper("\\documentclass{article}\n"));
    write_text(p.work("figures/figures.tex"), engine_figures("\\documentclass{article}\n"));
    std::ofstream(p.work("latexmkrc"), std::ios::app) << c.line << "\n";
    p.step("latexmk paper");
    Bytes pasted = read_file(p.work(c.pasted));
    EXPECT_EQ("", dvi_problem(pasted));
    EXPECT_EQ(std::string::npos, to_string(pasted).find("graftdoc: ")) << "a paste special is left";
    EXPECT_NE(std::string::npos, read_text(p.work("figures/figures.log")).find(c.engine_in_log));
    EXPECT_NE(std::string::npos, read_text(p.work("paper.log")).find(c.engine_in_log));
  }
}

// An engine's command set before the shipped file is read (in
// ~/.latexmkrc) or on latexmk's command line is kept: it typesets the
// paper and its figures document, and the paste follows it.
TEST(LatexWorkflow, LatexmkKeepsTheEngineCommandGivenBefore) {
  require_tools();
  struct Case {
    const char* name;
    const char* engine;       // the real program behind the wrapper
    std::string personal_rc;  // ~/.latexmkrc
    std::string command;
    const char* pasted;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"$latex in ~/.latexmkrc", "latex", "$latex = 'mylatex %O %S';\n", "latexmk paper", "paper.dvi"},
      {"-latex= on the command line", "latex", "", "latexmk -latex='mylatex %O %S' paper", "paper.dvi"},
      {"$xelatex in ~/.latexmkrc", "xelatex", "$xelatex = 'myxelatex %O %S';\n", "latexmk -xelatex paper",
       "paper.xdv"},
      {"$dvilualatex in ~/.latexmkrc", "dvilualatex", "$dvilualatex = 'mydvilualatex %O %S';\n",
       "latexmk -dvilua paper", "paper.dvi"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    REQUIRE_TOOL(c.engine);
    Project p(kInAFolder);
    write_text(p.work("paper.tex"), engine_paper("\\documentclass{article}\n"));
    write_text(p.work("figures/figures.tex"), engine_figures("\\documentclass{article}\n"));
    write_text(p.work("../home/.latexmkrc"), c.personal_rc);
    // The wrapper logs the folder it runs in, from work/.
    std::string wrapper = p.work(std::string("../bin/my") + c.engine);
    write_text(wrapper, "#!/bin/sh\necho \"${PWD#\"$GRAFT_WORK\"}/\" >> \"$GRAFT_WORK/../mine\"\nexec " +
                            shell_word(program_path(c.engine)) + " \"$@\"\n");
    chmod(wrapper.c_str(), 0755);
    p.step(c.command);
    std::set<std::string> folders;
    std::istringstream log(read_text(p.work("../mine")));
    for (std::string line; std::getline(log, line);) folders.insert(line);
    EXPECT_EQ((std::set<std::string>{"/", "/figures/"}), folders) << "the runs of my" << c.engine;
    Bytes pasted = read_file(p.work(c.pasted));
    EXPECT_EQ("", dvi_problem(pasted));
    EXPECT_EQ(std::string::npos, to_string(pasted).find("graftdoc: ")) << "a paste special is left";
  }
}

}  // namespace
}  // namespace graftdoc::testing
