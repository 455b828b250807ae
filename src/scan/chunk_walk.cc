#include "scan/chunk_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "dvi/plain_run.h"
#include "dvi/command_io.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

// What a quick step changes: small enough to live in registers, a few
// walks at once.
struct QuickState {
  const uint8_t* base = nullptr;  // base[offset] is the byte at offset
  const CommandTable* commands = nullptr;
  int64_t at = 0;
  int64_t quick_end = 0;  // the quick step stays before it
  int64_t depth = 0;      // relative to the span's start
  int64_t deepest = 0;
  int64_t lowest = 0;
  int last_font = -1;
  uint64_t fonts = 0;
};

// A push, pop or fnt_num, counted: 1, its length; 0 for any other code.
inline size_t counted(QuickState& q, unsigned code) {
  switch (q.commands->fast[code]) {
    case Fast::kPush:
      q.deepest = std::max(q.deepest, ++q.depth);
      return 1;
    case Fast::kPop:
      q.lowest = std::min(q.lowest, --q.depth);
      return 1;
    case Fast::kFntNum:
      q.last_font = static_cast<int>(code);
      q.fonts |= uint64_t{1} << (code - kFntNum0);
      return 1;
    case Fast::kStep:
    case Fast::kSpecial1:
    case Fast::kGlyphs:
    case Fast::kStop:
      break;
  }
  return 0;
}

// One step over what needs only counting (the plain step, with pushes,
// pops and fnt_num counted); false, with the walk before the command it
// stopped at, for any other or near the window's end. Its branches are
// the loop's: well predicted, they let the next step start before this
// one's bytes are in.
inline bool quick_step(QuickState& q) {
  if (q.at >= q.quick_end) return false;
  const uint8_t* p = q.base + q.at;
  const bool stepped = plain_step(p, q.commands->step_lengths, [&q](unsigned code, const uint8_t*) {
    return counted(q, code);
  });
  q.at = p - q.base;
  return stepped;
}

struct Walker {
  QuickState q;
  int64_t limit = 0;
  int64_t start = 0;
  int64_t stop_mark = 0;
  int64_t span_from = 0;
  bool reaches_end = false;
  std::optional<int32_t> page;
  ColourEffect colours;
  ChunkScan scan;
  bool needs_more = false;
  // A chunk as dense in fonts as a font catalogue gains nothing from the
  // scan (the copy handles every command itself) and would cost its
  // events' memory: the walk stops there, and the loop goes on.
  size_t max_events = 0;

  explicit Walker(const WalkSpan& s) {
    q.base = s.window.data - s.window.base;
    q.commands = s.window.commands;
    q.at = s.start;
    limit = s.window.base + s.window.size;
    q.quick_end = limit - static_cast<int64_t>(kPlainStepReach);
    start = span_from = s.start;
    stop_mark = s.stop_mark;
    reaches_end = s.window.reaches_end;
    scan.start = s.start;
    max_events = static_cast<size_t>(std::max<int64_t>(s.stop_mark - s.start, 0) / 64) + 64;
  }
  bool too_dense() const { return scan.events.size() > max_events; }

  SpanSummary span_to(int64_t at) const {
    return {at - span_from, q.depth, q.deepest, q.lowest, q.last_font, q.fonts, page, colours};
  }
  void event_at(int64_t at) {
    scan.events.push_back({span_to(at), at, std::nullopt});
    q.depth = q.deepest = q.lowest = 0;
    q.last_font = -1;
    q.fonts = 0;
    page.reset();
    colours = {};
  }
  // The window ended between commands or inside one: false, as the walk
  // is over.
  bool window_ended() {
    if (!reaches_end) {
      scan.tail = span_to(q.at);
      needs_more = true;
      return false;
    }
    if (q.at < limit)
      event_at(q.at);  // a command cut off by the end of the document: the copy meets it
    else
      scan.tail = span_to(q.at);
    scan.end = q.at;
    return false;
  }
  // One command of any kind; false when the walk is over.
  bool careful_step();
};

