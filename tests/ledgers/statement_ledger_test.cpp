// The statement ledger end to end: the sample card's statement tagged with the sample
// history, written in every format and read by the real tools; enriched files read back;
// bad input stopped before anything is written.

#include "brellow/ledgers/statement/statement_ledger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "brellow/ledgers/statement/statement_reader.h"
#include "brellow/session/ledger_options.h"
#include "support/journal_tools.h"
#include "support/statement_run.h"

namespace brellow {
namespace {

using test_support::hledger_postings;
using test_support::run_on_statement;
using test_support::SAMPLES_DIR;
using test_support::TempDir;
using ::testing::HasSubstr;

// All runs in this file share TODAY, so the one-year window that run_on_statement and the tests
// use ends there.
const Date TODAY{std::chrono::year(2024), std::chrono::April, std::chrono::day(1)};

std::string sample_statement(const std::string& name) {
  return (SAMPLES_DIR / "statement" / name).string();
}

// Sums every line's MicroUsd amount as read with default options; the journal tests expect the
// credit account to balance to the negative of this sum.
MicroUsd statement_total(const std::string& path) {
  MicroUsd total = 0;
  for (const auto& line : read_statement_file(path, {}).lines) total += line.amount;
  return total;
}

struct Written {
  std::vector<Update> updates;
  std::string output;
};

// settings is changed in place, so a caller that reuses it later keeps this statement and output
// unless it sets them again.
Written tag_and_write(const std::string& statement, const std::string& output,
                      RunSettings& settings) {
  settings.statement = statement;
  settings.statement_output = output;
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  EXPECT_EQ(ledger->unmet_requirement(), "");
  auto run = run_on_statement(*ledger, settings);
  auto sink = no_progress_factory("", 0);
  // apply must report as many applied updates as were proposed, for example 11 for the sample
  // statement.
  EXPECT_EQ(ledger->apply(run.computed.updates, *sink),
            static_cast<int>(run.computed.updates.size()));
  // close is called twice in a row, so a second close must not fail the test.
  ledger->close();
  ledger->close();
  return {run.computed.updates, output};
}

class SampleStatement : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleStatement, EveryAmazonChargeAndRefundIsProposedWhateverItsDescription) {
  RunSettings settings(TODAY);
  settings.statement = sample_statement(GetParam());
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  // No output file is set here, so only the proposal is checked and nothing is written.
  const auto run = run_on_statement(*ledger, settings);
  // Ten charges and the refund; none counts as tagged, though two start with a domain.
  EXPECT_EQ(run.computed.updates.size(), 11u);
  // no_retag stays 0 here, even for descriptions that begin with a domain, because statement lines
  // are all treated as untagged.
  EXPECT_EQ(run.stats.no_retag, 0);
  std::vector<std::string> merchants;
  for (const auto& update : run.computed.updates)
    merchants.push_back(update.original->original_merchant);
  EXPECT_THAT(merchants, ::testing::Contains("AMAZON.COM*R02HX3MB2"));

