/*
 * ForwardingProgress reports its starting state from the constructor, then every change, to the
 * emitter. The factory copies its emitter into each sink it makes.
 */
#include "brellow/engine/base/progress.h"

#include <utility>

namespace brellow {

std::unique_ptr<ProgressSink> no_progress_factory(const std::string&, int) {
  return std::make_unique<NoProgress>();
}

ForwardingProgress::ForwardingProgress(std::string message, int maximum, ProgressEmitter emitter,
                                       std::function<bool()> stop_requested)
    : message_(std::move(message)),
      maximum_(maximum),
      emitter_(std::move(emitter)),
      stop_requested_(std::move(stop_requested)) {
  emitter_(message_, maximum_, current_);
}

void ForwardingProgress::next(int increment) {
  current_ += increment;
  // A maximum of 10 passed by one becomes 20, and an unknown maximum of 0 becomes 32. It grows one
  // step per call, so a large increment can leave the count above the maximum.
  if (current_ > maximum_) maximum_ = maximum_ == 0 ? 32 : maximum_ * 2;
  emitter_(message_, maximum_, current_);
}

ProgressFactory forwarding_progress_factory(ProgressEmitter emitter) {
  return [emitter = std::move(emitter)](const std::string& message, int maximum) {
    // Sinks made here have no stop callback, so their stop_requested answers false.
    return std::make_unique<ForwardingProgress>(message, maximum, emitter);
  };
}

}  // namespace brellow
