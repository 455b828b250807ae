// graftdoc as terminals, pipes, make, cron and daemons run it: closed or
// broken standard streams, signals, FIFOs and links must leave every file
// as it was or as it should be, with nothing left behind, and the status
// must tell what happened to the documents.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

const std::string kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";

// A document of `pages` pages, each with a little text: its progress line
// passes 8 KB at a thousand pages or so.
Bytes many_pages(int pages) {
  Dvi d;
  d.pre().fnt_def(0, "cmr10");
  for (int i = 1; i <= pages; ++i) d.bop(i).fnt(0).chars("page").eop();
  return d.post_fonts({{0, "cmr10"}});
}

bool has_temporary(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (n.rfind(".graftdoc-", 0) == 0) return true;
  return false;
}

// The two ways a run holds its unfinished output: a file without a name
// where the file system makes one, a hidden named file where it does not
// (forced for the tests by GRAFTDOC_TEST_NAMED_TEMPORARY, which the
// children inherit). The unnamed file is linked in by its descriptor, or
// through /proc where the kernel refuses that (forced by
// GRAFTDOC_TEST_LINK_THROUGH_PROC).
enum class Temporary { kUnnamed, kUnnamedThroughProc, kNamed };
const char* name_of(Temporary t) {
  switch (t) {
    case Temporary::kUnnamed: return "unnamed temporary";
    case Temporary::kUnnamedThroughProc: return "unnamed temporary linked through /proc";
    case Temporary::kNamed: return "named temporary";
  }
  return "";
}

class TemporaryKind {
 public:
  explicit TemporaryKind(Temporary t) {
    if (t == Temporary::kNamed) setenv("GRAFTDOC_TEST_NAMED_TEMPORARY", "1", 1);
    if (t == Temporary::kUnnamedThroughProc) setenv("GRAFTDOC_TEST_LINK_THROUGH_PROC", "1", 1);
  }
  ~TemporaryKind() {
    unsetenv("GRAFTDOC_TEST_NAMED_TEMPORARY");
    unsetenv("GRAFTDOC_TEST_LINK_THROUGH_PROC");
  }
};

// Whether the file system of `folder` makes unnamed files.
bool makes_unnamed_files(const std::string& folder) {
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Whether the process holds an unnamed file of `folder` open (its
// descriptor's link reads FOLDER/#INODE (deleted)).
bool holds_unnamed_file(int pid, const std::string& folder) {
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) return false;
  const std::string prefix = std::string(real) + "/#", suffix = " (deleted)";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool held = false;
  for (const std::string& fd : TempDir::list_of(fds)) {
    char link[PATH_MAX];
    ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link);
    if (n <= 0) continue;
    std::string target(link, static_cast<size_t>(n));
    held |= target.rfind(prefix, 0) == 0 && target.size() > suffix.size() &&
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  return held;
}

// Waits until the run holds its temporary file in `folder`, of the kind
// it must be.
void wait_for_temporary(int pid, const std::string& folder, Temporary kind) {
  auto holds = [&] {
    return kind == Temporary::kNamed ? has_temporary(TempDir::list_of(folder)) : holds_unnamed_file(pid, folder);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!holds() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(holds()) << "the run made no " << name_of(kind) << " file";
  // An unnamed file is never seen in the folder.
  if (kind != Temporary::kNamed) {
    EXPECT_FALSE(has_temporary(TempDir::list_of(folder)));
  }
}

// The kinds this machine's file system for tests can show.
std::vector<Temporary> temporary_kinds() {
  TempDir probe;
  if (makes_unnamed_files(probe.path()))
    return {Temporary::kUnnamed, Temporary::kUnnamedThroughProc, Temporary::kNamed};
  std::fprintf(stderr, "note: %s makes no unnamed files: only the named temporary is tested\n", probe.path().c_str());
  return {Temporary::kNamed};
}

// The bytes a plain run writes for the document, to compare with.
Bytes plain_output(const Bytes& paper) {
  TempDir dir;
  write_file(dir / "paper.dvi", paper);
  auto r = run_graftdoc({"paper", "out"}, {dir.path()});
  EXPECT_EQ(0, r.status);
  return read_file(dir / "out.dvi");
}

TEST(SafeRuns, ClosedStandardStreamsAreNeverTakenByAFile) {
  Bytes paper = many_pages(3000);
  Bytes expected = plain_output(paper);
  struct Case {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> args;
    const char* result;  // the file that must hold the output
  };
  // clang-format off
  const Case cases[] = {
      {"stdin and stdout closed", {0, 1}, {"paper", "out"}, "out.dvi"},
      {"all three closed", {0, 1, 2}, {"paper", "out"}, "out.dvi"},
      {"stdout closed, in place", {1}, {"paper"}, "paper.dvi"},
      {"stdin closed, in place", {0}, {"paper"}, "paper.dvi"},
  };
  // clang-format on
  for (Temporary kind : temporary_kinds()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name_of(kind));
      TemporaryKind forced(kind);
      TempDir dir;
      write_file(dir / "paper.dvi", paper);
      ProcessOptions options{dir.path()};
      options.closed_fds = c.closed;
      auto r = run_process({GRAFTDOC_BINARY}, options);  // usage, with streams closed
      EXPECT_EQ(0, r.status) << c.name;
      std::vector<std::string> argv{GRAFTDOC_BINARY};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      r = run_process(argv, options);
      EXPECT_EQ(0, r.status) << c.name;
      EXPECT_BYTES(expected, read_file(dir / c.result)) << c.name;
      EXPECT_FALSE(has_temporary(dir.list())) << c.name;
    }
  }
}

