#include "brellow/engine/tagging/dry_run_report.h"

#include <gmock/gmock.h>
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

nlohmann::json stats_of(const UpdatesResult& result) {
  std::ostringstream out;
  write_dry_run_json(out, result);
  return nlohmann::json::parse(out.str())["stats"];
}

// Only a ledger that cannot change splits counts them; at 0 the texts and the document
// stay exactly as they were, so runs against other ledgers read as before.
TEST(DryRunReportTest, AlreadySplitIsShownOnlyWhenCounted) {
  UpdatesResult result;
  result.success = true;
  EXPECT_THAT(dry_run_text(result), testing::Not(testing::HasSubstr("already split")));
  EXPECT_FALSE(stats_of(result).contains("already_split"));

  result.stats.already_split = 3;
  result.stats.ledger_name = "YNAB";
  EXPECT_THAT(dry_run_text(result),
              testing::HasSubstr("Transactions ignored; user skipped retag: 0\n"
                                 "Transactions ignored; already split in YNAB: 3\n\n"));
  EXPECT_EQ(stats_of(result)["already_split"], 3);
  EXPECT_EQ(stats_of(result).size(), result.stats.entries().size() + 1);
}

}  // namespace
}  // namespace brellow
