#include "paste/source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
    // clang-format off
    Bytes doc = Dvi().pre().bop(1).special("beginpaste:").chars(std::string(size, 'x')).special("endpaste:")
                    .eop().post();
    // clang-format on
    // The process's own names: suites of two builds may run at once.
    std::string path = dir + "source_test_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(doc.data()), static_cast<std::streamsize>(doc.size()));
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
  // clang-format off
  const Step steps[] = {
      {"a.dvi", true, {}},
      {"b.dvi", true, {"a.dvi"}},
      {"c.dvi", true, {}},  // a and b together leave no room: let go
      {"big.dvi", false, {"c.dvi"}},
  };
  // clang-format on
  for (const Step& s : steps) {
    open_source(s.name, sources, fonts);
    hold_within_budget(sources);
    const InStream& in = sources.current().stream;
    EXPECT_EQ(s.held, static_cast<int64_t>(in.buffer_bytes()) == in.size()) << s.name;
    EXPECT_EQ(s.kept, kept_names(sources)) << s.name;
  }
}

// Pastes that go back and forth among documents kept open open none of
// them again: the one left is kept in the place of the one taken, the
// newest, and the books of what the kept buffers take stay right.
TEST(SourceSet, SwitchingAmongKeptSourcesOpensNothingAgain) {
  Disk disk;
  const std::vector<std::string> names = {"a.dvi", "b.dvi", "c.dvi", "d.dvi"};
  for (const std::string& name : names) disk.write(name, 100);
  SourceSet sources;
  sources.kept_limit = 3;
  std::vector<std::string> opened;
  sources.open_file = [&](const std::string& name, InStream& s) {
    opened.push_back(name);
    return disk.open(name, s);
  };
  FontState fonts;
  const char* const order[] = {"a.dvi", "b.dvi", "c.dvi", "d.dvi", "b.dvi", "a.dvi", "d.dvi", "a.dvi", "c.dvi"};
  for (const char* name : order) {
    open_source(name, sources, fonts);
    ASSERT_EQ(name, sources.current().name);
    int64_t buffers = 0;
    for (const KeptSource& k : sources.kept) buffers += static_cast<int64_t>(k.document->stream.buffer_bytes());
    EXPECT_EQ(buffers, sources.kept_buffers) << name;
    EXPECT_EQ(sources.kept.size(), sources.kept_by_name.size()) << name;
    for (const auto& [kept_name, it] : sources.kept_by_name) EXPECT_EQ(kept_name, it->document->name);
  }
  EXPECT_EQ(names, opened);
  EXPECT_EQ((std::vector<std::string>{"b.dvi", "d.dvi", "a.dvi"}), kept_names(sources));  // the least recent first
  open_source("c.dvi", sources, fonts);                                                   // open already
  EXPECT_EQ(names, opened);
}