// A reader gone or a full device on standard output changes nothing: the
// status and the files tell what happened to the documents.
TEST(SafeRuns, TheConsoleNeverDecidesTheOutcome) {
  Bytes paper = many_pages(20000);
  Bytes expected = plain_output(paper);
  {
    SCOPED_TRACE("standard output on /dev/full");
    TempDir dir;
    write_file(dir / "paper.dvi", paper);
    ProcessOptions options{dir.path()};
    options.stdout_file = "/dev/full";
    auto r = run_process({GRAFTDOC_BINARY, "paper"}, options);
    EXPECT_EQ(0, r.status);
    EXPECT_BYTES(expected, read_file(dir / "paper.dvi"));
    EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, dir.list());
  }
  for (size_t read_first : {size_t{0}, size_t{10}}) {
    SCOPED_TRACE("the reader reads " + std::to_string(read_first) + " bytes and goes");
    TempDir dir;
    write_file(dir / "paper.dvi", paper);
    Spawned child = spawn_graftdoc({"paper"}, dir.path());
    char buf[16];
    size_t got = 0;
    while (got < read_first) {
      ssize_t n = read(child.stdout_fd, buf, read_first - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(child.stdout_fd);
    child.stdout_fd = -1;
    int sig = 0;
    EXPECT_EQ(0, wait_for(child, &sig));
    EXPECT_EQ(0, sig) << "not killed by SIGPIPE";
    EXPECT_BYTES(expected, read_file(dir / "paper.dvi"));
    EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, dir.list());
  }
}

// A signal that ends the run removes its temporary file and ends the
// process by the same signal. The console pipe is not read, so the run
// stands still inside its progress line, its temporary file in place.
TEST(SafeRuns, EndingSignalsLeaveNothingBehind) {
  Bytes paper = many_pages(20000);
  for (Temporary kind : temporary_kinds()) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", " + name_of(kind));
      TemporaryKind forced(kind);
      TempDir dir;
      write_file(dir / "paper.dvi", paper);
      Spawned child = spawn_graftdoc({"paper"}, dir.path());
      wait_for_temporary(child.pid, dir.path(), kind);
      kill(child.pid, sig);
      int got = 0;
      EXPECT_EQ(-1, wait_for(child, &got));
      EXPECT_EQ(sig, got);
      EXPECT_EQ(std::vector<std::string>{"paper.dvi"}, dir.list());
      EXPECT_BYTES(paper, read_file(dir / "paper.dvi"));
    }
  }
}

