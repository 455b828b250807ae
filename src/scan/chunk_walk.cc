#include "scan/chunk_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "dvi/command_io.h"
#include "dvi/plain_run.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

// What the quick walk counts over a span, relative to its start: the
// commands it hands to the block walk (push, pop, fnt_num) it takes.
struct Counts {
  int64_t depth = 0;
  int64_t deepest = 0;
  int64_t lowest = 0;
  int last_font = -1;
  uint64_t fonts = 0;

  size_t push(const uint8_t*) {
    deepest = std::max(deepest, ++depth);
    return 1;
  }
  size_t pop(const uint8_t*) {
    lowest = std::min(lowest, --depth);
    return 1;
  }
  size_t fnt_num(unsigned code, const uint8_t*) {
    last_font = static_cast<int>(code);
    fonts |= uint64_t{1} << (code - kFntNum0);
    return 1;
  }
  size_t special1(const uint8_t*) { return 0; }
  size_t glyphs(unsigned, const uint8_t*) { return 0; }
};

// The branchless step's entry for a code: the bytes it takes (0 for a
// character, which the step passes by the word, and for a code it stops
// at), its change of depth, whether it stops the step, whether it selects
// a font.
struct StepEntry {
  uint8_t length = 0;
  int8_t delta = 0;
  bool stop = false;
  bool font = false;
};
using StepTable = std::array<StepEntry, 256>;

constexpr StepTable make_steps(const CommandTable& t) {
  StepTable s{};
  for (int c = 128; c < 256; ++c) {
    StepEntry& e = s[c];
    switch (t.fast[c]) {
      case Fast::kStep: e.length = t.block.length[c]; break;
      case Fast::kPush:
        e.length = 1;
        e.delta = 1;
        break;
      case Fast::kPop:
        e.length = 1;
        e.delta = -1;
        break;
      case Fast::kFntNum:
        e.length = 1;
        e.font = true;
        break;
      // Specials are noted, glyph runs measured: the careful step's.
      case Fast::kSpecial1:
      case Fast::kGlyphs:
      case Fast::kStop: e.stop = true; break;
    }
  }
  return s;
}
constexpr StepTable kDviSteps = make_steps(kDviCommands);
constexpr StepTable kPtexSteps = make_steps(kPtexCommands);
constexpr StepTable kXdvSteps = make_steps(kXdvCommands);

const StepTable& steps_for(const CommandTable& t) {
  switch (t.dialect) {
    case Dialect::kDvi: return kDviSteps;
    case Dialect::kPtex: return kPtexSteps;
    case Dialect::kXdv: return kXdvSteps;
  }
  return kDviSteps;
}

// A walk's state in registers, for the branchless step.
struct Chain {
  const uint8_t* p;
  const uint8_t* end;  // the step stays before it
  Counts c;
};

// One step, without a branch on what it meets: past the characters before
// the first code of 128 or more in the word at p, then over that command
// by the table. In a word of characters only, the first byte stands for
// the code: a character's entry takes no bytes, and the step moves eight.
// True when it stopped before a command the careful step must take.
inline bool branchless_step(Chain& s, const StepTable& t) {
  uint64_t word;
  std::memcpy(&word, s.p, 8);
  const uint64_t high = word & 0x8080808080808080ull;
  const unsigned shift = high ? first_command_shift(high) : 64;
  const unsigned code = command_byte(word, shift & 56);
  const StepEntry e = t[code];
  s.p += (shift >> 3) + e.length;
  s.c.depth += e.delta;
  s.c.deepest = std::max(s.c.deepest, s.c.depth);
  s.c.lowest = std::min(s.c.lowest, s.c.depth);
  s.c.last_font = e.font ? static_cast<int>(code) : s.c.last_font;
  s.c.fonts |= static_cast<uint64_t>(e.font) << ((code - kFntNum0) & 63);
  return e.stop;
}

