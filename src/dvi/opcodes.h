// The one table of DVI commands: what kind each code is and how many
// parameter bytes follow it. Every loop that walks DVI commands (the main
// copy, the scan of a source page, the region copy) dispatches through it.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace graftdoc {

enum : uint8_t {
  kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138,
  kBop = 139, kEop = 140, kPush = 141, kPop = 142,
  kRight4 = 146, kW0 = 147, kW4 = 151, kX0 = 152, kX4 = 156,
  kDown4 = 160, kY0 = 161, kY4 = 165, kZ0 = 166, kZ4 = 170,
  kFntNum0 = 171, kFnt1 = 235, kFnt2 = 236, kFnt3 = 237, kFnt4 = 238,
  kXxx1 = 239, kXxx4 = 242, kFntDef1 = 243, kFntDef4 = 246,
  kPre = 247, kPost = 248, kPostPost = 249, kTrailerByte = 223, kDviId = 2,
};

enum class OpClass : uint8_t {
  kPlain,     // copied as it stands: characters, moves, rules, nop
  kStray,     // post_post and 250-255: codes that no page may hold
  kBop,
  kEop,
  kPush,
  kPop,
  kFntNum,    // fnt_num_0 .. fnt_num_63
  kFnt,       // fnt1 .. fnt4, width = bytes of the number
  kXxx,       // xxx1 .. xxx4, width = bytes of the length
  kFntDef,    // fnt_def1 .. fnt_def4, width = bytes of the number
  kPre,
  kPost,
};

// The spacing registers, in the order a region's box restores them.
enum class Reg : uint8_t { kNone, kW, kX, kY, kZ };

struct OpInfo {
  OpClass cls;
  uint8_t width;  // parameter bytes (kPlain) or width of the first parameter
  Reg reg;        // w, x, y or z: read by the 0 form (width 0), set by the others
};

namespace detail {
constexpr std::array<OpInfo, 256> make_op_table() {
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
  t[kBop] = {OpClass::kBop, 44, Reg::kNone};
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
  return t;
}
}  // namespace detail

inline constexpr std::array<OpInfo, 256> kOpTable = detail::make_op_table();

inline const OpInfo& op_info(int code) { return kOpTable[static_cast<uint8_t>(code)]; }

}  // namespace graftdoc
