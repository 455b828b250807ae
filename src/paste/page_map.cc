/*
 * Insertion and lookup probe linearly from a hashed home slot; entries are never removed, so the
 * first empty slot ends a search.
 */
#include "paste/page_map.h"

namespace graftdoc {

size_t PageMap::home(int32_t c0) const {
  // Fibonacci hashing: page numbers are mostly consecutive, and this
  // spreads them over the whole array.
  return (static_cast<uint32_t>(c0) * 0x9E3779B9u) >> shift_;
}

void PageMap::insert_first(int32_t c0, int32_t offset) {
  // Makes the first table too; with 8 entries in 16 slots, 2 * 9 > 16 doubles it.
  if (2 * (count_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(c0);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.offset < 0) {
      s = {c0, offset};
      ++count_;
      return;
    }
    if (s.c0 == c0) return;
  }
}

int32_t PageMap::find(int32_t c0) const {
  // Without slots shift_ is 32, an undefined shift for home().
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(c0);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.offset < 0) return -1;
    if (s.c0 == c0) return s.offset;
  }
}

void PageMap::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  shift_ = old.empty() ? 28 : shift_ - 1;  // 16 slots first, then doubled
  slots_.assign(size_t{1} << (32 - shift_), Slot{});
  // insert_first counts the entries again, and the doubled table holds them without another grow.
  count_ = 0;
  for (const Slot& s : old)
    if (s.offset >= 0) insert_first(s.c0, s.offset);
}

}  // namespace graftdoc
