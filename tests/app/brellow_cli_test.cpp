// Runs the built brellow-cli on the bundled sample data, which works from a snapshot and
// so never needs a browser or Mint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/build_settings.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;
using test_support::Finished;
using test_support::TempDir;
using testing::HasSubstr;

// The samples folder fixed at build time; every sample path in these tests, including the failure
// cases, is built from it.
const std::string kSamples = BRELLOW_SAMPLES_DIR;
// The samples' orders and refunds by month; together the Amazon Stats' $314.34 total spend.
const std::string EXPECTED_STATS_CSV =
    "month,spend,refunds\n"
    "2024-01,32.39,0.00\n"
    "2024-02,90.13,0.00\n"
    "2024-03,191.82,29.68\n";

// Builds the three report-file flags plus the snapshot epoch and folder, so the run reads the
// saved Mint snapshot instead of fetching anything. Extra flags go after these ten, so
// sample_args({"--dry_run"}) yields eleven arguments.
std::vector<std::string> sample_args(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--items_csv",
                                   kSamples + "/Items.csv",
                                   "--orders_csv",
                                   kSamples + "/Orders.csv",
                                   "--refunds_csv",
                                   kSamples + "/Refunds.csv",
                                   "--pickled_epoch",
                                   "1711929600",
                                   "--mint_pickle_location",
                                   kSamples};
  // extra is taken by value and its flags are appended after the fixed ones.
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Each test gets a new fixture, so each run_to_end call gets a TempDir of its own as the program's
// home.
class BrellowCli : public testing::Test {
 protected:
  // Runs the built executable to its end and returns its exit status, standard output and standard
  // error for the test to check.
  Finished run(const std::vector<std::string>& args) const {
    return test_support::run_to_end(BRELLOW_CLI_EXECUTABLE, args, home_.path());
  }
  TempDir home_;
};

// A proposed line as the person reads it: description, category, amount.
using Line = std::vector<std::string>;

// Holds what is read back from one JSON update, so a whole update can be checked with plain string
// and vector equality.
struct ExpectedUpdate {
  std::string order_id;
  std::string original_merchant;
  std::vector<Line> proposed;
};

