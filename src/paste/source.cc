#include "paste/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/postamble.h"
#include "fonts/font_table.h"
#include "fonts/renumber.h"

namespace graftdoc {

namespace {

void identify(const InStream& in, SourceMemory& memory) {
  const struct stat& st = in.status_at_open();
  memory.size = in.size();
  memory.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  memory.inode = st.st_ino;
  memory.device = st.st_dev;
}

// A source closed: what it learnt of its pages stays with its name.
void remember_closed(SourceSet& sources, SourceDocument& doc) {
  if (doc.name.empty() || !doc.pages.started) return;
  SourceMemory& memory = sources.closed[doc.name];
  identify(doc.stream, memory);
  memory.pages = std::move(doc.pages);
  memory.starts = std::move(doc.starts);
  memory.start_of = std::move(doc.start_of);
}

// A source opened again takes what it learnt, where the file is the one
// it learnt it of; another file's is forgotten.
void recall_closed(SourceSet& sources, SourceDocument& doc) {
  auto found = sources.closed.find(doc.name);
  if (found == sources.closed.end()) return;
  SourceMemory now;
  identify(doc.stream, now);
  SourceMemory& memory = found->second;
  if (now.size == memory.size && now.mtime_ns == memory.mtime_ns && now.inode == memory.inode &&
      now.device == memory.device) {
    doc.pages = std::move(memory.pages);
    doc.starts = std::move(memory.starts);
    doc.start_of = std::move(memory.start_of);
  } else {
    for (const PageStart& start : memory.starts) sources.memory_bytes -= start.bytes();
  }
  sources.closed.erase(found);
}

// Lets the oldest kept sources go, `n` of them.
void let_go_oldest(SourceSet& sources, size_t n) {
  for (; n > 0 && !sources.kept.empty(); --n) {
    SourceDocument& doc = *sources.kept.front().document;
    remember_closed(sources, doc);
    sources.kept_buffers -= static_cast<int64_t>(doc.stream.buffer_bytes());
    sources.kept_by_name.erase(doc.name);
    sources.kept.pop_front();
  }
}

void let_go_all_kept(SourceSet& sources) { let_go_oldest(sources, sources.kept.size()); }

// Keeps the source open now, with its fonts; the oldest kept goes.
void keep_open_source(SourceSet& sources, FontState& fonts) {
  if (sources.open->name.empty()) return;
  sources.kept_buffers += static_cast<int64_t>(sources.open->stream.buffer_bytes());
  const std::string name = sources.open->name;
  sources.kept.push_back({std::move(sources.open), std::move(fonts.source_fonts), std::move(fonts.output_number_of)});
  sources.kept_by_name[name] = std::prev(sources.kept.end());
  if (sources.kept.size() > sources.kept_limit) let_go_oldest(sources, 1);
  // Their buffers too stay within the budget, however many descriptors
  // there are.
  while (sources.kept_buffers > sources.hold_budget && sources.kept.size() > 1) let_go_oldest(sources, 1);
  fonts.source_fonts = FontTable{};
  fonts.output_number_of.clear();
  sources.open = std::make_unique<SourceDocument>();
}

// Takes a kept source back, as it was: opening it again would read the
// same postamble and map its fonts to the same numbers, since main_fonts
// only grows after them.
bool reopen_kept(const std::string& name, SourceSet& sources, FontState& fonts) {
  auto found = sources.kept_by_name.find(name);
  if (found == sources.kept_by_name.end()) return false;
  auto it = found->second;
  sources.kept_by_name.erase(found);
  sources.open = std::move(it->document);
  fonts.source_fonts = std::move(it->fonts);
  fonts.output_number_of = std::move(it->output_number_of);
  sources.kept_buffers -= static_cast<int64_t>(sources.open->stream.buffer_bytes());
  sources.kept.erase(it);
  return true;
}

}  // namespace

const std::string& source_file_name(const std::string& stem, SourceSet& sources) {
  if (sources.last_chosen && sources.last_chosen->first == stem) return sources.last_chosen->second;
  auto found = sources.chosen.find(stem);
  if (found == sources.chosen.end())
    found = sources.chosen.emplace(stem, sources.choose_file ? sources.choose_file(stem) : stem + ".dvi").first;
  sources.last_chosen = &*found;
  return found->second;
}

void open_source(const std::string& name, SourceSet& sources, FontState& fonts) {
  fonts.ready_selection = FontState::unready();
  keep_open_source(sources, fonts);
  if (reopen_kept(name, sources, fonts)) return;
  SourceDocument& src = sources.current();
  src.name = name;
  src.stream.close();
  src.pages = PageIndex{};
  src.starts.clear();
  src.start_of.clear();
  bool opened = sources.open_file(src.name, src.stream);
  if (!opened && (errno == EMFILE || errno == ENFILE) && !sources.kept.empty()) {
    let_go_all_kept(sources);
    opened = sources.open_file(src.name, src.stream);
  }
  if (!opened) fatal_error(msg::kSourceCouldntOpen, src.name);
  recall_closed(sources, src);
  if (sources.used_names.insert(src.name).second) sources.used.push_back(src.name);
  read_source_postamble(src, fonts.source_fonts);
  map_source_fonts(fonts);
}

void hold_within_budget(SourceSet& sources) {
  InStream& in = sources.current().stream;
  if (in.size() > sources.hold_budget || in.size() > SourceSet::kHeldWholeAtMost) return;
  const int64_t held = in.size() + sources.memory_bytes + sources.kept_buffers;
  if (held > sources.hold_budget) let_go_all_kept(sources);
  in.hold_whole();
}

PageStart* remember_page_start(SourceSet& sources, int64_t page_start, PageStart&& start) {
  SourceDocument& src = sources.current();
  const int64_t bytes = start.bytes();
  // Pages start where 32-bit pointers lead.
  if (page_start < 0 || page_start > INT32_MAX || sources.memory_bytes + bytes > sources.hold_budget / 4)
    return nullptr;
  const auto key = static_cast<int32_t>(page_start);
  if (const int32_t* known = src.start_of.find(key)) return &src.starts[static_cast<size_t>(*known)];
  src.start_of.insert_first(key, static_cast<int32_t>(src.starts.size()));
  src.starts.push_back(std::move(start));
  sources.memory_bytes += bytes;
  return &src.starts.back();
}

PageStart* remembered_page_start(SourceSet& sources, int64_t page_start) {
  SourceDocument& src = sources.current();
  if (page_start < 0 || page_start > INT32_MAX) return nullptr;
  const int32_t* known = src.start_of.find(static_cast<int32_t>(page_start));
  return known ? &src.starts[static_cast<size_t>(*known)] : nullptr;
}

void warm_source_page(const SourceDocument& src, int32_t page) {
  constexpr size_t kPageStart = 1024;  // about a figure page's worth
  if (const int32_t* found = src.pages.last.find(page)) src.stream.prefetch(*found, kPageStart);
}

void read_source_postamble(SourceDocument& src, FontTable& source_fonts) {
  InStream& in = src.stream;
  // The preamble tells XDV; the trailer, pTeX's directions. A damaged
  // preamble is no reason to refuse a sound file: it is taken as DVI's.
  const int pre = preamble_id(in);
  if (is_old_xdv(pre)) fatal_error(msg::kSourceUnsupportedXdv, src.name);
  src.commands = &command_table(dialect_of(pre, locate_postamble(in, msg::kSourceBadPostamble)));
  // Only p, l and u are kept; the other words are moved over, not read, so
  // that a postamble cut short there still gives its fonts' messages.
  src.final_bop = read_s32(in);
  skip_bytes(12, in);  // num, den, mag
  src.max_height = read_s32(in);
  src.max_width = read_s32(in);
  skip_bytes(4, in);  // s, t
  read_postamble_fonts(*src.commands, in, source_fonts);
}

}  // namespace graftdoc
