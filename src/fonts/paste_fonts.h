// Font commands of pasted material, written in the output's numbering with
// every font defined before its first selection, and once only.
#pragma once

#include <cstdint>
#include <string>

namespace graftdoc {

class InStream;
class OutStream;
struct FontState;

// The shortest selection of font n: fnt_num, fnt1, fnt2 or fnt4.
void write_font_select(int32_t n, OutStream& out);
// A selection just read from the source (opcode 171..238); gives the
// output number it selects.
int32_t paste_font_select(int opcode, InStream& source, FontState& fonts, OutStream& out);
// The same for the source's font number k, selected by the source `name`.
int32_t paste_font_number(int32_t k, const std::string& name, FontState& fonts, OutStream& out);
// A definition just read from the source (opcode 243..246).
void paste_font_def(int opcode, InStream& source, FontState& fonts, OutStream& out);
// The source number's output number through output_number_of (itself if
// unmapped).
int32_t map_font_number(const FontState& fonts, int32_t source_number);

}  // namespace graftdoc