// The updates are compared index by index, so the order in which the program emits them is part of
// what is checked, not just their contents.
TEST_F(BrellowCli, DryRunOnTheSamplesProposesExactlyWhatTheyWereBuiltToShow) {
  const Finished finished = run(sample_args({"--dry_run", "--json"}));
  ASSERT_EQ(finished.status, 0) << finished.err;
  const json document = json::parse(finished.out);

  std::vector<ExpectedUpdate> updates;
  for (const auto& update : document.at("updates")) {
    // at() throws when a key is missing, which fails the test rather than comparing against an
    // empty value.
    ExpectedUpdate seen{update.at("order_id"), update.at("original").at("merchant"), {}};
    for (const auto& line : update.at("proposed")) {
      // amount_text is the formatted dollar string, such as "$14.03", so the comparison also
      // checks the sign and the two-decimal formatting.
      seen.proposed.push_back({line.at("merchant"), line.at("category"), line.at("amount_text")});
    }
    updates.push_back(seen);
  }
  // The order of the transactions; lines in the order the update sends them.
  const std::vector<ExpectedUpdate> expected_updates = {
      {"113-7741920-0385526",
       "Amazon",
       {{"Amazon.com: Digital Kitchen Timer with Magnetic Back", "Home Supplies", "$14.03"}}},
      {"114-2207316-5519042",
       "Amazon",
       {{"Amazon.com: Stainless Steel Soap Dispenser, 12 oz", "Personal Care", "$16.73"},
        {"Amazon.com: Cotton Bath Towels, Set of 4, Grey", "Home Supplies", "$26.99"}}},
      {"112-6093385-7718230",  // two shipments, one charge
       "Amazon",
       {{"Amazon.com: USB-C Charging Cable 6 ft, 2-Pack", "Electronics & Software", "$10.79"},
        {"Amazon.com: Ergonomic Wireless Mouse, Silent Click", "Electronics & Software",
         "$21.59"}}},
      {"111-4830027-9926613",  // two shipments, two charges
       "Amazon",
       {{"Amazon.com: Dotted Hardcover Notebook A5, 160 Pages", "Office Supplies", "$14.58"}}},
      {"111-4830027-9926613",
       "Amazon",
       {{"Amazon.com: Fountain Pen with Fine Nib and Converter", "Office Supplies", "$29.16"}}},
      {"112-3358104-6640271",  // free shipping: no shipping or promotion line
       "Amazon",
       {{"Amazon.com: Organic Potting Soil, 8 qt", "Lawn & Garden", "$8.09"},
        {"Amazon.com: Ceramic Plant Pot 8 inch with Drainage Tray", "Lawn & Garden", "$19.44"}}},
      {"114-9162255-3301748",  // gift wrap
       "Amazon",
       {{"Amazon.com: Misc Charge (Gift wrap, etc)", "Shopping", "$3.99"},
        {"Amazon.com: Soy Wax Scented Candle Gift Set, 3 Tins", "Home Supplies", "$23.76"}}},
      {"113-0487736-1205564",  // the order's missing tax cent goes to the organizer
       "Amazon",
       {{"Amazon.com: Bamboo Desk Organizer with 5 Compartments", "Office Supplies", "$18.35"},
        {"Amazon.com: LED Desk Lamp with USB Port, Dimmable", "Home Improvement", "$37.79"}}},
      {"114-2207316-5519042",  // refund, categorised from its item's UNSPSC code
       "Amazon",
       {{"Amazon.com refund: Stainless Steel Soap Dispenser, 12 oz", "Personal Care", "-$16.73"}}},
      {"111-2719048-8834107",  // the person's own category for yoga mats
       "Amazon",
       {{"Amazon.com: Yoga Mat Extra Thick", "Gym", "$26.95"}}}};
  // ASSERT stops the test on a size mismatch, so the loop below never indexes past the end of
  // expected_updates.
  ASSERT_EQ(updates.size(), expected_updates.size());
  for (size_t i = 0; i < updates.size(); ++i) {
    // Streaming i, or the order id for the lines, names which update differs, because one order id
    // can appear more than once.
    EXPECT_EQ(updates[i].order_id, expected_updates[i].order_id) << i;
    EXPECT_EQ(updates[i].original_merchant, expected_updates[i].original_merchant) << i;
    EXPECT_EQ(updates[i].proposed, expected_updates[i].proposed) << updates[i].order_id;
  }

  // The not yet shipped order has no shipped items, so it is not among the unmatched.
  EXPECT_EQ(document.at("unmatched"), json::parse(R"([{"kind": "refund",
      "order_id": "112-1180634-0057215", "date": "2024-03-25",
      "description": "Amazon.com refund: Clear Phone Case with Raised Edges",
      "amount": -12950000}])"));
  // The whole object is compared, so an added or missing counter fails too. For example, new_tag
  // 10 matches the ten expected updates above.
  EXPECT_EQ(document.at("stats"), json::parse(R"({"adjust_itemized_tax": 1,
      "already_up_to_date": 0, "misc_charge": 1, "new_tag": 10, "no_retag": 1, "retag": 0,
      "user_skipped_retag": 0, "personal_cat": 1, "trans": 15, "amazon_in_desc": 13,
      "pending": 1, "trans_match": 11, "trans_unmatch": 1, "order_match": 11,
      "order_unmatch": 0, "refund_match": 1, "refund_unmatch": 1,
      "skipped_orders_gift_card": 0, "skipped_orders_unshipped": 0})"));
}

// Text mode is checked by substrings only. The first block is the kitchen timer order: currently
// Amazon [Shopping] $14.03, the same amount the JSON test proposes for it.
TEST_F(BrellowCli, DryRunPrintsTheReviewLinesAndStatistics) {
  const Finished finished = run(sample_args({"--dry_run"}));
  ASSERT_EQ(finished.status, 0) << finished.err;
  EXPECT_THAT(finished.out, HasSubstr("2024/02/05  113-7741920-0385526\n"
                                      "    CURRENTLY: Amazon  [Shopping]  $14.03\n"
                                      "    PROPOSED: "));
  // The count of 1 matches the single unmatched refund in the JSON run.
  EXPECT_THAT(finished.out, HasSubstr("Below are the 1 Amazon Orders/Refunds which did not match a "
                                      "Mint transaction.\n"));
  EXPECT_THAT(finished.out, HasSubstr("Transactions to be newly tagged: "));
  EXPECT_THAT(finished.out, HasSubstr("Amazon Stats:"));
}

// The dry run as JSON, reduced to what the export must give as the reports do: the
// matched transactions with their proposed amounts, the unmatched records and the
// counters. Descriptions, categories and notes are left out (the export has no UNSPSC
// codes and no buyer), and so is the count of personal categories that follows from them.
json decisions(const json& document) {
  // Reduces each update to [original id, order id, amounts] and each unmatched record to [kind,
  // order id, date, amount]. Runs are then compared only on which transactions match and how their
  // amounts are split.
  json reduced = {{"updates", json::array()}, {"unmatched", json::array()}};
  for (const auto& update : document.at("updates")) {
    json amounts = json::array();
    // Uses the numeric amount, not amount_text.
    for (const auto& line : update.at("proposed")) amounts.push_back(line.at("amount"));
    reduced["updates"].push_back(
        {update.at("original").at("id"), update.at("order_id"), std::move(amounts)});
  }
  for (const auto& row : document.at("unmatched")) {
    reduced["unmatched"].push_back(
        {row.at("kind"), row.at("order_id"), row.at("date"), row.at("amount")});
  }
  reduced["stats"] = document.at("stats");
  // Erasing an absent key from a JSON object removes nothing. This lets the same reduction apply
  // to both runs, whether or not a run reports these counters.
  reduced["stats"].erase("personal_cat");
  reduced["stats"].erase("skipped_rows_other_currency");
  reduced["stats"].erase("skipped_rows_other_website");
  return reduced;
}

