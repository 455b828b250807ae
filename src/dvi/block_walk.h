// The block walks over runs of commands that a walk steps over (the
// main document's block copy and the scan ahead of it; a source's walk to
// its marker, its region's copy and the search for its headers), with the
// lengths of the document's command table, and the word tricks that skip
// characters eight at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

// Where the first byte of 128 or more in an 8-byte word read from memory
// lies, as a bit offset from the word's first byte (a multiple of 8), given
// the word's nonzero mask of such bytes.
inline unsigned first_command_shift(uint64_t mask) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<unsigned>(__builtin_ctzll(mask)) & 56;
#else
  return static_cast<unsigned>(__builtin_clzll(mask)) & 56;
#endif
}
// The byte of an 8-byte word read from memory that lies at that bit offset.
inline unsigned command_byte(uint64_t word, unsigned shift) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<unsigned>((word >> shift) & 0xff);
#else
  return static_cast<unsigned>((word >> (56 - shift)) & 0xff);
#endif
}

// How many bytes of whole commands at p .. p + n the table steps over:
// the walk stops before the first command it gives 0 for, or that does not
// end within the n bytes. Every table here steps over characters.
inline size_t run_length(const uint8_t* p, size_t n, const std::array<uint8_t, 256>& lengths) {
  size_t at = 0;
  while (at < n) {
    if (p[at] < 128 && at + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + at, 8);
      uint64_t commands = word & 0x8080808080808080ull;
      at += commands == 0 ? 8 : first_command_shift(commands) >> 3;
      continue;
    }
    size_t length = lengths[p[at]];
    if (length == 0 || at + length > n) break;
    at += length;
  }
  return at;
}

// Steps a stream over the buffered commands at its position that the table
// steps over (whole ones only: the rest is left to the walk's own steps).
inline void step_run(InStream& in, const std::array<uint8_t, 256>& lengths) {
  if (in.fill()) in.advance(run_length(in.data(), in.available(), lengths));
}

// The same for commands copied as they stand, copying them.
inline void copy_run(const CommandTable& commands, InStream& in, OutStream& out) {
  if (!in.fill()) return;
  size_t n = run_length(in.data(), in.available(), commands.plain_lengths);
  out.write(in.data(), n);
  in.advance(n);
}

}  // namespace graftdoc