// Where no descriptor is left (EMFILE, ENFILE), the kept sources give
// theirs up and the open is tried once more; any other failure, or no
// kept source to give one up, is the source that cannot be opened.
TEST(SourceSet, ADescriptorMissingIsTakenFromTheKeptSources) {
  Disk disk;
  for (const char* name : {"a.dvi", "b.dvi", "c.dvi"}) disk.write(name, 10);
  struct Case {
    const char* name;
    int error;     // of an open while two sources are kept
    size_t limit;  // kept sources at which opens fail
    bool opens;
  };
  // clang-format off
  const Case cases[] = {
      {"the process's descriptors", EMFILE, 2, true},
      {"the system's descriptors", ENFILE, 2, true},
      {"no kept source to give one", EMFILE, 0, false},
      {"another failure", EACCES, 2, false},
  };
  // clang-format on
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

// pTeX's kanji codes in a paste special's name: "図/図版" as pLaTeX writes
// it on Unix (EUC-JP) and on Windows (Shift_JIS), and in UTF-8.
const std::string kUtf8Name = "\xE5\x9B\xB3/\xE5\x9B\xB3\xE7\x89\x88";
const std::string kEucName = "\xBF\xDE/\xBF\xDE\xC8\xC7";
const std::string kSjisName = "\x90\x7D/\x90\x7D\x94\xC5";

TEST(KanjiFileNames, Utf8IsToldFromOtherBytes) {
  struct Case {
    std::string text;
    bool utf8;
  };
  // clang-format off
  const Case cases[] = {
      {"figs/a b", true},
      {kUtf8Name, true},
      {"\xF0\x9F\x98\x80", true},  // four bytes
      {kEucName, false},
      {kSjisName, false},
      {"\xC0\xAF", false},          // an overlong '/'
      {"\xE0\x80\xAF", false},      // the same in three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE5\x9B", false},          // cut short
      {"\xE5\x9B/", false},
      {"\x80", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.utf8, is_utf8(c.text)) << ::testing::PrintToString(c.text);
}

TEST(KanjiFileNames, KanjiCodesAreConvertedToUtf8) {
  EXPECT_EQ(kUtf8Name, converted_to_utf8(kEucName, "EUC-JP"));
  EXPECT_EQ(kUtf8Name, converted_to_utf8(kSjisName, "CP932"));
  // Windows's Shift_JIS keeps ASCII, its backslash too; a second byte of
  // 0x5C is part of its character ("表" is 0x95 0x5C).
  EXPECT_EQ("a\\b~/\xE8\xA1\xA8", converted_to_utf8("a\\b~/\x95\x5C", "CP932"));
  EXPECT_EQ(std::nullopt, converted_to_utf8("\xBF", "EUC-JP")) << "a character cut short";
  EXPECT_EQ(std::nullopt, converted_to_utf8("\xFF\xFF", "EUC-JP")) << "no character";
  EXPECT_EQ(std::nullopt, converted_to_utf8("\xA0", "CP932"));
}

// A paste's name is tried as it stands, then in EUC-JP and in Shift_JIS,
// where it is no UTF-8 and names no file; the first that names a file is
// the source's name.
TEST(KanjiFileNames, APasteNameInPTeXsCodeNamesTheFileInUtf8) {
  struct Case {
    const char* why;
    std::string stem;
    std::vector<std::string> files;
    std::string name;
  };
  // clang-format off
  const Case cases[] = {
      {"EUC-JP", kEucName, {kUtf8Name + ".dvi"}, kUtf8Name + ".dvi"},
      {"Shift_JIS", kSjisName, {kUtf8Name + ".dvi"}, kUtf8Name + ".dvi"},
      {"an XDV file", kEucName, {kUtf8Name + ".xdv"}, kUtf8Name + ".xdv"},
      {"the bytes name a file as they stand", kEucName, {kEucName + ".dvi", kUtf8Name + ".dvi"}, kEucName + ".dvi"},
      {"nothing names a file: the bytes as they stand", kEucName, {}, kEucName + ".dvi"},
      {"EUC-JP first", "\xBF\xDE\xC8\xC7", {"\xE5\x9B\xB3\xE7\x89\x88.dvi", "\xEF\xBD\xBF\xEF\xBE\x9E\xEF\xBE\x88\xEF\xBE\x87.dvi"},
       "\xE5\x9B\xB3\xE7\x89\x88.dvi"},
      {"Shift_JIS where EUC-JP names none", "\xBF\xDE\xC8\xC7", {"\xEF\xBD\xBF\xEF\xBE\x9E\xEF\xBE\x88\xEF\xBE\x87.dvi"},
       "\xEF\xBD\xBF\xEF\xBE\x9E\xEF\xBE\x88\xEF\xBE\x87.dvi"},
      {"UTF-8 is never converted", kUtf8Name, {"\xE7\xB8\xBA\xEF\xBD\xB3.dvi"}, kUtf8Name + ".dvi"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SourceSet sources;
    std::vector<std::string> asked;
    sources.is_file = [&](const std::string& path) {
      asked.push_back(path);
      return std::find(c.files.begin(), c.files.end(), path) != c.files.end();
    };
    sources.choose_file = [&](const std::string& stem) {
      return std::find(c.files.begin(), c.files.end(), stem + ".xdv") != c.files.end() ? stem + ".xdv" : stem + ".dvi";
    };
    EXPECT_EQ(c.name, source_file_name(c.stem, sources)) << c.why;
    const size_t asked_once = asked.size();
    EXPECT_EQ(c.name, source_file_name(c.stem, sources)) << c.why;
    EXPECT_EQ(asked_once, asked.size()) << c.why << ": asked once a run";
    if (is_utf8(c.stem)) {
      EXPECT_TRUE(asked.empty()) << c.why;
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
    if (kept) {
      EXPECT_EQ((std::vector<int32_t>{0, 1}), kept->fonts);
    }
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
