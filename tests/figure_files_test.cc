// The files a pasted figure names, found from the paper's folder with real
// TeX runs and drivers: a figures document whose folder and name are
// Japanese, pasted by pLaTeX, which writes the name in its kanji code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

const std::string kBanner = "\nThis is GRAFTDOC, Version 1.21\n";

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

// Runs a TeX engine on a document, with the companion found through TEXINPUTS.
void run_tex(const std::string& engine, const std::string& doc, const std::string& dir) {
  auto r = run_process({"sh", "-c", "TEXINPUTS=" + shell_quoted(source_dir() + "/tex") + ": " + engine +
                                        " -interaction=nonstopmode " + shell_quoted(doc)},
                       {dir});
  ASSERT_EQ(0, r.status) << engine << " " << doc << ":\n" << r.output;
}

bool holds(const Bytes& file, const std::string& text) {
  const Bytes bytes(text.begin(), text.end());
  return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
}

// pLaTeX writes `\graftpaste{図/図版}{1}` as a special in EUC-JP, the name
// pLaTeX itself opened as UTF-8: graftdoc opens the UTF-8 file, names it so
// in --deps, gives the figure's image the folder in UTF-8 (dvipdfmx opens
// names byte for byte), and the page is the paper with the figure in place.
TEST(FigureFiles, APLaTeXPaperPastesFromAJapaneseFolderAndFile) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("pdvitype");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string folder = "\xE5\x9B\xB3", file = "\xE5\x9B\xB3\xE7\x89\x88";  // 図, 図版
  mkdir((dir / folder).c_str(), 0755);
  const Bytes image = read_file(source_dir() + "/tests/data/dvipdfmx/figures/drawing.pdf");
  write_file(dir / (folder + "/drawing.pdf"), image);
  write_file(dir / "drawing.pdf", image);
  const std::string head = "\\documentclass[dvipdfmx]{jarticle}\n\\usepackage{graphicx}\n\\pagestyle{empty}\n";
  const std::string figure = "\\fbox{\xE5\x9B\xB3\xE7\x89\x88\xE3\x81\xAE\xE4\xB8\x80"  // 図版の一
                             "\\includegraphics[width=1cm]{drawing.pdf}}";
  write_text(dir / (folder + "/" + file + ".tex"), head + "\\usepackage{graftdoc}\n\\begin{document}\n"
                                                   "\\begin{graftfigure}{1}\n" + figure +
                                                   "\n\\end{graftfigure}\n\\end{document}\n");
  const std::string text = "\xE6\x9C\xAC\xE6\x96\x87 ", after = " \xE7\xB5\x82\xE3\x82\x8F\xE3\x82\x8A\n";
  write_text(dir / "paper.tex", head + "\\usepackage{graftdoc}\n\\begin{document}\n" + text + "\\graftpaste{" +
                                    folder + "/" + file + "}{1}" + after + "\\end{document}\n");
  write_text(dir / "inplace.tex", head + "\\begin{document}\n" + text + "\\hbox{" + figure + "}" + after +
                                      "\\end{document}\n");
  ASSERT_NO_FATAL_FAILURE(run_tex("platex", file + ".tex", dir / folder));
  ASSERT_NO_FATAL_FAILURE(run_tex("platex", "paper.tex", dir.path()));
  ASSERT_NO_FATAL_FAILURE(run_tex("platex", "inplace.tex", dir.path()));
  const std::string euc_name = "\xBF\xDE/\xBF\xDE\xC8\xC7";
  ASSERT_TRUE(holds(read_file(dir / "paper.dvi"), "graftdoc: " + euc_name + " 1")) << "pLaTeX writes EUC-JP";

  auto r = run_graftdoc({"--deps", "out.d", "paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(kBanner + "[1]\n", r.output);
  EXPECT_EQ("out.dvi: paper.dvi " + folder + "/" + file + ".dvi\n", to_string(read_file(dir / "out.d")));
  const Bytes out = read_file(dir / "out.dvi");
  EXPECT_EQ("", dvi_problem(out));
  EXPECT_TRUE(holds(out, "(" + folder + "/drawing.pdf)")) << "the image's folder as opened, in UTF-8";
  std::string listing;
  EXPECT_EQ("", pdvitype_complaint(dir / "out.dvi", &listing));
  const std::vector<std::string> fonts = {"-f", "ptex-haranoaji.map"};
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf", "dvipdfmx", fonts));
  EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.dvi", "inplace.pdf", "dvipdfmx", fonts));
  std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
  std::vector<Bytes> inplace = pdf_pages(dir.path(), "inplace.pdf", "inplace");
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(1u, inplace.size());
  EXPECT_TRUE(has_ink(inplace[0]));
  EXPECT_TRUE(pasted[0] == inplace[0]) << "the figure as typeset in place";

  // A name that names no file in any code is reported as the paper wrote it.
  write_text(dir / "paper.tex", head + "\\begin{document}\n\\special{graftdoc: " + folder + "/none 1}x\n"
                                    "\\end{document}\n");
  ASSERT_NO_FATAL_FAILURE(run_tex("platex", "paper.tex", dir.path()));
  r = run_graftdoc({"paper", "none"}, {dir.path()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(kBanner + "[1]\a\b\n\n ! couldn't open file \xBF\xDE/none.dvi\n", r.output);
}

}  // namespace
}  // namespace graftdoc::testing
