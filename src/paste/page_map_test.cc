#include "paste/page_map.h"

#include <gtest/gtest.h>

#include <map>

namespace graftdoc {
namespace {

TEST(PageMap, KeepsTheFirstOffsetOfEachPageNumber) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> inserts;  // c0, offset
    std::map<int32_t, int32_t> expected;               // c0 -> offset, or -1
  };
  const Case cases[] = {
      {"empty", {}, {{1, -1}, {0, -1}}},
      {"one page", {{1, 15}}, {{1, 15}, {2, -1}}},
      {"a later page with the same number is ignored", {{3, 900}, {3, 400}, {3, 15}}, {{3, 900}}},
      {"page 0 at offset 0", {{0, 0}}, {{0, 0}, {-1, -1}}},
      {"negative and extreme numbers",
       {{-1, 10}, {INT32_MIN, 20}, {INT32_MAX, 30}},
       {{-1, 10}, {INT32_MIN, 20}, {INT32_MAX, 30}, {1, -1}}},
      // Multiples of 2^28 share a home slot in the first table.
      {"numbers that collide",
       {{0, 1}, {1 << 28, 2}, {2 << 28, 3}, {-(1 << 28), 4}},
       {{0, 1}, {1 << 28, 2}, {2 << 28, 3}, {-(1 << 28), 4}, {3 << 28, -1}}},
  };
  for (const Case& c : cases) {
    PageMap map;
    for (auto [c0, offset] : c.inserts) map.insert_first(c0, offset);
    for (auto [c0, offset] : c.expected) EXPECT_EQ(offset, map.find(c0)) << c.name << ": " << c0;
  }
}

TEST(PageMap, FindsEveryPageOfALongDocumentAfterGrowing) {
  // The walk inserts pages from the last to the first; the numbers repeat
  // every 7000 pages, so the last of each number wins.
  PageMap map;
  for (int32_t page = 20000; page >= 1; --page) map.insert_first(page % 7000, page * 100);
  EXPECT_EQ(7000u, map.size());
  for (int32_t c0 = 0; c0 < 7000; ++c0) {
    int32_t last = c0 + 14000 <= 20000 ? c0 + 14000 : c0 + 7000;
    ASSERT_EQ(last * 100, map.find(c0)) << c0;
  }
  EXPECT_EQ(-1, map.find(7000));
  EXPECT_EQ(-1, map.find(-5));
}

}  // namespace
}  // namespace graftdoc