// Each way gives the complete output its place, a new file or the old
// one's, with the old one's permissions or those of a new file, as root
// and as a user whom the kernel may refuse a link by descriptor.
TEST(SafeRuns, EveryTemporaryBecomesTheOutputWhole) {
  Bytes paper = many_pages(50);
  Bytes expected = plain_output(paper);
  for (Temporary kind : temporary_kinds()) {
    for (const char* user : {"", "nobody"}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(name_of(kind)) + (*user ? ", as nobody" : ", as root") +
                     (existing ? ", replacing the newfile" : ", a new newfile"));
        TemporaryKind forced(kind);
        TempDir dir;
        write_file(dir / "paper.dvi", paper);
        ASSERT_EQ(0, mkdir((dir / "od").c_str(), 0755));
        if (existing) {
          write_file(dir / "od/out.dvi", {'o', 'l', 'd'});
          ASSERT_EQ(0, chmod((dir / "od/out.dvi").c_str(), 0640));
        }
        if (*user) {
          struct passwd* pw = getpwnam(user);
          ASSERT_NE(nullptr, pw);
          ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
          ASSERT_EQ(0, chown((dir / "od").c_str(), pw->pw_uid, pw->pw_gid));
        }
        Spawned child = spawn_graftdoc({"paper", "od/out"}, dir.path(), user);
        int sig = 0;
        std::string output;
        EXPECT_EQ(0, finish(child, &sig, &output)) << output;
        EXPECT_BYTES(expected, read_file(dir / "od/out.dvi"));
        EXPECT_EQ(std::vector<std::string>{"out.dvi"}, TempDir::list_of(dir / "od"));
        struct stat st;
        ASSERT_EQ(0, stat((dir / "od/out.dvi").c_str(), &st));
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(existing ? 0640u : 0666u & ~mask, st.st_mode & 07777);
        EXPECT_EQ(1u, st.st_nlink);
      }
    }
  }
}