struct Walker {
  const uint8_t* base = nullptr;  // base[offset] is the byte at offset
  const CommandTable* commands = nullptr;
  int64_t at = 0;
  int64_t quick_end = 0;  // the quick walk stays before it
  Counts counts;
  SpecialNotes notes;  // of the short specials met last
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
    // A window of no bytes may have no data: nothing is read from it.
    base = s.window.data ? s.window.data - s.window.base : nullptr;
    commands = s.window.commands;
    at = s.start;
    limit = s.window.base + s.window.size;
    quick_end = limit - static_cast<int64_t>(kPlainStepReach);
    start = span_from = s.start;
    stop_mark = s.stop_mark;
    reaches_end = s.window.reaches_end;
    scan.start = s.start;
    max_events = static_cast<size_t>(std::max<int64_t>(s.stop_mark - s.start, 0) / 64) + 64;
  }
  bool too_dense() const { return scan.events.size() > max_events; }

  SpanSummary span_to(int64_t to) const {
    return {to - span_from, counts.depth, counts.deepest, counts.lowest, counts.last_font, counts.fonts, page, colours};
  }
  void event_at(int64_t offset) {
    scan.events.push_back({span_to(offset), offset, std::nullopt});
    counts = {};
    page.reset();
    colours = {};
  }
  // The window ended between commands or inside one: false, as the walk
  // is over.
  bool window_ended() {
    if (!reaches_end) {
      scan.tail = span_to(at);
      needs_more = true;
      return false;
    }
    if (at < limit)
      event_at(at);  // a command cut off by the end of the document: the copy meets it
    else
      scan.tail = span_to(at);
    scan.end = at;
    return false;
  }
  // The block walk over what needs only counting, as far as it goes.
  void quick_run() {
    // Offsets are compared, not pointers: a window at the document's end
    // may hold no bytes at all.
    if (at >= quick_end) return;
    Counts c = counts;  // in registers while it walks
    at = walk_block(base + at, base + quick_end, commands->block, c) - base;
    counts = c;
  }
  // One command of any kind; false when the walk is over.
  bool careful_step();
  // The careful step's commands that need more than their length: each
  // false when the walk is over.
  bool short_special(const uint8_t* p);
  bool glyph_run(unsigned code, const uint8_t* p);
  bool stop_at_page();
  bool command_for_copy(unsigned code, const uint8_t* p);
  // Whether the branchless step may go on from here: before the window's
  // last reach, not at a command it stops at.
  bool steps_on(const StepTable& t) const { return at < quick_end && !t[base[at]].stop; }
  Chain chain() const { return {base + at, base + quick_end, counts}; }
  void take(const Chain& c) {
    at = c.p - base;
    counts = c.c;
  }
};

// K walks stepped in turn, until one of them stops or nears its window's
// end: their steps' loads overlap.
template <size_t K>
void walk_together(Walker* const (&w)[K], const StepTable& t) {
  Chain c[K];
  for (size_t i = 0; i < K; ++i) c[i] = w[i]->chain();
  for (bool stopped = false; !stopped;)
    for (size_t i = 0; i < K; ++i) stopped |= c[i].p >= c[i].end || branchless_step(c[i], t);
  for (size_t i = 0; i < K; ++i) w[i]->take(c[i]);
}

// Careful steps until the walk may step on, or is over: false then.
bool step_carefully(Walker& w, const StepTable& t) {
  while (!w.steps_on(t))
    if (!w.careful_step()) return false;
  return true;
}

