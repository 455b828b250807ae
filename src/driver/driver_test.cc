#include "driver/driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>

#include "driver/output_file.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi_builder.h"
#include "memory_run.h"
#include "process.h"
#include "run/run.h"

namespace graftdoc {
namespace {

TEST(DeriveNames, AddsDvitoNamesWithoutADotAndAnXForTheOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string main, output;
    bool newfile;
  };
  // clang-format off
  const Case cases[] = {
      {{"paper"}, "paper.dvi", "paper.dvx", false},
      {{"paper.dvi"}, "paper.dvi", "paper.dvx", false},
      {{"../paper"}, "../paper.dvi", "../paper.dvx", false},
      {{"./paper"}, "./paper.dvi", "./paper.dvx", false},
      {{"../thesis.v2/paper"}, "../thesis.v2/paper.dvi", "../thesis.v2/paper.dvx", false},
      {{"paper", "../out.d/new"}, "paper.dvi", "../out.d/new.dvi", true},
      {{"paper.dvx"}, "paper.dvx", "paper.dvx", false},
      {{"paper", "out"}, "paper.dvi", "out.dvi", true},
      {{"paper", "out.v1"}, "paper.dvi", "out.v1", true},
      {{"paper", "out", "ignored"}, "paper.dvi", "out.dvi", true},
      {{"paper", "od/"}, "paper.dvi", "od/", true},
      {{"paper", ""}, "paper.dvi", "", true},
      {{std::string(300, 'n')}, std::string(300, 'n') + ".dvi", std::string(300, 'n') + ".dvx", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The fixed answer keeps the result independent of which files happen to lie in the working
    // folder.
    DocumentNames n = derive_names(c.args, [](const std::string&) { return std::string(".dvi"); });
    EXPECT_EQ(c.main, n.main_name);
    EXPECT_EQ(c.output, n.output_name);
    EXPECT_EQ(c.newfile, n.has_newfile);
  }
}

// XeTeX writes NAME.xdv: a name without an extension finds it, and a
// newfile without one takes the main document's.
TEST(DeriveNames, XdvDocumentsKeepTheirExtension) {
  struct Case {
    std::vector<std::string> args;
    std::string main, output;
  };
  // clang-format off
  const Case cases[] = {
      {{"xpaper"}, "xpaper.xdv", "xpaper.xdx"},
      {{"xpaper", "out"}, "xpaper.xdv", "out.xdv"},
      {{"xpaper", "out.dvi"}, "xpaper.xdv", "out.dvi"},
      {{"paper.xdv", "out"}, "paper.xdv", "out.xdv"},
      {{"paper.dvi", "out"}, "paper.dvi", "out.dvi"},
      {{"figs/xpaper", "figs/out"}, "figs/xpaper.xdv", "figs/out.xdv"},
  };
  // clang-format on
  auto xdv_for_x = [](const std::string& stem) {
    return std::string(stem.find("xpaper") != std::string::npos ? ".xdv" : ".dvi");
  };
  for (const Case& c : cases) {
    DocumentNames n = derive_names(c.args, xdv_for_x);
    EXPECT_EQ(c.main, n.main_name) << c.args[0];
    EXPECT_EQ(c.output, n.output_name) << c.args[0];
  }
}

// NAME.dvi, NAME.xdv where only it exists or it is the newer, and NAME.dvi
// (for the messages) when neither does.
TEST(ExtensionOnDisk, TakesTheXdvFileWhereItIsTheOneOrTheNewer) {
  testing::TempDir dir;
  auto touch = [&](const std::string& name, time_t when) {
    testing::write_file(dir / name, {1});
    // The first entry is the access time and the second the modification time. They are set after
    // the write, which would otherwise stamp the file with the present, and the explicit seconds
    // order two files without any waiting.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
  };
  EXPECT_EQ(".dvi", extension_on_disk(dir / "none"));
  touch("only.xdv", 1000);
  EXPECT_EQ(".xdv", extension_on_disk(dir / "only"));
  touch("only2.dvi", 1000);
  EXPECT_EQ(".dvi", extension_on_disk(dir / "only2"));
  touch("both.dvi", 1000);
  touch("both.xdv", 2000);
  EXPECT_EQ(".xdv", extension_on_disk(dir / "both")) << "the newer";
  touch("old.xdv", 1000);
  touch("old.dvi", 2000);
  EXPECT_EQ(".dvi", extension_on_disk(dir / "old")) << "the newer";
  // On equal times .dvi wins: the .xdv file has to be strictly newer.
  touch("same.xdv", 1000);
  touch("same.dvi", 1000);
  EXPECT_EQ(".dvi", extension_on_disk(dir / "same"));
  mkdir((dir / "folder.xdv").c_str(), 0755);
  EXPECT_EQ(".dvi", extension_on_disk(dir / "folder")) << "a directory is no document";
}

// Each doubled backslash in these literals is one in the rule, so the space, # and colon get one
// backslash in front and $ is written twice.
TEST(MakeRule, EscapesWhatMakeWouldSplitOrExpand) {
  EXPECT_EQ("out.dvi: paper.dvi\n", make_rule("out.dvi", "paper.dvi", {}));
  EXPECT_EQ("a\\ b.dvi: c\\#1.dvi $$x.dvi\n", make_rule("a b.dvi", "c#1.dvi", {"$x.dvi"}));
  // A source equal to the main document, or named before, is listed once: p.dvi, f.dvi, f.dvi
  // after the main p.dvi leave just one f.dvi to add.
  EXPECT_EQ("o.dvi: p.dvi f.dvi\n", make_rule("o.dvi", "p.dvi", {"p.dvi", "f.dvi", "f.dvi"}));
  EXPECT_EQ("c\\:d.dvi: a\\:b.dvi\n", make_rule("c:d.dvi", "a:b.dvi", {}));
}

// Every character make would read otherwise is escaped where make reads it
// so; a run of backslashes is doubled only where make would halve it.
TEST(MakeRule, EscapesGlobsPercentAndBackslashRunsAsMakeReadsThem) {
  struct Case {
    const char* why;
    std::string output, main;
    std::vector<std::string> sources;
    std::string rule;
  };
  // clang-format off
  const Case cases[] = {
      {"globs, in every name", "o*.dvi", "p?.dvi", {"[f].dvi"}, "o\\*.dvi: p\\?.dvi \\[f].dvi\n"},
      {"a tab", "o.dvi", "p\tq.dvi", {}, "o.dvi: p\\\tq.dvi\n"},
      {"'%' in the target only", "100%.dvi", "50%.dvi", {"a%b.dvi"}, "100\\%.dvi: 50%.dvi a%b.dvi\n"},
      {"backslashes before nothing make escapes", "o\\x.dvi", "a\\\\b.dvi", {"c\\%.dvi"},
       "o\\x.dvi: a\\\\b.dvi c\\%.dvi\n"},
      {"a run before an escaped character, doubled", "o\\ x.dvi", "a\\\\#b.dvi", {"c\\*.dvi"},
       "o\\\\\\ x.dvi: a\\\\\\\\\\#b.dvi c\\\\\\*.dvi\n"},
      {"a run before '%' in the target", "o\\%.dvi", "p.dvi", {}, "o\\\\\\%.dvi: p.dvi\n"},
      {"a run ending the target, before ':'", "o.d\\", "p.dvi", {}, "o.d\\\\: p.dvi\n"},
      {"a run ending a prerequisite, before a space", "o.dvi", "p.d\\", {"f.dvi"}, "o.dvi: p.d\\\\ f.dvi\n"},
      {"an even run ending the line, as it is", "o.dvi", "p.d\\\\", {}, "o.dvi: p.d\\\\\n"},
      {"'$' after backslashes", "o.dvi", "a\\$b.dvi", {}, "o.dvi: a\\$$b.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.rule, make_rule(c.output, c.main, c.sources)) << c.why;
}

// A newline would end the rule, and what follows it would be read as the
// Makefile's own lines; an odd run of backslashes ending the line would
// continue it onto the next.
TEST(MakeRule, RefusesNamesMakeCannotReadBack) {
  struct Case {
    std::string output, main;
    std::vector<std::string> sources;
    std::string named;
  };
  // clang-format off
  const Case cases[] = {
      {"o.dvi", "p.dvi", {"a\nLATEX=evil.dvi"}, "a\nLATEX=evil.dvi"},
      {"o\nall:.dvi", "p.dvi", {}, "o\nall:.dvi"},
      {"o.dvi", "p\n.dvi", {"f.dvi"}, "p\n.dvi"},
      {"o.dvi", "p.d\\", {}, "p.d\\"},
      {"o.dvi", "p.d\\\\\\", {}, "p.d\\\\\\"},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      make_rule(c.output, c.main, c.sources);
      ADD_FAILURE() << "a rule for " << c.named;
    } catch (const RunError& e) {
      EXPECT_EQ(std::string("\a\b\n") + msg::kMakeCannotName + " " + c.named + "\n", e.console_text());
    }
  }
}

TEST(RunCommandLine, UsageHelpAndVersionTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const std::string usage = msg::kUsage;
  // clang-format off
  const Case cases[] = {
      {{}, usage},
      {{"--help"}, usage},
      {{"-h", "x"}, usage},
      {{"--version"}, "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n"},
      {{"--deps", "d", "--help"}, usage},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string out;
    Console console;
    console.capture = &out;
    EXPECT_EQ(0, run_command_line(c.args, console));
    EXPECT_EQ(c.printed, out);
  }
}

}  // namespace
}  // namespace graftdoc

namespace graftdoc {
namespace {

std::vector<std::string> hidden_temporaries(const std::string& dir) {
  std::vector<std::string> found;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // prefix must stay the one OutputFile::create puts before its random letters, or the tests would
  // find no temporaries.
  for (const std::string& name : testing::TempDir::list_of(dir))
    if (name.rfind(".graftdoc-", 0) == 0) found.push_back(name);
  return found;
}

// Where the file system makes unnamed files the temporary one has no name
// until the commit; elsewhere (forced here, as the tests force it) it is a
// hidden file beside the target.
class NamedTemporaries {
 public:
  explicit NamedTemporaries(bool named) {
    if (named) setenv("GRAFTDOC_TEST_NAMED_TEMPORARY", "1", 1);
  }
  ~NamedTemporaries() { unsetenv("GRAFTDOC_TEST_NAMED_TEMPORARY"); }
};

// The hidden files a temporary makes in `folder`: none where it is unnamed.
size_t hidden_per_temporary(bool named, const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) close(fd);
  return named || fd < 0 ? 1u : 0u;
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    NamedTemporaries forced(named);
    testing::TempDir dir;
    {
      OutputFile f;
      ASSERT_TRUE(f.create(dir / "out.dvi"));
      ASSERT_EQ(hidden_per_temporary(named, dir.path()), hidden_temporaries(dir.path()).size())
          << "a hidden temporary beside the target";
      EXPECT_FALSE(testing::file_exists(dir / "out.dvi"));
    }
    EXPECT_TRUE(dir.list().empty()) << "discarded unless committed";

