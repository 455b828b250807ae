// Damaged inputs, full disks and crashes: every run must end with status 0
// or 1 and a message, never crash or hang, and after a failure every file of
// the user's must be as it was, with nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <utility>

#include "driver/driver.h"
#include "dvi_builder.h"
#include "dvi_check.h"
#include "process.h"
#include "run/run.h"

namespace graftdoc::testing {
namespace {

std::string data(const std::string& name) { return source_dir() + "/tests/data/" + name; }
std::string example(const std::string& name) { return source_dir() + "/examples/" + name; }

// graftdoc's whole run in this process, in `dir`, as the command line runs it.
struct DriverRun {
  int status = -1;
  std::string console;
};
DriverRun run_in(const TempDir& dir, const std::vector<std::string>& args) {
  char here[4096];
  if (!getcwd(here, sizeof here)) throw std::runtime_error("getcwd");
  if (chdir(dir.path().c_str()) != 0) throw std::runtime_error("chdir");
  DriverRun r;
  Console console;
  console.capture = &r.console;
  r.status = run_command_line(args, console);
  if (chdir(here) != 0) throw std::runtime_error("chdir back");
  return r;
}

bool has_message(const std::string& console) {
  return console.find("\a\b\n") != std::string::npos || console.find("\n ! cannot find page") != std::string::npos;
}

// The documents of a sweep: a short real paper (the first) and the
// sources it pastes from, as TeX made them, and the reader of TeX's world
// that an output must also pass.
struct Documents {
  std::string main;  // as the command line names it
  std::vector<std::pair<std::string, Bytes>> files;
  std::string (*reader_complaint)(const std::string&, std::string*) = nullptr;
  const char* reader = "";

