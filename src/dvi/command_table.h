// One table of commands per dialect: what kind each code is and how many
// parameter bytes follow it, with the tables of the block walks derived
// from it. A document's dialect picks its table, and every loop that walks
// its commands (the main copy, the scan ahead, the walk to a marker, the
// look-ahead, the region copy, the header search, the postamble's font
// reader) dispatches through that one.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "dvi/opcodes.h"

namespace graftdoc {

// What a block walk does with each code: step over a command that is
// copied as it stands, count a push or pop, note a fnt_num, look at a
// short special, measure a glyph run, or stop for the slow path.
enum class Fast : uint8_t { kStep, kPush, kPop, kFntNum, kSpecial1, kGlyphs, kStop };

// Where a block walk jumps from each code: to a step of its length (one
// target for each length of a command of fixed length, so that a
// predicted jump gives the next position before the length is loaded; the
// rest take kStepN), to one of the kinds it counts or looks at, or to its
// end.
enum class Jump : uint8_t {
  kStep1,
  kStep2,
  kStep3,
  kStep4,
  kStep5,
  kStep9,
  kStepN,
  kPush,
  kPop,
  kFntNum,
  kSpecial1,
  kGlyphs,
  kStop
};

struct BlockWalk {
  std::array<Jump, 256> jump;
  std::array<uint8_t, 256> length;  // of each code it steps over, 0 for the others
};

struct CommandTable {
  Dialect dialect;
  std::array<OpInfo, 256> ops;
  std::array<Fast, 256> fast;
  // The main document's block copy and the scan ahead of it, by `fast`.
  BlockWalk block;
  // The walks over a source, which step over or stop at each code: every
  // command copied as it stands (plain); those of them that leave the
  // spacing registers and the direction alone (moves: the walks to a
  // region and over it keep them); and all but specials, font definitions,
  // glyph runs and post (quiet: the search for headers steps over the rest).
  BlockWalk plain;
  BlockWalk moves;
  BlockWalk quiet;
  // The whole length of every command whose length its code tells; 0 for
  // those that carry it in their bytes (specials, font definitions, glyph
  // runs).
  std::array<uint8_t, 256> fixed_lengths;

