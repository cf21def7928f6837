#include "brellow/engine/tagging/dry_run_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace brellow {
namespace {

// The document is written piece by piece; with nothing to list it must still be one JSON
// document with empty lists and every counter.
TEST(DryRunJsonTest, NothingToProposeIsStillOneDocument) {
  UpdatesResult result;
  result.success = true;
  std::ostringstream out;
  write_dry_run_json(out, result);

  const auto document = nlohmann::json::parse(out.str());
  EXPECT_EQ(document["updates"], nlohmann::json::array());
  EXPECT_EQ(document["unmatched"], nlohmann::json::array());
  EXPECT_EQ(document["stats"].size(), result.stats.entries().size());
}

}  // namespace
}  // namespace brellow
