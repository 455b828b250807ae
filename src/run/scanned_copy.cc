#include "run/scanned_copy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "dvi/stream.h"
#include "paste/source.h"
#include "run/run_state.h"
#include "scan/scan_ahead.h"

namespace graftdoc {

namespace {

// Whether the loop would have copied the span as it stands: inside a page,
// no pop below the page's level, every font it selects listed by the main
// document and defined in the output (learnt here as the loop learns it at
// a font's first selection). A span that is not is left to the loop, which
// defines the font first or says what is wrong.
bool loop_would_copy(const SpanSummary& span, RunState& run) {
  if (span.bytes == 0) return true;
  if (!run.page.in_page || run.stack.depth + span.lowest < run.page.floor) return false;
  for (uint64_t fresh = span.fonts & ~run.page.selectable; fresh != 0; fresh &= fresh - 1) {
    const int k = __builtin_ctzll(fresh);
    if (!run.fonts.main_listed.contains(k) || !output_defines(run.fonts, k)) return false;
    run.page.selectable |= uint64_t{1} << k;
  }
  return true;
}

// Moves a span's bytes out and applies what its commands change, as the
// loop's block copy would have.
void apply(const SpanSummary& span, RunState& run) {
  copy_bytes(run.main, run.out, span.bytes);
  run.stack.max_stack_depth = std::max(run.stack.max_stack_depth, run.stack.depth + span.deepest);
  run.stack.depth += span.depth_change;
  if (span.last_font >= 0) run.current_font.opcode = span.last_font;
  take_special_effect(run, span.page, span.colours);
}

// kPartway: a partial walk, copied as far as it went.
enum class Copied { kOn, kPost, kStopped, kPartway };

// The main document reads a walk's bytes from the walk's buffer, which
// goes back to the scan once the document has moved on to another.
void take_bytes(ChunkScan& walk, ScanAhead& scan, RunState& run) {
  if (walk.bytes_size == 0) return;
  scan.give_back(run.main.swap_buffer(std::move(walk.bytes), walk.bytes_base, walk.bytes_size));
}

// Copies what a walk found: its spans as blocks, its events by the loop's
// own code.
Copied copy_walk(ChunkScan& walk, ScanAhead& scan, RunState& run, bool (*copy_command)(RunState&)) {
  take_bytes(walk, scan, run);
  const std::vector<ScanEvent>& events = walk.events;
  size_t next_paste = 0;  // the paste after the one at hand
  for (size_t i = 0; i < events.size(); ++i) {
    if (!loop_would_copy(events[i].before, run)) return Copied::kStopped;
    apply(events[i].before, run);
    if (events[i].paste_page) {
      // The next paste's page is asked for now, so that its bytes come in
      // while this one is made: figure pages lie at random in their file.
      if (next_paste <= i)
        for (next_paste = i + 1; next_paste < events.size() && !events[next_paste].paste_page;) ++next_paste;
      if (next_paste < events.size()) warm_source_page(run.sources.current(), *events[next_paste].paste_page);
    }
    if (!copy_command(run)) return Copied::kPost;
  }
  if (!loop_would_copy(walk.tail, run)) return Copied::kStopped;
  if (walk.partial) {
    apply(walk.tail, run);
    return Copied::kPartway;
  }
  if (!walk.complete) return Copied::kStopped;
  apply(walk.tail, run);
  return Copied::kOn;
}

// The copy thread's own walk from where the copy stands to the first bop
// at or after `stop_mark`, copied a window at a time however long the
// page. A window that ends at or past the mark before such a bop ends the
// walk there: the copy then stands on the mark or past it, and the chunk
// there is met or passed by, as after any walk.
Copied copy_walking(int64_t stop_mark, ScanAhead& scan, RunState& run, bool (*copy_command)(RunState&)) {
  for (;;) {
    const int64_t from = run.main.tell();
    if (from >= stop_mark) return Copied::kOn;
    ChunkScan walk;
    try {
      walk = scan.walk(from, stop_mark);
    } catch (const std::bad_alloc&) {  // nothing copied yet: the loop goes on from here
      return Copied::kStopped;
    }
    Copied copied = copy_walk(walk, scan, run, copy_command);
    scan.give_back(std::move(walk.bytes));
    if (copied != Copied::kPartway) return copied;
    // A command wider than the window itself: the loop's code copies it.
    if (run.main.tell() == from && !copy_command(run)) return Copied::kPost;
  }
}

// Copies chunk k from where the copy stands. A chunk that begins behind
// the copy was passed by; one that begins ahead of it is reached by a walk
// on this thread from where the copy stands, which either lands on its
// start (then it is sound) or passes it (its start was a guess that the
// walk did not confirm).
Copied copy_chunk(ChunkScan& chunk, ScanAhead& scan, RunState& run, bool (*copy_command)(RunState&)) {
  if (chunk.start < run.main.tell()) return Copied::kOn;
  if (chunk.start > run.main.tell()) {
    Copied bridge = copy_walking(chunk.start, scan, run, copy_command);
    if (bridge != Copied::kOn || chunk.start != run.main.tell()) return bridge;
  }
  return copy_walk(chunk, scan, run, copy_command);
}

}  // namespace

bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&)) {
  const ScanAheadConfig& config = run.scan;
  int64_t first = run.main.tell();
  if (!config.enabled || run.main.size() - first < config.min_document) return false;
  std::unique_ptr<ScanAhead> scan;
  try {
    scan = std::make_unique<ScanAhead>(run.main, *run.commands, first, config);
  } catch (const std::bad_alloc&) {  // no memory for its books: the loop copies alone
    return false;
  }
  // Workers asked for and none to be had: the loop copies alone, as on one
  // CPU, and needs no chunks' buffers.
  if (config.workers > 0 && scan->workers() == 0) return false;
  for (size_t k = 0; k < scan->count(); ++k) {
    ChunkScan chunk = scan->take(k);
    if (chunk.failed) return false;
    Copied copied = copy_chunk(chunk, *scan, run, copy_command);
    scan->give_back(std::move(chunk.bytes));
    if (copied != Copied::kOn) return copied == Copied::kPost;
    if (scan->loop_faster()) return false;
  }
  return false;
}

}  // namespace graftdoc
