// The one block walk that every walk of a document takes (the main
// document's copy, the scan ahead's walk, a source's walk to its marker,
// its region's copy and the search for its headers): runs of characters
// eight at a time, each command that the walk's table steps over, and the
// kinds of command it hands to the walk.
//
// Each kind of command has its own jump target, and each target jumps on
// to the next command's: the jump, once predicted, gives the next position
// with a constant step before the code's byte and the length table are in
// (a chain of two loads a command otherwise, which is what a run of this
// walk waits for). Jumps to label addresses are GCC's and Clang's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

// Bytes the walk may read past its position: a word of characters, then
// the longest command of fixed length (bop).
inline constexpr size_t kPlainStepReach = 8 + kBopLength;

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

// A walk that only steps: the tables of the source walks jump to no kind.
struct StepsOnly {
  size_t push(const uint8_t*) { return 0; }
  size_t pop(const uint8_t*) { return 0; }
  size_t fnt_num(unsigned, const uint8_t*) { return 0; }
  size_t special1(const uint8_t*) { return 0; }
  size_t glyphs(unsigned, const uint8_t*) { return 0; }
};

// Walks from p while p stays below `stop` (kPlainStepReach bytes before
// the end of the bytes at hand): over characters, over each command that
// `table` steps over, and over each that `on` takes. `on` is asked for the
// kinds the table jumps to (push(p), pop(p), fnt_num(code, p),
// special1(p), glyphs(code, p), p at the command) and gives the bytes the
// command takes, or 0 to stop before it. Returns where the walk stopped:
// before a command the table or `on` stops at, or at or past `stop`.
template <typename On>
inline const uint8_t* walk_block(const uint8_t* p, const uint8_t* const stop, const BlockWalk& table, On& on) {
  static void* const targets[] = {&&step1, &&step2, &&step3, &&step4,    &&step5,  &&step9, &&step_n,
                                  &&push,  &&pop,   &&font,  &&special1, &&glyphs, &&done};
  static_assert(sizeof targets / sizeof targets[0] == static_cast<size_t>(Jump::kStop) + 1);
  unsigned code;
  size_t taken;
#define GRAFTDOC_NEXT_COMMAND                                 \
  do {                                                        \
    if (p >= stop) goto done;                                 \
    code = *p;                                                \
    if (code < 128) {                                         \
      uint64_t word;                                          \
      std::memcpy(&word, p, 8);                               \
      const uint64_t commands = word & 0x8080808080808080ull; \
      if (commands == 0) {                                    \
        p += 8;                                               \
        goto characters;                                      \
      }                                                       \
      const unsigned shift = first_command_shift(commands);   \
      p += shift >> 3;                                        \
      /* taken from the word rather than loaded again */      \
      code = command_byte(word, shift);                       \
    }                                                         \
    goto* targets[static_cast<size_t>(table.jump[code])];     \
  } while (0)
#define GRAFTDOC_TAKE(call)    \
  do {                         \
    taken = (call);            \
    if (taken == 0) goto done; \
    p += taken;                \
    GRAFTDOC_NEXT_COMMAND;     \
  } while (0)
characters:
  GRAFTDOC_NEXT_COMMAND;
step1:
  p += 1;
  GRAFTDOC_NEXT_COMMAND;
step2:
  p += 2;
  GRAFTDOC_NEXT_COMMAND;
step3:
  p += 3;
  GRAFTDOC_NEXT_COMMAND;
step4:
  p += 4;
  GRAFTDOC_NEXT_COMMAND;
step5:
  p += 5;
  GRAFTDOC_NEXT_COMMAND;
step9:
  p += 9;
  GRAFTDOC_NEXT_COMMAND;
step_n:
  p += table.length[code];
  GRAFTDOC_NEXT_COMMAND;
push:
  GRAFTDOC_TAKE(on.push(p));
pop:
  GRAFTDOC_TAKE(on.pop(p));
font:
  GRAFTDOC_TAKE(on.fnt_num(code, p));
special1:
  GRAFTDOC_TAKE(on.special1(p));
glyphs:
  GRAFTDOC_TAKE(on.glyphs(code, p));
#undef GRAFTDOC_TAKE
#undef GRAFTDOC_NEXT_COMMAND
done:
  return p;
}

// The walk over the n bytes at p that only steps, up to where fewer than
// kPlainStepReach bytes are left: the rest is left to the walk's own steps.
inline const uint8_t* plain_run(const uint8_t* p, size_t n, const BlockWalk& table) {
  if (n <= kPlainStepReach) return p;
  StepsOnly steps;
  return walk_block(p, p + (n - kPlainStepReach), table, steps);
}

// Steps a stream over the buffered commands at its position that the
// table steps over.
inline void step_run(InStream& in, const BlockWalk& table) {
  if (in.fill()) in.advance(static_cast<size_t>(plain_run(in.data(), in.available(), table) - in.data()));
}

// The same for commands copied as they stand, copying them.
inline void copy_run(const CommandTable& commands, InStream& in, OutStream& out) {
  if (!in.fill()) return;
  const size_t n = static_cast<size_t>(plain_run(in.data(), in.available(), commands.plain) - in.data());
  out.write(in.data(), n);
  in.advance(n);
}

}  // namespace graftdoc
