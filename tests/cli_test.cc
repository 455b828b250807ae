// The built graftdoc run as a user runs it, in a private directory: file
// naming, replacement of the main document, and failures that must leave
// every file of the user's as it was and nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvi_builder.h"
#include "memory_run.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

const std::string kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";
const std::string kUsage =
    "\ngraftdoc replaces each graftdoc: NAME PAGE special of a DVI file with the figure on page PAGE of NAME.dvi"
    "\n\t\tUsage: graftdoc [--deps FILE] dvifile [newfile]"
    "\n\t\t       graftdoc --extract NAME [ID ...]"
    "\n\t\t       graftdoc --list NAME"
    "\n\t\t       graftdoc --help | --version"
    "\n\t\tNote:  newfile is optional"
    "\n\t\t       --deps FILE: after the run, write to FILE a make rule"
    "\n\t\t       naming the output, the main document and its sources"
    "\n\t\t       --extract: write each figure ID of NAME.dvi (all without"
    "\n\t\t       an ID) to a file of its own, its box the page"
    "\n\t\t       --list: print each figure of NAME.dvi: page, name, size"
    "\n\t\t       --help, -h: print this text; --version: print the version\n";

// Two pages without a special. The font is defined on the first page and listed again in the
// postamble, so the document is complete without any source.
Bytes small_paper() {
  // clang-format off
  return Dvi().pre().bop(1).fnt_def(0, "cmr10").fnt(0).chars("Hi").eop().bop(2).chars("!").eop()
      .post_fonts({{0, "cmr10"}});
  // clang-format on
}
// What a run makes of small_paper: with nothing to paste the pages stay as they were, and the
// postamble is the one output_post describes. The page calls repeat those above, so a change to
// one builder has to be made in the other.
Bytes small_paper_out() {
  // clang-format off
  return Dvi().pre().bop(1).fnt_def(0, "cmr10").fnt(0).chars("Hi").eop().bop(2).chars("!").eop()
      .post(output_post({{0, "cmr10"}}));
  // clang-format on
}

TEST(CommandLine, NoArgumentPrintsUsageOnly) {
  TempDir dir;
  auto r = run_graftdoc({}, {dir.path()});
  // A bare call counts as a request for help and succeeds. The table below has the other side:
  // options or a lone -- without a file print the same usage but end with status 1.
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kUsage, r.output);
  EXPECT_EQ("", r.errors);
}

// The version is written once, in CMake's project(): the banner takes it
// from there, and the manual page and the companion must say the same.
TEST(CommandLine, TheManualPageAndTheCompanionCarryTheProgramsVersion) {
  const std::string root = GRAFTDOC_SOURCE_DIR;
  const std::string version = GRAFTDOC_VERSION;
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  EXPECT_NE(std::string::npos, text(read_file(root + "/doc/graftdoc.1")).find("\"graftdoc " + version + "\""));
  EXPECT_NE(std::string::npos, text(read_file(root + "/tex/graftdoc.sty")).find(" v" + version + " "));
}

// Arguments are read left to right, and the first that decides wins: help
// and version touch nothing; an unknown option, --deps without its file and
// a third file are refused with the usage, before any file is opened or
// made; "--" ends the options, so a file may begin with "-".
TEST(CommandLine, OptionsAndArgumentsAreReadLeftToRight) {
  const std::string bell = "\a\b\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string output;              // "" for a run's (the banner and the progress)
    std::vector<std::string> files;  // the directory's after the run
  };
  const std::vector<std::string> kept = {"-odd.dvi", "paper.dvi"};
  // clang-format off
  const Case cases[] = {
      {"help", {"--help"}, 0, kUsage, kept},
      {"-h", {"-h", "paper"}, 0, kUsage, kept},
      {"help after a file", {"paper", "--help"}, 0, kUsage, kept},
      {"version", {"--version"}, 0, kBanner, kept},
      {"version before an unknown option", {"--version", "--bogus"}, 0, kBanner, kept},
      {"an unknown option", {"--bogus"}, 1, bell + "! unknown option --bogus\n" + kUsage, kept},
      {"a short unknown option", {"-v", "paper"}, 1, bell + "! unknown option -v\n" + kUsage, kept},
      {"an unknown option before help", {"paper", "--bogus", "--help"}, 1,
       bell + "! unknown option --bogus\n" + kUsage, kept},
      {"--deps without its file", {"paper", "--deps"}, 1, bell + "! --deps needs a FILE\n" + kUsage, kept},
      {"a third file", {"paper", "a", "b"}, 1, bell + "! too many arguments\n" + kUsage, kept},
      {"options but no file", {"--deps", "d"}, 1, kUsage, kept},
      {"-- alone", {"--"}, 1, kUsage, kept},
      {"a file after --", {"--", "-odd", "out"}, 0, "", {"-odd.dvi", "out.dvi", "paper.dvi"}},
      {"options after a file", {"paper", "out", "--deps", "d"}, 0, "", {"-odd.dvi", "d", "out.dvi", "paper.dvi"}},
      {"--extract without a NAME", {"--extract"}, 1, bell + "! --extract needs a NAME\n" + kUsage, kept},
      {"--list without a NAME", {"--list", "--"}, 1, bell + "! --list needs a NAME\n" + kUsage, kept},
      {"--list with a second name", {"--list", "paper", "b"}, 1, bell + "! too many arguments\n" + kUsage, kept},
      {"--deps before --extract", {"--deps", "d", "--extract", "paper"}, 1,
       bell + "! --deps cannot go with --extract\n" + kUsage, kept},
      {"--deps after --list", {"--list", "paper", "--deps", "d"}, 1,
       bell + "! --deps cannot go with --list\n" + kUsage, kept},
      {"--deps after --extract", {"--extract", "paper", "--deps", "d"}, 1,
       bell + "! --deps cannot go with --extract\n" + kUsage, kept},
      {"help before --extract", {"--help", "--extract"}, 0, kUsage, kept},
      {"--extract before help", {"--extract", "--help"}, 1, bell + "! --extract needs a NAME\n" + kUsage, kept},
      {"--list before version: no figures, no line", {"--list", "--version", "paper"}, 0, "", kept},
      {"--extract then --list", {"--extract", "--list"}, 1, bell + "! --extract needs a NAME\n" + kUsage, kept},
      {"a negative ID after --", {"--extract", "paper", "--", "-3"}, 1,
       kBanner + "\n ! cannot find page -3 in paper.dvi\n", kept},
      {"a negative ID as an option", {"--extract", "paper", "-3"}, 1, bell + "! unknown option -3\n" + kUsage, kept},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "paper.dvi", small_paper());
    write_file(dir / "-odd.dvi", small_paper());
    auto r = run_graftdoc(c.args, {dir.path()});
    EXPECT_EQ(c.status, r.status) << c.name << r.output;
    if (!c.output.empty()) {
      EXPECT_EQ(c.output, r.output) << c.name;
    }
    EXPECT_EQ(c.files, dir.list()) << c.name;
    EXPECT_BYTES(small_paper(), read_file(dir / "paper.dvi")) << c.name;
  }
}

