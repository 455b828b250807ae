#include "paste/source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>

#include "dvi/error.h"
#include "dvi_builder.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;

// Figure documents of about `size` bytes on disk, opened as the driver
// opens them: by name, with a small buffer.
struct Disk {
  std::string dir = ::testing::TempDir();
  std::map<std::string, std::string> paths;
  void write(const std::string& name, size_t size) {
    Bytes doc = Dvi().pre().bop(1).special("beginpaste:").chars(std::string(size, 'x')).special("endpaste:")
                    .eop().post();
    // The process's own names: suites of two builds may run at once.
    std::string path = dir + "source_test_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(doc.data()),
                                                static_cast<std::streamsize>(doc.size()));
    paths[name] = path;
  }
  ~Disk() {
    for (const auto& [name, path] : paths) std::remove(path.c_str());
  }
  bool open(const std::string& name, InStream& s) {
    auto it = paths.find(name);
    return it != paths.end() && s.open_file(it->second, name, 1024);
  }
};

std::vector<std::string> kept_names(const SourceSet& sources) {
  std::vector<std::string> names;
  for (const KeptSource& k : sources.kept) names.push_back(k.document->name);
  return names;
}

// Sources held whole stay within the budget, all of them together: the
// kept ones are let go to make room, and one larger than the budget is
// read in blocks.
TEST(SourceSet, SourcesAreHeldWholeWithinTheirBudget) {
  Disk disk;
  for (const char* name : {"a.dvi", "b.dvi", "c.dvi"}) disk.write(name, 3000);
  disk.write("big.dvi", 9000);
  SourceSet sources;
  sources.hold_budget = 7000;
  sources.open_file = [&disk](const std::string& name, InStream& s) { return disk.open(name, s); };
  FontState fonts;
  struct Step {
    const char* name;
    bool held;
    std::vector<std::string> kept;  // after it
  };
  const Step steps[] = {
      {"a.dvi", true, {}},
      {"b.dvi", true, {"a.dvi"}},
      {"c.dvi", true, {}},  // a and b together leave no room: let go
      {"big.dvi", false, {"c.dvi"}},
  };
  for (const Step& s : steps) {
    open_source(s.name, sources, fonts);
    hold_within_budget(sources);
    const InStream& in = sources.current().stream;
    EXPECT_EQ(s.held, static_cast<int64_t>(in.buffer_bytes()) == in.size()) << s.name;
    EXPECT_EQ(s.kept, kept_names(sources)) << s.name;
  }
}

// Where no descriptor is left (EMFILE, ENFILE), the kept sources give
// theirs up and the open is tried once more; any other failure, or no
// kept source to give one up, is the source that cannot be opened.
TEST(SourceSet, ADescriptorMissingIsTakenFromTheKeptSources) {
  Disk disk;
  for (const char* name : {"a.dvi", "b.dvi", "c.dvi"}) disk.write(name, 10);
  struct Case {
    const char* name;
    int error;  // of an open while two sources are kept
    size_t limit;  // kept sources at which opens fail
    bool opens;
  };
  const Case cases[] = {
      {"the process's descriptors", EMFILE, 2, true},
      {"the system's descriptors", ENFILE, 2, true},
      {"no kept source to give one", EMFILE, 0, false},
      {"another failure", EACCES, 2, false},
  };
  for (const Case& c : cases) {
    SourceSet sources;
    FontState fonts;
    sources.open_file = [&](const std::string& name, InStream& s) {
      if (sources.kept.size() >= c.limit) {
        errno = c.error;
        return false;
      }
      return disk.open(name, s);
    };
    std::string message;
    try {
      if (c.limit > 0) {
        open_source("a.dvi", sources, fonts);
        open_source("b.dvi", sources, fonts);
      }
      open_source("c.dvi", sources, fonts);
    } catch (const RunError& e) {
      message = e.console_text();
    }
    if (c.opens) {
      EXPECT_EQ("", message) << c.name;
      EXPECT_EQ("c.dvi", sources.current().name) << c.name;
    } else {
      EXPECT_EQ("\a\b\n\n ! couldn't open file c.dvi\n", message) << c.name;
    }
  }
}

// A source let go (more sources than stay open) and opened again keeps
// what it learnt of its pages: its page index and what stands before
// their markers. A file that is not the one it learnt them of (another
// size, time or inode) learns anew, and what it remembered leaves the
// budget.
TEST(SourceSet, ASourceOpenedAgainKeepsItsPageIndex) {
  Disk disk;
  for (const char* name : {"a.dvi", "b.dvi", "c.dvi"}) disk.write(name, 100);
  for (bool changed : {false, true}) {
    SourceSet sources;
    sources.kept_limit = 1;
    sources.open_file = [&disk](const std::string& name, InStream& s) { return disk.open(name, s); };
    FontState fonts;
    open_source("a.dvi", sources, fonts);
    SourceDocument& a = sources.current();
    a.pages.started = a.pages.complete = true;
    a.pages.last.insert_first(1, 15);
    PageStart start;
    start.marker = true;
    start.fonts = {0, 1};
    ASSERT_NE(nullptr, remember_page_start(sources, 60, std::move(start)));
    const int64_t remembered = sources.memory_bytes;
    EXPECT_GT(remembered, 0);
    open_source("b.dvi", sources, fonts);
    open_source("c.dvi", sources, fonts);  // a is let go
    EXPECT_EQ(std::vector<std::string>{"b.dvi"}, kept_names(sources));
    if (changed) disk.write("a.dvi", 101);
    open_source("a.dvi", sources, fonts);
    SourceDocument& again = sources.current();
    EXPECT_EQ(!changed, again.pages.complete) << changed;
    EXPECT_EQ(!changed, again.pages.last.find(1) != nullptr) << changed;
    PageStart* kept = remembered_page_start(sources, 60);
    EXPECT_EQ(!changed, kept != nullptr) << changed;
    if (kept) EXPECT_EQ((std::vector<int32_t>{0, 1}), kept->fonts);
    EXPECT_EQ(changed ? 0 : remembered, sources.memory_bytes) << changed;
    EXPECT_TRUE(sources.closed.empty());
  }
}

// What the sources remember of their pages takes at most a quarter of the
// budget: a page that would pass it is not remembered (and is walked at
// each paste, as before).
TEST(SourceSet, PageStartsAreRememberedWithinAQuarterOfTheBudget) {
  SourceSet sources;
  sources.hold_budget = 4 * 1000;
  PageStart small;
  const int64_t each = small.bytes();
  int64_t kept = 0;
  for (int64_t page = 0; page < 100; ++page) {
    PageStart start;
    if (remember_page_start(sources, page, std::move(start))) ++kept;
  }
  EXPECT_EQ(1000 / each, kept);
  EXPECT_LE(sources.memory_bytes, 1000);
  PageStart large;
  large.fonts.assign(10000, 0);
  SourceSet roomy;
  roomy.hold_budget = 4 * large.bytes() - 1;
  EXPECT_EQ(nullptr, remember_page_start(roomy, 0, std::move(large)));
  EXPECT_EQ(0, roomy.memory_bytes);
}

}  // namespace
}  // namespace graftdoc
