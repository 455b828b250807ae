#include "fonts/renumber.h"

#include <unordered_set>

#include "fonts/font_table.h"

namespace graftdoc {

namespace {

// The numbers main_fonts bears. Numbers are only ever added, so the
// smallest free one only grows: each is found once, not once per font.
class FreeNumbers {
 public:
  explicit FreeNumbers(const FontTable& table) {
    for (const FontRecord& r : table.slots) taken_.insert(r.number);
  }
  int32_t next() {
    while (taken_.count(candidate_)) ++candidate_;
    return candidate_;
  }
  void take(int32_t n) { taken_.insert(n); }

 private:
  std::unordered_set<int32_t> taken_;
  int32_t candidate_ = 0;
};

}  // namespace

int32_t next_free_font_number(const FontState& fonts) { return FreeNumbers(fonts.main_fonts).next(); }

void map_source_fonts(FontState& fonts) {
  if (fonts.source_fonts.count() == 0) return;
  fonts.font_map.clear();
  FreeNumbers free_numbers(fonts.main_fonts);
  for (const FontRecord& s : fonts.source_fonts.slots) {
    const FontRecord* match = nullptr;
    for (const FontRecord& m : fonts.main_fonts.slots) {
      if (same_font(m.name, m.scaled_size, m.design_size, s.name, s.scaled_size, s.design_size)) {
        match = &m;
        break;
      }
    }
    if (!match) {
      FontRecord added = s;
      added.number = free_numbers.next();
      free_numbers.take(added.number);
      fonts.main_fonts.slots.push_back(std::move(added));
      match = &fonts.main_fonts.slots.back();
    }
    fonts.font_map.push_back({s.number, match->number, match->name});
  }
}

}  // namespace graftdoc