// A main document that is no DVI file says so, whatever its name.
TEST(CommandLine, AMainDocumentThatIsNoDviFileIsSaidSo) {
  TempDir dir;
  write_file(dir / "paper.tex", Bytes{'\\', 'b', 'y', 'e', '\n'});
  write_file(dir / "empty.dvi", {});
  for (const std::string name : {"paper.tex", "empty"}) {
    // A name without an extension is reported with the .dvi that was added to it, one with an
    // extension as given: empty turns into empty.dvi, paper.tex stays.
    std::string file = name == "empty" ? "empty.dvi" : name;
    auto r = run_graftdoc({name, "out"}, {dir.path()});
    EXPECT_EQ(1, r.status) << name;
    EXPECT_EQ(kBanner + "\a\b\n! not a DVI file " + file + "\n", r.output) << name;
  }
  // Checked after both runs: neither of them made out.dvi.
  EXPECT_EQ((std::vector<std::string>{"empty.dvi", "paper.tex"}), dir.list());
}

TEST(CommandLine, WithoutNewfileTheMainDocumentIsReplaced) {
  TempDir dir;
  write_file(dir / "paper.dvi", small_paper());
  auto r = run_graftdoc({"paper"}, {dir.path()});
  EXPECT_EQ(0, r.status);
  // Progress is the number of each page in brackets, on one line after the banner.
  EXPECT_EQ(kBanner + "[1][2]\n", r.output);
  EXPECT_EQ("", r.errors) << "nothing goes to standard error";
  EXPECT_BYTES(small_paper_out(), read_file(dir / "paper.dvi"));
  EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, dir.list()) << "no paper.dvx, no temporary file";
}

TEST(CommandLine, NewfileIsWrittenAndTheMainDocumentKept) {
  TempDir dir;
  write_file(dir / "paper.dvi", small_paper());
  // Three bytes that are no DVI file, already under the newfile's name. The run must neither read
  // them as a document nor leave any of them behind.
  write_file(dir / "out.dvi", {1, 2, 3});  // replaced
  // One name comes with its extension and one without: paper.dvi must not turn into paper.dvi.dvi,
  // while out becomes out.dvi.
  auto r = run_graftdoc({"paper.dvi", "out"}, {dir.path()});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_BYTES(small_paper(), read_file(dir / "paper.dvi"));
  EXPECT_BYTES(small_paper_out(), read_file(dir / "out.dvi"));
  EXPECT_EQ((std::vector<std::string>{"out.dvi", "paper.dvi"}), dir.list());
}

TEST(CommandLine, OnlyTheLastPartOfANameDecidesTheSuffix) {
  TempDir dir;
  mkdir((dir / "sub").c_str(), 0755);
  mkdir((dir / "thesis.v2").c_str(), 0755);
  write_file(dir / "paper.dvi", small_paper());
  write_file(dir / "thesis.v2/paper.dvi", small_paper());
  // The dots all stand in the folder part. Looking for the last dot of the whole name would find
  // .v2/paper in the third one, take it for an extension and add no .dvi.
  for (const char* name : {"../paper", "./../paper", "../thesis.v2/paper"}) {
    auto r = run_graftdoc({name}, {dir / "sub"});
    EXPECT_EQ(0, r.status) << name << r.output;
  }
  // Two of the three names reach this same file, so the second run read the output of the first.
  // The bytes still match small_paper_out: a document without pastes comes out of another run
  // unchanged.
  EXPECT_BYTES(small_paper_out(), read_file(dir / "paper.dvi"));
  EXPECT_BYTES(small_paper_out(), read_file(dir / "thesis.v2/paper.dvi"));
  EXPECT_EQ((std::vector<std::string>{"paper.dvi", "sub", "thesis.v2"}), dir.list());
}

