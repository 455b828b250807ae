// The walk over a chunk of the main document that the scan ahead makes:
// it reports only what the copy must handle itself, with a summary of the
// commands before each. It takes the block walk over what needs only
// counting, and a careful step over anything else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dvi/command_table.h"
#include "scan/scan_ahead.h"

namespace graftdoc {

// Bytes of the document at offsets base .. base + size.
struct ByteWindow {
  const uint8_t* data = nullptr;
  int64_t base = 0;
  int64_t size = 0;
  bool reaches_end = false;                      // the window ends where the document does
  const CommandTable* commands = &kDviCommands;  // the document's dialect's
};

// Where a walk starts and stops: from `start` (a command's first byte) to
// the first bop at or after `stop_mark`.
struct WalkSpan {
  ByteWindow window;
  int64_t start = 0;
  int64_t stop_mark = 0;
};

// How several walks are made: one after the other, each by the block
// walk's jumps (which the processor learns on a stream that repeats
// itself), or up to three at once by a branchless step, whose chains of
// loads overlap (on varied text the jumps are mispredicted). Both find the
// same.
enum class WalkKernel : uint8_t { kJumps, kTogether };

// Walks one window. `needs_more` when the window ended first and the
// document goes on.
ChunkScan scan_chunk(const ByteWindow& w, int64_t start, int64_t stop_mark, bool& needs_more);
// Walks each window; gives each one's scan, and sets needs_more[i] as
// scan_chunk would.
std::vector<ChunkScan> scan_chunks(const std::vector<WalkSpan>& walks, std::vector<bool>& needs_more,
                                   WalkKernel kernel = WalkKernel::kJumps);
// The first offset from `mark` up to `search_end` that looks like a page
// start: an eop, then a bop whose back-pointer points backwards. -1 when
// there is none; `needs_more` when the window ended before the search did
// and the document goes on.
int64_t find_page_start(const ByteWindow& w, int64_t mark, int64_t search_end, bool& needs_more);

}  // namespace graftdoc
