// LaTeX documents for dvipdfmx, made by real runs and kept in
// tests/data/dvipdfmx (and tests/data/dvips for hyperref's dvips driver):
// what a figure needs from its document's specials (image files beside it,
// pgf's objects and resources at the head of its page, its destinations)
// must come with it, so that the converters say nothing and the figure
// draws as on its own page, and must leave alone what the paper has of its
// own under the same names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <sstream>

#include "process.h"

namespace graftdoc::testing {
namespace {

std::string data(const std::string& folder) { return source_dir() + "/tests/data/" + folder; }

void copy_into(const std::string& dir, const std::string& from, const std::vector<std::string>& names) {
  for (const std::string& n : names) write_file(dir + "/" + n, read_file(from + "/" + n));
}

void paste(const TempDir& dir, const std::string& paper) {
  auto r = run_graftdoc({paper, "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
}

// graphicx writes `pdf:image ... (photo.png)` and `pdf:epdf ... (drawing.pdf)`,
// names that dvipdfmx looks up from the folder it runs in.
TEST(DvipdfmxDocuments, ImagesOfAFiguresFolderAreFoundFromThePaper) {
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("dvitype");
  TempDir dir;
  std::string figures = dir / "figures";
  mkdir(figures.c_str(), 0755);
  copy_into(dir.path(), data("dvipdfmx"),
            {"paper.dvi", "figures/figs.dvi", "figures/photo.png", "figures/drawing.pdf"});
  paste(dir, "paper");
  std::string listing;
  EXPECT_EQ("", dvitype_complaint(dir / "out.dvi", &listing));
  EXPECT_NE(std::string::npos, listing.find("(figures/photo.png)")) << listing;
  EXPECT_NE(std::string::npos, listing.find("(figures/drawing.pdf)")) << listing;
  EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"))
      << "dvipdfmx finds both images from the paper's folder";
  EXPECT_EQ("", source_pdf_complaint(figures, "figs.dvi", "figs.pdf"));
  EXPECT_EQ("", source_pdf_complaint(dir.path(), "paper.dvi", "paper.pdf"));
  std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
  std::vector<Bytes> own = pdf_pages(figures, "figs.pdf", "figs");
  std::vector<Bytes> paper = pdf_pages(dir.path(), "paper.pdf", "paper");
  ASSERT_EQ(2u, own.size());
  ASSERT_EQ(own.size(), pasted.size());
  ASSERT_EQ(own.size(), paper.size());
  const char* what[] = {"the PNG image", "the PDF image, beside the paper's own words"};
  for (size_t i = 0; i < own.size(); ++i) {
    EXPECT_TRUE(has_ink(own[i]));
    EXPECT_EQ("", composition_difference(pasted[i], {own[i], paper[i]})) << what[i];
  }
}

// pgf's dvipdfmx driver writes the objects and resources of an opacity, a
// shading and a pattern at the head of the figure's page, outside the
// markers, and names them per document: a paper with its own picture has
// the same names for other objects.
TEST(DvipdfmxDocuments, TikzFiguresDrawAsOnTheirOwnPage) {
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  struct Case {
    const char* paper;
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {"tikz_plain", "a paper without TikZ"},
      {"tikz_paper", "a paper whose own picture below the figure uses the same names"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    copy_into(dir.path(), data("dvipdfmx"), {"tikz_figs.dvi", std::string(c.paper) + ".dvi"});
    paste(dir, c.paper);
    EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"));
    EXPECT_EQ("", source_pdf_complaint(dir.path(), "tikz_figs.dvi", "figs.pdf"));
    EXPECT_EQ("", source_pdf_complaint(dir.path(), std::string(c.paper) + ".dvi", "paper.pdf"));
    std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
    std::vector<Bytes> own = pdf_pages(dir.path(), "figs.pdf", "figs");
    std::vector<Bytes> paper = pdf_pages(dir.path(), "paper.pdf", "paper");
    ASSERT_EQ(1u, pasted.size());
    ASSERT_EQ(1u, own.size());
    ASSERT_EQ(1u, paper.size());
    EXPECT_TRUE(has_ink(own[0]));
    EXPECT_EQ("", composition_difference(pasted[0], {own[0], paper[0]}))
        << "the figure as on its own page, the paper's picture as on the paper's";
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A figure whose caption makes table.1 (hyperref), pasted into a paper
// with a table.1 of its own: the paper's link must lead to the paper's
// table, and no converter may find the name defined twice.
TEST(HyperrefDestinations, PastedCaptionLeavesThePapersLinkOnThePapersTable) {
  REQUIRE_TOOL("pdfinfo");
  for (const char* driver : {"dvipdfmx", "dvips"}) {
    SCOPED_TRACE(driver);
    TempDir dir;
    copy_into(dir.path(), data(driver), {"dest_figs.dvi", "dest_paper.dvi"});
    paste(dir, "dest_paper");
    if (std::string(driver) == "dvipdfmx") {
      REQUIRE_TOOL("dvipdfmx");
      // Uncompressed, so that the links can be read.
      EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf", "dvipdfmx", {"-z", "0"}))
          << "dvipdfmx says 'already defined' of a destination made twice";
      EXPECT_EQ("", source_pdf_complaint(dir.path(), "dest_paper.dvi", "paper.pdf", "dvipdfmx", {"-z", "0"}));
    } else {
      REQUIRE_TOOL("dvips");
      REQUIRE_TOOL("gs");
      auto ps = run_process({"dvips", "-q", "-o", "out.ps", "out.dvi"}, {dir.path()});
      ASSERT_EQ(0, ps.status) << ps.errors;
      EXPECT_EQ("", ps.output + ps.errors);
      Bytes ps_file = read_file(dir / "out.ps");
      EXPECT_EQ(1u, count_of(std::string(ps_file.begin(), ps_file.end()), "/Dest (table.1) cvn /DEST"))
          << "the paper's own table.1 only";
      // The paper as latex wrote it: dvips ignores its paste special, with a word.
      ASSERT_EQ(0, run_process({"dvips", "-q", "-o", "paper.ps", "dest_paper.dvi"}, {dir.path()}).status);
      for (const char* name : {"out", "paper"}) {
        auto pdf = run_process({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o",
                                std::string(name) + ".pdf", std::string(name) + ".ps"},
                               {dir.path()});
        EXPECT_EQ(0, pdf.status) << pdf.output << pdf.errors;
        EXPECT_EQ("", pdf.output + pdf.errors);
      }
    }
    std::map<std::string, std::string> paper = destinations(dir.path(), "paper.pdf");
    std::map<std::string, std::string> out = destinations(dir.path(), "out.pdf");
    std::vector<std::string> links = link_targets(read_file(dir / "out.pdf"));
    EXPECT_EQ(link_targets(read_file(dir / "paper.pdf")), links);
    ASSERT_EQ(std::vector<std::string>{"table.1"}, links) << "the paper's one link, to its own table";
    ASSERT_EQ(1u, paper.count("table.1"));
    EXPECT_EQ(paper["table.1"], out["table.1"]) << "the link leads where it leads in the paper alone";
  }
}

}  // namespace
}  // namespace graftdoc::testing