// XeTeX writes NAME.xdv: a main document or source named without an
// extension is found there when it is the only or the newer file, and a
// newfile without one takes the main document's.
TEST(CommandLine, XdvDocumentsAreFoundAndKeepTheirExtension) {
  TempDir dir;
  PostambleFields xdv_post;
  // The same id, 7, goes to the preamble and to the end of the document, so both ends agree on the
  // format.
  xdv_post.trailer_id = 7;
  Bytes xpaper = Dvi().pre(" XeTeX", 7).bop(1).special("graftdoc: fig 3").eop().post(xdv_post);
  Bytes fig = Dvi().pre().bop(3).special("beginpaste:").chars("F").special("endpaste:").eop().post();
  Bytes stale = Dvi().pre().bop(3).special("beginpaste:").chars("S").special("endpaste:").eop().post();
  write_file(dir / "xpaper.xdv", xpaper);
  write_file(dir / "fig.xdv", fig);
  write_file(dir / "fig.dvi", stale);
  // Puts fig.dvi at 1000 seconds after the epoch, far behind the fig.xdv just written. Without
  // this the two files would be about equally old, and which of them is the newer would depend on
  // the clock's resolution.
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, (dir / "fig.dvi").c_str(), old_times, 0);
  auto r = run_graftdoc({"xpaper", "out"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  // The run in memory is given the F figure under the name fig.dvi, so the expected bytes do not
  // depend on the search for .xdv. Had the run on disk picked the stale file, an S would stand in
  // place of the F.
  Bytes expected = run_memory(xpaper, {{"fig.dvi", fig}}).out;
  EXPECT_BYTES(expected, read_file(dir / "out.xdv")) << "the newer fig.xdv, into out.xdv";
  EXPECT_FALSE(file_exists(dir / "out.dvi"));
  // The same paper again without a newfile: xpaper is found as xpaper.xdv and replaced under that
  // name. The list below then shows that no xpaper.dvi was made beside it.
  r = run_graftdoc({"xpaper"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_BYTES(expected, read_file(dir / "xpaper.xdv"));
  EXPECT_EQ((std::vector<std::string>{"fig.dvi", "fig.xdv", "out.xdv", "xpaper.xdv"}), dir.list());
  r = run_graftdoc({"missing"}, {dir.path()});
  EXPECT_EQ(kBanner + "\a\b\n! couldn't open file missing.dvi\n", r.output) << "neither: NAME.dvi";
}

TEST(CommandLine, OutputAndMainDocumentTheSameFile) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"paper.dvi", "paper.dvi"}, std::vector<std::string>{"paper.dvx"}}) {
    TempDir dir;
    std::string name = args[0];
    write_file(dir / name, small_paper());
    auto r = run_graftdoc(args, {dir.path()});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_BYTES(small_paper_out(), read_file(dir / name));
    EXPECT_EQ(std::vector<std::string>{name}, dir.list());
  }
}

