/*
 * Runs the two figure commands over a survey of one figures document: one writes figures to files
 * of their own, the other prints a line for each marked page and tries a paste of it, dropping the
 * result. Both take figure names from an optional .gfs table beside the document, and both do all
 * their reading inside run_reporting_errors. Extraction goes in three passes whose order matters:
 * choose and check the pages, build each document in memory, then write. The list of wanted pages
 * points into the survey, which must stay alive and unchanged until the documents are built.
 */
#include "driver/figures_commands.h"

#include <cstdio>
#include <optional>
#include <unordered_map>

#include "driver/driver.h"
#include "driver/output_file.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "run/console.h"
#include "run/figures.h"

namespace graftdoc {

namespace {

constexpr size_t kSourceBuffer = size_t{64} << 10;

SourceAccess file_access() {
  SourceAccess access;
  access.open_file = [](const std::string& name, InStream& stream) {
    return stream.open_file(name, name, kSourceBuffer);
  };
  access.choose_file = [](const std::string& stem) { return stem + extension_on_disk(stem); };
  return access;
}

// NAME.gfs, or nothing where there is none.
std::optional<std::vector<GfsLine>> read_gfs(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Failure to open for whatever reason counts as having no table: pages then go by number, and an
  // ID that is not a number is refused.
  if (!f) return std::nullopt;
  std::string text;
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
  std::fclose(f);
  return parse_gfs(text);
}

// The name NAME.gfs gives a page; empty for none. The last line of a page
// counts, as the companion reads the file.
std::string gfs_name(const std::optional<std::vector<GfsLine>>& gfs, int32_t page) {
  std::string name;
  if (gfs)
    for (const GfsLine& g : *gfs)
      if (g.page == page) name = g.name;
  return name;
}

// The ID is put where the parser of specials looks for a page, so both accept the same numbers.
// Nothing back means the caller should try the ID as a name.
std::optional<int32_t> page_number(const std::string& id) {
  SpecialWords words;
  words.third = id;
  return whole_page_number(words);
}

// Does not return, so a caller may use the value it has just tested. The error carries the message
// twice, framed for the console and bare.
[[noreturn]] void refuse(const std::string& message, const std::string& file = "") {
  throw RunError("\a\b\n" + message + "\n", message, file);
}

const char* direction_word(uint8_t direction) {
  return direction == kTate ? "tate" : direction == kDtou ? "dtou" : "yoko";
}

// The copy keeps a pointer to `text`, which must outlive it; the caller's console goes on printing
// as before.
Console capturing(const Console& console, std::string& text) {
  Console c = console;
  c.capture = &text;
  return c;
}

// What a figure's run printed, less its page's progress text.
std::string warnings_of(const std::string& said, const FigurePage& figure) {
  const std::string progress = "[" + std::to_string(figure.page) + "]";
  // Only a leading match is cut: for page 3, "[3]abc" gives "abc", while text that starts
  // otherwise comes back whole.
  return said.compare(0, progress.size(), progress) == 0 ? said.substr(progress.size()) : said;
}

struct Wanted {
  const FigurePage* figure;
  std::string file;  // the file written
};

void write_whole(const std::string& target, const std::vector<uint8_t>& bytes) {
  OutputFile file;
  if (!file.create(target)) fatal_error(msg::kCouldntOpen, target);
  OutStream out;
  out.open_fd(file.fd(), target, size_t{64} << 10);
  // The stream now owns the descriptor; kept here too, it would be closed a second time when
  // `file` is discarded.
  file.release_fd();
  out.write(bytes.data(), bytes.size());
  // Closed before the commit, so that buffered bytes are in the file when it takes the target's
  // name.
  out.close();
  switch (file.commit()) {
    case OutputFile::Commit::kDone: return;
    case OutputFile::Commit::kTargetChanged: fatal_error(msg::kFileChanged, target);
    case OutputFile::Commit::kCannotRename: fatal_error(msg::kCouldntRename, target);
  }
}

}  // namespace

int run_extract(const std::string& name, const std::vector<std::string>& ids, Console& console) {
  console.print(msg::kBanner);
  return run_reporting_errors(console, [&] {
    const SourceAccess access = file_access();
    const FiguresDocument doc = figures_document(name, access.choose_file);
    const FiguresSurvey survey = survey_figures(doc, access);
    const std::string gfs_file = doc.stem + ".gfs";
    const std::optional<std::vector<GfsLine>> gfs = read_gfs(gfs_file);
    const std::string extension = survey.dialect == Dialect::kXdv ? ".xdv" : ".dvi";
    auto find_page = [&survey](int32_t page) -> const FigurePage* {
      for (const FigurePage& p : survey.pages)
        if (p.page == page) return &p;
      return nullptr;
    };
    // Every ID is checked before anything is written.
    std::vector<Wanted> wanted;
    auto want = [&](const FigurePage& figure, const std::string& id) {
      if (!figure.marked) refuse(msg::page_without_marker(id, doc.file));
      if (!figure.size) refuse(msg::figure_without_size(id, doc.file));
      const std::string named = gfs_name(gfs, figure.page);
      // A slash would lead the output into another folder.
      if (named.find('/') != std::string::npos) refuse(msg::figure_name_not_a_file(named));
      // With base "figs", page 3 becomes figs-3.dvi, or figs-cat.dvi where the table names it
      // "cat".
      const std::string file = doc.base + "-" + (named.empty() ? std::to_string(figure.page) : named) + extension;
      for (const Wanted& w : wanted)
        if (w.file == file) return;  // asked for twice: by number and by name, say
      wanted.push_back({&figure, file});
    };
    // Without IDs, unmarked pages are passed over instead of refused, but a marked page without a
    // size still stops the run.
    if (ids.empty()) {
      for (const FigurePage& p : survey.pages)
        if (p.marked) want(p, std::to_string(p.page));
    }
    for (const std::string& id : ids) {
      // A number wins over a name: an ID that reads as a page number is never looked up in the
      // table.
      std::optional<int32_t> page = page_number(id);
      if (!page) {
        std::optional<int32_t> listed;
        if (gfs)
          for (const GfsLine& g : *gfs)
            if (g.name == id) listed = g.page;
        if (!listed) refuse(msg::figure_not_in_gfs(id, gfs_file));
        page = listed;
      }
      const FigurePage* figure = find_page(*page);
      if (!figure) page_not_found(*page, doc.file);
      want(*figure, id);
    }
    // Each figure is made whole, in memory, before the first file is
    // written: a paste refused leaves every file as it was.
    std::vector<std::vector<uint8_t>> documents;
    // Keeps documents[i] the content of wanted[i], which the writing loop relies on.
    for (size_t i = 0; i < wanted.size(); ++i) {
      std::string said;
      documents.push_back(figure_document(doc, *wanted[i].figure, survey.dialect, access, capturing(console, said)));
      // The warnings a paste gives once per document, given once.
      if (i == 0) console.print(warnings_of(said, *wanted[i].figure));
    }
    // The names written, on lines of 80 columns at most, as the progress.
    size_t column = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
      // Each file is committed by itself, so those already written stay if a later one fails.
      write_whole(wanted[i].file, documents[i]);
      const std::string shown = " " + wanted[i].file;
      // At column 70, " figs-3.dvi" (11 characters) would end at 81, so it starts a new line and
      // the column becomes 11. The test for column 0 avoids an empty line before a name too long
      // for any line.
      if (column > 0 && column + shown.size() > 80) {
        console.print("\n");
        column = 0;
      }
      console.print(shown);
      column += shown.size();
    }
    console.print("\n");
    return 0;
  });
}

