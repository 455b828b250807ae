// --extract on a figures document of real LaTeX (TikZ, a table with a
// colour, an EPS file, a named figure with a width): each file passes the
// checker and dvitype, each driver takes it, its page is the figure's box,
// and dvipdfmx draws it as the figure's region of its own page, pixel for
// pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

struct FigureSizeLine {
  int page, height, depth, width;
};

// A figure's box and where its reference point stands on its own page, in
// sp, as dvitype lists the begin marker.
struct Box {
  int32_t height, depth, width, h, v;
};
std::vector<Box> boxes_of(const std::string& listing) {
  std::vector<Box> boxes;
  static const std::regex marker(
      R"(xxx 'beginpaste: (-?\d+) (-?\d+) (-?\d+)'[^\n]*\n[^\n]*\n?level \d+:\(h=(-?\d+),v=(-?\d+))");
  for (std::sregex_iterator it(listing.begin(), listing.end(), marker), end; it != end; ++it)
    boxes.push_back(
        {std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4]), std::stoi((*it)[5])});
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
  auto tex =
      run_process({"sh", "-c",
                   "TEXINPUTS='" + source_dir() + "/tex': latex -interaction=nonstopmode '\\def\\figuresdriver{" +
                       driver + "}\\input{figures.tex}'"},
                  {f.dir.path()});
  ASSERT_EQ(0, tex.status) << tex.output;
  std::string listing;
  ASSERT_EQ("", dvitype_complaint(f.dir / "figures.dvi", &listing));
  f.boxes = boxes_of(listing);
  ASSERT_EQ(4u, f.boxes.size());
  auto r = run_graftdoc({"--extract", "figures"}, {f.dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION
            "\n figures-1.dvi figures-2.dvi figures-3.dvi figures-steps.dvi\n",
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
    EXPECT_EQ(62 << 16, b.h) << "the box's left edge at the text block's";
    EXPECT_EQ(53 << 16, b.v - b.height) << "its top at the text block's";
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
    ASSERT_EQ("", source_pdf_complaint(
                      f.dir.path(), "figures.dvi", own, "dvipdfmx",
                      {"-x", pt(-b.h), "-y", pt(b.height - b.v), "-p", pt(b.width) + "," + pt(b.height + b.depth)}));
    std::vector<Bytes> extracted = pdf_pages(f.dir.path(), pdf, "x" + std::to_string(i), 144);
    std::vector<Bytes> region = pdf_pages(f.dir.path(), own, "own" + std::to_string(i), 144);
    ASSERT_EQ(1u, extracted.size());
    ASSERT_EQ(4u, region.size());
    EXPECT_TRUE(has_ink(extracted[0]));
    EXPECT_TRUE(extracted[0] == region[i]) << "the figure as its own page draws it";
  }
}