bool Walker::careful_step() {
  int64_t& at = q.at;
  if (at >= limit) return window_ended();
  const uint8_t* p = q.base + at;
  unsigned code = *p;
  if (code < 128) {
    ++at;
    return true;
  }
  const CommandTable& commands = *q.commands;
  if (size_t length = commands.step_lengths[code]) {
    if (at + static_cast<int64_t>(length) > limit) return window_ended();
    at += static_cast<int64_t>(length);
    return true;
  }
  if (const size_t n = counted(q, code)) {
    at += static_cast<int64_t>(n);
    return true;
  }
  switch (commands.fast[code]) {
    case Fast::kSpecial1: {
      if (at + 2 > limit || at + 2 + p[1] > limit) break;  // as a long one: it does not fit
      size_t k = p[1];
      SpecialNote note = note_special(std::string_view(reinterpret_cast<const char*>(p + 2), k));
      if (!note.paste) {
        if (note.page) page = note.page;
        colours.add(note.colour);
        at += 2 + static_cast<int64_t>(k);
        return true;
      }
      event_at(at);  // a paste special
      scan.events.back().paste_page = note.paste_page;
      at += 2 + static_cast<int64_t>(k);
      span_from = at;
      return !too_dense();
    }
    case Fast::kGlyphs: {
      // Copied as it stands, however long: only its length is measured.
      int64_t length = glyph_params_length(static_cast<int>(code), p + 1, limit - at - 1);
      if (length < 0 || at + 1 + length > limit) return window_ended();
      at += 1 + length;
      return true;
    }
    case Fast::kPush:
    case Fast::kPop:
    case Fast::kFntNum:
    case Fast::kStep:
    case Fast::kStop:
      break;
  }
  if (code == kBop && at >= stop_mark && at > start) {
    scan.tail = span_to(at);
    scan.end = at;
    scan.complete = true;
    return false;
  }
  event_at(at);
  if (code == kPost) {
    scan.end = at;
    return false;
  }
  int64_t length = command_length(commands, p, limit - at);
  if (length < 0) {
    // Past the window: more of it, unless the document ends here. There,
    // and at a bad length, the copy meets what the loop would.
    if (length == -1 && !reaches_end) {
      span_from = at;  // the event's command is the copy's to handle
      scan.tail = span_to(at);
      needs_more = true;
      return false;
    }
    scan.end = at;
    return false;
  }
  at += length;
  span_from = at;
  return !too_dense();
}

// Quick steps of K walks in turn, their states held in registers, until
// one of them cannot take one.
template <size_t K>
void quick_steps_together(Walker* const* walkers) {
  std::array<QuickState, K> q;
  for (size_t i = 0; i < K; ++i) q[i] = walkers[i]->q;
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < K; ++i) all &= quick_step(q[i]);
    if (!all) break;
  }
  for (size_t i = 0; i < K; ++i) walkers[i]->q = q[i];
}

void walk_together(std::vector<Walker*> live) {
  while (!live.empty()) {
    switch (live.size()) {
      case 1: quick_steps_together<1>(live.data()); break;
      case 2: quick_steps_together<2>(live.data()); break;
      default: quick_steps_together<3>(live.data()); break;
    }
    // Each walk that could not step quickly takes a careful step.
    auto over = [](Walker* w) { return !quick_step(w->q) && !w->careful_step(); };
    live.erase(std::remove_if(live.begin(), live.end(), over), live.end());
  }
}

}  // namespace

int64_t find_page_start(const ByteWindow& w, int64_t mark, int64_t search_end, bool& needs_more) {
  needs_more = false;
  const int64_t window_end = w.base + w.size;
  int64_t from = std::max(mark, w.base + 1);
  const int64_t to = std::min(search_end, window_end);
  // Inside a long special or a page of rules a bop's code is rare: memchr
  // passes over such a page at the speed of memory.
  while (from < to) {
    const void* found = std::memchr(w.data + (from - w.base), kBop, static_cast<size_t>(to - from));
    if (!found) break;
    const auto* p = static_cast<const uint8_t*>(found);
    const int64_t q = w.base + (p - w.data);
    from = q + 1;
    if (p[-1] != kEop) continue;
    if (q + 45 > window_end) {
      needs_more = !w.reaches_end;
      return -1;
    }
    int32_t back = decode_s32(p + 41);
    if (back >= -1 && back < q) return q;
  }
  needs_more = to < search_end && !w.reaches_end;
  return -1;
}

std::vector<ChunkScan> scan_chunks(const std::vector<WalkSpan>& walks, std::vector<bool>& needs_more) {
  std::vector<Walker> walkers(walks.begin(), walks.end());
  for (size_t i = 0; i < walkers.size(); i += 3) {
    std::vector<Walker*> live;
    for (size_t j = i; j < std::min(walkers.size(), i + 3); ++j) live.push_back(&walkers[j]);
    walk_together(std::move(live));
  }
  std::vector<ChunkScan> scans;
  needs_more.clear();
  for (Walker& w : walkers) {
    needs_more.push_back(w.needs_more);
    scans.push_back(std::move(w.scan));
  }
  return scans;
}

ChunkScan scan_chunk(const ByteWindow& w, int64_t start, int64_t stop_mark, bool& needs_more) {
  std::vector<bool> more;
  std::vector<ChunkScan> scans = scan_chunks({{w, start, stop_mark}}, more);
  needs_more = more[0];
  return std::move(scans[0]);
}

}  // namespace graftdoc