// The reports run happens once; each of the two zips is then run in each of the two zones, four
// runs in all, and each is compared with it.
TEST_F(BrellowCli, TheSampleExportsInBothLayoutsDecideAsTheSampleReports) {
  const Finished reports = run(sample_args({"--dry_run", "--json"}));
  ASSERT_EQ(reports.status, 0) << reports.err;
  for (const std::string zip : {"current-layout.zip", "older-layout.zip"}) {
    // Amazon writes moments in UTC; the samples' days are the same in any zone from 10
    // hours behind UTC to 9 ahead.
    for (const std::string zone : {"TZ=America/Los_Angeles", "TZ=Asia/Tokyo"}) {
      // The empty string is the typed input; the zone entry is the only environment change, so any
      // difference between zones would show up as a difference in the days matched.
      const Finished export_run = test_support::run_to_end(
          BRELLOW_CLI_EXECUTABLE,
          {"--amazon_export", kSamples + "/export/" + zip, "--pickled_epoch", "1711929600",
           "--mint_pickle_location", kSamples, "--dry_run", "--json"},
          home_.path(), "", {zone});
      // The zip name is streamed so that a failure shows which layout broke.
      ASSERT_EQ(export_run.status, 0) << zip << ": " << export_run.err;
      const json document = json::parse(export_run.out);
      EXPECT_EQ(decisions(document), decisions(json::parse(reports.out))) << zip << " " << zone;
      // No export row may be skipped for its currency.
      EXPECT_EQ(document.at("stats").at("skipped_rows_other_currency"), 0);
      // The gift wrap and the tax cent are rows that do not add up.
      EXPECT_THAT(export_run.err, HasSubstr("Amazon order 114-9162255-3301748"));
      EXPECT_THAT(export_run.err, HasSubstr("Amazon order 113-0487736-1205564"));
    }
  }
}

// The samples' old refund has no credit in Mint. Give the snapshot a credit of the refund
// without its tax, a day later: matching must still leave the refund alone, and the hint
// must name that credit and say the difference is the tax.
TEST_F(BrellowCli, UnmatchedRefundNamesTheClosestCreditAndWhy) {
  // Copying the samples into a fresh folder lets the snapshot be edited without touching the
  // shared samples the other tests read.
  TempDir samples;
  for (const auto& file : std::filesystem::directory_iterator(kSamples)) {
    std::filesystem::copy(file.path(), samples.path() / file.path().filename());
  }
  // The file name carries the same epoch passed as --pickled_epoch, so the run below reads this
  // edited copy.
  const auto snapshot = samples.path() / "Mint 1711929600 Transactions.pickle";
  json transactions = json::parse(std::ifstream(snapshot));
  // Copies the last transaction as a template, so every field not overwritten below keeps a value
  // the snapshot reader already accepts.
  json credit = transactions.at("transactions").back();
  credit["id"] = 7710999;
  credit["odate"] = "2024-03-26";
  credit["date"] = "2024-03-26";
  // Amounts are in millionths of a dollar: -11990000 is -$11.99. The refund is -12950000, so
  // 12950000 - 11990000 = 960000, which is the $0.96 checked below.
  credit["amount"] = -11990000;
  credit["omerchant"] = "AMZN Mktp US*RF2QQ81X3";
  credit["merchant"] = "Amazon";
  credit["is_pending"] = false;
  credit["is_debit"] = false;
  transactions["transactions"].push_back(credit);
  // The temporary stream is flushed and closed at the end of this statement, before any run
  // starts.
  std::ofstream(snapshot) << transactions.dump();
  // Built by hand rather than with sample_args, because these paths must point to the edited copy,
  // not to kSamples.
  std::vector<std::string> args = {"--items_csv",
                                   (samples.path() / "Items.csv").string(),
                                   "--orders_csv",
                                   (samples.path() / "Orders.csv").string(),
                                   "--refunds_csv",
                                   (samples.path() / "Refunds.csv").string(),
                                   "--pickled_epoch",
                                   "1711929600",
                                   "--mint_pickle_location",
                                   samples.path().string(),
                                   "--dry_run"};

  // The same arguments run twice: once with --json for the structured checks and once without for
  // the printed hint.
  auto with_json = args;
  with_json.push_back("--json");
  const Finished finished = run(with_json);
  ASSERT_EQ(finished.status, 0) << finished.err;
  const json unmatched = json::parse(finished.out).at("unmatched");
  // There is still exactly one unmatched record, so the new credit was not matched to the refund.
  ASSERT_EQ(unmatched.size(), 1u);
  EXPECT_EQ(unmatched[0].at("order_id"), "112-1180634-0057215");
  // days_apart 1 is the refund's 2024-03-25 against the credit's 2024-03-26, and amount_difference
  // is the 960000 worked out above.
  EXPECT_EQ(unmatched[0].at("closest"),
            json::parse(R"json([{"transaction_id":7710999,"date":"2024-03-26","amount":-11990000.0,
                "days_apart":1,"amount_difference":960000.0,"reason":"amount_differs",
                "equal_to":"tax","explanation":"1 day apart, $0.96 less (the tax)"}])json"));

  const Finished text = run(args);
  EXPECT_THAT(text.out, HasSubstr("112-1180634-0057215  -$12.95  Amazon.com refund: Clear Phone "
                                  "Case with Raised Edges\n        closest: 2024-03-26 -$11.99 "));
  EXPECT_THAT(text.out, HasSubstr(": 1 day apart, $0.96 less (the tax)\n"));
}

