#pragma once

// A process-wide default (time limits, waits) that every new request or session starts
// from, and that tests replace with short ones. Read and replaced under a lock, so a test
// may set it while another thread reads.

#include <mutex>

namespace vaskel {

template <class Value>
class SettableDefault {
 public:
  Value get() const {
    const std::lock_guard lock(mutex_);
    return value_;
  }
  void set(const Value& value) {
    const std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  Value value_{};
};

}  // namespace vaskel
