// Pasted figures stand where their pages put them: real plain TeX pages,
// read by a small DVI interpreter. Every character and rule of a region
// must land at the same place relative to the paste special as it stood
// relative to the begin marker, and everything of the main page where the
// main document put it.
#include <gtest/gtest.h>

#include "dvi_draw.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

struct Case {
  const char* name;
  const char* figure;  // one page of the figures document
  const char* paper;   // one page of the main document, pasting "fig N"
};

// TeX's own movement optimiser is what reuses w, x, y and z: each case sets
// them up so that a region would read a value that only its page gave it.
// clang-format off
const Case kCases[] = {
    {"a figure reads y and z set before its marker, pasted between paragraphs",
     R"(\baselineskip=12pt One line of text.\par Another line here.\par
        \special{beginpaste:}Third line of the figure.\par Fourth line of the figure.\par
        \special{endpaste:})",
     R"(\baselineskip=30pt Paper line one.\par Paper line two.\par
        \special{graftdoc: fig PAGE}Paper line three.\par Paper line four.\par)"},
    {"a figure reads w set by the spaces before its marker",
     R"(\hbox{a b c d \special{beginpaste:}e f g h\special{endpaste:} i j})",
     R"(\bf Bold words here \special{graftdoc: fig PAGE}and more bold words.\par)"},
    {"spacing inside the region, pasted in running text",
     R"(\hbox{\special{beginpaste:}Boxed words, spaced\hskip 3pt out\special{endpaste:}})",
     R"(Some words \special{graftdoc: fig PAGE} and more words follow it.\par)"},
    {"nested boxes inside the region",
     R"(\hbox{\special{beginpaste:}\vbox{\hbox{Top line}\hbox{\raise2pt\hbox{Mid} low}
        \hrule width 20pt}\lower3pt\hbox{Down}\special{endpaste:}})",
     R"(\noindent\vbox to 40pt{\vss\hbox{\special{graftdoc: fig PAGE}Here}}\par After it.\par)"},
    {"a region drawn upwards from a zero-width box, as the README shows",
     R"(\hbox to 0pt{\special{beginpaste:}\vbox to 0pt{\vss\hrule width 1in\hbox{A figure}}%
        \special{endpaste:}\hss})",
     R"(\vbox to 1in{\vfil\hbox{\special{graftdoc: fig PAGE}}}Below the figure.\par)"},
};
// clang-format on

std::string replace_page(std::string text, int page) {
  size_t at = text.find("PAGE");
  if (at != std::string::npos) text.replace(at, 4, std::to_string(page));
  return text;
}

const PageDrawing& page_with_c0(const std::vector<PageDrawing>& pages, int32_t c0) {
  for (const PageDrawing& p : pages)
    if (p.c0 == c0) return p;
  throw std::runtime_error("no page " + std::to_string(c0));
}

// What the figure page's region draws, relative to its begin marker.
std::vector<Drawn> region_of(const PageDrawing& page) {
  const SpecialAt* begin = nullptr;
  const SpecialAt* end = nullptr;
  for (const SpecialAt& s : page.specials) {
    if (!begin && s.text.rfind("beginpaste:", 0) == 0)
      begin = &s;
    else if (begin && !end && s.text.rfind("endpaste:", 0) == 0)
      end = &s;
  }
  if (!begin || !end) throw std::runtime_error("no region");
  std::vector<Drawn> out;
  for (size_t i = begin->drawn_before; i < end->drawn_before; ++i)
    out.push_back({page.drawn[i].what, page.drawn[i].h - begin->h, page.drawn[i].v - begin->v});
  return out;
}

std::string listing(const std::vector<Drawn>& items) {
  std::string s;
  for (const Drawn& d : items) s += "  " + to_string(d) + "\n";
  return s;
}

TEST(PastePositions, RegionsAndTheirPagesStandWhereTeXPutThem) {
  REQUIRE_TOOL("tex");
  TempDir dir;
  std::string fig = "\\nopagenumbers\\parindent=0pt\n", paper = fig;
  int page = 1;
  for (const Case& c : kCases) {
    fig += "\\pageno=" + std::to_string(page) + "\n" + c.figure + "\n\\vfil\\eject\n";
    paper += replace_page(c.paper, page) + "\n\\vfil\\eject\n";
    ++page;
  }
  write_file(dir / "fig.tex", Bytes(fig.begin(), fig.end()));
  paper += "\\bye\n";
  fig += "\\bye\n";
  write_file(dir / "fig.tex", Bytes(fig.begin(), fig.end()));
  write_file(dir / "paper.tex", Bytes(paper.begin(), paper.end()));
  for (const char* doc : {"fig.tex", "paper.tex"}) {
    auto r = run_process({"tex", "-interaction=nonstopmode", doc}, {dir.path()});
    ASSERT_EQ(0, r.status) << doc << r.output;
  }
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  auto figures = draw_pages(read_file(dir / "fig.dvi"));
  auto papers = draw_pages(read_file(dir / "paper.dvi"));
  auto outs = draw_pages(read_file(dir / "out.dvi"));
  ASSERT_EQ(papers.size(), outs.size());
  for (size_t i = 0; i < papers.size(); ++i) {
    const Case& c = kCases[i];
    const PageDrawing& main = papers[i];
    // The main page's own items, with each paste's region put in at its
    // special, moved to the special's place.
    std::vector<Drawn> expected;
    size_t next = 0;
    for (const SpecialAt& s : main.specials) {
      if (s.text.rfind("graftdoc:", 0) != 0) continue;
      expected.insert(expected.end(), main.drawn.begin() + static_cast<long>(next),
                      main.drawn.begin() + static_cast<long>(s.drawn_before));
      next = s.drawn_before;
      for (Drawn d : region_of(page_with_c0(figures, static_cast<int32_t>(i + 1)))) {
        d.h += s.h;
        d.v += s.v;
        expected.push_back(d);
      }
    }
    expected.insert(expected.end(), main.drawn.begin() + static_cast<long>(next), main.drawn.end());
    ASSERT_GT(expected.size(), main.drawn.size()) << c.name << ": nothing pasted";
    EXPECT_TRUE(expected == outs[i].drawn) << c.name << "\nexpected:\n"
                                           << listing(expected) << "drawn:\n"
                                           << listing(outs[i].drawn);
  }
}

}  // namespace
}  // namespace graftdoc::testing