  // The rule for finance services whose descriptions the person edits stays as it was:
  // there, a description that starts with a domain was written by this program.
  const UpdateOptions& mint_rule = settings;
  TaggingStats stats;
  // Same transactions and the sample reports, this time fed straight to propose_updates; under
  // that rule exactly one line counts as no_retag.
  const auto transactions = ledger->transactions_since(TODAY - std::chrono::years(1), TODAY);
  const auto orders = parse_orders_csv(ReportStream::open((SAMPLES_DIR / "Orders.csv").string()));
  const auto items = parse_items_csv(ReportStream::open((SAMPLES_DIR / "Items.csv").string()));
  const auto refunds =
      parse_refunds_csv(ReportStream::open((SAMPLES_DIR / "Refunds.csv").string()));
  propose_updates(orders, items, refunds, transactions, mint_rule, stats, ledger->categories());
  EXPECT_EQ(stats.no_retag, 1);
}

TEST_P(SampleStatement, JournalsAreReadByTheRealToolsWithTheStatementsTotal) {
  const test_support::JournalTools tools;
  if (!tools.complete()) GTEST_SKIP() << "hledger, ledger or bean-check is not installed";
  const TempDir dir;
  RunSettings settings(TODAY);
  const std::string input = sample_statement(GetParam());
  const Written journal = tag_and_write(input, (dir.path() / "out.journal").string(), settings);
  // The statement total is negated because the credit account balances to minus what the statement
  // lines sum to.
  tools.expect_journal_balance(journal.output, "Liabilities:Credit Card", -statement_total(input));

  // Every proposed line is one posting of its transaction, with the amount the dry run shows.
  const auto postings = hledger_postings(tools.hledger, journal.output);
  for (const auto& update : journal.updates) {
    // Each update is matched by the id of its first order, so every proposed update is expected to
    // carry at least one order.
    const std::string order = update.original->orders.front()->order_id;
    std::vector<std::string> posted;
    // A posting belongs to the update when it has the same ISO date, an "order:" comment with that
    // id and an Expenses account; the postings keep hledger's order.
    for (const auto& p : postings) {
      if (p.date == to_iso_string(update.original->date) &&
          p.comment.find("order:" + order) != std::string::npos &&
          p.account.starts_with("Expenses:")) {
        posted.push_back(p.amount);
      }
    }
    std::vector<std::string> proposed;
    for (const auto& line : update.new_transactions) {
      const std::string text = micro_usd_to_usd_string(line->amount);
      // hledger writes the sign after the currency symbol, so "-$5.00" from
      // micro_usd_to_usd_string becomes "$-5.00" before comparing.
      proposed.push_back(text.starts_with("-$") ? "$-" + text.substr(2) : text);
    }
    EXPECT_EQ(posted, proposed) << order;
  }

  // The same settings are reused; tag_and_write resets the statement and points the output at a
  // beancount file.
  const Written beancount = tag_and_write(input, (dir.path() / "out.beancount").string(), settings);
  tools.expect_beancount_valid(beancount.output);
}

// substr(10) strips "statement.", ten characters, so the instances are named "ofx" and "csv".
INSTANTIATE_TEST_SUITE_P(OfxAndCsv, SampleStatement,
                         ::testing::Values("statement.ofx", "statement.csv"),
                         [](const auto& info) { return info.param.substr(10); });

TEST(EnrichedStatement, ReadBackCountsAsTaggedUnlessRetagging) {
  const TempDir dir;
  RunSettings settings(TODAY);
  const Written first = tag_and_write(sample_statement("statement.ofx"),
                                      (dir.path() / "enriched.qif").string(), settings);
  ASSERT_EQ(first.updates.size(), 11u);

  // The enriched QIF becomes the input, and resetting the output means this run proposes but
  // writes nothing.
  settings.statement = first.output;
  settings.statement_output.reset();
  auto again = make_statement_ledger(statement_ledger_options(settings), {});
  const auto second = run_on_statement(*again, settings);
  EXPECT_TRUE(second.computed.updates.empty());
  EXPECT_EQ(second.stats.new_tag, 0);
  // Every one of the 11 lines written back now counts as tagged, either under no_retag or as
  // already up to date.
  EXPECT_EQ(second.stats.no_retag + second.stats.already_up_to_date, 11);

  settings.retag_changed = true;
  auto retag = make_statement_ledger(statement_ledger_options(settings), {});
  const auto retagged = run_on_statement(*retag, settings);
  EXPECT_EQ(retagged.stats.new_tag, 0);
  // With retag_changed, each line that was no_retag becomes a retag and yields one update, while
  // new tags stay at zero.
  EXPECT_EQ(retagged.stats.retag, second.stats.no_retag);
  EXPECT_EQ(retagged.computed.updates.size(), static_cast<size_t>(second.stats.no_retag));
}

// Date and amount of each line, in file order.
std::vector<std::pair<std::string, MicroUsd>> dated_amounts(const Statement& statement) {
  std::vector<std::pair<std::string, MicroUsd>> result;
  for (const auto& line : statement.lines) result.emplace_back(to_iso_string(line.date), line.amount);
  return result;
}

TEST(EnrichedStatement, EveryFormatKeepsEveryLineInOrder) {
  const TempDir dir;
  const std::string input = sample_statement("statement.ofx");
  // The original is read with default options, as its lines are compared with each output's lines
  // below.
  const Statement original = read_statement_file(input, {});

  // QIF: one record per statement line, the split inside it.
  RunSettings qif_settings(TODAY);
  const Written qif = tag_and_write(input, (dir.path() / "out.qif").string(), qif_settings);
  // QIF keeps the split inside each record, so the dates and amounts of the records match the
  // statement line for line.
  EXPECT_EQ(dated_amounts(read_statement_file(qif.output, {})), dated_amounts(original));

  // CSV: one row per proposed line in place of its statement line, the others as they were.
  RunSettings csv_settings(TODAY);
  const Written csv = tag_and_write(input, (dir.path() / "out.csv").string(), csv_settings);
  std::map<std::string, const Update*> update_of_id;
  for (const auto& update : csv.updates) {
    // Updates are keyed by the string form of their original's id, the same ids that
    // statement_line_ids gives for the lines.
    update_of_id[update.original->id.get<std::string>()] = &update;
  }
  // ids is taken to be index-aligned with original.lines, one id per line.
  const std::vector<std::string> ids = statement_line_ids(original);
  std::vector<std::pair<std::string, MicroUsd>> expected;
  for (std::size_t i = 0; i < original.lines.size(); ++i) {
    const std::string date = to_iso_string(original.lines[i].date);
    const auto found = update_of_id.find(ids[i]);
    // A line with no update, or one whose update has no new lines, is expected unchanged;
    // otherwise each proposed part becomes its own row with the line's date.
    if (found == update_of_id.end() || found->second->new_transactions.empty()) {
      expected.emplace_back(date, original.lines[i].amount);
      continue;
    }
    for (const auto& part : found->second->new_transactions) expected.emplace_back(date, part->amount);
  }
  EXPECT_EQ(dated_amounts(read_statement_file(csv.output, {})), expected);
}

class BadInput : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// Each case gives a statement text and the message that must follow the file path in the unmet
// requirement.
TEST_P(BadInput, StopsTheRunNamingFileAndLineAndWritesNothing) {
  const TempDir dir;
  const auto input = dir.write("statement", GetParam().first);
  RunSettings settings(TODAY);
  settings.statement = input.string();
  settings.statement_output = (dir.path() / "out.journal").string();
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  EXPECT_THAT(ledger->unmet_requirement(), HasSubstr(input.string() + GetParam().second));
  auto sink = no_progress_factory("", 0);
  // Even with no updates, apply on a ledger with an unmet requirement throws instead of writing.
  EXPECT_THROW(ledger->apply({}, *sink), LedgerApplyError);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        std::pair<std::string, std::string>{
            "OFXHEADER:100\n\n<OFX>\n<CREDITCARDMSGSRSV1>\n<BANKTRANLIST>\n<STMTTRN>\n"
            "<DTPOSTED>20240205\n<TRNAMT>-14.03\n",
            " line 6: the file ends inside this transaction"},
        std::pair<std::string, std::string>{
            "Date,Description,Debit,Credit\n02/05/2024,SHOP,1O.00,\n",
            " line 2: the amount \"1O.00\" is not a number"},
        std::pair<std::string, std::string>{"When,What,How much\n02/05/2024,SHOP,1.00\n",
                                            " line 1: unknown CSV statement shape"}));

