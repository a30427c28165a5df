// Sorted byte ranges with a running maximum of their ends, so that overlap
// and containment queries take a binary search instead of a scan of every
// range (texts of many megabytes hold many thousands of dates and values).
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace qm_deident {

class RangeIndex {
 public:
  using Range = std::pair<std::size_t, std::size_t>;

  explicit RangeIndex(std::vector<Range> r) : ranges_(std::move(r)) {
    std::sort(ranges_.begin(), ranges_.end());
    max_end_.reserve(ranges_.size());
    std::size_t m = 0;
    for (const auto& range : ranges_) max_end_.push_back(m = std::max(m, range.second));
  }

  const std::vector<Range>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }
  std::size_t max_end(std::size_t i) const { return max_end_[i]; }

  // Number of ranges whose start is below pos.
  std::size_t starting_before(std::size_t pos) const {
    return static_cast<std::size_t>(
        std::lower_bound(ranges_.begin(), ranges_.end(), Range{pos, 0}) - ranges_.begin());
  }
  // Whether some range other than [s, e) itself contains [s, e).
  bool strictly_contains(std::size_t s, std::size_t e) const {
    const std::size_t before = starting_before(s);
    if (before > 0 && max_end_[before - 1] >= e) return true;
    const std::size_t upto = starting_before(s + 1);
    return upto > before && max_end_[upto - 1] > e;
  }
  // Whether some range contains [s, e).
  bool contains(std::size_t s, std::size_t e) const {
    const std::size_t upto = starting_before(s + 1);
    return upto > 0 && max_end_[upto - 1] >= e;
  }
  // Whether some range overlaps [s, e) (each starts before the other ends).
  bool overlaps(std::size_t s, std::size_t e) const {
    const std::size_t upto = starting_before(e);
    return upto > 0 && max_end_[upto - 1] > s;
  }
  // Calls f(range) for every range that overlaps [s, e), latest start first.
  template <class F>
  void for_each_overlapping(std::size_t s, std::size_t e, F&& f) const {
    for (std::size_t k = starting_before(e); k-- > 0;) {
      if (max_end_[k] <= s) break;
      if (ranges_[k].second > s) f(k, ranges_[k]);
    }
  }

 private:
  std::vector<Range> ranges_;
  std::vector<std::size_t> max_end_;
};

}  // namespace qm_deident
