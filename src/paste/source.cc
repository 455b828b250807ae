#include "paste/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/postamble.h"
#include "fonts/font_table.h"
#include "fonts/renumber.h"

namespace graftdoc {

namespace {

// Keeps the source open now, with its fonts; the oldest kept goes.
void keep_open_source(SourceSet& sources, FontState& fonts) {
  if (sources.open->name.empty()) return;
  sources.kept.push_back({std::move(sources.open), std::move(fonts.source_fonts), std::move(fonts.output_number_of)});
  if (sources.kept.size() > SourceSet::kKeptSources) sources.kept.erase(sources.kept.begin());
  fonts.source_fonts = FontTable{};
  fonts.output_number_of.clear();
  sources.open = std::make_unique<SourceDocument>();
}

// Takes a kept source back, as it was: opening it again would read the
// same postamble and map its fonts to the same numbers, since main_fonts
// only grows after them.
bool reopen_kept(const std::string& name, SourceSet& sources, FontState& fonts) {
  for (auto it = sources.kept.begin(); it != sources.kept.end(); ++it) {
    if (it->document->name != name) continue;
    sources.open = std::move(it->document);
    fonts.source_fonts = std::move(it->fonts);
    fonts.output_number_of = std::move(it->output_number_of);
    sources.kept.erase(it);
    return true;
  }
  return false;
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
  bool opened = sources.open_file(src.name, src.stream);
  if (!opened && (errno == EMFILE || errno == ENFILE) && !sources.kept.empty()) {
    sources.kept.clear();
    opened = sources.open_file(src.name, src.stream);
  }
  if (!opened) fatal_error(msg::kSourceCouldntOpen, src.name);
  if (sources.used_names.insert(src.name).second) {
    sources.used.push_back(src.name);
    sources.stale_tex = newer_tex_source(src.name);
  }
  read_source_postamble(src, fonts.source_fonts);
  map_source_fonts(fonts);
}

std::string newer_tex_source(const std::string& name) {
  const size_t n = name.size();
  if (n < 4 || (name.compare(n - 4, 4, ".dvi") != 0 && name.compare(n - 4, 4, ".xdv") != 0)) return {};
  const std::string tex = name.substr(0, n - 4) + ".tex";
  struct stat document, source;
  if (stat(name.c_str(), &document) != 0 || stat(tex.c_str(), &source) != 0) return {};
  const auto time = [](const struct stat& st) { return std::make_pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); };
  return time(source) > time(document) ? tex : std::string();
}

void hold_within_budget(SourceSet& sources) {
  InStream& in = sources.current().stream;
  if (in.size() > sources.hold_budget) return;
  int64_t held = in.size();
  for (const KeptSource& k : sources.kept) held += static_cast<int64_t>(k.document->stream.buffer_bytes());
  if (held > sources.hold_budget) sources.kept.clear();
  in.hold_whole();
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
