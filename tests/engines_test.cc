// Documents of the other TeX engines, made by real runs and kept in
// tests/data (rebuilt by build.sh): pTeX's and upTeX's DVI files, where the
// direction command (dir, 255) makes a box tate or yoko and the trailer says
// 3, and XeTeX's XDV files (id 7: native fonts, glyph runs). Copies and
// pastes must keep what the engines' own drivers need, pass pdvitype,
// convert with dvipdfmx or xdvipdfmx without a warning, and render as the
// documents TeX made: a pasted figure pixel for pixel as on its own page,
// the paper's own text as on the paper's.
#include <gtest/gtest.h>

#include <map>

#include "process.h"

namespace graftdoc::testing {
namespace {

std::string data(const std::string& folder) { return source_dir() + "/tests/data/" + folder; }

void copy_into(const TempDir& dir, const std::string& from, const std::vector<std::string>& names) {
  for (const std::string& n : names) write_file(dir / n, read_file(from + "/" + n));
}

int preamble_id(const Bytes& file) { return file.size() > 1 ? file[1] : -1; }

// The id byte before the trailer's 223s.
int trailer_id(const Bytes& file) {
  size_t end = file.size();
  while (end > 0 && file[end - 1] == 223) --end;
  return end > 0 ? file[end - 1] : -1;
}

TEST(PtexDocuments, TateCopiesKeepTheirTrailerAndRenderAsTheOriginal) {
  REQUIRE_TOOL("pdvitype");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  for (const char* doc : {"tate.dvi", "utate.dvi"}) {  // platex's tarticle, uplatex's utarticle
    SCOPED_TRACE(doc);
    TempDir dir;
    copy_into(dir, data("ptex"), {doc});
    auto r = run_graftdoc({doc, "copy.dvi"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    Bytes copy = read_file(dir / "copy.dvi");
    EXPECT_EQ(2, preamble_id(copy));
    EXPECT_EQ(3, trailer_id(copy)) << "pTeX's id for a file with direction commands";
    std::string before, after;
    EXPECT_EQ("", pdvitype_complaint(dir / doc, &before));
    EXPECT_EQ("", pdvitype_complaint(dir / "copy.dvi", &after));
    EXPECT_NE(std::string::npos, after.find(": dir 1")) << "the page's body is still tate";
    EXPECT_EQ(listed_pages(before), listed_pages(after));
    EXPECT_EQ("", pdf_complaint(dir.path(), "copy.dvi", "copy.pdf"));
    EXPECT_EQ("", pdf_complaint(dir.path(), doc, "own.pdf"));
    std::vector<Bytes> copied = pdf_pages(dir.path(), "copy.pdf", "copy");
    std::vector<Bytes> own = pdf_pages(dir.path(), "own.pdf", "own");
    ASSERT_EQ(2u, own.size());
    ASSERT_EQ(own.size(), copied.size());
    for (size_t i = 0; i < own.size(); ++i) {
      EXPECT_TRUE(has_ink(own[i]));
      EXPECT_TRUE(own[i] == copied[i]) << "page " << i + 1 << " differs";
    }
  }
}

// A figure pasted into a page of the other direction draws as on its own
// page: a tate figure stays tate on a yoko page, a yoko one upright on a
// tate page, whether its markers stand in a box of the figure's direction
// or the direction changes inside them. The papers put each paste special
// where the figure's begin marker stands on its page, and go on with their
// own text on page 2, apart from the figure.
TEST(PtexDocuments, PastedFiguresKeepTheirDirection) {
  REQUIRE_TOOL("pdvitype");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("gs");
  struct Case {
    std::string paper;
    size_t page;  // of the paper, from 0
    std::string figures;
    size_t figure_page;  // of the figures document, from 0 (tfigs numbers its pages 3 and 4)
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {"ypaper", 0, "yfigs", 0, "a tate \\pbox<t> inside the markers, on a yoko page"},
      {"ypaper", 1, "tfigs", 0, "a figure whose markers stand in a tate box, on a yoko page"},
      {"tpaper", 0, "tfigs", 1, "a yoko \\pbox<y> inside the markers, on a tate page"},
      {"tpaper", 1, "yfigs", 1, "a figure whose markers stand in a yoko box, on a tate page"},
  };
  // clang-format on
  TempDir dir;
  const std::vector<std::string> docs = {"ypaper", "tpaper", "yfigs", "tfigs"};
  for (const std::string& doc : docs) write_file(dir / (doc + ".dvi"), read_file(data("ptex") + "/" + doc + ".dvi"));
  // Each document's own pages, as pdftoppm and Ghostscript draw dvipdfmx's PDF.
  std::map<std::string, std::vector<Bytes>> own, own_gs;
  for (const std::string& doc : docs) {
    EXPECT_EQ("", source_pdf_complaint(dir.path(), doc + ".dvi", doc + ".pdf"));
    own[doc] = pdf_pages(dir.path(), doc + ".pdf", doc);
    own_gs[doc] = postscript_pages(dir.path(), doc + ".pdf", doc + "-gs");
  }
  for (const std::string paper : {"ypaper", "tpaper"}) {
    SCOPED_TRACE(paper);
    std::string out = paper + "-out";
    auto r = run_graftdoc({paper, out}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
    // dvipdfmx reads a direction command only in a file whose trailer says 3;
    // ypaper.dvi, which has none of its own, says 2.
    EXPECT_EQ(3, trailer_id(read_file(dir / (out + ".dvi"))));
    EXPECT_EQ("", pdvitype_complaint(dir / (out + ".dvi")));
    EXPECT_EQ("", pdf_complaint(dir.path(), out + ".dvi", out + ".pdf"));
    std::vector<Bytes> pages = pdf_pages(dir.path(), out + ".pdf", out);
    std::vector<Bytes> pages_gs = postscript_pages(dir.path(), out + ".pdf", out + "-gs");
    ASSERT_EQ(own[paper].size(), pages.size());
    ASSERT_EQ(own_gs[paper].size(), pages_gs.size());
    for (const Case& c : cases) {
      if (c.paper != paper) continue;
      const Bytes& figure = own[c.figures][c.figure_page];
      EXPECT_TRUE(has_ink(figure)) << c.what;
      EXPECT_EQ("", composition_difference(pages[c.page], {figure, own[paper][c.page]})) << c.what;
      EXPECT_EQ("", composition_difference(pages_gs[c.page], {own_gs[c.figures][c.figure_page], own_gs[paper][c.page]}))
          << c.what << ", drawn by Ghostscript";
    }
  }
}

// xelatex -no-pdf's figures, in native fonts with colour, slant,
// emboldening and extension, pasted into xelatex's paper and into latex's
// (DVI, Computer Modern): both outputs are XDV, named with the main
// document's extension, and the source is found as figs.xdv.
TEST(XdvDocuments, PastesMakeXdvThatRendersAsTheFiguresOwnPages) {
  REQUIRE_TOOL("xdvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("dvisvgm");
  struct Case {
    const char* paper;  // as given to graftdoc, without its extension
    const char* file;
    const char* output;  // what `graftdoc PAPER out` writes
    const char* not_written;
  };
  // clang-format off
  const Case cases[] = {
      {"xpaper", "xpaper.xdv", "out.xdv", "out.dvi"},
      {"lpaper", "lpaper.dvi", "out.dvi", "out.xdv"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    TempDir dir;
    copy_into(dir, data("xdv"), {c.file, "figs.xdv"});
    auto r = run_graftdoc({c.paper, "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
    ASSERT_TRUE(file_exists(dir / c.output)) << "a newfile without a dot gets the main document's extension";
    EXPECT_FALSE(file_exists(dir / c.not_written));
    Bytes file = read_file(dir / c.output);
    EXPECT_EQ(7, preamble_id(file)) << "native fonts and glyph runs are XDV's";
    EXPECT_EQ(7, trailer_id(file));
    EXPECT_EQ("", pdf_complaint(dir.path(), c.output, "out.pdf", "xdvipdfmx"));
    EXPECT_EQ("", source_pdf_complaint(dir.path(), "figs.xdv", "figs.pdf", "xdvipdfmx"));
    EXPECT_EQ("", source_pdf_complaint(dir.path(), c.file, "paper.pdf", "xdvipdfmx"));
    std::vector<Bytes> pasted = pdf_pages(dir.path(), "out.pdf", "out");
    std::vector<Bytes> figures = pdf_pages(dir.path(), "figs.pdf", "figs");
    std::vector<Bytes> paper = pdf_pages(dir.path(), "paper.pdf", "paper");
    ASSERT_EQ(2u, figures.size());
    ASSERT_EQ(figures.size(), pasted.size());
    ASSERT_EQ(figures.size(), paper.size());
    const char* what[] = {"the red, slanted, emboldened and extended words",
                          "the plain words and the rule, beside the paper's own words"};
    for (size_t i = 0; i < pasted.size(); ++i) {
      EXPECT_TRUE(has_ink(figures[i]));
      EXPECT_EQ("", composition_difference(pasted[i], {figures[i], paper[i]})) << what[i];
    }
    auto svg = run_process({"dvisvgm", "-n", "-p", "1-", "-o", "out-%p.svg", c.output}, {dir.path()});
    EXPECT_EQ(0, svg.status) << svg.errors;
    for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
      EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
    EXPECT_TRUE(file_exists(dir / "out-1.svg") && file_exists(dir / "out-2.svg"));
  }
}

TEST(XdvDocuments, CopiesStayXdvAndRenderAsTheOriginal) {
  REQUIRE_TOOL("xdvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  copy_into(dir, data("xdv"), {"figs.xdv"});
  auto r = run_graftdoc({"figs.xdv", "copy"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  ASSERT_TRUE(file_exists(dir / "copy.xdv"));
  EXPECT_FALSE(file_exists(dir / "copy.dvi"));
  Bytes copy = read_file(dir / "copy.xdv");
  EXPECT_EQ(7, preamble_id(copy));
  EXPECT_EQ(7, trailer_id(copy));
  // The copy keeps the figures' markers, of which xdvipdfmx warns.
  EXPECT_EQ("", source_pdf_complaint(dir.path(), "copy.xdv", "copy.pdf", "xdvipdfmx"));
  EXPECT_EQ("", source_pdf_complaint(dir.path(), "figs.xdv", "figs.pdf", "xdvipdfmx"));
  std::vector<Bytes> copied = pdf_pages(dir.path(), "copy.pdf", "copy");
  std::vector<Bytes> own = pdf_pages(dir.path(), "figs.pdf", "figs");
  ASSERT_EQ(2u, own.size());
  ASSERT_EQ(own.size(), copied.size());
  for (size_t i = 0; i < own.size(); ++i) EXPECT_TRUE(own[i] == copied[i]) << "page " << i + 1 << " differs";
}

}  // namespace
}  // namespace graftdoc::testing
