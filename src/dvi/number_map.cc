#include "dvi/number_map.h"

namespace graftdoc {

size_t NumberMap::home(int32_t key) const {
  // Numbers are mostly consecutive, and often looked up in order (a font
  // catalogue's definitions): runs of 16 stay side by side, in a few cache
  // lines, and the runs are spread over the array by Fibonacci hashing,
  // so that ranges such as 1001.., 2001.. do not pile up.
  const auto k = static_cast<uint32_t>(key);
  const int bits = 32 - shift_;  // the array has 2^bits slots, 16 at least
  const uint32_t run = bits > 4 ? ((k >> 4) * 0x9E3779B9u) >> (36 - bits) : 0;
  return (size_t{run} << 4) | (k & 15);
}

bool NumberMap::insert_first(int32_t key, int32_t value) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) {
      s = {key, value, true};
      ++count_;
      return true;
    }
    if (s.key == key) return false;
  }
}

const int32_t* NumberMap::find(int32_t key) const {
  if (slots_.empty()) return nullptr;
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(key);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used) return nullptr;
    if (s.key == key) return &s.value;
  }
}

void NumberMap::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  shift_ = old.empty() ? 28 : shift_ - 1;  // 16 slots first, then doubled
  slots_.assign(size_t{1} << (32 - shift_), Slot{});
  count_ = 0;
  for (const Slot& s : old)
    if (s.used) insert_first(s.key, s.value);
}

}  // namespace graftdoc
