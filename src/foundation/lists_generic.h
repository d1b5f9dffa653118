#pragma once
// Generic consensus containers: TGenList2<T>, a typed list with its most frequent value and its
// median, and TStatistic<T>, an occurrence counter over keys. Of tied values or keys the one
// met first (inserted first) wins, so results never depend on hash order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "foundation/errdef.h"

namespace rq {

template <typename T>
class TGenList2 {
 public:
  TGenList2() = default;
  // A list that already holds FirstValue.
  explicit TGenList2(const T& FirstValue) { items_.push_back(FirstValue); }

  void Add(const T& Item) { items_.push_back(Item); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  const T& operator[](int Index) const { return items_.at(static_cast<size_t>(Index)); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // Returns the value that occurs most often, the first met of tied values; T{} when empty.
  T MostOftenValue() const {
    std::unordered_map<T, int> counts;
    std::vector<T> order;  // each value once, in the order first met
    for (const T& v : items_)
      if (++counts[v] == 1) order.push_back(v);
    T best{};
    int bestCount = 0;
    for (const T& v : order) {
      if (counts[v] > bestCount) {
        best = v;
        bestCount = counts[v];
      }
    }
    return best;
  }

  // Returns the median of the sorted items: the middle one, or for an even count the mean of
  // the two middle ones rounded to the nearest integer with halves to even; T{} when empty.
  T Median() const
    requires std::is_integral_v<T> && (sizeof(T) <= 4)
  {
    if (items_.empty()) return T{};
    std::vector<T> s = items_;
    std::sort(s.begin(), s.end());
    size_t h = s.size() / 2;
    if (s.size() % 2) return s[h];
    int64_t sum = int64_t{s[h - 1]} + int64_t{s[h]};  // two 32-bit values cannot overflow here
    return static_cast<T>(std::nearbyint(static_cast<double>(sum) / 2.0));
  }

 private:
  std::vector<T> items_;
};

template <typename T, typename Hash = std::hash<T>, typename Eq = std::equal_to<T>>
class TStatistic {
 public:
  // Counts one more occurrence of Key.
  void Feed(const T& Key) {
    auto [it, added] = counts_.try_emplace(Key, 0);
    if (added) order_.push_back(Key);
    ++it->second;
  }

  // Returns the key with the highest count, the first fed of tied keys. Raises Exception
  // "MostOfenKey() called for empty TStatistic" when nothing was fed.
  T MostOftenKey() const {
    if (order_.empty()) throw Exception("MostOfenKey() called for empty TStatistic");
    const T* best = &order_.front();
    int bestCount = counts_.at(*best);
    for (const T& k : order_) {
      int c = counts_.at(k);
      if (c > bestCount) {
        best = &k;
        bestCount = c;
      }
    }
    return *best;
  }

  // The number of times Key was fed (0 when never).
  int Occurrences(const T& Key) const {
    auto it = counts_.find(Key);
    return it == counts_.end() ? 0 : it->second;
  }
  int Count() const { return static_cast<int>(order_.size()); }
  void Clear() {
    counts_.clear();
    order_.clear();
  }
  // The keys in the order they were first fed.
  const std::vector<T>& Keys() const { return order_; }

 private:
  std::unordered_map<T, int32_t, Hash, Eq> counts_;
  std::vector<T> order_;  // every key of counts_ once, first fed first
};

}  // namespace rq