    for (bool existing : {false, true}) {
      if (existing) testing::write_file(dir / "out.dvi", {'o', 'l', 'd'});
      OutputFile f;
      ASSERT_TRUE(f.create(dir / "out.dvi"));
      ASSERT_EQ(3, ::write(f.fd(), "dvi", 3));
      ASSERT_EQ(OutputFile::Commit::kDone, f.commit());
      EXPECT_EQ(std::vector<std::string>{"out.dvi"}, dir.list());
      EXPECT_EQ("dvi", testing::to_string(testing::read_file(dir / "out.dvi")));
    }
  }
}

TEST(OutputFile, CommitFailsWhenTheRenameCannotBeDone) {
  NamedTemporaries forced(true);
  testing::TempDir dir;
  OutputFile f;
  ASSERT_TRUE(f.create(dir / "out.dvi"));
  for (const std::string& t : hidden_temporaries(dir.path())) unlink((dir / t).c_str());
  EXPECT_EQ(OutputFile::Commit::kCannotRename, f.commit());
  EXPECT_FALSE(testing::file_exists(dir / "out.dvi"));
}

// The folder is held from the start: moved, it takes the temporary file
// along, and the rename is refused there, since the output would not be
// where it was asked for; the file is removed wherever the folder went.
TEST(OutputFile, ItsFolderIsHeldFromTheStart) {
  for (bool named : {false, true}) {
    for (bool replaced : {false, true}) {
      SCOPED_TRACE(std::string(replaced ? "moved, another in its place" : "moved") + (named ? ", named" : ", unnamed"));
      NamedTemporaries forced(named);
      testing::TempDir dir;
      mkdir((dir / "od").c_str(), 0755);
      OutputFile f;
      ASSERT_TRUE(f.create(dir / "od/out.dvi"));
      ASSERT_EQ(0, std::rename((dir / "od").c_str(), (dir / "moved").c_str()));
      if (replaced) mkdir((dir / "od").c_str(), 0755);
      ASSERT_EQ(hidden_per_temporary(named, dir / "moved"), hidden_temporaries(dir / "moved").size());
      EXPECT_EQ(OutputFile::Commit::kCannotRename, f.commit());
      f.discard();
      EXPECT_EQ(std::vector<std::string>{}, testing::TempDir::list_of(dir / "moved"));
      EXPECT_EQ(std::vector<std::string>{}, testing::TempDir::list_of(dir / "od"));
    }
  }
}

// The target must still be the file it was at the start, or still absent.
TEST(OutputFile, TheTargetMustStillBeTheFileItWas) {
  // The target is known by device and inode, not by its content. A write in place keeps the inode,
  // so the commit goes ahead and replaces what was written; a rename or removal does not, and is
  // refused.
  struct Case {
    const char* name;
    bool exists;
    std::function<void(const std::string& target)> change;
    OutputFile::Commit result;
  };
  auto put = [](const std::string& target) { testing::write_file(target, {7}); };
  // The new file is made while the old one still exists, so the two cannot share an inode number.
  // Removing the target first and making it again could reuse the number and hide the change.
  auto rename_over = [](const std::string& target) {
    testing::write_file(target + ".new", {7});
    ASSERT_EQ(0, std::rename((target + ".new").c_str(), target.c_str()));
  };
  auto remove = [](const std::string& target) { unlink(target.c_str()); };
  auto nothing = [](const std::string&) {};
  // clang-format off
  const Case cases[] = {
      {"absent, still absent", false, nothing, OutputFile::Commit::kDone},
      {"absent, made", false, put, OutputFile::Commit::kTargetChanged},
      {"there, written in place", true, put, OutputFile::Commit::kDone},
      {"there, renamed over", true, rename_over, OutputFile::Commit::kTargetChanged},
      {"there, removed", true, remove, OutputFile::Commit::kTargetChanged},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.exists) testing::write_file(dir / "out.dvi", {1});
    OutputFile f;
    ASSERT_TRUE(f.create(dir / "out.dvi"));
    c.change(dir / "out.dvi");
    // This has to be asked before the commit, since a successful one puts the temporary's own
    // inode at the target.
    EXPECT_EQ(c.result == OutputFile::Commit::kDone, f.target_unchanged());
    EXPECT_EQ(c.result, f.commit());
    f.discard();
    EXPECT_EQ(std::vector<std::string>{}, hidden_temporaries(dir.path()));
  }
}

