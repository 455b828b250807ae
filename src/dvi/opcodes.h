// The codes of DVI commands and the kinds a command table sorts them into.
// Which kind a code is depends on the dialect of the document that holds
// it (DVI, pTeX with directions, XeTeX's XDV): see command_table.h.
#pragma once

#include <cstdint>

namespace graftdoc {

// clang-format off
enum : uint8_t {
  kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138,
  kBop = 139, kEop = 140, kPush = 141, kPop = 142,
  kRight4 = 146, kW0 = 147, kW4 = 151, kX0 = 152, kX4 = 156,
  kDown4 = 160, kY0 = 161, kY4 = 165, kZ0 = 166, kZ4 = 170,
  kFntNum0 = 171, kFnt1 = 235, kFnt2 = 236, kFnt3 = 237, kFnt4 = 238,
  kXxx1 = 239, kXxx4 = 242, kFntDef1 = 243, kFntDef4 = 246,
  kPre = 247, kPost = 248, kPostPost = 249, kTrailerByte = 223,
  // XDV (XeTeX)
  kBeginReflect = 250, kEndReflect = 251, kNativeFontDef = 252, kGlyphs = 253, kTextAndGlyphs = 254,
  // pTeX
  kDir = 255,
  // Id bytes: DVI's, pTeX's trailer when the file holds a dir, XDV's.
  kDviId = 2, kPtexId = 3, kXdvId = 7,
};
// clang-format on

// Where a bop's parameters stand, from its opcode: c0..c9 from 1, the
// previous bop's offset from 41; the page's commands begin at 45.
constexpr int kBopPrevAt = 1 + 10 * 4;
constexpr int kBopLength = kBopPrevAt + 4;

enum class OpClass : uint8_t {
  kPlain,  // copied as it stands: characters, moves, rules, nop
  kStray,  // codes that no page may hold: post_post, and those the dialect leaves undefined
  kBop,
  kEop,
  kPush,
  kPop,
  kFntNum,  // fnt_num_0 .. fnt_num_63
  kFnt,     // fnt1 .. fnt4, width = bytes of the number
  kXxx,     // xxx1 .. xxx4, width = bytes of the length
  kFntDef,  // fnt_def1 .. fnt_def4, width = bytes of the number
  kPre,
  kPost,
  kDir,            // pTeX's dir: one byte, the direction
  kReflect,        // XDV's begin_reflect and end_reflect: no parameters
  kNativeFontDef,  // XDV's define_native_font: variable length
  kGlyphs,         // XDV's set_glyphs and set_text_and_glyphs: variable length
};

// The spacing registers, in the order a region's box restores them.
enum class Reg : uint8_t { kNone, kW, kX, kY, kZ };

struct OpInfo {
  OpClass cls;
  uint8_t width;  // parameter bytes (kPlain, kDir) or width of the first parameter
  Reg reg;        // w, x, y or z: read by the 0 form (width 0), set by the others
};

// What a document is, as its id bytes tell.
enum class Dialect : uint8_t {
  kDvi,   // preamble and trailer id 2
  kPtex,  // trailer id 3: pTeX's DVI with direction commands
  kXdv,   // preamble id 7: XeTeX's extended DVI
};

// pTeX's directions, as dir's parameter gives them.
enum : uint8_t { kYoko = 0, kTate = 1, kDtou = 3 };

}  // namespace graftdoc
