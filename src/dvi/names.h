// Names as TeX compares them (font names, a special's keywords): A-Z
// folded, nothing else.
#pragma once

#include <string_view>

namespace graftdoc {

inline char fold_name_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold_name_char(a[i]) != fold_name_char(b[i])) return false;
  return true;
}

}  // namespace graftdoc
