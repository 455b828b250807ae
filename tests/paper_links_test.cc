// A figure's link to a name its figures document does not define leads to
// the paper's anchor of that name, with dvipdfmx and with dvips and
// ps2pdf; a name the figures document defines is its own, and gets its
// prefix, its links with it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "process.h"

namespace graftdoc::testing {
namespace {

void write_text(const std::string& path, const std::string& text) { write_file(path, Bytes(text.begin(), text.end())); }

// The colon that ends TEXINPUTS leaves an empty entry, which TeX fills with its default path, so
// hyperref is still found besides the files in tex. The mode nonstopmode keeps latex from waiting
// for input at an error. Both doc and the path go into a shell command, and the path stands in
// single quotes, so it must not hold one itself.
ProcessResult latex(const std::string& dir, const std::string& doc) {
  return run_process({"sh", "-c", "TEXINPUTS='" + source_dir() + "/tex': latex -interaction=nonstopmode " + doc},
                     {dir});
}

TEST(PaperLinks, AFiguresLinkToThePaperLeadsToThePapersAnchor) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("pdfinfo");
  // The driver is a global class option, so hyperref writes its links and anchors as the specials
  // that this driver understands.
  for (const std::string driver : {"dvipdfmx", "dvips"}) {
    SCOPED_TRACE(driver);
    if (driver == "dvipdfmx") REQUIRE_TOOL("dvipdfmx");
    if (driver == "dvips") {
      REQUIRE_TOOL("dvips");
      REQUIRE_TOOL("ps2pdf");
    }
    // Made anew for each driver, so that no auxiliary file written under one driver is read under
    // the other.
    TempDir dir;
    // Only local is defined here; intro is left undefined on purpose, since the paper supplies it.
    write_text(dir / "figs.tex", "\\documentclass[" + driver +
                                     "]{article}\n\\usepackage{hyperref,graftdoc}\n\\begin{document}\n"
                                     "\\begin{graftfigure}{1}\\hypertarget{local}{Here}, \\hyperlink{local}{back}, "
                                     "\\hyperlink{intro}{to the introduction}\\end{graftfigure}\n\\end{document}\n");
    // The page break puts intro on page 1 and the pasted figure on page 2, which the checks on the
    // destinations rely on.
    write_text(dir / "paper.tex", "\\documentclass[" + driver +
                                      "]{article}\n\\usepackage{hyperref,graftdoc}\n\\begin{document}\n"
                                      "\\section{Introduction}\\hypertarget{intro}{It} begins.\\newpage\n"
                                      "A figure: \\graftpaste{figs}{1}\n\\end{document}\n");
    auto figs = latex(dir.path(), "figs");
    ASSERT_EQ(0, figs.status) << figs.output;
    auto paper = latex(dir.path(), "paper");
    ASSERT_EQ(0, paper.status) << paper.output;
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    // The paper is converted too, without graftdoc's work, to give the reference position of
    // intro. Only out must convert without warnings.
    for (const char* name : {"paper", "out"}) {
      const std::string n = name;
      if (driver == "dvipdfmx") {
        auto pdf = run_process({"dvipdfmx", "-z", "0", "-o", n + ".pdf", n + ".dvi"}, {dir.path()});
        ASSERT_EQ(0, pdf.status) << pdf.errors;
        if (n == "out") {
          // Without its first letter the word matches both "Warning" and "warning".
          EXPECT_EQ(std::string::npos, (pdf.output + pdf.errors).find("arning")) << pdf.errors;
        }
      } else {
        auto ps = run_process({"dvips", "-q", "-o", n + ".ps", n + ".dvi"}, {dir.path()});
        ASSERT_EQ(0, ps.status) << ps.errors;
        if (n == "out") {
          EXPECT_EQ("", ps.output + ps.errors);
        }
        // pdfmark's /DEST names the anchors, and the links name them.
        const Bytes ps_file = read_file(dir / (n + ".ps"));
        const std::string text(ps_file.begin(), ps_file.end());
        if (n == "out") {
          EXPECT_NE(std::string::npos, text.find("/Dest (intro) cvn /DEST")) << "the paper's anchor";
          EXPECT_NE(std::string::npos, text.find("/Dest (gd1.local) cvn /DEST")) << "the figure's own, prefixed";
        }
        auto pdf = run_process({"ps2pdf", "-dCompressPages=false", n + ".ps", n + ".pdf"}, {dir.path()});
        ASSERT_EQ(0, pdf.status) << pdf.errors;
        EXPECT_EQ("", pdf.output + pdf.errors);
      }
    }
    std::map<std::string, std::string> alone = destinations(dir.path(), "paper.pdf");
    std::map<std::string, std::string> out = destinations(dir.path(), "out.pdf");
    ASSERT_EQ(1u, alone.count("intro"));
    // If out lacks intro, the subscript yields an empty string and the comparison fails.
    EXPECT_EQ(alone["intro"], out["intro"]) << "where it is in the paper alone";
    ASSERT_EQ(1u, out.count("gd1.local"));
    // Six characters hold just the page.
    EXPECT_EQ("page 2", out["gd1.local"].substr(0, 6)) << "the figure's own anchor, where the figure is";
    EXPECT_EQ(0u, out.count("local")) << "the figures document's names are its own";
    std::vector<std::string> links = link_targets(read_file(dir / "out.pdf"));
    std::vector<std::string> kept;
    // An unprefixed local is kept as well, so that a link that missed its prefix shows up. The
    // whole list is compared, so order and repeats count.
    for (const std::string& l : links)
      if (l == "intro" || l == "gd1.local" || l == "local") kept.push_back(l);
    EXPECT_EQ((std::vector<std::string>{"gd1.local", "intro"}), kept);
  }
}

}  // namespace
}  // namespace graftdoc::testing