bool Walker::careful_step() {
  if (at >= limit) return window_ended();
  const uint8_t* p = base + at;
  unsigned code = *p;
  if (code < 128) {
    ++at;
    return true;
  }
  const CommandTable& table = *commands;
  if (size_t length = table.block.length[code]) {
    if (at + static_cast<int64_t>(length) > limit) return window_ended();
    at += static_cast<int64_t>(length);
    return true;
  }
  switch (table.fast[code]) {
    case Fast::kPush: at += static_cast<int64_t>(counts.push(p)); return true;
    case Fast::kPop: at += static_cast<int64_t>(counts.pop(p)); return true;
    case Fast::kFntNum: at += static_cast<int64_t>(counts.fnt_num(code, p)); return true;
    case Fast::kSpecial1:
      if (at + 2 > limit || at + 2 + p[1] > limit) break;  // as a long one: it does not fit
      return short_special(p);
    case Fast::kGlyphs: return glyph_run(code, p);
    case Fast::kStep:
    case Fast::kStop: break;
  }
  if (code == kBop && at >= stop_mark && at > start) return stop_at_page();
  return command_for_copy(code, p);
}

// A short special wholly in the window: noted, or an event where it pastes
// or holds a name the paste room renames.
bool Walker::short_special(const uint8_t* p) {
  size_t k = p[1];
  const SpecialNote& note = notes.note(std::string_view(reinterpret_cast<const char*>(p + 2), k));
  if (!note.paste && !note.pasted_name) {
    if (note.page) page = note.page;
    colours.add(note.colour);
    at += 2 + static_cast<int64_t>(k);
    return true;
  }
  event_at(at);  // a paste special, or one the paste room renames in
  scan.events.back().paste_page = note.paste_page;
  at += 2 + static_cast<int64_t>(k);
  span_from = at;
  return !too_dense();
}

// An XDV glyph run: copied as it stands, however long, so only its length
// is measured.
bool Walker::glyph_run(unsigned code, const uint8_t* p) {
  int64_t length = glyph_params_length(static_cast<int>(code), p + 1, limit - at - 1);
  if (length < 0 || at + 1 + length > limit) return window_ended();
  at += 1 + length;
  return true;
}

// The first bop at or after the stop mark: the walk's span is complete.
bool Walker::stop_at_page() {
  scan.tail = span_to(at);
  scan.end = at;
  scan.complete = true;
  return false;
}

// Any other command is the copy's to handle: an event, stepped over by its
// length.
bool Walker::command_for_copy(unsigned code, const uint8_t* p) {
  event_at(at);
  if (code == kPost) {
    scan.end = at;
    return false;
  }
  int64_t length = command_length(*commands, p, limit - at);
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
    if (q + kBopLength > window_end) {
      needs_more = !w.reaches_end;
      return -1;
    }
    int32_t back = decode_s32(p + kBopPrevAt);
    if (back >= -1 && back < q) return q;
  }
  needs_more = to < search_end && !w.reaches_end;
  return -1;
}

std::vector<ChunkScan> scan_chunks(const std::vector<WalkSpan>& walks, std::vector<bool>& needs_more,
                                   WalkKernel kernel) {
  std::vector<Walker> walkers;
  walkers.reserve(walks.size());
  for (const WalkSpan& span : walks) walkers.emplace_back(span);
  // Up to three walks at once while two or more go on; the last alone.
  std::vector<Walker*> live;
  if (kernel == WalkKernel::kTogether && walks.size() > 1) {
    const StepTable& t = steps_for(*walks[0].window.commands);
    for (Walker& w : walkers)
      if (step_carefully(w, t)) live.push_back(&w);
    while (live.size() > 1) {
      if (live.size() == 2) {
        Walker* const group[2] = {live[0], live[1]};
        walk_together(group, t);
      } else {
        Walker* const group[3] = {live[0], live[1], live[2]};
        walk_together(group, t);
      }
      const size_t n = std::min<size_t>(live.size(), 3);
      for (size_t i = 0; i < n; ++i)
        if (!step_carefully(*live[i], t)) live[i] = nullptr;
      live.erase(std::remove(live.begin(), live.end(), nullptr), live.end());
    }
  } else {
    for (Walker& w : walkers) live.push_back(&w);
  }
  for (Walker* w : live) {
    do {
      w->quick_run();
    } while (w->careful_step());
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
