// Font bookkeeping: the definitions kept from postambles, the fonts the
// output document has defined, and the map from a source document's font
// numbers to the output's. The stores grow as needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dvi/font_def.h"
#include "dvi/number_map.h"
#include "dvi/stream.h"

namespace graftdoc {

// Records in the order they were added; the number is the only identity,
// and the first record with a number wins. Lookups by number and by font
// go through hash indexes: a document may define tens of thousands.
class FontTable {
 public:
  const FontRecord& add(FontRecord record);
  void clear();
  const std::vector<FontRecord>& records() const { return records_; }
  size_t count() const { return records_.size(); }
  // The first record with the number, or none.
  const FontRecord* find(int32_t number) const;
  // The first record that is the same font (see same_font), or none.
  const FontRecord* find_same_font(const FontRecord& font) const;
  // The smallest non-negative number no record bears.
  int32_t next_free_number() const;

 private:
  // Slots of the index by font: a record's place, found from its key's
  // hash; records with the same hash are told apart by same_font.
  struct FontSlot {
    uint64_t hash = 0;
    int32_t record = -1;  // -1: empty
  };
  const FontSlot* find_slot(const FontRecord& font, uint64_t hash) const;
  void grow_font_index();

  std::vector<FontRecord> records_;
  NumberMap first_with_number_;
  std::vector<FontSlot> font_index_;  // a power of two in size, at most half full
  size_t fonts_indexed_ = 0;
  // Numbers are only added, so the smallest free one only grows.
  mutable int32_t free_candidate_ = 0;
};

// A number the output document has defined (main_fonts holds its
// definition).
struct OutputFontEntry {
  int32_t number = 0;
  bool native = false;  // XDV's: the output holding one is XDV
};

struct FontState {
  FontTable main_fonts;
  NumberMap main_listed;  // the numbers the main document's postamble lists
  FontTable source_fonts;
  std::vector<OutputFontEntry> output_fonts;  // in order of first definition
  NumberMap output_numbers;                   // the numbers of output_fonts
  NumberMap output_number_of;                 // source_fonts' numbers to the output's
  // What a selection of the open source's font k (0..255) writes, once the
  // output defines its number; -1 before. A region selects its few fonts
  // again and again. Forgotten when another source opens.
  std::array<int32_t, 256> ready_selection = unready();
  static std::array<int32_t, 256> unready() {
    std::array<int32_t, 256> none;
    none.fill(-1);
    return none;
  }
};

// Whether two records are the same font (as find_same_font tells).
bool same_record_font(const FontRecord& a, const FontRecord& b);
// Two definitions are the same font: names (without area) equal but for
// case, equal scaled and design sizes.
bool same_font(const std::string& name_a, int32_t scaled_a, int32_t design_a, const std::string& name_b,
               int32_t scaled_b, int32_t design_b);
// Whether the output defines the number already.
bool output_defines(const FontState& fonts, int32_t number);
// Whether the output defines a native font (XDV's).
bool output_defines_native_font(const FontState& fonts);

// The one rule for defining a font in the output: a number is defined once
// in a DVI file, so a number the output defines already is left as it is;
// otherwise `record` is written as the definition of `number` and the
// number recorded. True when it wrote the definition.
bool define_once(FontState& fonts, const FontRecord& record, int32_t number, OutStream& out);

// Reads a postamble's definitions into `table`, after its words; of two
// definitions of one number the first stays.
void read_postamble_fonts(const CommandTable& commands, InStream& in, FontTable& table);

}  // namespace graftdoc
