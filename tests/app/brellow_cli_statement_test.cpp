// brellow-cli with the statement ledger, as the sample statement's README shows it: a dry
// run, then a real run that writes the enriched journal, which hledger reads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/journal_tools.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using test_support::Finished;
using test_support::TempDir;
using ::testing::HasSubstr;

const std::string kSamples = BRELLOW_SAMPLES_DIR;

std::vector<std::string> statement_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--items_csv",   kSamples + "/Items.csv",
                                   "--orders_csv",  kSamples + "/Orders.csv",
                                   "--refunds_csv", kSamples + "/Refunds.csv",
                                   "--ledger",      "statement",
                                   "--statement",   kSamples + "/statement/statement.ofx"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(BrellowCliStatement, DryRunThenWriteTheEnrichedJournal) {
  const TempDir home;
  const Finished dry = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE, statement_args({"--dry_run", "--json"}), home.path());
  ASSERT_EQ(dry.status, 0) << dry.err;
  const auto document = nlohmann::json::parse(dry.out);
  EXPECT_EQ(document["updates"].size(), 11u);
  EXPECT_FALSE(std::filesystem::exists(home.path() / "enriched.journal"));

  const auto output = (home.path() / "enriched.journal").string();
  const Finished written = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE, statement_args({"--statement_output", output}), home.path());
  ASSERT_EQ(written.status, 0) << written.out << written.err;
  const std::string journal = test_support::read_file(output);
  EXPECT_THAT(journal,
              HasSubstr("2024-02-12 * AMAZON.COM*R02HX3MB2  ; order:114-2207316-5519042\n"));
  EXPECT_THAT(journal, HasSubstr("    Expenses:Home Supplies  $26.99  ; Amazon.com: Cotton Bath "
                                 "Towels, Set of 4, Grey\n"));

  // A second write to the same file is refused without --overwrite, and the file stays.
  const Finished again = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE, statement_args({"--statement_output", output}), home.path());
  EXPECT_NE(again.status, 0);
  EXPECT_THAT(again.out + again.err, HasSubstr("--overwrite"));
  EXPECT_EQ(test_support::read_file(output), journal);

  // Last, so that everything above is checked where hledger is missing.
  const std::string hledger = test_support::journal_tool("hledger");
  if (hledger.empty()) GTEST_SKIP() << "hledger is not installed";
  const Finished check = test_support::run_tool(hledger, {"-f", output, "check"});
  EXPECT_EQ(check.status, 0) << check.err;
}

// The amazon.co.uk sample: an export in pounds with VAT rows and the card statement in
// pounds (CURDEF GBP), which sets the run's currency without --currency.
std::vector<std::string> uk_args(const std::string& export_zip, std::vector<std::string> extra) {
  std::vector<std::string> args = {"--amazon_export", export_zip, "--ledger", "statement",
                                   "--statement",     kSamples + "/export/amazon-co-uk.ofx"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(BrellowCliStatement, PoundsFromAnAmazonCoUkExportAndAPoundStatement) {
  const TempDir home;
  const Finished dry = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE,
      uk_args(kSamples + "/export/amazon-co-uk.zip", {"--dry_run", "--json"}), home.path());
  ASSERT_EQ(dry.status, 0) << dry.err;
  const auto document = nlohmann::json::parse(dry.out);
  EXPECT_EQ(document["currency"], "GBP");
  // Every order, the one paid partly by gift card with the smaller card charge, and the refund.
  EXPECT_EQ(document["updates"].size(), 7u);
  EXPECT_EQ(document["stats"]["matched_partly_by_gift_card"], 1);
  const std::string text = dry.out;
  EXPECT_THAT(text, HasSubstr("Amazon.co.uk: Electric Kettle 1.7 L, Brushed Steel"));
  EXPECT_THAT(text, HasSubstr("https://www.amazon.co.uk/gp/css/summary/print.html"));
  EXPECT_THAT(text, HasSubstr("\u00a324.99"));
  EXPECT_THAT(text, HasSubstr("\u00a312.00 paid by gift card"));

  const auto output = (home.path() / "enriched.beancount").string();
  const Finished written = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE, uk_args(kSamples + "/export/amazon-co-uk.zip",
                                      {"--statement_output", output}),
      home.path());
  ASSERT_EQ(written.status, 0) << written.out << written.err;
  const std::string journal = test_support::read_file(output);
  EXPECT_THAT(journal, HasSubstr("option \"operating_currency\" \"GBP\""));
  EXPECT_THAT(journal, HasSubstr("24.99 GBP"));
  const std::string bean_check = test_support::journal_tool("bean-check");
  if (bean_check.empty()) GTEST_SKIP() << "bean-check is not installed";
  const Finished check = test_support::run_tool(bean_check, {output});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The household sample: two accounts' exports against the statement of the card both pay
// with. Every Amazon line matches an order of one of them, and the notes say whose.
TEST(BrellowCliStatement, TwoAccountsExportsAgainstOneStatement) {
  const TempDir home;
  const Finished dry = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE,
      {"--amazon_export", "Robin=" + kSamples + "/export/amazon-co-uk.zip", "--amazon_export",
       "Sam=" + kSamples + "/export/amazon-co-uk-sam.zip", "--ledger", "statement", "--statement",
       kSamples + "/export/amazon-co-uk-household.ofx", "--dry_run", "--json"},
      home.path());
  ASSERT_EQ(dry.status, 0) << dry.err;
  const auto document = nlohmann::json::parse(dry.out);
  ASSERT_EQ(document["updates"].size(), 10u);
  EXPECT_TRUE(document["unmatched"].empty());
  int sams = 0;
  for (const auto& update : document["updates"]) {
    const std::string account = update["account"];
    sams += account == "Sam";
    for (const auto& line : update["proposed"]) {
      EXPECT_THAT(line["note"].get<std::string>(), HasSubstr("\nAccount: " + account + "\n"));
    }
  }
  EXPECT_EQ(sams, 3);
}

TEST(BrellowCliStatement, ADollarExportAgainstAPoundStatementIsRefused) {
  const TempDir home;
  const Finished run = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE,
      uk_args(kSamples + "/export/current-layout.zip", {"--dry_run"}), home.path());
  EXPECT_NE(run.status, 0);
  EXPECT_THAT(run.out + run.err, HasSubstr("GBP"));
  EXPECT_THAT(run.out + run.err, HasSubstr("USD"));
  // --currency that contradicts the statement is refused before anything is read.
  const Finished asked = test_support::run_to_end(
      BRELLOW_CLI_EXECUTABLE,
      uk_args(kSamples + "/export/amazon-co-uk.zip", {"--dry_run", "--currency", "EUR"}),
      home.path());
  EXPECT_NE(asked.status, 0);
  EXPECT_THAT(asked.out + asked.err, HasSubstr("--currency asks for EUR"));
}

}  // namespace
}  // namespace brellow