int run_list(const std::string& name, Console& console) {
  return run_reporting_errors(console, [&] {
    int status = 0;
    const SourceAccess access = file_access();
    const FiguresDocument doc = figures_document(name, access.choose_file);
    const FiguresSurvey survey = survey_figures(doc, access);
    const std::optional<std::vector<GfsLine>> gfs = read_gfs(doc.stem + ".gfs");
    for (const FigurePage& p : survey.pages) {
      if (!p.marked) continue;
      const std::string named = gfs_name(gfs, p.page);
      // Dashes hold the place of what is missing, so the fields keep their positions: page 3 with
      // neither name nor size gives "3 - - - -".
      std::string line = std::to_string(p.page) + " " + (named.empty() ? "-" : named);
      if (p.size)
        line += " " + points_text(p.size->width) + " " + points_text(p.size->height) + " " + points_text(p.size->depth);
      else
        line += " - - -";
      if (survey.dialect == Dialect::kPtex) line += std::string(" ") + direction_word(p.direction);
      console.print(line + "\n");
      // What a paste of it would say, were it refused.
      std::string warnings;
      // The paste is run only to see whether it throws. Captured warnings are not shown, and a
      // refusal sets the status without ending the loop, so the remaining figures are still
      // listed.
      try {
        figure_document(doc, p, survey.dialect, access, capturing(console, warnings));
      } catch (const RunError& e) {
        console.print(e.console_text());
        status = 1;
      }
    }
    return status;
  });
}

}  // namespace graftdoc