// A run stands still in its progress line (its console pipe is not read)
// while a file of it changes: TeX writes the paper again, latexmk renames a
// new one into place, the output's folder moves or is made read-only. What
// happened is kept: the run ends with status 1, replaces nothing, and its
// temporary file goes wherever the folder went.
TEST(SafeRuns, FilesChangedWhileTheRunStandsStillAreKept) {
  for (Temporary kind : temporary_kinds()) {
    SCOPED_TRACE(name_of(kind));
    TemporaryKind forced(kind);
    const Bytes paper = many_pages(20000), tex_version = many_pages(20001);
    using Change = std::function<void(const TempDir&)>;
    using Check = std::function<void(const TempDir&)>;
    auto rename_over = [](const std::string& path, const Bytes& bytes) {
      write_file(path + ".new", bytes);
      ASSERT_EQ(0, rename((path + ".new").c_str(), path.c_str()));
    };
    auto paper_is = [&](const Bytes& expected) {
      return [&expected](const TempDir& dir) {
        EXPECT_EQ((std::vector<std::string>{"od", "paper.dvi"}), dir.list());
        EXPECT_EQ(std::vector<std::string>{}, TempDir::list_of(dir / "od"));
        EXPECT_BYTES(expected, read_file(dir / "paper.dvi"));
      };
    };
    struct Case {
      const char* name;
      std::vector<std::string> args;
      const char* user;  // "" for root
      Change change;
      std::string message;
      Check check;
      Change before = {};  // before the run
    };
    // clang-format off
  const Case cases[] = {
      {"TeX writes the paper again", {"paper"}, "", [&](auto& d) { write_file(d / "paper.dvi", tex_version); },
       "! file changed during the run paper.dvi", paper_is(tex_version)},
      {"latexmk renames a new paper into place", {"paper"}, "",
       [&](auto& d) { rename_over(d / "paper.dvi", tex_version); }, "! file changed during the run paper.dvi",
       paper_is(tex_version)},
      {"the output's folder moved", {"paper", "od/out"}, "",
       [](auto& d) { ASSERT_EQ(0, rename((d / "od").c_str(), (d / "moved").c_str())); },
       "! couldn't rename file od/out.dvi",
       [](auto& d) {
         EXPECT_EQ((std::vector<std::string>{"moved", "paper.dvi"}), d.list());
         EXPECT_EQ(std::vector<std::string>{}, TempDir::list_of(d / "moved"));
       }},
      {"the output's folder moved and another made in its place", {"paper", "od/out"}, "",
       [](auto& d) {
         ASSERT_EQ(0, rename((d / "od").c_str(), (d / "moved").c_str()));
         ASSERT_EQ(0, mkdir((d / "od").c_str(), 0755));
       },
       "! couldn't rename file od/out.dvi",
       [](auto& d) {
         EXPECT_EQ((std::vector<std::string>{"moved", "od", "paper.dvi"}), d.list());
         EXPECT_EQ(std::vector<std::string>{}, TempDir::list_of(d / "moved"));
         EXPECT_EQ(std::vector<std::string>{}, TempDir::list_of(d / "od"));
       }},
      // Nothing can take a file out of a read-only folder: an unnamed file
      // was never in it, and a named one is left empty, not the unfinished
      // output. So too when the newfile stands already.
      {"the output's folder made read-only", {"paper", "od/out"}, "nobody",
       [](auto& d) { ASSERT_EQ(0, chmod((d / "od").c_str(), 0555)); }, "! couldn't rename file od/out.dvi",
       [kind](auto& d) {
         EXPECT_EQ((std::vector<std::string>{"od", "paper.dvi"}), d.list());
         std::vector<std::string> left = TempDir::list_of(d / "od");
         if (kind != Temporary::kNamed) {
           EXPECT_EQ(std::vector<std::string>{}, left);
         }
         for (const std::string& name : left) {
           EXPECT_TRUE(has_temporary({name})) << name;
           EXPECT_EQ(0u, read_file(d / ("od/" + name)).size()) << name;
         }
       }},
      {"the output's folder made read-only, the newfile there", {"paper", "od/out"}, "nobody",
       [](auto& d) { ASSERT_EQ(0, chmod((d / "od").c_str(), 0555)); }, "! couldn't rename file od/out.dvi",
       [kind](auto& d) {
         EXPECT_EQ((std::vector<std::string>{"od", "paper.dvi"}), d.list());
         std::vector<std::string> left = TempDir::list_of(d / "od");
         EXPECT_BYTES((Bytes{'o', 'l', 'd'}), read_file(d / "od/out.dvi"));
         if (kind != Temporary::kNamed) {
           EXPECT_EQ(std::vector<std::string>{"out.dvi"}, left);
         }
         for (const std::string& name : left) {
           if (name != "out.dvi") {
             EXPECT_EQ(0u, read_file(d / ("od/" + name)).size()) << name;
           }
         }
       },
       [](auto& d) { write_file(d / "od/out.dvi", {'o', 'l', 'd'}); }},
  };
    // clang-format on
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      write_file(dir / "paper.dvi", paper);
      ASSERT_EQ(0, mkdir((dir / "od").c_str(), 0755));
      if (c.before) c.before(dir);
      if (*c.user) {
        struct passwd* pw = getpwnam(c.user);
        ASSERT_NE(nullptr, pw);
        ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
        ASSERT_EQ(0, chown((dir / "od").c_str(), pw->pw_uid, pw->pw_gid));
      }
      std::string out_folder = c.args.size() > 1 ? dir / "od" : dir.path();
      Spawned child = spawn_graftdoc(c.args, dir.path(), c.user);
      wait_for_temporary(child.pid, out_folder, kind);
      c.change(dir);
      int sig = 0;
      std::string output;
      EXPECT_EQ(1, finish(child, &sig, &output));
      EXPECT_EQ(0, sig);
      std::string tail = "\a\b\n" + c.message + "\n";
      EXPECT_TRUE(output.size() > tail.size() && output.compare(output.size() - tail.size(), tail.size(), tail) == 0)
          << output.substr(output.size() > 200 ? output.size() - 200 : 0);
      c.check(dir);
    }
  }
}

