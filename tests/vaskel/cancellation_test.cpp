// A wait for the person ends soon after its thread is asked to stop, however long its
// time limit; a thread that watches no flag waits as before.

#include "brellow/platform/cancellation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "brellow/browser/wait.h"

namespace vaskel {
namespace {

using namespace std::chrono_literals;

TEST(CancellationTest, AStopRequestEndsALongWaitWithinAPoll) {
  const StopFlag flag = std::make_shared<std::atomic<bool>>(false);
  auto waiting = std::async(std::launch::async, [flag] {
    watch_stop_flag(flag);
    const auto started = std::chrono::steady_clock::now();
    try {
      wait_until([] { return false; }, 60s, "the person");
    } catch (const CancelledError&) {
      return std::chrono::steady_clock::now() - started;
    }
    return std::chrono::steady_clock::duration::max();
  });
  std::this_thread::sleep_for(200ms);
  flag->store(true);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  EXPECT_LT(waiting.get(), 1s);
}

TEST(CancellationTest, WithoutAFlagTheWaitRunsToItsLimit) {
  watch_stop_flag(nullptr);
  EXPECT_THROW(wait_until([] { return false; }, 300ms, "nothing", 50ms), TimeoutError);
  EXPECT_NO_THROW(sleep_unless_stopped(10ms));
}

}  // namespace
}  // namespace vaskel