TEST(CommandLine, ReplacingKeepsTheDocumentsPermissions) {
  TempDir dir;
  write_file(dir / "paper.dvi", small_paper());
  // A mode that differs from the 0644 new files commonly get, so permissions that come from
  // creating a new file instead of from the old one show up.
  chmod((dir / "paper.dvi").c_str(), 0640);
  ASSERT_EQ(0, run_graftdoc({"paper"}, {dir.path()}).status);
  struct stat st;
  stat((dir / "paper.dvi").c_str(), &st);
  // The mask drops the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST(CommandLine, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
  TempDir dir;
  mkdir((dir / "real").c_str(), 0755);
  write_file(dir / "real/paper.dvi", small_paper());
  // The target is relative to the link's folder, so the document and its link lie in different
  // folders. Replacing the name paper.dvi itself would put a regular file in place of the link and
  // leave the real document old.
  ASSERT_EQ(0, symlink("real/paper.dvi", (dir / "paper.dvi").c_str()));
  auto r = run_graftdoc({"paper"}, {dir.path()});
  EXPECT_EQ(0, r.status) << r.output;
  char target[256] = {};
  // readlink writes no ending NUL. The buffer starts as zeros and one byte is held back, so the
  // target is a proper string for the comparison below.
  ASSERT_GT(readlink((dir / "paper.dvi").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ("real/paper.dvi", target);
  EXPECT_BYTES(small_paper_out(), read_file(dir / "real/paper.dvi"));
  // The target's folder must hold nothing but the document, so no temporary file was left there
  // either.
  EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, TempDir::list_of(dir / "real"));
}

struct Failure {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // after the banner
};

// Every failure: status 1, its message, the user's files as they were and
// nothing left behind.
TEST(CommandLine, FailuresLeaveEveryFileAsItWas) {
  const std::string bad = std::string(40, 'z');
  // clang-format off
  const Failure cases[] = {
      {"missing main document", {"nothere"}, "\a\b\n! couldn't open file nothere.dvi\n"},
      {"main document is a directory", {"adir"}, "\a\b\n! couldn't open file adir.dvi\n"},
      {"output directory missing", {"paper", "no/such/dir/out"},
       "\a\b\n! couldn't open file no/such/dir/out.dvi\n"},
      {"output through a regular file", {"paper", "paper.dvi/out"},
       "\a\b\n! couldn't open file paper.dvi/out.dvi\n"},
      {"output is a directory", {"paper", "adir"}, "\a\b\n! couldn't open file adir.dvi\n"},
      {"truncated main document", {"cut"}, "\a\b\n! error in reading postamble cut.dvi\n"},
      {"missing source", {"pastes"}, "[1]\a\b\n\n ! couldn't open file nofig.dvi\n"},
      {"source is a directory", {"pastesdir"}, "[1]\a\b\n\n ! couldn't open file adir.dvi\n"},
      {"missing page", {"missingpage"}, "[1]\n ! cannot find page 9 in paper.dvi\n"},
      {"newfile names a folder", {"paper", "adir.dvi/"}, "\a\b\n! couldn't open file adir.dvi/\n"},
      {"newfile names the current folder", {"paper", "./"}, "\a\b\n! couldn't open file ./\n"},
      {"newfile is empty", {"paper", ""}, "\a\b\n! couldn't open file \n"},
  };
  // clang-format on
  for (const Failure& c : cases) {
    TempDir dir;
    mkdir((dir / "adir.dvi").c_str(), 0755);
    write_file(dir / "paper.dvi", small_paper());
    Bytes cut = small_paper();
    // Half of the file loses its end, where reading a DVI document starts, so the run fails on the
    // postamble and not on a page.
    cut.resize(cut.size() / 2);
    write_file(dir / "cut.dvi", cut);
    write_file(dir / "pastes.dvi", Dvi().pre().bop(1).special("graftdoc: nofig 1").eop().post());
    write_file(dir / "pastesdir.dvi", Dvi().pre().bop(1).special("graftdoc: adir 1").eop().post());
    write_file(dir / "missingpage.dvi", Dvi().pre().bop(1).special("graftdoc: paper 9").eop().post());
    // The list is taken after every input has been made, so any name that is there later and not
    // here came from the run.
    std::vector<std::string> before = dir.list();
    Bytes paper_before = read_file(dir / "paper.dvi");
    auto r = run_graftdoc(c.args, {dir.path()});
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ(kBanner + c.output, r.output) << c.name;
    EXPECT_EQ(before, dir.list()) << c.name;
    EXPECT_BYTES(paper_before, read_file(dir / "paper.dvi")) << c.name;
    EXPECT_BYTES(cut, read_file(dir / "cut.dvi")) << c.name;
    // adir.dvi is the directory some rows name as input or output; a file written inside it would
    // not show in the list of dir.
    EXPECT_EQ(std::vector<std::string>{}, TempDir::list_of(dir / "adir.dvi")) << c.name;
  }
}

// ThreadSanitizer's runtime takes SIGXFSZ over: a process built with it
// ends by the signal however it asks for the signal to be ignored.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define GRAFTDOC_UNDER_TSAN
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(GRAFTDOC_UNDER_TSAN)
// Clang tells of ThreadSanitizer through __has_feature and GCC through __SANITIZE_THREAD__, so
// either leads here. As a constant it can be tested in ordinary code, and that code is compiled in
// both kinds of build.
constexpr bool kSigxfszIsTheSanitizers = true;
#else
constexpr bool kSigxfszIsTheSanitizers = false;
#endif

// A file size limit is a full disk, whether SIGXFSZ is ignored or left to
// end the process (as `ulimit -f` in a shell leaves it).
TEST(CommandLine, FullDiskGivesOutOfSpaceAndLeavesNothing) {
  TempDir dir;
  write_file(dir / "paper.dvi", small_paper());
  for (bool sigxfsz_default : {false, true}) {
    // The rows that leave SIGXFSZ at its default are passed over under the sanitizer; those that
    // ignore it still run.
    if (sigxfsz_default && kSigxfszIsTheSanitizers) continue;
    // Each limit is smaller than the output, down to no byte at all, so the write may fail at its
    // very start or after part of the file has been written.
    for (long limit : {0L, 10L, 100L}) {
      SCOPED_TRACE((sigxfsz_default ? "SIGXFSZ at its default, limit " : "SIGXFSZ ignored, limit ") +
                   std::to_string(limit));
      ProcessOptions o{dir.path()};
      o.file_size_limit = limit;
      o.sigxfsz_default = sigxfsz_default;
      auto r = run_graftdoc({"paper"}, o);
      EXPECT_EQ(1, r.status);
      // The process has to end by itself: a death by SIGXFSZ would skip its message and the
      // removal of the unfinished file.
      EXPECT_EQ(0, r.signal);
      // Both pages are reported before the error, which names paper.dvx, the file being written,
      // and not paper.dvi. As paper.dvi is not the one written to, it can still be whole on the
      // next line.
      EXPECT_EQ(kBanner + "[1][2]\a\b\n! File error - out of space paper.dvx\n", r.output);
      EXPECT_BYTES(small_paper(), read_file(dir / "paper.dvi"));
      EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, dir.list());
    }
  }
}

TEST(CommandLine, APasteFromTheMainDocumentReadsItAsItWas) {
  TempDir dir;
  // clang-format off
  Bytes paper = Dvi().pre().bop(1).special("graftdoc: paper 2").eop()
                    .bop(2).special("beginpaste:").chars("S").special("endpaste:").eop().post();
  // clang-format on
  write_file(dir / "paper.dvi", paper);
  auto r = run_graftdoc({"paper"}, {dir.path()});
  EXPECT_EQ(0, r.status) << r.output;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).push().chars("S").pop().eop()
                   .bop(2).special("beginpaste:").chars("S").special("endpaste:").eop()
                   .post(output_post({}, 1)).bytes(),
               read_file(dir / "paper.dvi"));
  // clang-format on
}