// The failures come from different checks: a folder that is missing or is a plain file cannot be
// opened as a directory, adir exists but is not a regular file, and "adir/" and "" have an empty
// last part. All of them come before a temporary is made, so adir stays empty.
TEST(OutputFile, CannotBeCreatedWhereNoFileCanBe) {
  testing::TempDir dir;
  mkdir((dir / "adir").c_str(), 0755);
  testing::write_file(dir / "plain", {1});
  OutputFile f;
  EXPECT_FALSE(f.create(dir / "missing/out.dvi"));
  EXPECT_FALSE(f.create(dir / "plain/out.dvi"));
  EXPECT_FALSE(f.create(dir / "adir"));
  EXPECT_FALSE(f.create(dir / "adir/"));
  EXPECT_FALSE(f.create(""));
  EXPECT_EQ(std::vector<std::string>{}, testing::TempDir::list_of(dir / "adir"));
}

}  // namespace
}  // namespace graftdoc

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;

// A file given an old time, so that a rewrite of the same size differs from
// it in its modification time however coarse the clock.
void write_old(const std::string& path, const Bytes& bytes) {
  testing::write_file(path, bytes);
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Written beside and renamed over `path`: a new inode, as latexmk's or
// another TeX run's file arrives.
void rename_over(const std::string& path, const Bytes& bytes) {
  testing::write_file(path + ".new", bytes);
  ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
}

// The run in the test's folder, as a user runs graftdoc in the paper's:
// sources are named relative to it.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : old_(open(".", O_RDONLY | O_DIRECTORY)) {
    EXPECT_EQ(0, chdir(dir.c_str()));
  }
  ~InFolder() {
    EXPECT_EQ(0, fchdir(old_));
    close(old_);
  }

 private:
  int old_;
};