// dvips draws the TikZ picture and the EPS figure as their own page does,
// moved by -O so that the box's corner is the page's. (Not the table: its
// own page pops its blue back to the gray its page pushed first, which
// the extracted file has not, dvips's Black instead; nor the list: dvips
// rounds the positions anew after the markers, which its own page holds.)
TEST(ExtractDocuments, DvipsDrawsTheBoxAsTheFiguresOwnPageDoes) {
  REQUIRE_TOOL("latex");
  REQUIRE_TOOL("dvips");
  REQUIRE_TOOL("gs");
  Figures f;
  make(f);
  const int inch = 4736287;
  for (size_t i : {0, 2}) {
    const std::string& file = f.files[i];
    const Box& b = f.boxes[i];
    SCOPED_TRACE(file);
    auto x = run_process({"dvips", "-q", "-o", "x.ps", file}, {f.dir.path()});
    ASSERT_EQ(0, x.status) << x.errors;
    EXPECT_EQ("", x.output + x.errors);
    // The markers of the figures document are no keywords dvips knows.
    auto own = run_process(
        {"dvips", "-q", "-pp", std::to_string(i + 1), "-O", pt(-b.h - inch) + "," + pt(b.height - b.v - inch), "-T",
         pt(b.width) + "," + pt(b.height + b.depth), "-o", "own.ps", "figures.dvi"},
        {f.dir.path()});
    ASSERT_EQ(0, own.status) << own.errors;
    std::vector<Bytes> extracted = postscript_pages(f.dir.path(), "x.ps", "x" + std::to_string(i), {"-r144"});
    std::vector<Bytes> region = postscript_pages(f.dir.path(), "own.ps", "own" + std::to_string(i), {"-r144"});
    ASSERT_EQ(1u, extracted.size());
    ASSERT_EQ(1u, region.size());
    EXPECT_TRUE(has_ink(extracted[0]));
    EXPECT_TRUE(extracted[0] == region[0]) << "the figure as its own page draws it";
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

namespace graftdoc::testing {
namespace {

// The sizes NAME.gfs gives each figure, by line.
std::vector<FigureSizeLine> gfs_sizes(const std::string& path) {
  std::vector<FigureSizeLine> sizes;
  std::istringstream lines(text(read_file(path)));
  for (std::string line; std::getline(lines, line);) {
    FigureSizeLine s{};
    if (sscanf(line.c_str(), "%d %d %d %d", &s.page, &s.height, &s.depth, &s.width) == 4) sizes.push_back(s);
  }
  return sizes;
}

// XeLaTeX's figures: .xdv files that dviasm reads and xdvipdfmx takes
// without a word, each page its figure's box, drawn as the figure's own
// page draws it.
TEST(ExtractDocuments, XelatexFiguresBecomeXdvFiles) {
  REQUIRE_TOOL("xelatex");
  REQUIRE_TOOL("xdvipdfmx");
  REQUIRE_TOOL("dviasm");
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  write_file(dir / "figures.tex", read_file(source_dir() + "/tests/data/extract/figures.tex"));
  write_file(dir / "bars.eps", read_file(source_dir() + "/tests/data/latex/figures/bars.eps"));
  auto tex = run_process({"sh", "-c",
                          "TEXINPUTS='" + source_dir() +
                              "/tex': xelatex -no-pdf -interaction=nonstopmode "
                              "'\\def\\figuresdriver{xetex}\\input{figures.tex}'"},
                         {dir.path()});
  ASSERT_EQ(0, tex.status) << tex.output;
  auto r = run_graftdoc({"--extract", "figures"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  const std::vector<FigureSizeLine> sizes = gfs_sizes(dir / "figures.gfs");
  ASSERT_EQ(4u, sizes.size());
  const char* files[] = {"figures-1.xdv", "figures-2.xdv", "figures-3.xdv", "figures-steps.xdv"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ("", dvi_problem(read_file(dir / files[i])));
    auto asm_run = run_process({"dviasm", files[i]}, {dir.path()});
    EXPECT_EQ(0, asm_run.status) << asm_run.errors;
    EXPECT_EQ("", asm_run.errors);
    auto x = run_process({"xdvipdfmx", "-o", "x.pdf", files[i]}, {dir.path()});
    ASSERT_EQ(0, x.status) << x.errors;
    EXPECT_EQ(std::string::npos, (x.output + x.errors).find("arning")) << x.output << x.errors;
    auto [w, h] = pdf_page_size(dir.path(), "x.pdf");
    EXPECT_NEAR(bp(sizes[i].width), w, 0.01);
    EXPECT_NEAR(bp(sizes[i].height + sizes[i].depth), h, 0.01);
    // As its own page draws it. The article's text block starts 62pt
    // right of and 53pt below the DVI origin, where the companion sets
    // each figure's box (dvitype shows it of the DVI figures above).
    const std::string own = "own" + std::to_string(i) + ".pdf";
    ASSERT_EQ("", source_pdf_complaint(dir.path(), "figures.xdv", own, "xdvipdfmx",
                                       {"-x", "-62pt", "-y", "-53pt", "-p",
                                        pt(sizes[i].width) + "," + pt(sizes[i].height + sizes[i].depth)}));
    std::vector<Bytes> extracted = pdf_pages(dir.path(), "x.pdf", "x" + std::to_string(i), 144);
    std::vector<Bytes> region = pdf_pages(dir.path(), own, "own" + std::to_string(i), 144);
    ASSERT_EQ(1u, extracted.size());
    ASSERT_EQ(4u, region.size());
    EXPECT_TRUE(has_ink(extracted[0]));
    EXPECT_TRUE(extracted[0] == region[i]) << "the figure as its own page draws it";
  }
}

// A tate figure of pLaTeX stands on its side: its page is its height and
// depth wide and its width tall, and its frame touches each edge.
TEST(ExtractDocuments, ATateFigureIsItsBoxOnItsSide) {
  REQUIRE_TOOL("platex");
  REQUIRE_TOOL("pdvitype");
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("pdftoppm");
  TempDir dir;
  const std::string figures =
      "\\documentclass[dvipdfmx]{tarticle}\n\\usepackage{xcolor,graftdoc}\n\\setlength\\fboxsep{0pt}\n"
      "\\begin{document}\n\\begin{graftfigure}{1}\\fbox{\\textcolor{blue}{\xe7\xb8\xa6\xe6\x9b\xb8\xe3\x81\x8d}"
      "\\raisebox{6pt}{x}\\rule{1cm}{2pt}}\\end{graftfigure}\n\\end{document}\n";
  write_file(dir / "tfigs.tex", Bytes(figures.begin(), figures.end()));
  auto tex = run_process(
      {"sh", "-c", "TEXINPUTS='" + source_dir() + "/tex': platex -interaction=nonstopmode tfigs.tex"}, {dir.path()});
  ASSERT_EQ(0, tex.status) << tex.output;
  auto list = run_graftdoc({"--list", "tfigs"}, {dir.path()});
  EXPECT_EQ(0, list.status);
  EXPECT_NE(std::string::npos, list.output.find(" tate\n")) << list.output;
  auto r = run_graftdoc({"--extract", "tfigs"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ("", dvi_problem(read_file(dir / "tfigs-1.dvi")));
  EXPECT_EQ("", pdvitype_complaint(dir / "tfigs-1.dvi"));
  auto x = run_process({"dvipdfmx", "-o", "t.pdf", "tfigs-1.dvi"}, {dir.path()});
  ASSERT_EQ(0, x.status) << x.errors;
  EXPECT_EQ(std::string::npos, (x.output + x.errors).find("arning")) << x.output << x.errors;
  const std::vector<FigureSizeLine> sizes = gfs_sizes(dir / "tfigs.gfs");
  ASSERT_EQ(1u, sizes.size());
  ASSERT_NE(sizes[0].height, sizes[0].depth) << "a box whose sides cannot be swapped unseen";
  auto [w, h] = pdf_page_size(dir.path(), "t.pdf");
  EXPECT_NEAR(bp(sizes[0].height + sizes[0].depth), w, 0.01);
  EXPECT_NEAR(bp(sizes[0].width), h, 0.01);
  // The frame's four sides on the page's four edges.
  std::vector<Bytes> pages = pdf_pages(dir.path(), "t.pdf", "t", 288);
  ASSERT_EQ(1u, pages.size());
  const Bytes& ppm = pages[0];
  int width = 0, height = 0, offset = 0;
  const std::string header(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
  ASSERT_EQ(2, sscanf(header.c_str(), "P6 %d %d 255%n", &width, &height, &offset)) << header;
  const uint8_t* pixels = ppm.data() + offset + 1;
  auto dark = [&](int px, int py) { return pixels[3 * (py * width + px)] < 128; };
  auto row_dark = [&](int py) {
    int n = 0;
    for (int px = 0; px < width; ++px) n += dark(px, py);
    return n;
  };
  auto column_dark = [&](int px) {
    int n = 0;
    for (int py = 0; py < height; ++py) n += dark(px, py);
    return n;
  };
  EXPECT_GT(row_dark(0), width / 2) << "top";
  EXPECT_GT(row_dark(height - 1), width / 2) << "bottom";
  EXPECT_GT(column_dark(0), height / 2) << "left";
  EXPECT_GT(column_dark(width - 1), height / 2) << "right";
  // And as its own page draws it: pdvitype gives the reference point on
  // the page, the box's height to the right of it, its depth to the left.
  std::string listing;
  ASSERT_EQ("", pdvitype_complaint(dir / "tfigs.dvi", &listing));
  const std::vector<Box> boxes = boxes_of(listing);
  ASSERT_EQ(1u, boxes.size());
  const Box& b = boxes[0];
  ASSERT_EQ("", source_pdf_complaint(
                    dir.path(), "tfigs.dvi", "own.pdf", "dvipdfmx",
                    {"-x", pt(b.depth - b.h), "-y", pt(-b.v), "-p", pt(b.height + b.depth) + "," + pt(b.width)}));
  std::vector<Bytes> extracted = pdf_pages(dir.path(), "t.pdf", "x", 144);
  std::vector<Bytes> region = pdf_pages(dir.path(), "own.pdf", "own", 144);
  ASSERT_EQ(1u, region.size());
  EXPECT_TRUE(extracted[0] == region[0]) << "the figure as its own page draws it";
}

}  // namespace
}  // namespace graftdoc::testing
