// The one step over plain commands that every walk of a document takes
// (the main document's copy, the scan ahead's walk, a source's walk to
// its marker, its region's copy and the search for its headers): runs of
// characters eight at a time, each command of a length the walk's table
// gives in one load and an add, and any other command handed to the walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

// Bytes a step may read past its position: a word of characters, then
// the longest command of fixed length (bop).
inline constexpr size_t kPlainStepReach = 8 + 45;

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

// One step from p, which has kPlainStepReach bytes after it: over eight
// characters, or over the characters before a command and the command,
// which `lengths` measures or else `other(code, p)` (p at the command),
// giving its length or 0 to stop before it. False, with p at that command,
// where the walk stops.
template <typename Other>
inline bool plain_step(const uint8_t*& p, const std::array<uint8_t, 256>& lengths, Other&& other) {
  unsigned code = *p;
  if (code < 128) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    const uint64_t commands = word & 0x8080808080808080ull;  // bytes of 128 and above
    if (commands == 0) {
      p += 8;
      return true;
    }
    const unsigned shift = first_command_shift(commands);
    p += shift >> 3;
    // Taken from the word rather than loaded again: one load less on the
    // chain from one command to the next.
    code = command_byte(word, shift);
  }
  if (const size_t length = lengths[code]) {
    p += length;
    return true;
  }
  const size_t length = other(code, p);
  p += length;
  return length != 0;
}

// Steps from p while the table measures every command, up to where fewer
// than kPlainStepReach bytes are left before `end`; the rest is left to
// the walk's own steps.
inline const uint8_t* plain_run(const uint8_t* p, const uint8_t* end, const std::array<uint8_t, 256>& lengths) {
  if (end - p <= static_cast<ptrdiff_t>(kPlainStepReach)) return p;
  const uint8_t* const stop = end - kPlainStepReach;
  auto none = [](unsigned, const uint8_t*) { return size_t{0}; };
  while (p < stop && plain_step(p, lengths, none)) {
  }
  return p;
}

// Steps a stream over the buffered commands at its position that the
// table measures.
inline void step_run(InStream& in, const std::array<uint8_t, 256>& lengths) {
  if (in.fill()) in.advance(static_cast<size_t>(plain_run(in.data(), in.data() + in.available(), lengths) - in.data()));
}

// The same for commands copied as they stand, copying them.
inline void copy_run(const CommandTable& commands, InStream& in, OutStream& out) {
  if (!in.fill()) return;
  const size_t n = static_cast<size_t>(plain_run(in.data(), in.data() + in.available(), commands.plain_lengths) - in.data());
  out.write(in.data(), n);
  in.advance(n);
}

}  // namespace graftdoc
