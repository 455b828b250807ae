// The fuzz input: a main document and up to two source documents, joined
// by a separator that DVI files of the corpus never contain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace graftdoc::fuzz {

inline const std::string kSeparator = "\xff\xfe\xfd--graftdoc-source--\xfd\xfe\xff";

inline std::vector<std::vector<uint8_t>> split_input(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  std::vector<std::vector<uint8_t>> parts;
  size_t start = 0;
  while (parts.size() < 2) {
    size_t at = all.find(kSeparator, start);
    if (at == std::string::npos) break;
    parts.emplace_back(all.begin() + static_cast<long>(start), all.begin() + static_cast<long>(at));
    start = at + kSeparator.size();
  }
  parts.emplace_back(all.begin() + static_cast<long>(start), all.end());
  return parts;
}

inline std::string join_input(const std::vector<std::vector<uint8_t>>& parts) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) all += kSeparator;
    all.append(parts[i].begin(), parts[i].end());
  }
  return all;
}

}  // namespace graftdoc::fuzz
