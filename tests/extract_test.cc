// --extract and --list on figures documents built with the tests' DVI
// writer: the one-page document each figure becomes, the names of its
// files, what is refused (and that a refused run writes nothing), the
// listing; and the warning for a figures document older than its source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "paste/source.h"
#include "process.h"
#include "run/figures.h"

namespace graftdoc::testing {
namespace {

// The checks work at two levels: direct calls to the functions that parse a .gfs, print a
// dimension, build a figure's page and find a newer source, and whole program runs in a temporary
// folder, judged by output, exit status and the files left there. Most runs share one document
// from figures(), whose pages each lead to a different outcome, written to disk by Folder beside a
// .gfs that agrees with it. Messages, listing lines and paper sizes are spelled out in full, so a
// change to those pages, their order or their sizes has to be carried through to the expected
// strings.
const std::string kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";
// Comes between the banner and most refusals; the one for a page that is not in the document is
// expected without it.
const std::string kBell = "\a\b\n";

TEST(Gfs, TodaysLinesAndLinesWithADirectionRead) {
  // Twelve lines, six kept. After the page and three sizes, a number is the direction and any
  // other word the name, so "steps" may follow the sizes directly. Dropped are the empty line, too
  // few numbers, words after the name, and a number where the name should follow a direction ("6 1
  // 2 3 1 2").
  const std::vector<GfsLine> lines = parse_gfs(
      "1 2290064 0 7542230\n"
      "1000000 5042631 127431 11367059 steps\n"
      "2 10 20 30 1\n"
      "1000001 10 20 30 3 arch\n"
      "-4 1 2 3 0\n"
      "\n"
      "not a line\n"
      "5 1 2\n"
      "6 1 2 3 1 2\n"
      "7 1 2 3 a b\n"
      "8 1 2 3 1 a extra\n"
      "1000002 1 2 3 x");
  // An assertion, because the checks below index up to lines[5].
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ(1, lines[0].page);
  // The columns are height, depth, width, in that order, in scaled points.
  EXPECT_EQ((FigureSize{2290064, 0, 7542230}), lines[0].size);
  EXPECT_FALSE(lines[0].direction);
  EXPECT_EQ("", lines[0].name);
  EXPECT_EQ("steps", lines[1].name);
  EXPECT_FALSE(lines[1].direction) << "four words and a name: yoko, as today";
  EXPECT_EQ(std::optional<uint8_t>(kTate), lines[2].direction);
  EXPECT_EQ("", lines[2].name);
  EXPECT_EQ(std::optional<uint8_t>(kDtou), lines[3].direction);
  EXPECT_EQ("arch", lines[3].name);
  EXPECT_EQ(-4, lines[4].page);
  EXPECT_EQ("x", lines[5].name) << "a last line without its newline";
}

TEST(PointsText, AsTeXShowsADimension) {
  // There are 65536 scaled points to a point. Decimals stop once they identify the value: 7458652
  // is 113 and 53084/65536 (0.809998), and .81 already rounds back to 53084, whereas 1776025 needs
  // all five digits. The ends matter too: 1 must not print as zero, and 2147483647 is the largest
  // value the type holds.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0pt"},
      {65536, "1pt"},
      {-65536, "-1pt"},
      {7458652, "113.81pt"},
      {1776025, "27.09999pt"},
      {5257453, "80.22237pt"},
      {1, "0.00002pt"},
      {32768, "0.5pt"},
      {4736287, "72.27pt"},
      {2147483647, "32767.99998pt"},
  };
  for (const auto& [sp, text] : cases) EXPECT_EQ(text, points_text(sp)) << sp;
}

// Figure 3 of "figs", 20pt high, 5pt deep, 30pt wide.
FigurePage figure_3(uint8_t direction = kYoko) {
  FigurePage f;
  f.page = 3;
  f.marked = true;
  // Shifting by 16 turns points into scaled points: 20 << 16 is 1310720.
  f.size = FigureSize{20 << 16, 5 << 16, 30 << 16};
  f.direction = direction;
  return f;
}

TEST(FigureMainDocument, TheBoxIsThePageWithTheDriversOffsets) {
  FiguresDocument doc{"figures/figs", "figures/figs.dvi", "figs"};
  // One inch, 72.27pt, in scaled points. Drivers put the DVI origin an inch in from the page's
  // left and top edges, so each offset has it subtracted: for yoko, v is 1310720 - 4736287 =
  // -3425567, which leaves the reference point 20pt below the top edge.
  const int32_t inch = 4736287;
  struct Case {
    uint8_t direction;
    const char* papersize;
    int32_t h, v;  // the reference point
    const char* what;
  };
  // clang-format off
  const Case cases[] = {
      {kYoko, "papersize=30pt,25pt", -inch,
       (20 << 16) - inch, "yoko: the reference point at the left, the height above it"},
      {kTate, "papersize=25pt,30pt",
       (5 << 16) - inch, -inch, "tate: the depth to the left of the baseline, which runs down"},
      {kDtou, "papersize=25pt,30pt",
       (20 << 16) - inch, (30 << 16) - inch, "dtou: the height to the left, the baseline running up"},
  };
  // clang-format on
  for (const Case& c : cases) {
    PostambleFields post;
    // l is the page's height plus depth and u its width, as seen on paper. Yoko gives 20 + 5 =
    // 25pt by 30pt; for the two vertical directions the box is turned, and the values change
    // places just as they do in papersize.
    post.l = c.direction == kYoko ? 25 << 16 : 30 << 16;
    post.u = c.direction == kYoko ? 30 << 16 : 25 << 16;
    post.s = 1;
    // clang-format off
    Bytes expected = Dvi()
                         .pre(" graftdoc figure")
                         .bop(3)
                         .special(c.papersize)
                         .right(c.h)
                         .down(c.v)
                         .special("graftdoc: figures/figs 3")
                         .eop()
                         .post(post);
    // clang-format on
    Bytes made = figure_main_document(doc, figure_3(c.direction), Dialect::kDvi);
    // Compared byte for byte, so the order is fixed as well: paper size first, then the two moves,
    // then the paste at the point they reach.
    EXPECT_EQ("", byte_difference(expected, made)) << c.what;
    EXPECT_EQ("", dvi_problem(made)) << c.what;
  }
}

TEST(FigureMainDocument, AnXdvFigureAndANameWithSpaces) {
  FiguresDocument doc{"my figs", "my figs.xdv", "my figs"};
  Bytes made = figure_main_document(doc, figure_3(), Dialect::kXdv);
  EXPECT_EQ("", dvi_problem(made));
  // Byte 0 is the preamble's opcode and byte 1 its format id.
  EXPECT_EQ(7, made[1]) << "XDV's preamble id";
  // A DVI file ends in a run of 223 bytes with the id just before them, so the loop steps back
  // over the padding to reach it.
  size_t id = made.size() - 1;
  while (made[id] == 223) --id;
  EXPECT_EQ(7, made[id]) << "and its trailer's";
  const std::string text(made.begin(), made.end());
  // Without the quotes the space would split the name, and the page number could not be told from
  // its second word.
  EXPECT_NE(std::string::npos, text.find("graftdoc: \"my figs\" 3")) << "quoted, as the companion quotes it";
}

// A figures document: page 1 a figure with a size, page 2 none, page 3 a
// region without a size, page 1000000 named in the .gfs, page 4 a region
// that leaves its box.
const FigureSize kSize{10 << 16, 2 << 16, 30 << 16};
// Height, depth, width, as in the .gfs; --list prints the width first. For kSize this gives
// "beginpaste: 655360 131072 1966080".
std::string marker(const FigureSize& s) {
  return "beginpaste: " + std::to_string(s.height) + " " + std::to_string(s.depth) + " " + std::to_string(s.width);
}
Bytes figures(int id = 2) {
  // clang-format off
  return Dvi()
      .pre(" figures", id)
      .bop(1).fnt_def(0, "cmr10").fnt(0).push().special(marker(kSize)).chars("A").rule(65536, 1 << 20)
      .special("endpaste:").pop().eop()
      .bop(2).chars("no figure").eop()
      .bop(3).special("beginpaste:").chars("B").special("endpaste:").eop()
      .bop(1000000).push().special(marker({5 << 16, 0, 8 << 16})).special("color push rgb 0 0 1").chars("C")
      .special("color pop").special("endpaste:").pop().eop()
      .bop(4).push().special(marker(kSize)).pop().special("endpaste:").eop()
      .post_fonts({{0, "cmr10"}});
  // clang-format on
}
// The same sizes as in the markers, in scaled points: 655360 is 10 << 16. Page 3 has no line here,
// so neither the document nor the .gfs gives it a size.
const char* kGfs = "1 655360 131072 1966080\n1000000 327680 0 524288 arch\n4 655360 131072 1966080\n";

struct Folder {
  TempDir dir;
  // A null gfs leaves the .gfs file out, which differs from an empty one. The name changes only
  // the document's file, so an XDV copy still sits beside figs.gfs.
  explicit Folder(const Bytes& figs = figures(), const char* gfs = kGfs, const std::string& name = "figs.dvi") {
    write_file(dir / name, figs);
    if (gfs) write_file(dir / "figs.gfs", Bytes(gfs, gfs + strlen(gfs)));
  }
};

TEST(Extract, EachFigureAskedForGetsAFileNamedForItsNameOrPage) {
  Folder f;
  auto r = run_graftdoc({"--extract", "figs", "1", "arch"}, {f.dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_EQ(kBanner + " figs-1.dvi figs-arch.dvi\n", r.output);
  // The whole folder is compared, so a leftover temporary file would fail the test too.
  EXPECT_EQ((std::vector<std::string>{"figs-1.dvi", "figs-arch.dvi", "figs.dvi", "figs.gfs"}), f.dir.list());
  const Bytes one = read_file(f.dir / "figs-1.dvi");
  EXPECT_EQ("", dvi_problem(one));
  const std::string text(one.begin(), one.end());
  // The height and depth add up to the paper's height: 10pt + 2pt = 12pt.
  EXPECT_NE(std::string::npos, text.find("papersize=30pt,12pt"));
  EXPECT_EQ(std::string::npos, text.find("graftdoc:")) << "the paste special is gone";
  EXPECT_EQ(std::string::npos, text.find("beginpaste:"));
  EXPECT_NE(std::string::npos, text.find("A")) << "the figure is pasted";
  // The colour comes along; by its number, the named figure keeps its name.
  const Bytes arch = read_file(f.dir / "figs-arch.dvi");
  EXPECT_NE(std::string::npos, std::string(arch.begin(), arch.end()).find("color push rgb 0 0 1"));
  // 1000000 and arch are the same page, so both ids lead to one file, and the .gfs name wins over
  // the number. The file from the first run is already there and is replaced with identical bytes.
  auto again = run_graftdoc({"--extract", "figs", "1000000", "arch"}, {f.dir.path()});
  EXPECT_EQ(kBanner + " figs-arch.dvi\n", again.output) << "asked for twice, written once";
  EXPECT_BYTES(arch, read_file(f.dir / "figs-arch.dvi"));
}

TEST(Extract, RefusedIdsWriteNothing) {
  struct Case {
    // Where ids are given, a good figure 1 comes before the bad one, so a program that wrote each
    // file as it went would be caught. With no ids all figures are meant: page 2 is passed over
    // because it has none, and figure 3 is the first to be refused.
    std::vector<std::string> ids;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {{"1", "9"}, "\n ! cannot find page 9 in figs.dvi\n"},
      {{"1", "2"}, kBell + "! page 2 of figs.dvi has no beginpaste: special\n"},
      {{"1", "3"}, kBell + "! figure 3 of figs.dvi has no size; mark it with the TeX companion\n"},
      {{}, kBell + "! figure 3 of figs.dvi has no size; mark it with the TeX companion\n"},
      {{"1", "nope"}, kBell + "! figure nope is not in figs.gfs\n"},
      {{"1", "4"}, kBell + "! paste region leaves its box figs.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Folder f;
    // An earlier result under the very name figure 1 would get. It must keep its old bytes, which
    // shows that a refused run does not even truncate it.
    write_file(f.dir / "figs-1.dvi", Bytes{'o', 'l', 'd'});
    std::vector<std::string> args{"--extract", "figs"};
    args.insert(args.end(), c.ids.begin(), c.ids.end());
    auto r = run_graftdoc(args, {f.dir.path()});
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_EQ(kBanner + c.message, r.output);
    EXPECT_EQ((std::vector<std::string>{"figs-1.dvi", "figs.dvi", "figs.gfs"}), f.dir.list()) << c.message;
    EXPECT_BYTES((Bytes{'o', 'l', 'd'}), read_file(f.dir / "figs-1.dvi")) << c.message;
  }
}

TEST(Extract, NamesThatCannotBeFileNamesAndNoGfs) {
  // With a slash the output name would point into another folder. The number 1000000 resolves to
  // the same name and is refused as well, without falling back to figs-1000000.dvi.
  Folder slash(figures(), "1000000 327680 0 524288 a/b\n");
  auto r = run_graftdoc({"--extract", "figs", "a/b"}, {slash.dir.path()});
  EXPECT_EQ(kBanner + kBell + "! figure name a/b cannot be a file name\n", r.output);
  r = run_graftdoc({"--extract", "figs", "1000000"}, {slash.dir.path()});
  EXPECT_EQ(kBanner + kBell + "! figure name a/b cannot be a file name\n", r.output) << "by its number too";
  Folder none(figures(), nullptr);
  // A missing .gfs gives the same message as a name it does not hold. Page numbers still work,
  // since the marker itself carries the size.
  r = run_graftdoc({"--extract", "figs", "arch"}, {none.dir.path()});
  EXPECT_EQ(kBanner + kBell + "! figure arch is not in figs.gfs\n", r.output);
  r = run_graftdoc({"--extract", "figs", "1000000"}, {none.dir.path()});
  EXPECT_EQ(kBanner + " figs-1000000.dvi\n", r.output) << "without a .gfs, named by its page";
  EXPECT_EQ(0, r.status);
}

TEST(Extract, ReadsTheDocumentAsAPasteDoes) {
  // NAME.xdv where it is the one there: an XDV file, named so.
  Folder xdv(figures(7), kGfs, "figs.xdv");
  auto r = run_graftdoc({"--extract", "figs", "1"}, {xdv.dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  // The output takes the extension of the document that was found, here .xdv.
  const Bytes x = read_file(xdv.dir / "figs-1.xdv");
  EXPECT_EQ("", dvi_problem(x));
  EXPECT_EQ(7, x[1]);
  // A name with a space, a folder, and the extension given.
  TempDir dir;
  mkdir((dir / "my figures").c_str(), 0755);
  write_file(dir / "my figures/fig s.dvi", figures());
  r = run_graftdoc({"--extract", "my figures/fig s", "1"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  // The document's folder is dropped from the output name, and its space is kept.
  EXPECT_TRUE(file_exists(dir / "fig s-1.dvi")) << "in the current folder";
  // "-" is what the listing shows for a figure without a name, but as an id it is looked up like
  // any other name. The message gives the .gfs path with the folder kept and .dvi replaced.
  r = run_graftdoc({"--extract", "my figures/fig s.dvi", "-", "1"}, {dir.path()});
  EXPECT_EQ(kBanner + kBell + "! figure - is not in my figures/fig s.gfs\n", r.output);
  r = run_graftdoc({"--list", "my figures/fig s.dvi"}, {dir.path()});
  // There is no .gfs beside this document, so the size comes from the marker alone. Only one line
  // is searched for, as the output also holds the refusal for page 4.
  EXPECT_NE(std::string::npos, r.output.find("1 - 30pt 10pt 2pt\n")) << r.output;
  // A document that cannot be opened: a paste's message.
  r = run_graftdoc({"--extract", "none"}, {dir.path()});
  EXPECT_EQ(kBanner + kBell + "\n ! couldn't open file none.dvi\n", r.output);
  EXPECT_EQ(1, r.status);
}

TEST(List, ALinePerFigureAndWhatAPasteWouldRefuse) {
  Folder f;
  auto r = run_graftdoc({"--list", "figs"}, {f.dir.path()});
  // Page 4 makes the run fail, yet its line and all the others are still printed first. Lines
  // follow the document's order, so 1000000 stands before 4, page 2 has no line, and figure 3
  // shows dashes for its name and three sizes. No banner is printed.
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "1 - 30pt 10pt 2pt\n"
      "3 - - - -\n"
      "1000000 arch 8pt 5pt 0pt\n"
      "4 - 30pt 10pt 2pt\n" +
          kBell + "! paste region leaves its box figs.dvi\n",
      r.output);
  EXPECT_EQ((std::vector<std::string>{"figs.dvi", "figs.gfs"}), f.dir.list());
  // Without the region that would be refused: status 0. A document with
  // directions says each figure's.
  // clang-format off
  Bytes sound = Dvi()
                    .pre()
                    .bop(1).special(marker(kSize)).rule(1, 1).special("endpaste:").eop()
                    .bop(1).chars("an older page 1").eop()
                    .bop(2).dir(1).special(marker(kSize)).rule(1, 1).special("endpaste:").eop()
                    .post(PostambleFields{.trailer_id = 3});
  // clang-format on
  Folder t(sound, "2 655360 131072 1966080 1 upright\n");
  r = run_graftdoc({"--list", "figs"}, {t.dir.path()});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("2 upright 30pt 10pt 2pt tate\n", r.output) << "the last page 1 has no figure";
}

// The figures document made before its source last changed: one warning
// at the first paste, to the nanosecond, and the paste goes on.
TEST(StaleFigures, APasteFromADocumentOlderThanItsTexWarnsOnce) {
  struct Case {
    long tex_ns;  // the .tex's time after the .dvi's
    bool warned;
  };
  for (const Case c : {Case{1, true}, Case{0, false}, Case{-1, false}}) {
    Folder f;
    write_file(f.dir / "figs.tex", Bytes{'%'});
    // clang-format off
    write_file(f.dir / "paper.dvi", Dvi().pre().bop(1).special("graftdoc: figs 1").special("graftdoc: figs 1000000")
                                         .eop().bop(2).special("graftdoc: figs 1").eop().post());
    // clang-format on
    struct timespec dvi[2] = {{1700000000, 500}, {1700000000, 500}};
    // Both files share the same second and differ by one nanosecond at most, so a comparison of
    // whole seconds would miss the first case. Equal times do not warn. The base of 500 keeps the
    // nanoseconds in range when -1 is added.
    struct timespec tex[2] = {{1700000000, 500 + c.tex_ns}, {1700000000, 500 + c.tex_ns}};
    // Times are set after the files are written, since writing would move them to the present.
    ASSERT_EQ(0, utimensat(AT_FDCWD, (f.dir / "figs.dvi").c_str(), dvi, 0));
    ASSERT_EQ(0, utimensat(AT_FDCWD, (f.dir / "figs.tex").c_str(), tex, 0));
    auto r = run_graftdoc({"paper", "out"}, {f.dir.path()});
    EXPECT_EQ(0, r.status) << r.output;
    const std::string warning = "\n Warning: figs.dvi is older than figs.tex; run TeX on figs.tex again\n";
    // The paper pastes three times over two pages. The warning comes after "[1]", at the first
    // paste, and does not return on page 2.
    EXPECT_EQ(kBanner + (c.warned ? "[1]" + warning + "[2]" : "[1][2]") + "\n", r.output) << c.tex_ns;
    EXPECT_EQ("", dvi_problem(read_file(f.dir / "out.dvi")));
    // --extract pastes too: once, whatever the number of figures.
    r = run_graftdoc({"--extract", "figs", "1", "arch"}, {f.dir.path()});
    EXPECT_EQ(kBanner + (c.warned ? warning : "") + " figs-1.dvi figs-arch.dvi\n", r.output);
  }
}

TEST(StaleFigures, TheTexBesideADviOrXdvFile) {
  TempDir dir;
  // a.tex keeps the present time while the others are set back to a fixed past one. Every "" below
  // thus has a cause other than the times: the extension of a.ps, no source for b.dvi, no file at
  // all for none.dvi.
  for (const char* name : {"a.dvi", "a.xdv", "a.ps", "a.tex", "b.dvi"}) write_file(dir / name, Bytes{1});
  struct timespec old_time[2] = {{1700000000, 0}, {1700000000, 0}};
  for (const char* name : {"a.dvi", "a.xdv", "a.ps", "b.dvi"})
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / name).c_str(), old_time, 0));
  // The result is the path of the newer source; an empty string means there is nothing to warn
  // about.
  EXPECT_EQ(dir / "a.tex", newer_tex_source(dir / "a.dvi"));
  EXPECT_EQ(dir / "a.tex", newer_tex_source(dir / "a.xdv"));
  EXPECT_EQ("", newer_tex_source(dir / "a.ps")) << "a figures document is a .dvi or .xdv file";
  EXPECT_EQ("", newer_tex_source(dir / "b.dvi")) << "no b.tex";
  EXPECT_EQ("", newer_tex_source(dir / "none.dvi"));
}

}  // namespace
}  // namespace graftdoc::testing
