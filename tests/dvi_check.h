// A checker of what the DVI standard requires of a whole file, for tests,
// sweeps and the fuzzer: the preamble, pages that parse within themselves,
// balanced pushes, fonts defined once and before use, the back-pointer
// chain, the postamble's words and fonts, and the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graftdoc::testing {

// "" for a sound file; otherwise its first problem, with the byte offset.
std::string dvi_problem(const std::vector<uint8_t>& file);

}  // namespace graftdoc::testing
