#pragma once

// A lookup table keyed by half-open number ranges [low, high). Entries keep the order in
// which they were given; a lookup answers with the first entry whose range holds the
// number, so an earlier entry wins where ranges overlap.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace brellow {

template <typename Value>
class RangeMap {
 public:
  struct Entry {
    double low;
    double high;
    Value value;
  };

  RangeMap(std::initializer_list<Entry> entries) : entries_(entries) {
    for (const auto& entry : entries_) {
      if (entry.low > entry.high) {
        throw std::invalid_argument("Range [" + std::to_string(entry.low) + ", " +
                                    std::to_string(entry.high) +
                                    ") has its low bound above its high bound");
      }
    }
  }

  // The value of the first range holding number, or null when none does.
  const Value* find(double number) const {
    for (const auto& entry : entries_) {
      if (entry.low <= number && number < entry.high) return &entry.value;
    }
    return nullptr;
  }

  Value get(double number, Value fallback) const {
    const Value* found = find(number);
    return found != nullptr ? *found : fallback;
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace brellow
