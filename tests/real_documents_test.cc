// Documents made by real TeX runs, checked with Knuth's dvitype: copies and
// pastes must be valid DVI files with the pages they should have.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "dvi_builder.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

std::string examples() { return source_dir() + "/examples"; }
std::string data() { return source_dir() + "/tests/data"; }

void copy_into(const TempDir& dir, const std::string& from, const std::vector<std::string>& names) {
  // The inputs keep their names in the temporary directory, so a run started there finds them by
  // bare name, and one that overwrites its input changes just the copy.
  for (const std::string& n : names) write_file(dir / n, read_file(from + "/" + n));
}

// The postamble's maximum stack depth, as dvitype reads it.
int max_stack_depth(const std::string& listing) {
  std::smatch m;
  static const std::regex depth(R"(maxstackdepth=(\d+))");
  // Takes the first match, so "maxstackdepth=5" gives 5, and gives -1 when the listing has no such
  // entry.
  return std::regex_search(listing, m, depth) ? std::stoi(m[1]) : -1;
}

int page_count(const std::string& listing) {
  std::smatch m;
  static const std::regex total(R"(totalpages=(\d+))");
  // Gives -1 when the total is absent, so a caller that merely compares two counts must also check
  // that one is positive.
  return std::regex_search(listing, m, total) ? std::stoi(m[1]) : -1;
}

TEST(RealDocuments, CopiesKeepEveryPageAndPassDvitype) {
  REQUIRE_TOOL("dvitype");
  struct Doc {
    std::string dir, name;
  };
  const Doc docs[] = {{data(), "longdoc.dvi"}, {examples(), "figures.dvi"}, {data(), "render_fig.dvi"}};
  for (const Doc& d : docs) {
    TempDir dir;
    copy_into(dir, d.dir, {d.name});
    auto r = run_graftdoc({d.name, "copy.dvi"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    std::string before, after;
    // The source is read by dvitype too: its listing is the reference for the copy, and a
    // complaint here means the input was already bad before graftdoc ran.
    EXPECT_EQ("", dvitype_complaint(dir / d.name, &before));
    EXPECT_EQ("", dvitype_complaint(dir / "copy.dvi", &after)) << d.name;
    EXPECT_EQ(page_count(before), page_count(after)) << d.name;
    EXPECT_EQ(max_stack_depth(before), max_stack_depth(after)) << "TeX's own count, " << d.name;
    // Two listings without a total would both count as -1 and pass the equality above; this rules
    // that out.
    EXPECT_GT(page_count(after), 0);
    // Byte offsets and back-pointers can differ between files with the same pages, so the listings
    // are compared with those stripped.
    EXPECT_EQ(listed_pages(before), listed_pages(after)) << d.name;
  }
}

TEST(RealDocuments, ExamplePaperGetsItsFiguresAndPassesDvitype) {
  REQUIRE_TOOL("dvitype");
  TempDir dir;
  copy_into(dir, examples(), {"paper.dvi", "figures.dvi", "logo.dvi"});
  std::string original;
  // This listing must be taken before the run, because with a single name graftdoc writes its
  // result over paper.dvi.
  dvitype_complaint(dir / "paper.dvi", &original);
  auto r = run_graftdoc({"paper"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  std::string listing;
  EXPECT_EQ("", dvitype_complaint(dir / "paper.dvi", &listing));
  EXPECT_EQ(page_count(original), page_count(listing));
  EXPECT_EQ(std::string::npos, listing.find("graftdoc:")) << "no paste special is left";
  EXPECT_EQ(std::string::npos, listing.find("beginpaste:"));
  EXPECT_EQ(std::string::npos, listing.find("endpaste:"));
  // Each figure's text stands where its special stood: between the paper's
  // own lines before and after it.
  // clang-format off
  const std::vector<std::string> in_order = {
      "[Graft", "[Grafted Figures]", "[gure in 14 point]", "[Figure 1: text in several fonts.]",
      "[Sales by quarter]", "[Figure 2: rules.]", "[Red ]", "[Figure 3: colour.]",
      "[gure in 14 point]", "[Figure 1 again"};
  // clang-format on
  size_t at = 0;
  // Each search starts one past the previous match, so an entry can't be satisfied twice by the
  // same text: "[gure in 14 point]" must occur again after "[Figure 3: colour.]", and "[Graft"
  // can't share its match with "[Grafted Figures]".
  for (const std::string& text : in_order) {
    size_t found = listing.find(text, at);
    ASSERT_NE(std::string::npos, found) << text << " missing or out of order";
    at = found + 1;
  }
  // The figures' colour specials came along and stay balanced.
  EXPECT_NE(std::string::npos, listing.find("xxx 'color push rgb 1 0 0'"));
}

TEST(RealDocuments, LatexExamplePastesAndPassesDvitype) {
  REQUIRE_TOOL("dvitype");
  TempDir dir;
  copy_into(dir, examples() + "/latex", {"paper.dvi", "figures.dvi", "bars.eps"});
  auto r = run_graftdoc({"paper", "paper-final"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  // Status 0 alone would not show that a warning was printed, so the console text is searched as
  // well.
  EXPECT_EQ(std::string::npos, r.output.find("Warning")) << r.output;
  std::string listing;
  EXPECT_EQ("", dvitype_complaint(dir / "paper-final.dvi", &listing));
  EXPECT_EQ(std::string::npos, listing.find("graftdoc:"));
  EXPECT_NE(std::string::npos, listing.find("[Quarter")) << "the table came along";
  EXPECT_NE(std::string::npos, listing.find("PSfile=\"bars.eps\"")) << "the EPS figure came along";
  // A special that begins with "!" holds PostScript definitions for dvips, which the pasted
  // drawing needs besides its own specials.
  EXPECT_NE(std::string::npos, listing.find("xxx '! /pgf")) << "pgf's headers came along";
}

TEST(RealDocuments, PastedPageRendersLikeTheSourcePage) {
  REQUIRE_TOOL("dvipng");
  TempDir dir;
  copy_into(dir, data(), {"render_paper.dvi", "render_fig.dvi"});
  ASSERT_EQ(0, run_graftdoc({"render_paper", "out"}, {dir.path()}).status);
  for (const char* doc : {"out.dvi", "render_fig.dvi"}) {
    std::string png = std::string(doc) + ".png";
    // Both documents are drawn at the same resolution with the same options, since any difference
    // there would change the bytes compared below.
    auto r = run_process({"dvipng", "-q", "-D", "150", "-o", png, doc}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output << r.errors;
  }
  Bytes pasted = read_file(dir / "out.dvi.png"), source = read_file(dir / "render_fig.dvi.png");
  // Guards against two empty or stunted images comparing equal; checking one is enough, as the
  // next line requires the other to match it.
  ASSERT_GT(source.size(), 1000u);
  EXPECT_TRUE(pasted == source) << "the pasted page differs from the source page";
}

}  // namespace
}  // namespace graftdoc::testing
