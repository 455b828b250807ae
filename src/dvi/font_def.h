// The bytes of a font definition (fnt_def1..4, and XDV's
// define_native_font): reading one, skipping one, writing one, and the
// loop over a postamble's definitions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

struct FontRecord {
  uint8_t def_opcode = 243;  // fnt_def1 .. fnt_def4 or define_native_font, as met
  int32_t number = 0;
  int32_t checksum = 0;
  int32_t scaled_size = 0;  // of a native font: its size
  int32_t design_size = 0;
  std::string area;
  std::string name;
  // A native font's: its flags, its index in the font file, and the
  // values its flags announce (0 where they announce none).
  uint16_t flags = 0;
  int32_t index = 0;
  std::array<int32_t, 4> flag_values{};  // rgba, extend, slant, embolden

  bool native() const { return def_opcode == kNativeFontDef; }
};

// The definition after its opcode: number, checksum, sizes, area, name
// (a native font's: number, size, flags, name, index, values).
FontRecord read_font_def(int opcode, InStream& in);
// The same, read and dropped.
void skip_font_def(int opcode, InStream& in);

// The bytes an unsigned parameter needs for n (1 to 3), or 4 for a number
// beyond 3 bytes or below zero, which only the signed 4-byte form carries.
int number_width(int32_t n);
// The opcode that defines `number` in the narrowest width that carries it,
// never narrower than `opcode`.
int widened_def_opcode(int opcode, int32_t number);
// Writes `record` as a definition of `number` with the widened opcode (a
// native font's opcode carries any number): for a definition as read, its
// own bytes.
void write_font_def(const FontRecord& record, int32_t number, OutStream& out);

// Reads the definitions that follow a postamble's words, up to the first
// byte that is no font definition in the document's dialect (post_post in
// a sound file), which is consumed. Each whose number is `wanted` goes to
// `take`; the others are skipped, their bytes moved over as skip_font_def
// does.
void read_postamble_font_defs(const CommandTable& commands, InStream& in, const std::function<bool(int32_t)>& wanted,
                              const std::function<void(FontRecord&&)>& take);

}  // namespace graftdoc