TEST_F(BrellowCli, StatsCsvHoldsTheSamplesSpendAndRefundsMonthByMonth) {
  // The CSV goes under the test's own home folder, which is discarded with the fixture.
  const auto csv = home_.path() / "stats.csv";
  const Finished finished = run(sample_args({"--dry_run", "--json", "--stats_csv", csv.string()}));
  ASSERT_EQ(finished.status, 0) << finished.err;
  // The whole file is compared exactly, so the header, the month order and the two-decimal amounts
  // all matter.
  EXPECT_EQ(test_support::read_file(csv), EXPECTED_STATS_CSV);
}

TEST_F(BrellowCli, VersionPrintsTheProgramAndTheProjectVersion) {
  const Finished finished = run({"--version"});
  EXPECT_EQ(finished.status, 0);
  // The output must be exactly one line, built from the version compiled into the tests, with
  // nothing on standard error.
  EXPECT_EQ(finished.out, std::string("brellow-cli ") + build_settings::kVersion + "\n");
  EXPECT_EQ(finished.err, "");
}

// One failing invocation: its name for the test title, its arguments, the exit status expected,
// and a piece of standard error.
struct FailureCase {
  std::string name;
  std::vector<std::string> args;
  int status;
  std::string message;
};

// Inherits BrellowCli so that each case runs with its own temporary home.
class BrellowCliFailure : public BrellowCli, public testing::WithParamInterface<FailureCase> {};

// Only a substring of standard error is required, so wording around the message may vary.
TEST_P(BrellowCliFailure, EndsWithItsStatusAndSaysWhy) {
  const Finished finished = run(GetParam().args);
  EXPECT_EQ(finished.status, GetParam().status);
  EXPECT_THAT(finished.err, HasSubstr(GetParam().message));
}

// Status 2 marks argument errors (an unknown option, or conflicting flags); every other failure
// here ends with 1. Each case's name becomes its test name, so names must stay valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrellowCliFailure,
    testing::Values(FailureCase{"unknown_option", {"--no_such_option"}, 2, "--no_such_option"},
                    FailureCase{"reports_to_fetch_without_amazon_credentials",
                                {"--dry_run", "--pickled_epoch", "1711929600"},
                                1,
                                "Amazon email or password is empty. Please try again"},
                    FailureCase{"export_and_report_files",
                                sample_args({"--amazon_export", kSamples + "/export"}), 2,
                                "argument --amazon_export: not allowed with argument "
                                "--items_csv"},
                    FailureCase{"export_that_is_not_a_zip",
                                {"--amazon_export", kSamples + "/Items.csv", "--pickled_epoch",
                                 "1711929600", "--mint_pickle_location", kSamples, "--dry_run"},
                                1,
                                "is neither a folder nor a zip file that can be read"},
                    FailureCase{"export_without_order_history",
                                {"--amazon_export", kSamples, "--pickled_epoch", "1711929600",
                                 "--mint_pickle_location", kSamples, "--dry_run"},
                                1,
                                "The Amazon data export holds no order history"},
                    FailureCase{"stats_csv_in_a_missing_folder",
                                sample_args({"--dry_run", "--stats_csv", "/nonexistent/stats.csv"}),
                                1, "Could not write the statistics to '/nonexistent/stats.csv'"},
                    FailureCase{"missing_snapshot",
                                sample_args({"--dry_run", "--pickled_epoch", "1234"}), 1,
                                "Internal error while creating updates: "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
