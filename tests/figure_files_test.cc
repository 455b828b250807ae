// The files a pasted figure names, found from the paper's folder with real
// TeX runs and drivers: a figures document whose folder and name are
// Japanese, pasted by pLaTeX, which writes the name in its kanji code; a
// dvips header, an image named in hex, dvisvgm's links, and the names that
// cannot be written from the paper's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

const std::string kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";

std::string shell_quoted(const std::string& s) { return "'" + s + "'"; }

void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

// Runs a TeX engine on a document, with the companion found through TEXINPUTS.
void run_tex(const std::string& engine, const std::string& doc, const std::string& dir) {
  auto r = run_process({"sh", "-c",
                        "TEXINPUTS=" + shell_quoted(source_dir() + "/tex") + ": " + engine +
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
  const std::string figure =
      "\\fbox{\xE5\x9B\xB3\xE7\x89\x88\xE3\x81\xAE\xE4\xB8\x80"  // 図版の一
      "\\includegraphics[width=1cm]{drawing.pdf}}";
  write_text(dir / (folder + "/" + file + ".tex"), head +
                                                       "\\usepackage{graftdoc}\n\\begin{document}\n"
                                                       "\\begin{graftfigure}{1}\n" +
                                                       figure + "\n\\end{graftfigure}\n\\end{document}\n");
  const std::string text = "\xE6\x9C\xAC\xE6\x96\x87 ", after = " \xE7\xB5\x82\xE3\x82\x8F\xE3\x82\x8A\n";
  write_text(dir / "paper.tex", head + "\\usepackage{graftdoc}\n\\begin{document}\n" + text + "\\graftpaste{" + folder +
                                    "/" + file + "}{1}" + after + "\\end{document}\n");
  write_text(dir / "inplace.tex",
             head + "\\begin{document}\n" + text + "\\hbox{" + figure + "}" + after + "\\end{document}\n");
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
  write_text(dir / "paper.tex", head + "\\begin{document}\n\\special{graftdoc: " + folder +
                                    "/none 1}x\n"
                                    "\\end{document}\n");
  ASSERT_NO_FATAL_FAILURE(run_tex("platex", "paper.tex", dir.path()));
  r = run_graftdoc({"paper", "none"}, {dir.path()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(kBanner + "[1]\a\b\n\n ! couldn't open file \xBF\xDE/none.dvi\n", r.output);
}

// A plain TeX figures document in `folder` of dir, its one figure on page 1
// made of `region`, `before` standing before the markers; and a paper that
// pastes it twice, each in a box as high as the figure (20pt). The same
// paper with the region typeset in place, `in_place` before it, is
// inplace.tex.
void plain_documents(const TempDir& dir, const std::string& folder, const std::string& before,
                     const std::string& region, const std::string& paste_name, const std::string& in_place,
                     const std::string& region_in_place) {
  mkdir((dir / folder).c_str(), 0755);
  write_text(dir / (folder + "/fig.tex"), "\\nopagenumbers\n" + before + "\n\\noindent\\hbox{\\special{beginpaste:}" +
                                              region + "\\special{endpaste:}}\n\\bye\n");
  auto room = [](const std::string& what) { return "\\hbox{\\vrule width 0pt height 20pt" + what + "}"; };
  write_text(dir / "paper.tex", "\\nopagenumbers\n\\noindent before " +
                                    room("\\special{graftdoc: " + paste_name + " 1}") + " after\n\n\\noindent " +
                                    room("\\special{graftdoc: " + paste_name + " 1}") + "\n\\bye\n");
  write_text(dir / "inplace.tex", "\\nopagenumbers\n" + in_place + "\n\\noindent before " + room(region_in_place) +
                                      " after\n\n\\noindent " + room(region_in_place) + "\n\\bye\n");
  ASSERT_NO_FATAL_FAILURE(run_tex("tex", "fig.tex", dir / folder));
  ASSERT_NO_FATAL_FAILURE(run_tex("tex", "paper.tex", dir.path()));
  ASSERT_NO_FATAL_FAILURE(run_tex("tex", "inplace.tex", dir.path()));
}

// graftdoc pastes paper into out.dvi without a word, and the checker and
// dvitype take what it wrote.
void paste_quietly(const TempDir& dir, Bytes& out) {
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(kBanner + "[1]\n", r.output);
  out = read_file(dir / "out.dvi");
  EXPECT_EQ("", dvi_problem(out));
  EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
}

// A dvips header beside a figures document in another folder gets its
// folder, so that `dvips out.dvi` finds it from the paper's; one found
// through TeX's search paths (pstricks.pro) stays as it is.
TEST(FigureFiles, ADvipsHeaderBesideTheFiguresIsFoundFromThePaper) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  TempDir dir;
  const std::string draw = "\\special{\" MyBox}";
  ASSERT_NO_FATAL_FAILURE(plain_documents(dir, "sub", "\\special{header=mine.pro}\\special{header=pstricks.pro}", draw,
                                          "sub/fig", "\\special{header=sub/mine.pro}\\special{header=pstricks.pro}",
                                          draw));
  write_text(dir / "sub/mine.pro",
             "/MyBox { gsave 0 0 moveto 20 0 rlineto 0 20 rlineto -20 0 rlineto closepath fill grestore } def\n");
  Bytes out;
  ASSERT_NO_FATAL_FAILURE(paste_quietly(dir, out));
  EXPECT_TRUE(holds(out, "header=sub/mine.pro"));
  EXPECT_TRUE(holds(out, "header=pstricks.pro")) << "found through TeX's search paths";
  for (const char* doc : {"out", "inplace"}) {
    auto ps = run_process({"dvips", "-q", "-o", std::string(doc) + ".ps", std::string(doc) + ".dvi"}, {dir.path()});
    ASSERT_EQ(0, ps.status) << doc << ": " << ps.output << ps.errors;
    EXPECT_EQ("", ps.output + ps.errors) << doc;
  }
  const std::vector<std::string> gs = {"-dALLOWPSTRANSPARENCY"};  // pstricks.pro's
  std::vector<Bytes> pasted = postscript_pages(dir.path(), "out.ps", "out", gs);
  std::vector<Bytes> in_place = postscript_pages(dir.path(), "inplace.ps", "inplace", gs);
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(1u, in_place.size());
  EXPECT_TRUE(has_ink(in_place[0]));
  EXPECT_TRUE(pasted[0] == in_place[0]) << "both boxes drawn by the header's procedure";
}

// An image dvipdfmx is given by a hex string gets the folder as one.
TEST(FigureFiles, ADvipdfmxImageNamedInHexIsFoundFromThePaper) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(plain_documents(dir, "sub", "", "\\special{pdf:image width 20pt <64726177696e672e706466>}",
                                          "sub/fig", "", "\\special{pdf:image width 20pt (sub/drawing.pdf)}"));
  write_file(dir / "sub/drawing.pdf", read_file(source_dir() + "/tests/data/dvipdfmx/figures/drawing.pdf"));
  Bytes out;
  ASSERT_NO_FATAL_FAILURE(paste_quietly(dir, out));
  EXPECT_TRUE(holds(out, "<7375622F64726177696e672e706466>"));
  EXPECT_EQ("", source_pdf_complaint(dir / "sub", "fig.dvi", "fig.pdf"));
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf")) << "dvipdfmx finds the image";
  EXPECT_EQ("", pdf_complaint(dir.path(), "inplace.dvi", "inplace.pdf"));
  std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
  std::vector<Bytes> in_place = pdf_pages(dir.path(), "inplace.pdf", "inplace");
  ASSERT_EQ(1u, pasted.size());
  ASSERT_EQ(1u, in_place.size());
  EXPECT_TRUE(has_ink(in_place[0]));
  EXPECT_TRUE(pasted[0] == in_place[0]);
}

// A file dvips could not read with the folder before it (a quote inside
// its quotes; a space in a header's folder, where its name ends) is left
// as its figure wrote it, with a warning once per name however often the
// figure is pasted; the rest of the page is pasted as ever.
TEST(FigureFiles, AFileThatCannotBeNamedFromThePaperIsLeftWithAWarningOnce) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvitype");
  struct Case {
    const char* name;
    std::string folder, before, region, paste, special, warned;
  };
  // clang-format off
  const Case cases[] = {
      {"a quote in the name", "sub", "", "\\special{PSfile=a\"b.eps llx=0 lly=0 urx=20 ury=20}", "sub/fig",
       "PSfile=a\"b.eps llx=0", "a\"b.eps of sub/fig.dvi"},
      {"a quote in the folder", "s\"b", "", "\\special{PSfile=\"bars.eps\" llx=0 lly=0 urx=20 ury=20}", "s\"b/fig",
       "PSfile=\"bars.eps\" llx=0", "bars.eps of s\"b/fig.dvi"},
      {"a space in a header's folder", "my figs", "\\special{header=mine.pro}", "\\vrule width 1pt height 20pt",
       "\"my figs/fig\"", "header=mine.pro", "mine.pro of my figs/fig.dvi"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(plain_documents(dir, c.folder, c.before, c.region, c.paste, "", ""));
    write_text(dir / (c.folder + "/mine.pro"), "/MyBox {} def\n");
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(kBanner + "[1]\n Warning: figure file " + c.warned + " cannot be named from the paper's folder\n\n",
              r.output);
    const Bytes out = read_file(dir / "out.dvi");
    EXPECT_EQ("", dvi_problem(out));
    EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
    EXPECT_TRUE(holds(out, c.special)) << "as the figure wrote it";
  }
}

// dvisvgm writes a raw special's bytes into its SVG: a link's folder goes
// in as a URI's path, so that a control byte, a byte that is no UTF-8 or
// '&' in the folder's name leaves well-formed XML that still finds it.
TEST(FigureFiles, ADvisvgmLinksFolderIsWrittenAsAUriPath) {
  REQUIRE_TOOL("tex");
  REQUIRE_TOOL("dvisvgm");
  REQUIRE_TOOL("xmllint");
  TempDir dir;
  const std::string folder = "f\x01\xFF&g";
  ASSERT_NO_FATAL_FAILURE(plain_documents(
      dir, folder, "", "\\special{dvisvgm:raw <image x='0' y='0' width='20' height='20' xlink:href='p.png'/>}",
      "\"" + folder + "/fig\"", "", ""));
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", dvi_problem(read_file(dir / "out.dvi")));
  auto svg = run_process({"dvisvgm", "-n", "-o", "out.svg", "out.dvi"}, {dir.path()});
  EXPECT_EQ(0, svg.status) << svg.errors;
  for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
    EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
  EXPECT_TRUE(holds(read_file(dir / "out.svg"), "xlink:href='f%01%FF%26g/p.png'"));
  auto lint = run_process({"xmllint", "--noout", "out.svg"}, {dir.path()});
  EXPECT_EQ(0, lint.status) << lint.output << lint.errors;
  EXPECT_EQ("", lint.output + lint.errors);
}

}  // namespace
}  // namespace graftdoc::testing
