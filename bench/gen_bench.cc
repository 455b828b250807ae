// Writes the benchmark's paste inputs, deterministically: paper/figure
// pairs in which every paper page pastes 1 to 3 random figure pages, with
// controls of the same bytes whose keyword pastes nothing; and, with
// --growth, the cases whose cost must grow with the work only: many fonts
// in a main document, many fonts across a main document and a source, many
// source documents, pastes alternating between two figure documents; and,
// with --huge-page, documents with one page far larger than the scan
// ahead's chunks: a page holding one special of S MiB, and a page of R MiB
// of rules. (The large text document is made by TeX itself: see run.py.)
//
//   gen_bench DIR PAGES...
//   gen_bench DIR --growth N...
//   gen_bench DIR --huge-page S R
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dvi_builder.h"

using namespace graftdoc::testing;

namespace {

// A DVI file written page by page: back-pointers, postamble and trailer as
// TeX writes them, without holding the document in memory. Its fonts are
// defined at the start of the first page, as TeX would define them before
// their first use, and again in the postamble.
class DviFile {
 public:
  DviFile(const std::string& path, std::vector<FontFields> fonts)
      : out_(path, std::ios::binary), fonts_(std::move(fonts)) {
    add(Dvi().pre(" graftdoc benchmark").bytes());
  }
  void page(std::array<int32_t, 10> counters, const Bytes& body) {
    begin_page(counters);
    add(body);
    end_page();
  }
  // A page written in pieces, for one too large to hold.
  void begin_page(std::array<int32_t, 10> counters) {
    Bytes bop{139};
    for (int32_t c : counters) append(bop, be(c, 4));
    append(bop, be(last_bop_, 4));
    last_bop_ = static_cast<int32_t>(size_);
    add(bop);
    if (pages_ == 0)
      for (const FontFields& f : fonts_) add(font_def_bytes(f));
  }
  void add(const Bytes& b) {
    out_.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    size_ += b.size();
  }
  void end_page() {
    add({140});
    ++pages_;
  }
  void finish() {
    Bytes post{248};
    int32_t q = static_cast<int32_t>(size_);
    for (int64_t v : {int64_t{last_bop_}, int64_t{25400000}, int64_t{473628672}, int64_t{1000}, int64_t{100000000},
                      int64_t{100000000}})
      append(post, be(v, 4));
    append(post, be(10, 2));
    append(post, be(pages_, 2));
    for (const FontFields& f : fonts_) append(post, font_def_bytes(f));
    post.push_back(249);
    append(post, be(q, 4));
    post.push_back(2);
    for (int i = 0; i < 4 || (size_ + post.size()) % 4 != 0; ++i) post.push_back(223);
    add(post);
  }

 private:
  static void append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }
  std::ofstream out_;
  std::vector<FontFields> fonts_;
  size_t size_ = 0;
  int32_t last_bop_ = -1;
  int pages_ = 0;
};

struct Lcg {
  uint32_t state;
  uint32_t next(uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  }
};

// Checksum 0 asks dvitype not to compare with the TFM files.
FontFields font(int32_t number, const std::string& name, int32_t size = 655360, int32_t design = 655360) {
  FontFields f;
  f.number = number;
  f.name = name;
  f.scaled = size;
  f.design = design;
  f.checksum = 0;
  return f;
}

const std::vector<FontFields> kTextFonts = {
    font(0, "cmr10"),  font(1, "cmbx10"), font(2, "cmti10"), font(3, "cmr7", 458752, 458752),
    font(4, "cmmi10"), font(5, "cmsy10"), font(6, "cmex10")};

// One line of text as TeX sets it: words of characters with glue between.
void text_line(Dvi& d, Lcg& rng, int words, int fonts = 7) {
  d.push();
  for (int w = 0; w < words; ++w) {
    if (rng.next(8) == 0) d.fnt(static_cast<int32_t>(1 + rng.next(static_cast<uint32_t>(fonts - 1))));
    int letters = 2 + static_cast<int>(rng.next(8));
    for (int i = 0; i < letters; ++i) d.op(static_cast<int>('a' + rng.next(26)));
    if (rng.next(4) == 0) d.op(147 + 1, 1, static_cast<int64_t>(rng.next(100)));  // w1
    d.op(145, 3, 218453 + static_cast<int64_t>(rng.next(40000)));                 // right3
    d.fnt(0);
  }
  d.pop();
  d.op(161 + 2, 2, 786432 >> 4);  // y2
}

const std::vector<FontFields> kFigureFonts = {font(0, "cmss10"), font(1, "cmr10"), font(2, "cmr10", 917504)};