// A newfile that is one of the sources pasted from (by name, or a link to
// one) would replace a figures document with the paper: refused, and
// nothing replaced. The main document pasting from itself is no source of
// another file, so a newfile that is the main document still works.
TEST(CommandLine, ANewfileThatIsASourceIsRefused) {
  const Bytes old_out = Dvi().pre().bop(1).special("beginpaste:").chars("old").special("endpaste:").eop().post();
  const Bytes pastes_out = Dvi().pre().bop(1).special("graftdoc: out 1").eop().post();
  const Bytes pastes_fig = Dvi().pre().bop(1).special("graftdoc: fig 1").eop().post();
  // clang-format off
  const Bytes pastes_itself = Dvi().pre().bop(1).special("graftdoc: paper 2").eop()
                                  .bop(2).special("beginpaste:").chars("S").special("endpaste:").eop().post();
  // clang-format on
  struct Case {
    const char* name;
    Bytes paper;
    const char* out;     // "hard" or "soft" link to fig.dvi, "main" a hard link to paper.dvi, or "file"
    std::string output;  // after the banner; "" for a run that succeeds
  };
  // clang-format off
  const Case cases[] = {
      {"the newfile by name", pastes_out, "file", "[1]\a\b\n! newfile is a source document out.dvi\n"},
      {"a hard link to a source", pastes_fig, "hard", "[1]\a\b\n! newfile is a source document out.dvi\n"},
      {"a symbolic link to a source", pastes_fig, "soft", "[1]\a\b\n! newfile is a source document out.dvi\n"},
      {"the main document pasting from itself", pastes_itself, "main", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "paper.dvi", c.paper);
    write_file(dir / "fig.dvi", old_out);
    std::string out = c.out;
    if (out == "file") write_file(dir / "out.dvi", old_out);
    int made = 0;
    if (out == "hard") made = link((dir / "fig.dvi").c_str(), (dir / "out.dvi").c_str());
    if (out == "soft") made = symlink("fig.dvi", (dir / "out.dvi").c_str());
    if (out == "main") made = link((dir / "paper.dvi").c_str(), (dir / "out.dvi").c_str());
    ASSERT_EQ(0, made);
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    EXPECT_BYTES(c.paper, read_file(dir / "paper.dvi"));
    EXPECT_EQ((std::vector<std::string>{"fig.dvi", "out.dvi", "paper.dvi"}), dir.list());
    if (c.output.empty()) {
      EXPECT_EQ(0, r.status) << r.output;
      EXPECT_BYTES(run_memory(c.paper, {{"paper.dvi", c.paper}}).out, read_file(dir / "out.dvi"));
      continue;
    }
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + c.output, r.output);
    EXPECT_BYTES(old_out, read_file(dir / "fig.dvi"));
    EXPECT_BYTES(old_out, read_file(dir / "out.dvi"));
  }
}

// A figure document of `pages` pages, `padding` bytes of foreign special
// after each figure: c0 runs 1..999, 0, 1.. over and over, so the last page
// with a number wins, except that the first page alone carries 5000.
Bytes figure_document(int pages, size_t padding) {
  Dvi d;
  d.pre().fnt_def(1, "cmss10");
  for (int i = 0; i < pages; ++i) {
    // The font is selected ahead of the begin marker, so the figure's characters rely on a font
    // that is set outside the part to be pasted.
    d.bop(i == 0 ? 5000 : i % 1000).fnt(1).chars("x");
    // The text and the width of the rule carry i, so pages sharing one number still differ: with
    // 3000 pages, number 337 is on i = 337, 1337 and 2337, and the paste must show p2337.
    d.special("beginpaste:").push().chars("p" + std::to_string(i)).pop().rule(i, 2);
    d.special("endpaste:").special(std::string(padding, 'z')).eop();
  }
  return d.post_fonts({{1, "cmss10"}});
}

// Source documents read from disk, where the page walk, the reads after
// seeks and the switch to holding a file whole come into play, paste just
// what the same documents give in memory: small, larger than the source
// buffer, and larger than the main document's buffer several times over.
TEST(CommandLine, SourcesReadFromDiskPasteWhatTheyHold) {
  struct Case {
    const char* name;
    int pages;
    size_t padding;
  };
  // clang-format off
  const Case cases[] = {
      {"a small source", 300, 0},
      {"a source larger than its buffer", 3000, 100},
      {"a source of 9 MB", 3000, 3000},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes fig = figure_document(c.pages, c.padding);
    Dvi paper;
    paper.pre().fnt_def(0, "cmr10");
    // The seed is set anew for each row and the steps wrap modulo 2^32 as unsigned numbers do, so
    // every run of the test asks for the same pages in the same order.
    uint32_t next = 12345;
    for (int page = 1; page <= 40; ++page) {
      paper.bop(page).fnt(0).chars("a");
      for (int k = 0; k < 3; ++k) {
        next = next * 1103515245u + 12345u;
        // With 300 pages, i ends at 299, so page 300 does not exist and the range is 1 to 299.
        // With 3000 pages it is 1 to 999; page 0 is never asked for.
        int numbers = std::min(c.pages, 1000) - 1;  // 1 .. numbers, besides 5000
        // The first step turns 12345 into 3554416254; shifted by 8 that is 13884438, whose
        // remainder by 299 is 74, so the small source is first asked for page 75. Pages 13, 26 and
        // 39 ask for 5000 instead, which stands on the source's first page alone.
        int wanted = page % 13 == 0 ? 5000 : 1 + static_cast<int>((next >> 8) % numbers);
        paper.special("graftdoc: fig " + std::to_string(wanted)).chars("b");
      }
      paper.eop();
    }
    Bytes main = paper.post_fonts({{0, "cmr10"}});
    write_file(dir / "paper.dvi", main);
    write_file(dir / "fig.dvi", fig);
    auto expected = run_memory(main, {{"fig.dvi", fig}});
    // The run in memory is the measure for the one on disk, so it has to succeed before its bytes
    // are worth comparing.
    ASSERT_EQ(0, expected.status) << expected.console;
    auto r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_BYTES(expected.out, read_file(dir / "out.dvi"));
  }
}

