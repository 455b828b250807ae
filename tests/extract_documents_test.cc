// --extract on a figures document of real LaTeX (TikZ, a table with a
// colour, an EPS file, a named figure with a width): each file passes the
// checker and dvitype, each driver takes it, its page is the figure's box,
// and dvipdfmx draws it as the figure's region of its own page, pixel for
// pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A figure's box and where its reference point stands on its own page, in
// sp, as dvitype lists the begin marker.
struct Box {
  int32_t height, depth, width, h, v;
};
std::vector<Box> boxes_of(const std::string& listing) {
  std::vector<Box> boxes;
  static const std::regex marker(R"(xxx 'beginpaste: (-?\d+) (-?\d+) (-?\d+)'[^\n]*\n[^\n]*\n?level \d+:\(h=(-?\d+),v=(-?\d+))");
  for (std::sregex_iterator it(listing.begin(), listing.end(), marker), end; it != end; ++it)
    boxes.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]),
                     std::stoi((*it)[5])});
  return boxes;
}

std::string pt(int64_t sp) {
  char b[32];
  snprintf(b, sizeof b, "%.5fpt", sp / 65536.0);
  return b;
}
double bp(int64_t sp) { return sp / 65536.0 * 72 / 72.27; }

// "W x H" of pdfinfo's first page.
std::pair<double, double> pdf_page_size(const std::string& dir, const std::string& pdf) {
  ProcessResult r = run_process({"pdfinfo", pdf}, {dir});
  std::smatch m;
  static const std::regex size(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
  if (!std::regex_search(r.output, m, size)) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}

struct Figures {
  TempDir dir;
  std::vector<Box> boxes;
  const std::vector<std::string> files{"figures-1.dvi", "figures-2.dvi", "figures-3.dvi", "figures-steps.dvi"};
};

void make(Figures& f, const std::string& driver = "dvips") {
  write_file(f.dir / "figures.tex", read_file(source_dir() + "/tests/data/extract/figures.tex"));
  write_file(f.dir / "bars.eps", read_file(source_dir() + "/tests/data/latex/figures/bars.eps"));
  auto tex = run_process({"sh", "-c", "TEXINPUTS='" + source_dir() + "/tex': latex -interaction=nonstopmode '\\def\\figuresdriver{" + driver + "}\\input{figures.tex}'"},
                         {f.dir.path()});
  ASSERT_EQ(0, tex.status) << tex.output;
  std::string listing;
  ASSERT_EQ("", dvitype_complaint(f.dir / "figures.dvi", &listing));
  f.boxes = boxes_of(listing);
  ASSERT_EQ(4u, f.boxes.size());
  auto r = run_graftdoc({"--extract", "figures"}, {f.dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n figures-1.dvi figures-2.dvi figures-3.dvi figures-steps.dvi\n",
            r.output);
}

TEST(ExtractDocuments, EachFigurePassesTheCheckerAndDvitype) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvitype");
  Figures f;
  make(f);
  for (const std::string& file : f.files) {
    EXPECT_EQ("", dvi_problem(read_file(f.dir / file))) << file;
    std::string listing;
    EXPECT_EQ("", dvitype_complaint(f.dir / file, &listing)) << file;
    EXPECT_EQ(std::string::npos, listing.find("beginpaste:")) << file;
  }
  std::string listing;
  dvitype_complaint(f.dir / "figures-3.dvi", &listing);
  EXPECT_NE(std::string::npos, listing.find("PSfile=\"bars.eps\"")) << "the EPS file, named for the file's folder";
  dvitype_complaint(f.dir / "figures-1.dvi", &listing);
  EXPECT_NE(std::string::npos, listing.find("xxx '! /pgf")) << "pgf's headers came along";
}

TEST(ExtractDocuments, DvipdfmxDrawsTheBoxAsTheFiguresOwnPageDoes) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftoppm");
  Figures f;
  make(f, "dvipdfmx");
  for (size_t i = 0; i < f.files.size(); ++i) {
    const std::string& file = f.files[i];
    const Box& b = f.boxes[i];
    SCOPED_TRACE(file);
    const std::string pdf = "x" + std::to_string(i) + ".pdf", own = "own" + std::to_string(i) + ".pdf";
    // As a user runs it: no paper size but the file's own.
    auto x = run_process({"dvipdfmx", "-o", pdf, file}, {f.dir.path()});
    ASSERT_EQ(0, x.status) << x.errors;
    EXPECT_EQ(std::string::npos, (x.output + x.errors).find("arning")) << x.output << x.errors;
    auto [w, h] = pdf_page_size(f.dir.path(), pdf);
    EXPECT_NEAR(bp(b.width), w, 0.01);
    EXPECT_NEAR(bp(b.height + b.depth), h, 0.01);
    // The figure's own page, moved so that its box's corner is the page's
    // and cut to the box (the whole document: pgf defines its objects on
    // its first page).
    ASSERT_EQ("", source_pdf_complaint(f.dir.path(), "figures.dvi", own, "dvipdfmx",
                                       {"-x", pt(-b.h), "-y", pt(b.height - b.v), "-p",
                                        pt(b.width) + "," + pt(b.height + b.depth)}));
    std::vector<Bytes> extracted = pdf_pages(f.dir.path(), pdf, "x" + std::to_string(i), 144);
    std::vector<Bytes> region = pdf_pages(f.dir.path(), own, "own" + std::to_string(i), 144);
    ASSERT_EQ(1u, extracted.size());
    ASSERT_EQ(4u, region.size());
    EXPECT_TRUE(has_ink(extracted[0]));
    EXPECT_TRUE(extracted[0] == region[i]) << "the figure as its own page draws it";
  }
}