TEST(SafeRuns, OnlyRegularFilesAreDocuments) {
  Bytes pastes = Dvi().pre().bop(1).special("graftdoc: fig 1").eop().post();
  struct Case {
    const char* name;
    const char* fifo;
    std::vector<std::string> args;
    std::string output;
  };
  // clang-format off
  const Case cases[] = {
      {"main document", "paper.dvi", {"paper", "out"}, "\a\b\n! couldn't open file paper.dvi\n"},
      {"source document", "fig.dvi", {"pastes", "out"}, "[1]\a\b\n\n ! couldn't open file fig.dvi\n"},
      {"output", "out.dvi", {"pastes", "out"}, "\a\b\n! couldn't open file out.dvi\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "pastes.dvi", pastes);
    ASSERT_EQ(0, mkfifo((dir / c.fifo).c_str(), 0644));
    std::vector<std::string> before = dir.list();
    ProcessOptions options{dir.path()};
    options.timeout_seconds = 10;
    auto r = run_graftdoc(c.args, options);
    EXPECT_EQ(1, r.status) << c.name << ": a FIFO must not hang the run";
    EXPECT_EQ(kBanner + c.output, r.output) << c.name;
    EXPECT_EQ(before, dir.list()) << c.name;
  }
}

// A link is written through, link by link; it is never replaced by a file.
TEST(SafeRuns, LinksAreWrittenThroughOrRefused) {
  Bytes paper = many_pages(2);
  Bytes expected = plain_output(paper);
  auto link = [](const std::string& to, const std::string& at) { ASSERT_EQ(0, symlink(to.c_str(), at.c_str())); };
  auto is_link = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  {
    SCOPED_TRACE("a dangling newfile link creates its target");
    TempDir dir;
    write_file(dir / "paper.dvi", paper);
    mkdir((dir / "final").c_str(), 0755);
    link("final/made.dvi", dir / "out.dvi");
    EXPECT_EQ(0, run_graftdoc({"paper", "out"}, {dir.path()}).status);
    EXPECT_TRUE(is_link(dir / "out.dvi"));
    EXPECT_BYTES(expected, read_file(dir / "final/made.dvi"));
  }
  {
    SCOPED_TRACE("a chain of relative links across folders, in place");
    TempDir dir;
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    write_file(dir / "b/real.dvi", paper);
    link("../b/real.dvi", dir / "a/one.dvi");
    link("a/one.dvi", dir / "paper.dvi");
    EXPECT_EQ(0, run_graftdoc({"paper"}, {dir.path()}).status);
    EXPECT_TRUE(is_link(dir / "paper.dvi") && is_link(dir / "a/one.dvi"));
    EXPECT_BYTES(expected, read_file(dir / "b/real.dvi"));
    EXPECT_EQ((std::vector<std::string>{"real.dvi"}), TempDir::list_of(dir / "b"));
  }
  {
    SCOPED_TRACE("40 links are followed, 41 are not");
    for (int links : {40, 41}) {
      TempDir dir;
      write_file(dir / "paper.dvi", paper);
      for (int i = 1; i < links; ++i)
        link("l" + std::to_string(i) + ".dvi", dir / ("l" + std::to_string(i - 1) + ".dvi"));
      link("end.dvi", dir / ("l" + std::to_string(links - 1) + ".dvi"));
      auto r = run_graftdoc({"paper", "l0"}, {dir.path()});
      if (links == 40) {
        EXPECT_EQ(0, r.status) << r.output;
        EXPECT_BYTES(expected, read_file(dir / "end.dvi"));
      } else {
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kBanner + "\a\b\n! couldn't open file l0.dvi\n", r.output);
        EXPECT_FALSE(file_exists(dir / "end.dvi"));
      }
      EXPECT_FALSE(has_temporary(dir.list()));
    }
  }
  {
    SCOPED_TRACE("a loop of links is refused");
    TempDir dir;
    write_file(dir / "paper.dvi", paper);
    link("b.dvi", dir / "a.dvi");
    link("a.dvi", dir / "b.dvi");
    std::vector<std::string> before = dir.list();
    auto r = run_graftdoc({"paper", "a"}, {dir.path()});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(kBanner + "\a\b\n! couldn't open file a.dvi\n", r.output);
    EXPECT_EQ(before, dir.list());
    EXPECT_TRUE(is_link(dir / "a.dvi") && is_link(dir / "b.dvi"));
  }
}

}  // namespace
}  // namespace graftdoc::testing