// Few file descriptors (ulimit -n): the kept sources give theirs up, so
// eight sources paste where the process may hold eight descriptors.
TEST(CommandLine, EightSourcesPasteUnderEightDescriptors) {
  TempDir dir;
  Dvi main;
  main.pre().bop(1);
  Dvi expected;
  expected.pre().bop(1);
  // One loop builds the sources, the main document and the expected page, so each letter pasted
  // keeps the place of its special.
  for (const std::string n : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    write_file(dir / (n + ".dvi"),
               Dvi().pre().bop(1).special("beginpaste:").chars(n).special("endpaste:").eop().post());
    main.special("graftdoc: " + n + " 1");
    expected.push().chars(n).pop();
  }
  write_file(dir / "paper.dvi", main.eop().post());
  ProcessOptions eight{dir.path()};
  // Eight sources and the main document are nine files already, so the run cannot keep them all
  // open at once.
  eight.open_files_limit = 8;
  auto r = run_graftdoc({"paper", "out"}, eight);
  ASSERT_EQ(0, r.status) << r.output << r.errors;
  EXPECT_BYTES(expected.eop().post(output_post({}, 1)).bytes(), read_file(dir / "out.dvi"));
}

TEST(CommandLine, LongNamesWork) {
  TempDir dir;
  std::string name(200, 'p');
  // A special's text is read up to 79 bytes: its file name must fit there.
  std::string fig(60, 'f');
  write_file(dir / (name + ".dvi"), Dvi().pre().bop(1).special("graftdoc: " + fig + " 1").eop().post());
  write_file(dir / (fig + ".dvi"),
             Dvi().pre().bop(1).special("beginpaste:").chars("F").special("endpaste:").eop().post());
  auto r = run_graftdoc({name}, {dir.path()});
  EXPECT_EQ(0, r.status) << r.output;
  // clang-format off
  EXPECT_BYTES(Dvi().pre().bop(1).push().chars("F").pop().eop().post(output_post({}, 1)).bytes(),
            read_file(dir / (name + ".dvi")));
  // clang-format on
}

