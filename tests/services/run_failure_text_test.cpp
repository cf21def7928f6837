// A run that stops on a failure nothing explained: a service that gave no answer is told
// as one, with what to do; anything else stays an internal error.

#include "brellow/session/run_failure_text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "brellow/platform/http_client.h"

namespace brellow {
namespace {

struct FailureCase {
  const char* name;
  std::exception_ptr failure;
  RunStage stage;
  std::string text;
};

class RunFailureTextTest : public testing::TestWithParam<FailureCase> {};

TEST_P(RunFailureTextTest, SaysWhatFailed) {
  EXPECT_EQ(run_failure_text(GetParam().stage, GetParam().failure), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTextTest,
    testing::Values(
        FailureCase{"StalledService",
                    std::make_exception_ptr(vaskel::HttpError("Error requesting 'x': too slow")),
                    RunStage::kCreating,
                    "No answer from a service while creating updates: Error requesting 'x': too "
                    "slow. Check the network connection and run again."},
        FailureCase{"UnreachableWhileSending",
                    std::make_exception_ptr(vaskel::HttpError("no route")), RunStage::kSending,
                    "No answer from a service while sending updates: no route. Check the "
                    "network connection and run again."},
        FailureCase{"AnythingElse", std::make_exception_ptr(std::logic_error("no token")),
                    RunStage::kCreating, "Internal error while creating updates: no token"},
        FailureCase{"NotAnException", std::make_exception_ptr(7), RunStage::kSending,
                    "Internal error while sending updates: unknown error"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
