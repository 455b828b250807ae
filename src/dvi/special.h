// The bytes of a special (xxx1..xxx4): its length and its copy.
#pragma once

#include <cstdint>
#include <string>

namespace graftdoc {

class InStream;
class OutStream;

// Reads the length of a special; a negative one ends the run.
int32_t read_special_length(int opcode, InStream& in);
// Writes a special's opcode and length, then copies its k text bytes from
// the first text byte at `text_start`.
void copy_special(int opcode, int32_t k, int64_t text_start, InStream& in, OutStream& out);
// A special's k text bytes from `text_start`; the stream then stands
// after them.
std::string read_special_text(InStream& in, int64_t text_start, int32_t k);
// A special's text as graftdoc writes one it made or changed: xxx1 when
// it is shorter than 256 bytes, xxx4 otherwise.
void put_special_text(const std::string& text, OutStream& out);

}  // namespace graftdoc
