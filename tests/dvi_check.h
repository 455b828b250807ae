// A checker of what the DVI standard requires of a whole file, for tests,
// sweeps and the fuzzer: the preamble, pages that parse within themselves,
// balanced pushes, fonts defined once and before use, the back-pointer
// chain, the postamble's words and fonts, and the trailer. It reads the
// three dialects graftdoc meets, chosen by the file's ids: DVI (preamble
// and trailer id 2), pTeX with directions (2 and 3: the trailer says 3
// exactly when the pages hold a dir) and XeTeX's XDV (7 and 7: native
// fonts, glyph runs, reflections). Its command tables are its own, written
// from the formats, not graftdoc's: one wrong width cannot fool both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graftdoc::testing {

// "" for a sound file; otherwise its first problem, with the byte offset.
std::string dvi_problem(const std::vector<uint8_t>& file);

}  // namespace graftdoc::testing
