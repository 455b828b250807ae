// The pages of a source document by c0: one flat array with open
// addressing, since pastes look pages up at random and a node per page
// would cost a cache miss more on every lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace graftdoc {

class PageMap {
 public:
  // Keeps the first offset given for a c0: the walk along the page chain
  // meets the last page with that c0 first.
  void insert_first(int32_t c0, int32_t offset);
  // The offset stored for c0, or -1.
  int32_t find(int32_t c0) const;
  size_t size() const { return count_; }

 private:
  struct Slot {
    int32_t c0 = 0;
    int32_t offset = -1;  // -1: empty
  };
  size_t home(int32_t c0) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
  int shift_ = 32;  // 32 minus log2 of the size
};

}  // namespace graftdoc
