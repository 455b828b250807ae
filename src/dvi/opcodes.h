// The one table of DVI commands: what kind each code is and how many
// parameter bytes follow it. Every loop that walks DVI commands (the main
// copy, the scan of a source page, the region copy) dispatches through it.
#pragma once

#include <array>
#include <cstdint>

namespace graftdoc {

enum : uint8_t {
  kSet1 = 128, kSetRule = 132, kPut1 = 133, kPutRule = 137, kNop = 138,
  kBop = 139, kEop = 140, kPush = 141, kPop = 142,
  kFntNum0 = 171, kFnt1 = 235, kFnt2 = 236, kFnt3 = 237, kFnt4 = 238,
  kXxx1 = 239, kXxx4 = 242, kFntDef1 = 243, kFntDef4 = 246,
  kPre = 247, kPost = 248, kPostPost = 249, kTrailerByte = 223, kDviId = 2,
};

enum class OpClass : uint8_t {
  kPlain,     // copied as it stands: characters, moves, rules, nop, and the
              // codes that do not belong in a page (pre, post_post, 250-255)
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

struct OpInfo {
  OpClass cls;
  uint8_t width;  // parameter bytes (kPlain) or width of the first parameter
};

namespace detail {
constexpr std::array<OpInfo, 256> make_op_table() {
  std::array<OpInfo, 256> t{};
  for (auto& e : t) e = {OpClass::kPlain, 0};
  // set1..4, put1..4, right1..4, w1..4, x1..4, down1..4, y1..4, z1..4:
  // each group's first code takes 1 byte, the next 2, 3, 4.
  for (int first : {128, 133, 143, 148, 153, 157, 162, 167})
    for (int i = 0; i < 4; ++i) t[first + i] = {OpClass::kPlain, uint8_t(i + 1)};
  t[kSetRule] = t[kPutRule] = {OpClass::kPlain, 8};
  t[kBop] = {OpClass::kBop, 44};
  t[kEop] = {OpClass::kEop, 0};
  t[kPush] = {OpClass::kPush, 0};
  t[kPop] = {OpClass::kPop, 0};
  for (int c = 171; c <= 234; ++c) t[c] = {OpClass::kFntNum, 0};
  for (int i = 0; i < 4; ++i) {
    t[kFnt1 + i] = {OpClass::kFnt, uint8_t(i + 1)};
    t[kXxx1 + i] = {OpClass::kXxx, uint8_t(i + 1)};
    t[kFntDef1 + i] = {OpClass::kFntDef, uint8_t(i + 1)};
  }
  t[kPre] = {OpClass::kPre, 0};
  t[kPost] = {OpClass::kPost, 0};
  return t;
}
}  // namespace detail

inline constexpr std::array<OpInfo, 256> kOpTable = detail::make_op_table();

inline const OpInfo& op_info(int code) { return kOpTable[static_cast<uint8_t>(code)]; }

}  // namespace graftdoc
