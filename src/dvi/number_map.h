// A map from the numbers a DVI file names things by (page counters, font
// numbers) to other 32-bit numbers: one flat array with open addressing,
// since lookups come at random and a node per entry would cost a cache
// miss more on each, and documents may hold tens of thousands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace graftdoc {

class NumberMap {
 public:
  // Keeps the first value given for a key; true when the key was new.
  bool insert_first(int32_t key, int32_t value);
  // The value stored for the key, or none.
  const int32_t* find(int32_t key) const;
  bool contains(int32_t key) const { return find(key) != nullptr; }
  size_t size() const { return count_; }
  void clear() { *this = NumberMap{}; }

 private:
  struct Slot {
    int32_t key = 0;
    int32_t value = 0;
    bool used = false;
  };
  size_t home(int32_t key) const;
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  size_t count_ = 0;
  int shift_ = 32;  // 32 minus log2 of the size
};

}  // namespace graftdoc
