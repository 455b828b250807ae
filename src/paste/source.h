// The source documents of a run: one open at a time, reopened only when a
// paste names another file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dvi/command_table.h"
#include "dvi/number_map.h"
#include "dvi/stream.h"
#include "fonts/font_table.h"
#include "paste/registers.h"

namespace graftdoc {

// The figure files a source names: whether one stands beside the source
// (a header there gets the source's folder; one found through TeX's search
// paths does not), and those that cannot be named from the paper's folder,
// each told once.
struct FigureFiles {
  const std::function<bool(const std::string& path)>* is_file = nullptr;  // none: no file stands anywhere
  std::unordered_set<std::string> unnamed;
  std::vector<std::string> to_tell;  // unnamed, not told yet
};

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
  // The specials before the marker that set last the hyperref state the
  // region reads before it sets it, in page order.
  std::vector<int64_t> state;
};

struct SourceNames {
  bool carried = false;  // its headers and objects are out
  // What the output calls its names: "gd1." for the first source pasted
  // from, "gd2." for the second, ...; every object it creates and every key
  // it adds to its resource dictionaries get it in front.
  std::string prefix;
  std::unordered_set<std::string> objects;  // @N it creates, without the @
  std::unordered_set<std::string> keys;     // keys of its resource dictionaries
  bool page_resources = false;              // some page puts its own resources (pdf:put @resources)
  // Some page defines PostScript names for the whole document in a ps:
  // special (pgf's patterns: true setglobal globaldict begin /pgfpat3 ...).
  bool postscript_definitions = false;
  // Some page sets hyperref's dvips state in a ps: special (SDict begin H.S end).
  bool postscript_state = false;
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
  // The puts of the page's resources its regions wrote with their
  // dictionaries written out, on the output's page `puts_page`: dvipdfmx
  // warns of each entry put on one page twice.
  int64_t puts_page = -1;
  std::unordered_set<std::string> puts_out;
  FigureFiles files;
};

// The pages of a source document, found by walking its back-pointers from
// the final page once, lazily, only as far as a lookup needs.
struct PageIndex {
  bool started = false;
  bool complete = false;
  int64_t current = -1;  // the page visited last
  NumberMap last;        // c0 -> last page in file order
};

// What a paste needs from a figure page before its begin marker, kept after
// the page's first paste: a later paste of it goes straight to its region.
struct PageStart {
  bool marker = false;                 // false: the page has none
  int64_t region_at = 0;               // just after the marker
  std::array<int32_t, 4> registers{};  // w, x, y, z at the marker
  uint8_t direction = kYoko;
  // The source's numbers of the fonts selected on the way, in order: each
  // is selected again in the output, as the walk selects it.
  std::vector<int32_t> fonts;
  // The colour the page has pushed last and not popped, if any: the only
  // one of the page's colours a region draws in.
  std::vector<BeginMarker::Colour> colour;
  std::optional<FigureSize> size;
  // The memory it takes, as the budget counts it.
  int64_t bytes() const {
    return static_cast<int64_t>(sizeof(PageStart) + 24 + fonts.size() * sizeof(int32_t) +
                                colour.size() * sizeof(BeginMarker::Colour));
  }
};

// What a source learns of its file, kept when it is closed, so that
// opened again it walks nothing twice: where its pages start and what
// stands before their markers. Only for the same file (size, time, inode).
struct SourceMemory {
  PageIndex pages;
  std::vector<PageStart> starts;
  NumberMap start_of;  // the page's first command -> its entry in starts
  int64_t size = -1, mtime_ns = -1;
  uint64_t inode = 0, device = 0;
};

struct SourceDocument {
  std::string name;  // empty until the first paste
  InStream stream;
  const CommandTable* commands = &kDviCommands;  // its dialect's
  SourceNames* names = nullptr;                  // its entry in SourceSet::names, once pasted from
  int32_t final_bop = -1;
  int32_t max_height = 0, max_width = 0;  // the postamble's l and u
  PageIndex pages;
  std::vector<PageStart> starts;  // see SourceMemory
  NumberMap start_of;
};