// --deps FILE: a make rule of what the output was made from.
TEST(CommandLine, DepsNamesTheOutputTheMainDocumentAndItsSources) {
  auto figure = [](const std::string& c) {
    return Dvi().pre().bop(1).special("beginpaste:").chars(c).special("endpaste:").eop().post();
  };
  // Puts the names into the specials just as they are given, so a row that wants a quoted name has
  // to bring its own quotes.
  auto pasting = [](std::vector<std::string> names) {
    Dvi d;
    d.pre().bop(1);
    for (const std::string& n : names) d.special("graftdoc: " + n + " 1");
    return d.eop().post();
  };
  struct Case {
    const char* name;
    std::vector<std::string> pastes;
    std::vector<std::string> args;
    // The whole content of the rule file: the output, a colon, the main document, then the
    // sources. A name carries the extension of the file really used.
    std::string rule;
  };
  // clang-format off
  const Case cases[] = {
      {"no paste", {}, {"--deps", "out.d", "paper", "out"}, "out.dvi: paper.dvi\n"},
      {"one source", {"a"}, {"--deps", "out.d", "paper", "out"}, "out.dvi: paper.dvi a.dvi\n"},
      {"several, in the order first used", {"b", "sub/a", "b", "paper"}, {"--deps", "out.d", "paper", "out"},
       "out.dvi: paper.dvi b.dvi sub/a.dvi\n"},
      {"in place", {"a"}, {"--deps", "out.d", "paper"}, "paper.dvi: paper.dvi a.dvi\n"},
      {"spaces in names", {"a"}, {"--deps", "out.d", "my paper", "my out"}, "my\\ out.dvi: my\\ paper.dvi a.dvi\n"},
      {"a quoted source name with spaces", {"\"my figs/a\""}, {"--deps", "out.d", "paper", "out"},
       "out.dvi: paper.dvi my\\ figs/a.dvi\n"},
      {"a colon in a name", {"a:b"}, {"--deps", "out.d", "paper", "c:d"}, "c\\:d.dvi: paper.dvi a\\:b.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    mkdir((dir / "sub").c_str(), 0755);
    mkdir((dir / "my figs").c_str(), 0755);
    write_file(dir / "my figs/a.dvi", figure("m"));
    Bytes main = pasting(c.pastes);
    write_file(dir / "paper.dvi", main);
    // The same document under a second name with a space; the rows choose between the two by their
    // arguments, and the files a row does not use must not show up in its rule.
    write_file(dir / "my paper.dvi", main);
    write_file(dir / "a.dvi", figure("a"));
    write_file(dir / "b.dvi", figure("b"));
    write_file(dir / "sub/a.dvi", figure("s"));
    write_file(dir / "a:b.dvi", figure("c"));
    auto r = run_graftdoc(c.args, {dir.path()});
    ASSERT_EQ(0, r.status) << c.name << r.output;
    EXPECT_EQ(c.rule, to_string(read_file(dir / "out.d"))) << c.name;
  }
}

TEST(CommandLine, DepsFileIsWrittenWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
  };
  // clang-format off
  const Case cases[] = {
      {"its folder is missing", {"--deps", "no/dir/out.d", "paper", "out"},
       "\a\b\n! couldn't open file no/dir/out.d\n"},
      {"the run fails", {"--deps", "out.d", "nothere", "out"}, "\a\b\n! couldn't open file nothere.dvi\n"},
      {"a source is missing", {"--deps", "out.d", "pastes", "out"},
       "[1]\a\b\n\n ! couldn't open file nofig.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "paper.dvi", small_paper());
    write_file(dir / "pastes.dvi", Dvi().pre().bop(1).special("graftdoc: nofig 1").eop().post());
    std::vector<std::string> before = dir.list();
    auto r = run_graftdoc(c.args, {dir.path()});
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ(kBanner + c.output, r.output) << c.name;
    EXPECT_EQ(before, dir.list()) << c.name << ": neither the output nor the rule";
  }
  {
    // The directory is empty: the command line alone decides, and no document has to be there for
    // the refusal.
    TempDir dir;
    auto r = run_graftdoc({"--deps"}, {dir.path()});
    EXPECT_EQ(1, r.status) << "--deps without its file and dvifile";
  }
}

// The make rule never takes the place of a document of the run: not of the
// main document, the newfile or a source, named as graftdoc names them
// (.dvi added) or reached by a link.
TEST(CommandLine, DepsFileThatIsADocumentOfTheRunIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;  // after the banner
  };
  const std::string refused = "\a\b\n! the --deps file is a document of the run ";
  // clang-format off
  const Case cases[] = {
      {"the main document", {"--deps", "paper.dvi", "paper", "out"}, refused + "paper.dvi\n"},
      {"the main document by the .dvi rule", {"--deps", "paper", "paper", "out"}, refused + "paper\n"},
      {"the main document, in place", {"--deps", "paper.dvi", "paper"}, refused + "paper.dvi\n"},
      {"the main document by another path", {"--deps", "./paper.dvi", "paper", "out"}, refused + "./paper.dvi\n"},
      {"the newfile, not there yet", {"--deps", "out.dvi", "paper", "out"}, refused + "out.dvi\n"},
      {"the newfile by another path", {"--deps", "./out.dvi", "paper", "out"}, refused + "./out.dvi\n"},
      {"the newfile, there", {"--deps", "old.dvi", "paper", "old"}, refused + "old.dvi\n"},
      {"a symbolic link to the main document", {"--deps", "soft.d", "paper", "out"}, refused + "soft.d\n"},
      {"a source", {"--deps", "fig.dvi", "pastes", "out"}, "[1]" + refused + "fig.dvi\n"},
      {"a source by the .dvi rule", {"--deps", "fig", "pastes", "out"}, "[1]" + refused + "fig\n"},
      {"a hard link to a source", {"--deps", "hard.d", "pastes", "out"}, "[1]" + refused + "hard.d\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "paper.dvi", small_paper());
    write_file(dir / "old.dvi", small_paper());
    write_file(dir / "pastes.dvi", Dvi().pre().bop(1).special("graftdoc: fig 1").eop().post());
    write_file(dir / "fig.dvi", Dvi().pre().bop(1).special("beginpaste:").chars("F").special("endpaste:").eop().post());
    ASSERT_EQ(0, symlink("paper.dvi", (dir / "soft.d").c_str()));
    ASSERT_EQ(0, link((dir / "fig.dvi").c_str(), (dir / "hard.d").c_str()));
    const std::map<std::string, Bytes> before = dir.contents();
    auto r = run_graftdoc(c.args, {dir.path()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + c.output, r.output);
    EXPECT_TRUE(before == dir.contents()) << "neither the output nor the rule, and every file as it was";
  }
}

// make reads the rule as written: every name is one prerequisite, the one
// file it names, whatever it holds (a space, a colon, '#', '$').
TEST(CommandLine, MakeReadsTheDepsRule) {
  REQUIRE_TOOL("make");
  TempDir dir;
  const std::vector<std::string> sources = {"a:b", "c#1", "d$e", "f g"};
  Dvi paper;
  paper.pre().bop(1);
  for (const std::string& s : sources) paper.special("graftdoc: \"" + s + "\" 1");
  write_file(dir / "my paper.dvi", paper.eop().post());
  for (const std::string& s : sources)
    write_file(dir / (s + ".dvi"),
               Dvi().pre().bop(1).special("beginpaste:").chars("x").special("endpaste:").eop().post());
  auto r = run_graftdoc({"--deps", "out.d", "my paper", "o:ut"}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  const std::string makefile = "include out.d\no\\:ut.dvi:\n\t@echo remade\n";
  write_file(dir / "Makefile", Bytes(makefile.begin(), makefile.end()));
  auto set_time = [&](const std::string& name, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / name).c_str(), times, 0)) << name;
  };
  std::vector<std::string> prerequisites = {"my paper.dvi"};
  for (const std::string& s : sources) prerequisites.push_back(s + ".dvi");
  for (const std::string& p : prerequisites) set_time(p, 1000);
  set_time("o:ut.dvi", 2000);
  auto up_to_date = run_process({"make", "-q", "o:ut.dvi"}, {dir.path()});
  EXPECT_EQ(0, up_to_date.status) << "every prerequisite older: " << up_to_date.output << up_to_date.errors;
  for (const std::string& p : prerequisites) {
    set_time(p, 3000);
    auto r = run_process({"make", "-q", "o:ut.dvi"}, {dir.path()});
    EXPECT_EQ(1, r.status) << p << " newer, so the output is out of date: " << r.output << r.errors;
    set_time(p, 1000);
  }
}

