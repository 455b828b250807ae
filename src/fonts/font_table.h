// Font bookkeeping: the definitions kept from postambles, the fonts the
// output document has defined, and the map from a source document's font
// numbers to the output's. The stores grow as needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dvi/stream.h"

namespace graftdoc {

struct FontRecord {
  uint8_t def_opcode = 243;  // fnt_def1 .. fnt_def4, as met
  int32_t number = 0;
  int32_t checksum = 0;
  int32_t scaled_size = 0;
  int32_t design_size = 0;
  std::string area;
  std::string name;
};

// Records in the order they were added; the number is the only identity,
// and the first record with a number wins.
struct FontTable {
  std::vector<FontRecord> slots;
  const FontRecord* find(int32_t number) const;
  size_t count() const { return slots.size(); }
};

struct OutputFontEntry {
  int32_t number = 0;
  std::string name;
  int32_t scaled_size = 0;
  int32_t design_size = 0;
};

struct FontMapEntry {
  int32_t source_number = 0;
  int32_t output_number = 0;
  std::string name;
};

struct FontState {
  FontTable main_fonts;
  FontTable source_fonts;
  std::vector<OutputFontEntry> output_fonts;  // in order of first definition
  std::vector<FontMapEntry> font_map;         // entry i: slot i of source_fonts
};

// Case folds A-Z only, as TeX names are compared.
bool names_equal(std::string_view a, std::string_view b);
// Two definitions are the same font: names (without area) equal but for
// case, equal scaled and design sizes.
bool same_font(const std::string& name_a, int32_t scaled_a, int32_t design_a,
               const std::string& name_b, int32_t scaled_b, int32_t design_b);
const OutputFontEntry* find_output_number(const FontState& fonts, int32_t number);

// Reads what follows the number of a font definition: checksum, sizes,
// area and name.
void read_font_def_fields(InStream& in, FontRecord& r);

enum class PostambleOwner { kMain, kSource };
// Reads the definition after its opcode from a postamble into `table`,
// unless the table holds the number already (then it is read and dropped).
void read_postamble_font_def(int opcode, InStream& in, FontTable& table, PostambleOwner owner);

// The opcode that defines `number` in the narrowest width that carries it,
// never narrower than `opcode`.
int widened_def_opcode(int opcode, int32_t number);
// Writes `record` as a definition of `number` with the widened opcode.
void write_font_def(const FontRecord& record, int32_t number, OutStream& out);

}  // namespace graftdoc
