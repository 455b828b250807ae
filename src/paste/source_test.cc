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

}  // namespace
}  // namespace graftdoc
