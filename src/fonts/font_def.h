// Font definitions met in the main document's pages.
#pragma once

namespace graftdoc {

struct RunState;

// Copies the definition after its (already written) opcode byte for byte,
// and records the font in output_fonts unless the same font is there.
void copy_font_def(int opcode, RunState& run);

}  // namespace graftdoc