// A source switched away from, kept with its fonts so that a switch back
// costs no reading: pastes that alternate between two figure documents
// would otherwise reread a postamble and walk a page chain each time.
struct KeptSource {
  std::unique_ptr<SourceDocument> document;
  FontTable fonts;
  NumberMap output_number_of;
};

// What the sources held whole may take in all, unless the machine's
// memory asks for less.
constexpr int64_t kSourceHoldBudget = int64_t{256} << 20;

struct SourceSet {
  std::unique_ptr<SourceDocument> open = std::make_unique<SourceDocument>();
  SourceDocument& current() { return *open; }
  std::list<KeptSource> kept;  // the most recent last
  std::unordered_map<std::string, std::list<KeptSource>::iterator> kept_by_name;
  int64_t kept_buffers = 0;  // what their buffers take
  // How many sources stay open beside the one in use; the driver sets it
  // from the descriptors the process may open.
  size_t kept_limit = 4;
  // What the sources held whole may take in all; one that would pass it is
  // read in blocks. The driver sets it from the machine's memory. What the
  // sources remember of their pages (PageStart) takes at most a quarter
  // of it, and counts in it.
  int64_t hold_budget = kSourceHoldBudget;
  // A source larger than this is read in blocks whatever the budget: one
  // held whole would take its size beside the copy of a large special it
  // holds, which a paste reads whole.
  static constexpr int64_t kHeldWholeAtMost = int64_t{32} << 20;
  int64_t memory_bytes = 0;  // of every PageStart kept, open or closed
  // A page's start is kept where its walk to the marker read this many
  // bytes or more.
  int64_t walk_worth_keeping = 512;
  // By file name: what each source closed remembers.
  std::unordered_map<std::string, SourceMemory> closed;
  // Opens a source document by name; the driver's reads the file system.
  std::function<bool(const std::string& name, InStream& stream)> open_file;
  // The file a paste's NAME stands for: NAME.dvi, or NAME.xdv where only
  // that exists or it is the newer; the driver's asks the file system.
  // Without one, NAME.dvi.
  std::function<std::string(const std::string& stem)> choose_file;
  // Whether a file stands at a path; the driver's asks the file system.
  // Without one, a paste's NAME is never read in another encoding.
  std::function<bool(const std::string& path)> is_file;
  std::unordered_map<std::string, std::string> chosen;                     // by stem: asked once a run
  const std::pair<const std::string, std::string>* last_chosen = nullptr;  // a run pastes from one mostly
  // By source name, for every source pasted from.
  std::unordered_map<std::string, SourceNames> names;
  std::vector<std::string> used;  // in the order first opened
  // The source's .tex where it is newer than the source opened first just
  // now; told once, at the paste that opened it.
  std::string stale_tex;
  std::unordered_set<std::string> used_names;  // the same, to look up
};

// NAME.tex where `name` is NAME.dvi or NAME.xdv and NAME.tex was changed
// after it (to the nanosecond): the figures need TeX again. Empty otherwise.
std::string newer_tex_source(const std::string& name);

// The file name of the source a paste names by `stem`. pTeX writes a
// special's text in its own kanji code (EUC-JP on Unix, Shift_JIS on
// Windows), while the file's name on disk is UTF-8: a stem that is not
// UTF-8 and names no file is read as EUC-JP, then as Shift_JIS, and the
// first that names a file is the name, in UTF-8.
const std::string& source_file_name(const std::string& stem, SourceSet& sources);
bool is_utf8(std::string_view text);
// `text` read in `encoding` (iconv's names: "EUC-JP", "CP932") and written
// in UTF-8; none where it is no text of that encoding.
std::optional<std::string> converted_to_utf8(std::string_view text, const char* encoding);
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
// Keeps what a paste learnt of the page whose first command is at
// `page_start`, where the budget leaves room; the kept one, or null.
PageStart* remember_page_start(SourceSet& sources, int64_t page_start, PageStart&& start);
// What the open source remembers of that page, or null.
PageStart* remembered_page_start(SourceSet& sources, int64_t page_start);
// A hint from whoever knows that a paste of page `page` is coming: the
// processor is asked for the page's first bytes now, where the page index
// knows it and the buffer holds it (figure pages lie at random in their
// file). Changes nothing.
void warm_source_page(const SourceDocument& src, int32_t page);

}  // namespace graftdoc