// "keep me" stands for an existing file that must not be replaced without --overwrite.
TEST(StatementLedger, RefusesToOverwriteUnlessAskedAndNeverWritesTheStatement) {
  const TempDir dir;
  RunSettings settings(TODAY);
  settings.statement = sample_statement("statement.csv");
  settings.statement_output = dir.write("out.qif", "keep me\n").string();
  EXPECT_THAT(make_statement_ledger(statement_ledger_options(settings), {})->unmet_requirement(),
              HasSubstr("exists already; choose another output file, or replace it with "
                        "--overwrite"));
  // The output is the statement's own path; even with overwrite set, this is refused.
  settings.statement_output = sample_statement("statement.csv");
  settings.statement_format = "csv";
  settings.overwrite = true;
  EXPECT_THAT(make_statement_ledger(statement_ledger_options(settings), {})->unmet_requirement(),
              HasSubstr("is the statement itself"));
  settings.statement_format.clear();
  // With the format cleared, a .txt extension leaves no output format, so the requirement names
  // --statement_format.
  settings.statement_output = (dir.path() / "out.txt").string();
  EXPECT_THAT(make_statement_ledger(statement_ledger_options(settings), {})->unmet_requirement(),
              HasSubstr("--statement_format"));

  // overwrite is still true from above, which lets out.qif, still holding "keep me", be replaced;
  // its QIF header shows it was.
  settings.statement_output = (dir.path() / "out.qif").string();
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  EXPECT_EQ(ledger->unmet_requirement(), "");
  const auto run = run_on_statement(*ledger, settings);
  auto sink = no_progress_factory("", 0);
  EXPECT_EQ(ledger->apply(run.computed.updates, *sink), 11);
  EXPECT_THAT(test_support::read_file(dir.path() / "out.qif"), HasSubstr("!Type:CCard\n"));
}

TEST(StatementLedger, AFailedWriteIsReportedAndLeavesNoFile) {
  const TempDir dir;
  RunSettings settings(TODAY);
  settings.statement = sample_statement("statement.ofx");
  // The parent directory does not exist, so the write fails.
  settings.statement_output = (dir.path() / "missing" / "out.journal").string();
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  const auto run = run_on_statement(*ledger, settings);
  auto sink = no_progress_factory("", 0);
  try {
    ledger->apply(run.computed.updates, *sink);
    FAIL() << "reported success";
  } catch (const LedgerApplyError& error) {
    // applied() is 0 because nothing was written, and the missing directory is not created as a
    // side effect.
    EXPECT_EQ(error.applied(), 0);
    EXPECT_THAT(error.what(), HasSubstr("Cannot write"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace brellow
