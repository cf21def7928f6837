#include "brellow/platform/exit_actions.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vaskel {
namespace {

struct ExitActions {
  std::mutex mutex;
  std::vector<std::function<void()>> actions;
};

ExitActions& exit_actions() {
  // Never destroyed: the actions must still be there when the exit handler runs.
  static auto* actions = new ExitActions;
  return *actions;
}

void run_exit_actions() {
  std::vector<std::function<void()>> actions;
  {
    const std::lock_guard lock(exit_actions().mutex);
    actions.swap(exit_actions().actions);
  }
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // The process is ending; the remaining actions must still run.
    }
  }
}

}  // namespace

void run_process_exit_actions_now() {
  run_exit_actions();
}

void run_at_process_exit(std::function<void()> action) {
  static const bool registered = [] { return std::atexit(run_exit_actions) == 0; }();
  (void)registered;
  const std::lock_guard lock(exit_actions().mutex);
  exit_actions().actions.push_back(std::move(action));
}

}  // namespace vaskel
