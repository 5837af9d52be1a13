#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// A stable top-down merge sort for orderings that come from scripts. Each
// merge step compares the heads of two runs and advances by index inside
// each run's bounds, so every element is read inside the array and placed
// exactly once, however inconsistent `before (a, b)` answers.
template <typename T, typename Before>
void merge_sort(std::vector<T>& items, Before before) {
  const size_t n = items.size();
  if (n < 2) return;
  std::vector<T> scratch(items);
  // Sorts [begin, end) of `from` into the same range of `into`; both hold
  // the same elements on entry.
  auto sort_range = [&](auto& self, std::vector<T>& from, std::vector<T>& into, size_t begin,
                        size_t end) -> void {
    if (end - begin < 2) return;
    const size_t middle = begin + (end - begin) / 2;
    // The halves are sorted into `from`, then merged into `into`.
    self(self, into, from, begin, middle);
    self(self, into, from, middle, end);
    size_t left = begin;
    size_t right = middle;
    for (size_t out = begin; out < end; ++out) {
      if (left < middle && (right >= end || !before(from[right], from[left]))) {
        into[out] = std::move(from[left++]);
      } else {
        into[out] = std::move(from[right++]);
      }
    }
  };
  sort_range(sort_range, scratch, items, 0, n);
}