// One page whose special asks for the given source. The source is named without an extension, and
// the run's messages call it fig.dvi.
Bytes pasting_paper(const std::string& source) {
  return Dvi().pre().bop(1).special("graftdoc: " + source + " 1").eop().post();
}
// The text between the two specials is what gets pasted: in the successful case below, the F
// appears in the output without the specials around it.
Bytes figure(const std::string& text) {
  return Dvi().pre().bop(1).special("beginpaste:").chars(text).special("endpaste:").eop().post();
}

// A file of the run changed at a fixed point of it, through the driver's
// hooks: the run ends with status 1 and replaces nothing, so that what
// changed stays as it was made.
TEST(RunCommandLine, AFileChangedDuringTheRunIsNeverOverwritten) {
  const Bytes paper = pasting_paper("fig"), fig = figure("F"), old_out = figure("O");
  const Bytes paper2 = pasting_paper("gif"), fig2 = figure("G"), other = figure("X");
  ASSERT_EQ(paper.size(), paper2.size());
  ASSERT_EQ(fig.size(), fig2.size());
  Bytes cut = paper;
  cut.resize(cut.size() - 20);
  using Change = std::function<void(const testing::TempDir&)>;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool out_exists;
    bool before_run;  // or before the rename
    Change change;
    std::string printed;                               // after the banner: progress, then the message ...
    std::string file;                                  // ... naming this file, or none for a successful run
    std::vector<std::pair<std::string, Bytes>> after;  // the whole folder after the run
  };
  const std::string changed = msg::kFileChanged;
  // clang-format off
  const Case cases[] = {
      {"TeX rewrites the main document, in place", {"paper"}, false, false,
       [&](auto& d) { testing::write_file(d / "paper.dvi", paper2); }, "[1]", "paper.dvi",
       {{"fig.dvi", fig}, {"paper.dvi", paper2}}},
      {"TeX rewrites the main document, newfile", {"paper", "out"}, false, false,
       [&](auto& d) { testing::write_file(d / "paper.dvi", paper2); }, "[1]", "paper.dvi",
       {{"fig.dvi", fig}, {"paper.dvi", paper2}}},
      {"the main document cut short before it is read", {"paper", "out"}, false, true,
       [&](auto& d) { testing::write_file(d / "paper.dvi", cut); }, "", "paper.dvi",
       {{"fig.dvi", fig}, {"paper.dvi", cut}}},
      {"a new main document renamed into place, in place", {"paper"}, false, false,
       [&](auto& d) { rename_over(d / "paper.dvi", paper2); }, "[1]", "paper.dvi",
       {{"fig.dvi", fig}, {"paper.dvi", paper2}}},
      {"a new main document renamed into place, newfile", {"paper", "out"}, true, false,
       [&](auto& d) { rename_over(d / "paper.dvi", paper2); }, "[1]", "paper.dvi",
       {{"fig.dvi", fig}, {"out.dvi", old_out}, {"paper.dvi", paper2}}},
      {"the main document removed", {"paper", "out"}, false, false,
       [&](auto& d) { unlink((d / "paper.dvi").c_str()); }, "[1]", "paper.dvi", {{"fig.dvi", fig}}},
      {"a source rewritten", {"paper"}, false, false, [&](auto& d) { testing::write_file(d / "fig.dvi", fig2); }, "[1]",
       "fig.dvi", {{"fig.dvi", fig2}, {"paper.dvi", paper}}},
      {"a source renamed over", {"paper", "out"}, false, false,
       [&](auto& d) { rename_over(d / "fig.dvi", fig2); }, "[1]", "fig.dvi",
       {{"fig.dvi", fig2}, {"paper.dvi", paper}}},
      {"the newfile made during the run", {"paper", "out"}, false, false,
       [&](auto& d) { testing::write_file(d / "out.dvi", other); }, "[1]", "out.dvi",
       {{"fig.dvi", fig}, {"out.dvi", other}, {"paper.dvi", paper}}},
      {"the newfile renamed over", {"paper", "out"}, true, false,
       [&](auto& d) { rename_over(d / "out.dvi", other); }, "[1]", "out.dvi",
       {{"fig.dvi", fig}, {"out.dvi", other}, {"paper.dvi", paper}}},
      {"the newfile removed", {"paper", "out"}, true, false, [&](auto& d) { unlink((d / "out.dvi").c_str()); },
       "[1]", "out.dvi", {{"fig.dvi", fig}, {"paper.dvi", paper}}},
      {"the make rule's file made during the run", {"--deps", "out.d", "paper", "out"}, false, false,
       [&](auto& d) { testing::write_file(d / "out.d", other); }, "[1]", "out.d",
       {{"fig.dvi", fig}, {"out.d", other}, {"paper.dvi", paper}}},
      {"every file read, none changed", {"paper", "out"}, true, false,
       [&](auto& d) {
         for (const char* f : {"paper.dvi", "fig.dvi", "out.dvi"}) testing::read_file(d / f);
       },
       "[1]", "", {{"fig.dvi", fig}, {"out.dvi", Dvi().pre().bop(1).push().chars("F").pop().eop().post(testing::output_post({}, 1)).bytes()}, {"paper.dvi", paper}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    write_old(dir / "paper.dvi", paper);
    write_old(dir / "fig.dvi", fig);
    if (c.out_exists) write_old(dir / "out.dvi", old_out);
    RunHooks hooks;
    (c.before_run ? hooks.before_run : hooks.before_commit) = [&] { c.change(dir); };
    std::string out;
    Console console;
    console.capture = &out;
    int status;
    {
      InFolder in(dir.path());
      status = run_command_line(c.args, console, hooks);
    }
    if (c.file.empty()) {
      EXPECT_EQ(0, status) << out;
    } else {
      EXPECT_EQ(1, status);
      EXPECT_EQ(std::string(msg::kBanner) + c.printed + "\a\b\n" + changed + " " + c.file + "\n", out);
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : c.after) {
      names.push_back(name);
      EXPECT_BYTES(bytes, testing::read_file(dir / name)) << name;
    }
    EXPECT_EQ(names, dir.list());
  }
}

}  // namespace
}  // namespace graftdoc