  Bytes& document(size_t which) { return files[which].second; }
  void write(const TempDir& dir) const {
    for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
  }
  // Whether the sources (all but the main document) pass the checker.
  bool sources_sound() const {
    for (size_t i = 1; i < files.size(); ++i)
      if (!dvi_problem(files[i].second).empty()) return false;
    return true;
  }
};

Documents plain_tex_documents() {
  return {"paper",
          {{"paper.dvi", read_file(data("small_paper.dvi"))},
           {"figures.dvi", read_file(example("figures.dvi"))},
           {"logo.dvi", read_file(example("logo.dvi"))}},
          dvitype_complaint,
          "dvitype"};
}

// Every dialect's: plain TeX's; a tate pLaTeX paper with a yoko and a tate
// figures document (directions walked in the paper and turned in the
// pastes); XeLaTeX's XDV, its figures found as figs.xdv.
std::vector<Documents> document_sets() {
  return {
      plain_tex_documents(),
      {"tpaper",
       {{"tpaper.dvi", read_file(data("ptex/tpaper.dvi"))},
        {"tfigs.dvi", read_file(data("ptex/tfigs.dvi"))},
        {"yfigs.dvi", read_file(data("ptex/yfigs.dvi"))}},
       pdvitype_complaint,
       "pdvitype"},
      {"xpaper", {{"xpaper.xdv", read_file(data("xdv/xpaper.xdv"))}, {"figs.xdv", read_file(data("xdv/figs.xdv"))}}}};
}

// Runs graftdoc on the documents as they are in `dir` and checks what a
// failure must leave: status 1, a message, every file as it was.
// Gives the exit status.
int run_and_check(const TempDir& dir, const Documents& docs, const std::string& what) {
  std::vector<std::string> before = dir.list();
  DriverRun r = run_in(dir, {docs.main});
  EXPECT_TRUE(r.status == 0 || r.status == 1) << what;
  if (r.status == 1) {
    EXPECT_TRUE(has_message(r.console)) << what << ": " << r.console;
    EXPECT_EQ(before, dir.list()) << what;
    for (const auto& [name, bytes] : docs.files) EXPECT_EQ(bytes, read_file(dir / name)) << what << ": " << name;
  }
  // Sound sources in, a sound DVI file out, whatever the main document
  // holds: a main document that would make an unsound one is refused.
  if (r.status == 0 && docs.sources_sound()) {
    EXPECT_EQ("", dvi_problem(read_file(dir / docs.files[0].first))) << what;
  }
  return r.status;
}

TEST(TruncationSweep, EveryPrefixOfAMainOrSourceDocumentFailsCleanly) {
  for (const Documents& full : document_sets()) {
    SCOPED_TRACE(full.main);
    ASSERT_GT(full.files[0].second.size(), 100u);
    int tried = 0, succeeded = 0;
    // Each document in turn is cut at every length, the others left whole.
    for (size_t which = 0; which < full.files.size(); ++which) {
      size_t size = full.files[which].second.size();
      for (size_t n = 0; n <= size; ++n) {
        TempDir dir;
        Documents docs = full;
        docs.document(which).resize(n);
        docs.write(dir);
        int status = run_and_check(dir, docs, "document " + std::to_string(which) + " cut at " + std::to_string(n));
        ++tried;
        if (status == 0) {
          ++succeeded;
          if (full.reader_complaint && have_tool(full.reader)) {
            EXPECT_EQ("", full.reader_complaint(dir / docs.files[0].first, nullptr)) << n;
          }
        }
      }
    }
    // Only the whole documents paste; a few prefixes of a source that keep
    // the pages before a cut may still be sound.
    EXPECT_GE(succeeded, static_cast<int>(full.files.size()));
    std::printf("truncation sweep of %s: %d prefixes, %d sound\n", full.main.c_str(), tried, succeeded);
  }
}

TEST(ByteFlipSweep, EverySingleByteCorruptionEndsCleanly) {
  const uint8_t replacements[] = {0x00, 0xff, 0xdf, 139, 140, 141, 142, 171, 235, 239, 242, 243, 246, 248, 252, 253};
  for (const Documents& full : document_sets()) {
    SCOPED_TRACE(full.main);
    int tried = 0, failed = 0;
    for (size_t which = 0; which < full.files.size(); ++which) {
      size_t size = full.files[which].second.size();
      TempDir dir;
      for (size_t at = 0; at < size; ++at) {
        for (size_t variant = 0; variant < 2 + std::size(replacements); ++variant) {
          Documents docs = full;
          Bytes& doc = docs.document(which);
          uint8_t value =
              variant < 2 ? static_cast<uint8_t>(doc[at] ^ (variant ? 0x01 : 0x80)) : replacements[variant - 2];
          if (value == doc[at]) continue;
          doc[at] = value;
          docs.write(dir);
          ++tried;
          if (run_and_check(dir, docs,
                            "document " + std::to_string(which) + " byte " + std::to_string(at) + " = " +
                                std::to_string(value)) == 1)
            ++failed;
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
    std::printf("byte-flip sweep of %s: %d corruptions, %d ended with a message\n", full.main.c_str(), tried, failed);
  }
}

TEST(FullDiskSweep, EveryLimitBelowTheOutputsSizeIsOutOfSpace) {
  const Documents docs = plain_tex_documents();
  const Bytes& paper = docs.files[0].second;
  TempDir dir;
  docs.write(dir);
  ASSERT_EQ(0, run_graftdoc({"paper", "out"}, {dir.path()}).status);
  const Bytes expected = read_file(dir / "out.dvi");
  unlink((dir / "out.dvi").c_str());
  int points = 0;
  for (long limit = 0; limit <= static_cast<long>(expected.size()) + 64; limit += 7, ++points) {
    ProcessOptions o{dir.path()};
    o.file_size_limit = limit;
    auto r = run_graftdoc({"paper"}, o);
    if (limit < static_cast<long>(expected.size())) {
      EXPECT_EQ(1, r.status) << limit;
      EXPECT_NE(std::string::npos, r.output.find("\a\b\n! File error - out of space paper.dvx\n")) << limit;
      EXPECT_EQ(paper, read_file(dir / "paper.dvi")) << limit;
      EXPECT_EQ((std::vector<std::string>{"figures.dvi", "logo.dvi", "paper.dvi"}), dir.list()) << limit;
    } else {
      EXPECT_EQ(0, r.status) << limit << r.output;
      EXPECT_EQ(expected, read_file(dir / "paper.dvi")) << limit;
      write_file(dir / "paper.dvi", paper);
    }
  }
  std::printf("full-disk sweep: %d limits up to %zu bytes\n", points, expected.size() + 64);
}

// A main document large enough that a run takes a while.
Bytes large_document() {
  Dvi d;
  d.pre();
  for (int page = 1; page <= 4000; ++page) {
    d.bop(page).fnt_def(0, "cmr10").fnt(0);
    for (int line = 0; line < 40; ++line) d.push().chars("The quick brown fox jumps").pop().down(786432);
    d.special("color push rgb 1 0 0").chars("red").special("color pop").eop();
  }
  return d.post_fonts({{0, "cmr10"}});
}

TEST(CrashConsistency, KilledRunsLeaveTheOldOrTheNewDocument) {
  TempDir dir;
  const Bytes old_doc = large_document();
  write_file(dir / "paper.dvi", old_doc);
  ASSERT_EQ(0, run_graftdoc({"paper", "new"}, {dir.path()}).status);
  const Bytes new_doc = read_file(dir / "new.dvi");
  ASSERT_NE(old_doc, new_doc);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, run_graftdoc({"paper", "timing"}, {dir.path()}).status);
  long run_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  std::mt19937 random(20261223);
  int olds = 0, news = 0, leftovers = 0;
  for (int trial = 0; trial < 120; ++trial) {
    long delay = std::uniform_int_distribution<long>(0, run_us * 3 / 2)(random);
    pid_t pid = fork();
    if (pid == 0) {
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      execl(GRAFTDOC_BINARY, GRAFTDOC_BINARY, "paper", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(static_cast<useconds_t>(delay));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Bytes now = read_file(dir / "paper.dvi");
    ASSERT_TRUE(now == old_doc || now == new_doc) << "trial " << trial << " after " << delay << " us";
    (now == old_doc ? olds : news)++;
    for (const std::string& name : dir.list()) {
      if (name.rfind(".graftdoc-", 0) == 0) {
        ++leftovers;
        unlink((dir / name).c_str());
      }
    }
    write_file(dir / "paper.dvi", old_doc);
  }
  std::printf("crash consistency: 120 kills, %d old, %d new, %d temporary files left (run %ld us)\n", olds, news,
              leftovers, run_us);
}

}  // namespace
}  // namespace graftdoc::testing
