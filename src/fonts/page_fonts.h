// Font definitions met in the main document's pages.
#pragma once

namespace graftdoc {

class InStream;
class OutStream;
struct FontState;

// Reads the definition after its opcode. Unless the output defines its
// number already, writes it byte for byte and records it in output_fonts.
// False, with nothing written, for a definition that is not the font the
// main document's postamble lists under its number: the output's
// postamble, which lists that one, would contradict it.
bool copy_font_def(int opcode, InStream& main, FontState& fonts, OutStream& out);

}  // namespace graftdoc
