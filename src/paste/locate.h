// Finding the page a paste names, and reading it up to its first special.
#pragma once

#include <cstdint>

namespace graftdoc {

struct RunState;

// Leaves the source at the first command of the last page whose c0 is
// requested_page; a missing page ends the run.
void find_source_page(RunState& run);
// Finds the page, writes the font selections met before its first special
// and hands that special to paste_region.
void scan_to_begin(RunState& run);
// Reads and drops a font definition after its opcode.
void skip_font_def(int opcode, RunState& run);

}  // namespace graftdoc
