#include "paste/source.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <utility>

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
// only grows after them. The open one, if any, is kept in its place, the
// newest: pastes that go from one figure document to another among many
// then allocate nothing and close nothing.
bool reopen_kept(const std::string& name, SourceSet& sources, FontState& fonts) {
  auto found = sources.kept_by_name.find(name);
  if (found == sources.kept_by_name.end()) return false;
  auto it = found->second;
  sources.kept_buffers -= static_cast<int64_t>(it->document->stream.buffer_bytes());
  if (sources.open->name.empty()) {
    sources.kept_by_name.erase(found);
    sources.open = std::move(it->document);
    fonts.source_fonts = std::move(it->fonts);
    fonts.output_number_of = std::move(it->output_number_of);
    sources.kept.erase(it);
    return true;
  }
  sources.kept_buffers += static_cast<int64_t>(sources.open->stream.buffer_bytes());
  std::swap(sources.open, it->document);
  std::swap(fonts.source_fonts, it->fonts);
  std::swap(fonts.output_number_of, it->output_number_of);
  auto entry = sources.kept_by_name.extract(found);
  entry.key() = it->document->name;
  sources.kept_by_name.insert(std::move(entry));
  sources.kept.splice(sources.kept.end(), sources.kept, it);
  // Their buffers stay within the budget, as when a source is kept.
  while (sources.kept_buffers > sources.hold_budget && sources.kept.size() > 1) let_go_oldest(sources, 1);
  return true;
}

std::string chosen_file(const std::string& stem, const SourceSet& sources) {
  return sources.choose_file ? sources.choose_file(stem) : stem + ".dvi";
}

// The file a stem names, read in pTeX's kanji codes where it is not UTF-8
// and names no file as it stands. A UTF-8 stem is taken as it is: its
// bytes are the name the paper's author wrote.
std::string file_of_stem(const std::string& stem, const SourceSet& sources) {
  std::string file = chosen_file(stem, sources);
  if (!sources.is_file || is_utf8(stem) || sources.is_file(file)) return file;
  // Windows's Shift_JIS is Microsoft's: '\\' and '~' stay ASCII, where
  // iconv's SHIFT_JIS makes them a yen sign and an overline.
  for (const char* encoding : {"EUC-JP", "CP932"}) {
    std::optional<std::string> name = converted_to_utf8(stem, encoding);
    if (!name || *name == stem) continue;
    std::string converted = chosen_file(*name, sources);
    if (sources.is_file(converted)) return converted;
  }
  return file;
}

}  // namespace

bool is_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, code = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // Overlong forms, UTF-16's surrogates and what lies past U+10FFFF are
    // no UTF-8.
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += more + 1;
  }
  return true;
}

std::optional<std::string> converted_to_utf8(std::string_view text, const char* encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text), out(text.size() * 4 + 16, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t from_left = in.size(), to_left = out.size();
  // One pass, then the shift state flushed: a byte that is no character of
  // the encoding, or a character cut short, gives none.
  const bool whole = iconv(cd, &from, &from_left, &to, &to_left) != static_cast<size_t>(-1) &&
                     iconv(cd, nullptr, nullptr, &to, &to_left) != static_cast<size_t>(-1) && from_left == 0;
  iconv_close(cd);
  if (!whole) return std::nullopt;
  out.resize(out.size() - to_left);
  return out;
}

const std::string& source_file_name(const std::string& stem, SourceSet& sources) {
  if (sources.last_chosen && sources.last_chosen->first == stem) return sources.last_chosen->second;
  auto found = sources.chosen.find(stem);
  if (found == sources.chosen.end()) found = sources.chosen.emplace(stem, file_of_stem(stem, sources)).first;
  sources.last_chosen = &*found;
  return found->second;
}

void open_source(const std::string& name, SourceSet& sources, FontState& fonts) {
  fonts.ready_selection = FontState::unready();
  if (!name.empty() && name == sources.open->name) return;  // open already
  if (reopen_kept(name, sources, fonts)) return;
  keep_open_source(sources, fonts);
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
  // A damaged preamble is no reason to refuse a sound file: it is taken as DVI's.
  const DialectMessages refusals = {nullptr, msg::kSourceUnsupportedXdv, msg::kSourceBadPostamble};
  src.commands = &command_table(read_dialect(in, src.name, refusals));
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