// make reads each name of the rule as the one file it names, whatever
// characters and backslash runs it holds, '%' in the target too: with one
// prerequisite newer than the output, make names that one, as it stands
// on disk, and a prerequisite misread would have no rule. The files a glob
// would match are there and newer, so that a glob left open would list them.
TEST(CommandLine, MakeReadsEveryNameOfTheDepsRuleAsItsFile) {
  REQUIRE_TOOL("make");
  TempDir dir;
  const std::vector<std::string> sources = {"a:b", "c#1", "d$e",   "f g",     "h\ti", "j*k",   "l?m",
                                            "[n]", "p%q", "r\\#s", "t\\\\ u", "v\\w", "x\\*y", "z\\%"};
  const std::string main = "my paper.d\\", output = "o:u t%\\#.dvi";
  Dvi paper;
  paper.pre().bop(1);
  for (const std::string& s : sources) paper.special("graftdoc: \"" + s + "\" 1");
  write_file(dir / main, paper.eop().post());
  const Bytes figure = Dvi().pre().bop(1).special("beginpaste:").chars("x").special("endpaste:").eop().post();
  for (const std::string& s : sources) write_file(dir / (s + ".dvi"), figure);
  const std::vector<std::string> globbed = {"jxk.dvi", "lxm.dvi", "n.dvi"};
  for (const std::string& g : globbed) write_file(dir / g, figure);
  auto r = run_graftdoc({"--deps", "out.d", main, output}, {dir.path()});
  ASSERT_EQ(0, r.status) << r.output;
  const std::string makefile = "include out.d\n";
  write_file(dir / "Makefile", Bytes(makefile.begin(), makefile.end()));
  auto set_time = [&](const std::string& name, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir / name).c_str(), times, 0)) << name;
  };
  std::vector<std::string> prerequisites = {main};
  for (const std::string& s : sources) prerequisites.push_back(s + ".dvi");
  for (const std::string& p : prerequisites) set_time(p, 1000);
  for (const std::string& g : globbed) set_time(g, 3000);
  set_time(output, 2000);
  auto newer = [&]() {
    auto m = run_process({"make", "-n", "--debug=b", output}, {dir.path()});
    EXPECT_EQ(0, m.status) << m.output << m.errors;
    std::vector<std::string> found;
    const std::string head = " Prerequisite '", tail = "' is newer than target '" + output + "'.";
    for (size_t at = 0, end; (end = m.output.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = m.output.substr(at, end - at);
      if (line.size() > head.size() + tail.size() && line.compare(0, head.size(), head) == 0 &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        found.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return found;
  };
  EXPECT_EQ(std::vector<std::string>{}, newer()) << "every prerequisite older, no glob matched:\n"
                                                 << to_string(read_file(dir / "out.d"));
  for (const std::string& p : prerequisites) {
    set_time(p, 3000);
    EXPECT_EQ(std::vector<std::string>{p}, newer()) << to_string(read_file(dir / "out.d"));
    set_time(p, 1000);
  }
}

// A name with a newline cannot stand in a make rule: written, its second
// line would set a variable of every Makefile that includes the rule. The
// run is refused, and neither the output nor the rule is written.
TEST(CommandLine, DepsRefusesANameWithANewline) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string source;  // pasted by paper.dvi, "" for none
    std::string output;  // after the banner
  };
  const std::string refused = "\a\b\n! make cannot name the file ";
  // clang-format off
  const Case cases[] = {
      {"a source sets a variable", {"--deps", "out.d", "paper", "out"}, "a\nLATEX=evil",
       "[1]" + refused + "a\nLATEX=evil.dvi\n"},
      {"a source adds a rule", {"--deps", "out.d", "paper", "out"}, "a\nall:\n\ttouch PWNED",
       "[1]" + refused + "a\nall:\n\ttouch PWNED.dvi\n"},
      {"the newfile", {"--deps", "out.d", "paper", "o\nX=1"}, "", "[1]" + refused + "o\nX=1.dvi\n"},
      {"in place, the main document", {"--deps", "out.d", "p\nX=1"}, "", "[1][2]" + refused + "p\nX=1.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Dvi paper;
    paper.pre().bop(1);
    if (!c.source.empty()) paper.special("graftdoc: \"" + c.source + "\" 1");
    write_file(dir / "paper.dvi", paper.eop().post());
    write_file(dir / "p\nX=1.dvi", small_paper());
    if (!c.source.empty())
      write_file(dir / (c.source + ".dvi"),
                 Dvi().pre().bop(1).special("beginpaste:").chars("F").special("endpaste:").eop().post());
    const std::map<std::string, Bytes> before = dir.contents();
    auto r = run_graftdoc(c.args, {dir.path()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + c.output, r.output);
    EXPECT_TRUE(before == dir.contents()) << "neither the output nor the rule, and every file as it was";
  }
}

}  // namespace
}  // namespace graftdoc::testing
