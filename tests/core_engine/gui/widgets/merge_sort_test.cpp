// The merge sort scripts' orderings go through: sorted and stable for a
// consistent ordering, a permutation of the input for any answers at all.
#include <algorithm>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core_engine/gui/widgets/merge_sort.h"

namespace {

TEST(MergeSortTest, ConsistentOrderSortsStably) {
  for (size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 15u, 16u, 200u}) {
    SCOPED_TRACE(n);
    std::mt19937 random(static_cast<unsigned>(n));
    // Keys repeat, so stability shows in the second member.
    std::vector<std::pair<int, size_t>> items;
    for (size_t i = 0; i < n; ++i) items.emplace_back(static_cast<int>(random() % 5), i);
    std::vector<std::pair<int, size_t>> expected = items;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    merge_sort(items, [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(items, expected);
  }
}

TEST(MergeSortTest, AnyAnswersGiveAPermutation) {
  struct Case {
    const char* what;
    int mode;
  };
  const Case cases[] = {{"random", 0}, {"always true", 1}, {"always false", 2}};
  for (const Case& c : cases) {
    for (size_t n : {2u, 7u, 15u, 200u}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(n);
      std::vector<size_t> items(n);
      for (size_t i = 0; i < n; ++i) items[i] = i;
      std::mt19937 random(static_cast<unsigned>(n * 3 + static_cast<size_t>(c.mode)));
      merge_sort(items,
                 [&](size_t, size_t) { return c.mode == 0 ? (random() & 1u) != 0 : c.mode == 1; });
      std::vector<size_t> seen = items;
      std::sort(seen.begin(), seen.end());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
    }
  }
}

}  // namespace