// A figure page as a figures document has it: a caption outside the
// region, then the figure between its markers.
void figures(const std::string& path, int pages, uint32_t seed = 2) {
  DviFile f(path, kFigureFonts);
  Lcg rng{seed};
  for (int p = 1; p <= pages; ++p) {
    Dvi d;
    d.down(1000000).fnt(1);
    for (int l = 0; l < 4; ++l) text_line(d, rng, 8, 3);
    d.fnt(static_cast<int32_t>(rng.next(3))).special("beginpaste:").push();
    for (int i = 0; i < 12; ++i) {
      d.fnt(static_cast<int32_t>(rng.next(3))).chars("Figure").op(145, 3, 200000);
      d.rule(65536 * static_cast<int32_t>(1 + rng.next(20)), 400000).down(500000);
    }
    d.special("color push rgb 1 0 0").chars("red").special("color pop").special("endpaste:").pop();
    f.page({p}, d.bytes());
  }
  f.finish();
}

// The paper and its control differ only in the keyword, which has the
// same length: "graftdoc:" pastes, "graftdox:" is a foreign special.
void paper(const std::string& path, const std::string& keyword, const std::string& figname, int pages,
           int figure_pages) {
  DviFile f(path, kTextFonts);
  Lcg rng{3};
  for (int p = 1; p <= pages; ++p) {
    Dvi d;
    d.down(3000000).fnt(0);
    int pastes = 1 + static_cast<int>(rng.next(3));
    for (int k = 0; k < pastes; ++k) {
      for (int l = 0; l < 5; ++l) text_line(d, rng, 8);
      d.push().special(keyword + " " + figname + " " + std::to_string(1 + rng.next(figure_pages))).pop();
    }
    f.page({p}, d.bytes());
  }
  f.finish();
}

// Fonts of one name at distinct sizes, numbered from `first`: each is a
// font of its own. Sizes stay within what TeX allows (below 2048pt).
std::vector<FontFields> many_fonts(int first, int count, const std::string& name) {
  std::vector<FontFields> fonts;
  for (int i = 0; i < count; ++i) fonts.push_back(font(first + i, name, 65536 + first + i));
  return fonts;
}

// Pages that each select the next hundred of `fonts` and set a character.
void pages_selecting(DviFile& f, const std::vector<FontFields>& fonts, int& page, const std::string& paste = "") {
  for (size_t i = 0; i < fonts.size(); i += 100) {
    Dvi d;
    if (!paste.empty()) d.special("beginpaste:");
    for (size_t j = i; j < std::min(fonts.size(), i + 100); ++j) d.fnt(fonts[j].number).chars("A");
    if (!paste.empty()) d.special("endpaste:");
    f.page({++page}, d.bytes());
  }
}

// n fonts in a main document, selected a hundred to a page.
void growth_fonts(const std::string& dir, int n) {
  std::vector<FontFields> fonts = many_fonts(0, n, "cmr10");
  DviFile f(dir + "/fonts" + std::to_string(n) + ".dvi", fonts);
  int page = 0;
  pages_selecting(f, fonts, page);
  f.finish();
}

// n fonts across a main document and a source: n/2 in each, the source's
// all new to the main document, each source page pasted once.
void growth_shared_fonts(const std::string& dir, int n) {
  std::string source = "sfig" + std::to_string(n);
  std::vector<FontFields> theirs = many_fonts(0, n / 2, "cmbx10");
  DviFile fig(dir + "/" + source + ".dvi", theirs);
  int figure_pages = 0;
  pages_selecting(fig, theirs, figure_pages, "paste");
  fig.finish();
  std::vector<FontFields> ours = many_fonts(0, n / 2, "cmr10");
  DviFile f(dir + "/sfonts" + std::to_string(n) + ".dvi", ours);
  int page = 0;
  pages_selecting(f, ours, page);
  for (int p = 1; p <= figure_pages; ++p) {
    Dvi d;
    d.fnt(0).chars("B").push().special("graftdoc: " + source + " " + std::to_string(p)).pop();
    f.page({++page}, d.bytes());
  }
  f.finish();
}

// n source documents of a font each, in a folder, each pasted once, ten
// to a page of the main document.
void growth_sources(const std::string& dir, int n) {
  std::string folder = "src" + std::to_string(n);
  std::string path = dir + "/" + folder;
  if (std::system(("mkdir -p '" + path + "'").c_str()) != 0) std::exit(1);
  for (int i = 0; i < n; ++i) {
    DviFile s(path + "/s" + std::to_string(i) + ".dvi", {font(0, "cmr10", 65536 + i)});
    Dvi d;
    d.special("beginpaste:").fnt(0).chars("S").special("endpaste:");
    s.page({1}, d.bytes());
    s.finish();
  }
  DviFile f(dir + "/sources" + std::to_string(n) + ".dvi", {font(0, "cmr10")});
  for (int i = 0; i < n; i += 10) {
    Dvi d;
    d.fnt(0);
    for (int j = i; j < std::min(n, i + 10); ++j)
      d.chars("M").push().special("graftdoc: " + folder + "/s" + std::to_string(j) + " 1").pop();
    f.page({i / 10 + 1}, d.bytes());
  }
  f.finish();
}