TEST(ExtractDocuments, DvisvgmDvipsAndDvipngTakeEachFigure) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvisvgm");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("dvipng");
  Figures f;
  make(f);
  for (size_t i = 0; i < f.files.size(); ++i) {
    const std::string& file = f.files[i];
    const Box& b = f.boxes[i];
    SCOPED_TRACE(file);
    // dvisvgm: the box, not the ink.
    auto svg = run_process({"dvisvgm", "--bbox=papersize", "-n", "-o", "x.svg", file}, {f.dir.path()});
    EXPECT_EQ(0, svg.status) << svg.errors;
    for (const char* bad : {"warning", "WARNING", "error", "ERROR"})
      EXPECT_EQ(std::string::npos, (svg.output + svg.errors).find(bad)) << svg.output << svg.errors;
    std::smatch m;
    const std::string head = text(read_file(f.dir / "x.svg")).substr(0, 600);
    ASSERT_TRUE(std::regex_search(head, m, std::regex(R"(width='([0-9.]+)pt' height='([0-9.]+)pt')"))) << head;
    EXPECT_NEAR(bp(b.width), std::stod(m[1]), 1e-4);
    EXPECT_NEAR(bp(b.height + b.depth), std::stod(m[2]), 1e-4);
    // dvips: a page of the box.
    auto ps = run_process({"dvips", "-q", "-o", "x.ps", file}, {f.dir.path()});
    EXPECT_EQ(0, ps.status);
    EXPECT_EQ("", ps.output + ps.errors);
    const std::string bbox = "%%BoundingBox: 0 0 " + std::to_string(static_cast<int>(std::ceil(bp(b.width)))) + " " +
                             std::to_string(static_cast<int>(std::ceil(bp(b.height + b.depth))));
    EXPECT_NE(std::string::npos, text(read_file(f.dir / "x.ps")).find(bbox)) << bbox;
    // dvipng cannot draw pgf's raw PostScript, in the figures document
    // itself as well: the TikZ picture is left out.
    if (i == 0) continue;
    auto png = run_process({"dvipng", "-q", "-T", "tight", "-o", "x.png", file}, {f.dir.path()});
    EXPECT_EQ(0, png.status) << png.errors;
    EXPECT_EQ(std::string::npos, (png.output + png.errors).find("arning")) << png.output << png.errors;
    EXPECT_TRUE(file_exists(f.dir / "x.png"));
  }
}

}  // namespace
}  // namespace graftdoc::testing
