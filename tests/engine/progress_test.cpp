/*
 * Checks ForwardingProgress, the sink that passes each step to an emitter callback as a (message,
 * maximum, current) triple. It reports once when created and once on each next() call, and
 * finish() adds no report. When the count goes past the maximum, the maximum grows by one step per
 * call: to 32 from zero, otherwise to double. From 10, a jump to 25 shows 20, which is still below
 * the count.
 */
#include "brellow/engine/base/progress.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace brellow {
namespace {

using Report = std::tuple<std::string, int, int>;

// Keeps every emitted triple in order, so a test can compare the whole history or just the latest
// report.
struct Recorder {
  std::vector<Report> reports;
  ProgressEmitter emitter() {
    // The lambda captures this, so the Recorder must outlive every sink that is given this
    // emitter.
    return [this](const std::string& m, int max, int cur) { reports.emplace_back(m, max, cur); };
  }
};

TEST(ForwardingProgressTest, ReportsOnCreationAndGrowsFromZeroByDoubling) {
  Recorder recorder;
  // The factory returns the sink, and creating it already emits the first report with a maximum of
  // 0 and a current count of 0.
  auto sink = forwarding_progress_factory(recorder.emitter())("Matching", 0);
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{"Matching", 0, 0}}));
  sink->next();
  EXPECT_EQ(recorder.reports.back(), Report("Matching", 32, 1));
  for (int i = 0; i < 31; ++i) sink->next();
  // A count of 32 against a maximum of 32 does not raise it; only the 33rd step doubles the
  // maximum to 64.
  EXPECT_EQ(recorder.reports.back(), Report("Matching", 32, 32));  // equal is not over
  sink->next();
  EXPECT_EQ(recorder.reports.back(), Report("Matching", 64, 33));
  // One report at creation plus one for each of the 33 next() calls.
  EXPECT_EQ(recorder.reports.size(), 34u);
}

TEST(ForwardingProgressTest, GrowsOnlyOneStepPerCall) {
  Recorder recorder;
  ForwardingProgress sink("Parsing", 10, recorder.emitter());
  // A single call with an increment of 25 doubles 10 only once, to 20, so the reported maximum can
  // stay below the current count.
  sink.next(25);
  EXPECT_EQ(recorder.reports.back(), Report("Parsing", 20, 25));
}

TEST(ForwardingProgressTest, FinishReportsNothing) {
  Recorder recorder;
  ForwardingProgress sink("Logging in", 0, recorder.emitter());
  sink.finish();
  EXPECT_EQ(recorder.reports, (std::vector<Report>{{"Logging in", 0, 0}}));
}

}  // namespace
}  // namespace brellow
