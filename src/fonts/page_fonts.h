// Font definitions met in the main document's pages.
#pragma once

namespace graftdoc {

class InStream;
class OutStream;
struct FontState;

// Reads the definition after its opcode. Unless the output defines its
// number already, writes it byte for byte and records it in output_fonts.
void copy_font_def(int opcode, InStream& main, FontState& fonts, OutStream& out);

}  // namespace graftdoc
