// The source documents of a run: one open at a time, reopened only when a
// paste names another file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dvi/command_table.h"
#include "dvi/number_map.h"
#include "dvi/stream.h"
#include "fonts/font_table.h"

namespace graftdoc {

// What the PDF specials of a source document name, learnt from the whole
// document at its first paste, and what of it the output has already. Kept
// for the whole run, so that a source closed and opened again keeps its
// prefix and its names.
// What a paste takes from the specials of its page outside the region,
// found at the page's first paste: where the puts of its resources stand,
// where the PostScript definitions for the whole document stand, and the
// names among those the region's PostScript uses.
struct PageCarry {
  std::vector<int64_t> resources;
  std::vector<int64_t> definitions;
  std::unordered_set<std::string> region_words;
};

struct SourceNames {
  bool carried = false;  // its headers and objects are out
  // What the output calls its names: "gd1." for the first source pasted
  // from, "gd2." for the second, ...; every object it creates and every key
  // it adds to its resource dictionaries get it in front.
  std::string prefix;
  std::unordered_set<std::string> objects;  // @N it creates, without the @
  std::unordered_set<std::string> keys;     // keys of its resource dictionaries
  bool page_resources = false;  // some page puts its own resources (pdf:put @resources)
  // Some page defines PostScript names for the whole document in a ps:
  // special (pgf's patterns: true setglobal globaldict begin /pgfpat3 ...).
  bool postscript_definitions = false;
  // Of each page pasted from, by where it starts: later pastes of it walk
  // nothing outside their region.
  std::unordered_map<int64_t, PageCarry> pages;
  // The dictionary objects its pages' resources name for a category
  // (/ColorSpace @pgfcolorspaces), without the @, each with where the
  // specials that make and fill it stand (pdf:obj, pdf:put).
  std::unordered_map<std::string, std::vector<int64_t>> category_fills;
  // Object definitions written (renamed), and destinations a region of it
  // has defined: a second definition of either is never written.
  std::unordered_set<std::string> objects_out;
  std::unordered_set<std::string> destinations_out;
  int copies = 0;  // definitions written again under names of their own
};

// The pages of a source document, found by walking its back-pointers from
// the final page once, lazily, only as far as a lookup needs.
struct PageIndex {
  bool started = false;
  bool complete = false;
  int64_t current = -1;  // the page visited last
  NumberMap last;        // c0 -> last page in file order
};

struct SourceDocument {
  std::string name;  // empty until the first paste
  InStream stream;
  const CommandTable* commands = &kDviCommands;  // its dialect's
  SourceNames* names = nullptr;  // its entry in SourceSet::names, once pasted from
  int32_t final_bop = -1;
  int32_t max_height = 0, max_width = 0;  // the postamble's l and u
  PageIndex pages;
};

// A source switched away from, kept with its fonts so that a switch back
// costs no reading: pastes that alternate between two figure documents
// would otherwise reread a postamble and walk a page chain each time.
struct KeptSource {
  std::unique_ptr<SourceDocument> document;
  FontTable fonts;
  NumberMap output_number_of;
};

struct SourceSet {
  std::unique_ptr<SourceDocument> open = std::make_unique<SourceDocument>();
  SourceDocument& current() { return *open; }
  std::vector<KeptSource> kept;  // the most recent last
  static constexpr size_t kKeptSources = 4;
  // What the sources held whole may take in all; one that would pass it is
  // read in blocks. The driver sets it from the machine's memory.
  int64_t hold_budget = int64_t{256} << 20;
  // Opens a source document by name; the driver's reads the file system.
  std::function<bool(const std::string& name, InStream& stream)> open_file;
  // The file a paste's NAME stands for: NAME.dvi, or NAME.xdv where only
  // that exists or it is the newer; the driver's asks the file system.
  // Without one, NAME.dvi.
  std::function<std::string(const std::string& stem)> choose_file;
  std::unordered_map<std::string, std::string> chosen;  // by stem: asked once a run
  const std::pair<const std::string, std::string>* last_chosen = nullptr;  // a run pastes from one mostly
  // By source name, for every source pasted from.
  std::unordered_map<std::string, SourceNames> names;
  std::vector<std::string> used;                     // in the order first opened
  std::unordered_set<std::string> used_names;        // the same, to look up
};

// The file name of the source a paste names by `stem`.
const std::string& source_file_name(const std::string& stem, SourceSet& sources);
// Closes the open source, opens `name`, reads its postamble and maps its
// fonts onto the main document's.
// A source that cannot be opened because the process or the system has no
// descriptor left gets one from the kept sources, which are let go.
void open_source(const std::string& name, SourceSet& sources, FontState& fonts);
// Holds the open source whole (a paste from it is about to read it all)
// if it fits the budget with the sources kept, which are let go where they
// would not leave it room.
void hold_within_budget(SourceSet& sources);
void read_source_postamble(SourceDocument& src, FontTable& source_fonts);
// A hint from whoever knows that a paste of page `page` is coming: the
// processor is asked for the page's first bytes now, where the page index
// knows it and the buffer holds it (figure pages lie at random in their
// file). Changes nothing.
void warm_source_page(const SourceDocument& src, int32_t page);

}  // namespace graftdoc
