#include "dvi/number_map.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace graftdoc {
namespace {

std::optional<int32_t> lookup(const NumberMap& map, int32_t key) {
  const int32_t* v = map.find(key);
  return v ? std::optional<int32_t>(*v) : std::nullopt;
}

TEST(NumberMap, KeepsTheFirstValueOfEachNumber) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> inserts;    // key, value
    std::map<int32_t, std::optional<int32_t>> expected;  // key -> value, or none
  };
  // clang-format off
  const Case cases[] = {
      {"empty", {}, {{1, std::nullopt}, {0, std::nullopt}}},
      {"one entry", {{1, 15}}, {{1, 15}, {2, std::nullopt}}},
      {"a later value for the same number is ignored", {{3, 900}, {3, 400}, {3, 15}}, {{3, 900}}},
      {"zero and negative values",
       {{0, 0}, {7, -1}, {8, INT32_MIN}},
       {{0, 0}, {7, -1}, {8, INT32_MIN}, {-1, std::nullopt}}},
      {"negative and extreme numbers",
       {{-1, 10}, {INT32_MIN, 20}, {INT32_MAX, 30}},
       {{-1, 10}, {INT32_MIN, 20}, {INT32_MAX, 30}, {1, std::nullopt}}},
      // Multiples of 2^28 share a home slot in the first table.
      {"numbers that collide",
       {{0, 1}, {1 << 28, 2}, {2 << 28, 3}, {-(1 << 28), 4}},
       {{0, 1}, {1 << 28, 2}, {2 << 28, 3}, {-(1 << 28), 4}, {3 << 28, std::nullopt}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    NumberMap map;
    for (auto [key, value] : c.inserts) map.insert_first(key, value);
    for (auto [key, value] : c.expected) EXPECT_EQ(value, lookup(map, key)) << c.name << ": " << key;
  }
}

TEST(NumberMap, FindsEveryNumberOfALongDocumentAfterGrowing) {
  // The page walk inserts pages from the last to the first; the numbers
  // repeat every 7000 pages, so the last of each number wins.
  NumberMap map;
  for (int32_t page = 20000; page >= 1; --page) map.insert_first(page % 7000, page * 100);
  EXPECT_EQ(7000u, map.size());
  for (int32_t c0 = 0; c0 < 7000; ++c0) {
    int32_t last = c0 + 14000 <= 20000 ? c0 + 14000 : c0 + 7000;
    ASSERT_EQ(last * 100, lookup(map, c0)) << c0;
  }
  EXPECT_EQ(std::nullopt, lookup(map, 7000));
  EXPECT_EQ(std::nullopt, lookup(map, -5));
  map.clear();
  EXPECT_EQ(0u, map.size());
  EXPECT_EQ(std::nullopt, lookup(map, 1));
}

}  // namespace
}  // namespace graftdoc
