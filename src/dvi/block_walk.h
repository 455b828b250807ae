// The tables of the block walks (the main document's block copy and the
// scan ahead of it; a source's walk to its marker, its region's copy and
// the search for its headers), derived from the one opcode table, and the
// word tricks that skip characters eight at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvi/opcodes.h"
#include "dvi/stream.h"

namespace graftdoc {

// What a block walk does with each code, derived from the opcode
// table: step over a command that is copied as it stands, count a push or
// pop, note a fnt_num, or stop for the slow path.
enum class Fast : uint8_t { kStep, kPush, kPop, kFntNum, kSpecial1, kStop };
constexpr std::array<Fast, 256> make_fast_kinds() {
  std::array<Fast, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const OpInfo& op = kOpTable[c];
    switch (op.cls) {
      case OpClass::kPlain:
      case OpClass::kStray:
      case OpClass::kEop:
      case OpClass::kPre: t[c] = Fast::kStep; break;
      case OpClass::kPush: t[c] = Fast::kPush; break;
      case OpClass::kPop: t[c] = Fast::kPop; break;
      case OpClass::kFntNum: t[c] = Fast::kFntNum; break;
      case OpClass::kXxx: t[c] = op.width == 1 ? Fast::kSpecial1 : Fast::kStop; break;
      default: t[c] = Fast::kStop; break;
    }
  }
  return t;
}
constexpr std::array<Fast, 256> kFastKinds = make_fast_kinds();
// The whole length of each command that is stepped over, 0 for the others:
// a table of its own, so that the step from one command to the next is a
// byte load and an add.
constexpr std::array<uint8_t, 256> make_step_lengths() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = kFastKinds[c] == Fast::kStep ? uint8_t(1 + kOpTable[c].width) : 0;
  return t;
}
constexpr std::array<uint8_t, 256> kStepLengths = make_step_lengths();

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

// Lengths for the walks over a source, 0 where the walk must look: every
// command copied as it stands (kPlainLengths); those of them that leave
// the spacing registers alone (kMoveLengths: the walks to a region and
// over it keep the registers); and all but specials, font definitions and
// post (kQuietLengths: the search for headers steps over everything else).
enum class Walk { kPlain, kMoves, kQuiet };
constexpr std::array<uint8_t, 256> make_walk_lengths(Walk walk) {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const OpInfo& op = kOpTable[c];
    bool steps = false;
    switch (walk) {
      case Walk::kPlain: steps = op.cls == OpClass::kPlain; break;
      case Walk::kMoves: steps = op.cls == OpClass::kPlain && op.reg == Reg::kNone; break;
      case Walk::kQuiet:
        steps = op.cls != OpClass::kXxx && op.cls != OpClass::kFntDef && op.cls != OpClass::kPost;
        break;
    }
    t[c] = steps ? uint8_t(1 + op.width) : 0;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kPlainLengths = make_walk_lengths(Walk::kPlain);
constexpr std::array<uint8_t, 256> kMoveLengths = make_walk_lengths(Walk::kMoves);
constexpr std::array<uint8_t, 256> kQuietLengths = make_walk_lengths(Walk::kQuiet);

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
inline void copy_run(InStream& in, OutStream& out) {
  if (!in.fill()) return;
  size_t n = run_length(in.data(), in.available(), kPlainLengths);
  out.write(in.data(), n);
  in.advance(n);
}

}  // namespace graftdoc
