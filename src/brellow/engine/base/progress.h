#pragma once

// Progress reporting. The engine asks a factory for a fresh sink at the start of each
// long step, advances it as work is done and finishes it at the end; it never knows how
// (or whether) progress is shown.

#include <functional>
#include <memory>
#include <string>

namespace brellow {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void next(int increment = 1) = 0;
  virtual void finish() = 0;
  // Whether the program is quitting: work that goes update by update (sending, say) then
  // stops before the next update, never inside one.
  virtual bool stop_requested() const { return false; }
};

// message, maximum (0: the amount of work is not known beforehand) -> a new sink.
using ProgressFactory =
    std::function<std::unique_ptr<ProgressSink>(const std::string& message, int maximum)>;

class NoProgress final : public ProgressSink {
 public:
  void next(int = 1) override {}
  void finish() override {}
};

std::unique_ptr<ProgressSink> no_progress_factory(const std::string& message, int maximum = 0);

// Receives (message, maximum, current count) after every change.
using ProgressEmitter = std::function<void(const std::string& message, int maximum, int current)>;

// Forwards every change to an emitter. When the count passes the maximum, the maximum
// grows by one step (doubles, or becomes 32 from 0), so a bar never runs over for long.
// The desktop interface wraps this around its queued progress signal.
class ForwardingProgress final : public ProgressSink {
 public:
  // stop_requested, when given, answers stop_requested().
  ForwardingProgress(std::string message, int maximum, ProgressEmitter emitter,
                     std::function<bool()> stop_requested = {});
  void next(int increment = 1) override;
  void finish() override {}
  bool stop_requested() const override { return stop_requested_ && stop_requested_(); }

  int maximum() const { return maximum_; }
  int current() const { return current_; }

 private:
  std::string message_;
  int current_ = 0;
  int maximum_;
  ProgressEmitter emitter_;
  std::function<bool()> stop_requested_;
};

// A factory whose sinks forward to one emitter.
ProgressFactory forwarding_progress_factory(ProgressEmitter emitter);

// Progress for one step: the sink is finished however the step ends.
class ProgressStep {
 public:
  ProgressStep(const ProgressFactory& factory, const std::string& message, int maximum = 0)
      : sink_(factory(message, maximum)) {}
  ~ProgressStep() { sink_->finish(); }
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;
  ProgressSink& sink() { return *sink_; }
  void next(int increment = 1) { sink_->next(increment); }

 private:
  std::unique_ptr<ProgressSink> sink_;
};

// A run's two kinds of step: those whose amount of work is unknown (a login, a download)
// and those that count records. Front-ends usually give the same factory for both.
struct RunProgress {
  ProgressFactory indeterminate = no_progress_factory;
  ProgressFactory determinate = no_progress_factory;
};

}  // namespace brellow
