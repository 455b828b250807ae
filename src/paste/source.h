// The source document open for pasting: one at a time, reopened only when
// a paste names another file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/stream.h"
#include "paste/page_map.h"

namespace graftdoc {

struct RunState;

// The pages of a source document, found by walking its back-pointers from
// the final page once, lazily, only as far as a lookup needs.
struct PageIndex {
  bool started = false;
  bool complete = false;
  int64_t current = -1;                       // the page visited last
  PageMap last;                               // c0 -> last page in file order
};

struct SourceDocument {
  std::string name;  // empty until the first paste
  InStream stream;
  int32_t final_bop = -1;
  int32_t max_height = 0, max_width = 0;  // the postamble's l and u
  PageIndex pages;
};

// Closes the open source, opens run.source.name, reads its postamble and
// maps its fonts onto the main document's.
void open_source(RunState& run);
void read_source_postamble(RunState& run);

}  // namespace graftdoc
