/*
 * Shows task progress on a console stream. The factory returned by console_progress_factory makes
 * one sink per task. On a terminal that sink is a TerminalBar, which redraws a single line on each
 * next() and closes it with a newline on finish(). Off a terminal, the factory prints the message
 * once and returns a NoProgress.
 */
#include "brellow/platform/console_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>

namespace brellow {
namespace {

constexpr int kBarWidth = 30;

class TerminalBar final : public ProgressSink {
 public:
  TerminalBar(std::FILE* output, std::string message, int maximum)
      : output_(output), message_(std::move(message)), maximum_(maximum) {
    draw();
  }
  void next(int increment) override {
    current_ += increment;
    draw();
  }
  void finish() override {
    if (finished_) return;
    finished_ = true;
    if (maximum_ > 0) current_ = maximum_;
    draw();
    std::fputs("\n", output_);
    std::fflush(output_);
  }

 private:
  void draw() {
    std::string bar;
    if (maximum_ > 0) {
      // Example: 15 of 60 done fills 15 * 30 / 60 = 7 cells; the clamp keeps a count past the
      // maximum, or below zero, inside the bar.
      const int filled = std::clamp(current_ * kBarWidth / maximum_, 0, kBarWidth);
      bar = fmt::format(" [{}{}] {}/{}", std::string(filled, '#'),
                        std::string(kBarWidth - filled, ' '), current_, maximum_);
    } else {
      // With no known maximum, a spinner turns one step for each increment counted.
      bar = fmt::format(" {}", "|/-\\"[current_ % 4]);
    }
    // "\r" returns to the start of the line and "\033[K" erases whatever a longer earlier drawing
    // left behind.
    fmt::print(output_, "\r\033[K{}{}", message_, bar);
    std::fflush(output_);
  }

  std::FILE* output_;
  std::string message_;
  int maximum_;
  int current_ = 0;
  bool finished_ = false;
};

}  // namespace

ProgressFactory console_progress_factory(std::FILE* output, bool as_terminal) {
  return [output, as_terminal](const std::string& message,
                               int maximum) -> std::unique_ptr<ProgressSink> {
    if (as_terminal) return std::make_unique<TerminalBar>(output, message, maximum);
    fmt::print(output, "{}\n", message);
    std::fflush(output);
    return std::make_unique<NoProgress>();
  };
}

}  // namespace brellow