  const OpInfo& op(int code) const { return ops[static_cast<uint8_t>(code)]; }
};

namespace detail {

constexpr std::array<OpInfo, 256> make_ops(Dialect dialect) {
  std::array<OpInfo, 256> t{};
  for (auto& e : t) e = {OpClass::kPlain, 0, Reg::kNone};
  // set1..4, put1..4, right1..4, w1..4, x1..4, down1..4, y1..4, z1..4:
  // each group's first code takes 1 byte, the next 2, 3, 4.
  for (int first : {128, 133, 143, 148, 153, 157, 162, 167})
    for (int i = 0; i < 4; ++i) t[first + i] = {OpClass::kPlain, uint8_t(i + 1), Reg::kNone};
  // w0..w4, x0..x4, y0..y4, z0..z4.
  const std::pair<int, Reg> regs[] = {{kW0, Reg::kW}, {kX0, Reg::kX}, {kY0, Reg::kY}, {kZ0, Reg::kZ}};
  for (auto [zero, reg] : regs)
    for (int i = 0; i <= 4; ++i) t[zero + i].reg = reg;
  t[kSetRule] = t[kPutRule] = {OpClass::kPlain, 8, Reg::kNone};
  t[kBop] = {OpClass::kBop, kBopLength - 1, Reg::kNone};
  t[kEop] = {OpClass::kEop, 0, Reg::kNone};
  t[kPush] = {OpClass::kPush, 0, Reg::kNone};
  t[kPop] = {OpClass::kPop, 0, Reg::kNone};
  for (int c = 171; c <= 234; ++c) t[c] = {OpClass::kFntNum, 0, Reg::kNone};
  for (int i = 0; i < 4; ++i) {
    t[kFnt1 + i] = {OpClass::kFnt, uint8_t(i + 1), Reg::kNone};
    t[kXxx1 + i] = {OpClass::kXxx, uint8_t(i + 1), Reg::kNone};
    t[kFntDef1 + i] = {OpClass::kFntDef, uint8_t(i + 1), Reg::kNone};
  }
  t[kPre] = {OpClass::kPre, 0, Reg::kNone};
  t[kPost] = {OpClass::kPost, 0, Reg::kNone};
  for (int c = kPostPost; c <= 255; ++c) t[c] = {OpClass::kStray, 0, Reg::kNone};
  switch (dialect) {
    case Dialect::kDvi: break;
    case Dialect::kPtex: t[kDir] = {OpClass::kDir, 1, Reg::kNone}; break;
    case Dialect::kXdv:
      t[kBeginReflect] = t[kEndReflect] = {OpClass::kReflect, 0, Reg::kNone};
      // The width is that of the font number; the rest is measured.
      t[kNativeFontDef] = {OpClass::kNativeFontDef, 4, Reg::kNone};
      t[kGlyphs] = t[kTextAndGlyphs] = {OpClass::kGlyphs, 0, Reg::kNone};
      break;
  }
  return t;
}

constexpr Fast fast_kind(const OpInfo& op) {
  switch (op.cls) {
    case OpClass::kPlain:
    case OpClass::kReflect: return Fast::kStep;
    case OpClass::kPush: return Fast::kPush;
    case OpClass::kPop: return Fast::kPop;
    case OpClass::kFntNum: return Fast::kFntNum;
    case OpClass::kXxx: return op.width == 1 ? Fast::kSpecial1 : Fast::kStop;
    case OpClass::kGlyphs: return Fast::kGlyphs;
    // The copy looks at each of these itself: an eop ends a page whose
    // pushes must be closed, a stray code or a preamble is no command of a
    // page, and the output's id byte depends on whether it holds a dir.
    case OpClass::kEop:
    case OpClass::kStray:
    case OpClass::kPre:
    case OpClass::kDir:
    case OpClass::kBop:
    case OpClass::kFnt:
    case OpClass::kFntDef:
    case OpClass::kNativeFontDef:
    case OpClass::kPost: return Fast::kStop;
  }
  return Fast::kStop;
}

// Whether a command carries its length in its bytes.
constexpr bool measured(OpClass cls) {
  switch (cls) {
    case OpClass::kXxx:
    case OpClass::kFntDef:
    case OpClass::kNativeFontDef:
    case OpClass::kGlyphs: return true;
    case OpClass::kPlain:
    case OpClass::kStray:
    case OpClass::kBop:
    case OpClass::kEop:
    case OpClass::kPush:
    case OpClass::kPop:
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kPre:
    case OpClass::kPost:
    case OpClass::kDir:
    case OpClass::kReflect: return false;
  }
  return true;
}

enum class Walk { kPlain, kMoves, kQuiet };

constexpr bool walk_steps(Walk walk, const OpInfo& op) {
  switch (walk) {
    case Walk::kPlain: return op.cls == OpClass::kPlain;
    case Walk::kMoves: return (op.cls == OpClass::kPlain && op.reg == Reg::kNone) || op.cls == OpClass::kReflect;
    // Specials, font definitions and glyph runs carry their length in
    // their bytes; post ends the walk.
    case Walk::kQuiet: return !measured(op.cls) && op.cls != OpClass::kPost;
  }
  return false;
}

constexpr Jump step_jump(uint8_t length) {
  switch (length) {
    case 0: return Jump::kStop;
    case 1: return Jump::kStep1;
    case 2: return Jump::kStep2;
    case 3: return Jump::kStep3;
    case 4: return Jump::kStep4;
    case 5: return Jump::kStep5;
    case 9: return Jump::kStep9;
    default: return Jump::kStepN;
  }
}

constexpr Jump kind_jump(Fast kind, uint8_t length) {
  switch (kind) {
    case Fast::kStep: return step_jump(length);
    case Fast::kPush: return Jump::kPush;
    case Fast::kPop: return Jump::kPop;
    case Fast::kFntNum: return Jump::kFntNum;
    case Fast::kSpecial1: return Jump::kSpecial1;
    case Fast::kGlyphs: return Jump::kGlyphs;
    case Fast::kStop: return Jump::kStop;
  }
  return Jump::kStop;
}

constexpr void set_step(BlockWalk& w, int code, bool steps, uint8_t length) {
  w.length[code] = steps ? length : 0;
  w.jump[code] = step_jump(w.length[code]);
}

constexpr CommandTable make_table(Dialect dialect) {
  CommandTable t{dialect, make_ops(dialect), {}, {}, {}, {}, {}, {}};
  for (int c = 0; c < 256; ++c) {
    const OpInfo& op = t.ops[c];
    auto length = uint8_t(1 + op.width);
    t.fast[c] = fast_kind(op);
    t.block.length[c] = t.fast[c] == Fast::kStep ? length : 0;
    t.block.jump[c] = kind_jump(t.fast[c], t.block.length[c]);
    set_step(t.plain, c, walk_steps(Walk::kPlain, op), length);
    set_step(t.moves, c, walk_steps(Walk::kMoves, op), length);
    set_step(t.quiet, c, walk_steps(Walk::kQuiet, op), length);
    t.fixed_lengths[c] = measured(op.cls) ? 0 : length;
  }
  return t;
}

}  // namespace detail

inline constexpr CommandTable kDviCommands = detail::make_table(Dialect::kDvi);
inline constexpr CommandTable kPtexCommands = detail::make_table(Dialect::kPtex);
inline constexpr CommandTable kXdvCommands = detail::make_table(Dialect::kXdv);

inline const CommandTable& command_table(Dialect dialect) {
  switch (dialect) {
    case Dialect::kDvi: return kDviCommands;
    case Dialect::kPtex: return kPtexCommands;
    case Dialect::kXdv: return kXdvCommands;
  }
  return kDviCommands;
}

// The commands every dialect reads alike (font definitions and
// selections, specials, bop), for code that handles one of those.
inline const OpInfo& common_op(int code) { return kDviCommands.op(code); }

// What a document is, from its preamble's id (-1: no preamble) and its
// trailer's. XDV of versions 5 and 6 is told apart by the caller.
constexpr Dialect dialect_of(int preamble_id, int trailer_id) {
  if (preamble_id == kXdvId) return Dialect::kXdv;
  if (trailer_id == kPtexId) return Dialect::kPtex;
  return Dialect::kDvi;
}
// Preamble ids of XeTeX versions that wrote other layouts.
constexpr bool is_old_xdv(int preamble_id) { return preamble_id == 5 || preamble_id == 6; }

// The bytes a glyph run (set_glyphs, set_text_and_glyphs) takes after its
// code, from the first `room` bytes after the code at p; -1 when they do
// not tell it yet.
inline int64_t glyph_params_length(int code, const uint8_t* p, int64_t room) {
  int64_t head = 0;
  if (code == kTextAndGlyphs) {
    if (room < 2) return -1;
    head = 2 + 2 * ((int64_t{p[0]} << 8) | p[1]);
  }
  if (room < head + 6) return -1;
  int64_t n = (int64_t{p[head + 4]} << 8) | p[head + 5];
  return head + 6 + 10 * n;
}

// The flags of a native font that announce a value (rgba, extend, slant,
// embolden), in the order the values follow the index.
inline constexpr std::array<uint16_t, 4> kNativeFontValueFlags = {0x0200, 0x1000, 0x2000, 0x4000};

// The bytes a native font definition takes after its code, likewise.
inline int64_t native_font_params_length(const uint8_t* p, int64_t room) {
  if (room < 11) return -1;
  unsigned flags = (unsigned{p[8]} << 8) | p[9];
  int64_t extra = 0;
  for (uint16_t bit : kNativeFontValueFlags)
    if (flags & bit) extra += 4;
  return 11 + p[10] + 4 + extra;
}

}  // namespace graftdoc