// Two figure documents of n pages, and a paper of n pages whose pastes
// alternate between them.
void growth_alternating(const std::string& dir, int n) {
  std::string a = "afig" + std::to_string(n), b = "bfig" + std::to_string(n);
  figures(dir + "/" + a + ".dvi", n, 5);
  figures(dir + "/" + b + ".dvi", n, 7);
  DviFile f(dir + "/alternate" + std::to_string(n) + ".dvi", kTextFonts);
  Lcg rng{11};
  for (int p = 1; p <= n; ++p) {
    Dvi d;
    d.down(3000000).fnt(0);
    for (const std::string& fig : {a, b}) {
      text_line(d, rng, 8);
      d.push().special("graftdoc: " + fig + " " + std::to_string(1 + rng.next(static_cast<uint32_t>(n)))).pop();
    }
    f.page({p}, d.bytes());
  }
  f.finish();
}

// Text pages of about 3 KiB each, `bytes` of them in all.
void text_pages(DviFile& f, Lcg& rng, int64_t bytes, int& page) {
  for (int64_t done = 0; done < bytes;) {
    Dvi d;
    d.down(3000000).fnt(0);
    for (int l = 0; l < 40; ++l) text_line(d, rng, 8);
    done += static_cast<int64_t>(d.size());
    f.page({++page}, d.bytes());
  }
}

// 8 MiB of text pages, one huge page, 8 MiB of text pages again: the scan
// ahead runs on the text around it. The huge page holds one special of
// `special` MiB (a PostScript literal, as an inline graphic would be)
// between two lines, or lines of `rules` MiB of set_rule commands.
void huge_page(const std::string& path, int64_t special, int64_t rules) {
  DviFile f(path, kTextFonts);
  Lcg rng{13};
  int page = 0;
  text_pages(f, rng, int64_t{8} << 20, page);
  f.begin_page({++page});
  Dvi top;
  top.down(3000000).fnt(0);
  text_line(top, rng, 8);
  f.add(top.bytes());
  if (special > 0) {
    const int64_t length = special << 20;
    Bytes head{242};  // xxx4
    for (int i = 3; i >= 0; --i) head.push_back(static_cast<uint8_t>(length >> (8 * i)));
    f.add(head);
    const std::string line = "0 0 moveto 72 72 rlineto stroke ";
    Bytes piece;
    while (piece.size() + line.size() <= (size_t{1} << 20)) piece.insert(piece.end(), line.begin(), line.end());
    for (int64_t left = length; left > 0;) {
      auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
      f.add(Bytes(piece.begin(), piece.begin() + static_cast<long>(n)));
      left -= static_cast<int64_t>(n);
    }
  } else {
    // Lines of a thousand thin rules of varied heights, each line in a
    // box, close enough together that all stay within the paper.
    for (int64_t done = 0; done < (rules << 20);) {
      Dvi line;
      line.push();
      for (int i = 0; i < 1000; ++i) line.rule(26214 + static_cast<int32_t>(rng.next(1000)), 6554);
      line.pop().op(161 + 2, 2, 4096);  // y2
      done += static_cast<int64_t>(line.size());
      f.add(line.bytes());
    }
  }
  Dvi bottom;
  text_line(bottom, rng, 8);
  f.add(bottom.bytes());
  f.end_page();
  text_pages(f, rng, int64_t{8} << 20, page);
  f.finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen_bench DIR PAGES... | DIR --growth N... | DIR --huge-page S R\n");
    return 2;
  }
  std::string dir = argv[1];
  if (std::string(argv[2]) == "--huge-page" && argc == 5) {
    huge_page(dir + "/huge-special.dvi", std::atoll(argv[3]), 0);
    huge_page(dir + "/huge-rules.dvi", 0, std::atoll(argv[4]));
    return 0;
  }
  if (std::string(argv[2]) == "--growth") {
    for (int i = 3; i < argc; ++i) {
      int n = std::atoi(argv[i]);
      growth_fonts(dir, n);
      growth_shared_fonts(dir, n / 2);
      growth_sources(dir, n / 10);
      growth_alternating(dir, n / 8);
    }
    return 0;
  }
  for (int i = 2; i < argc; ++i) {
    int n = std::atoi(argv[i]);
    std::string fig = "fig" + std::to_string(n);
    figures(dir + "/" + fig + ".dvi", n);
    paper(dir + "/paper" + std::to_string(n) + ".dvi", "graftdoc:", fig, n, n);
    paper(dir + "/control" + std::to_string(n) + ".dvi", "graftdox:", fig, n, n);
  }
  return 0;
}
