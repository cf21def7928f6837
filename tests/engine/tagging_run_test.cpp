/*
 * Drives create_updates end to end through the same report-source and Mint-ledger choice the
 * programs make. Fakes stand in for the Mint service and the report fetcher, and the report files
 * are written into a temporary directory. Each test adjusts RunSettings in the fixture and calls
 * run(). It then checks the result, the messages sent to the critical callback, the progress
 * titles recorded and how often each fake was called. The fixed clock makes every report date and
 * the backup epoch repeatable. Parameterized suites cover how far back Mint transactions are
 * requested and the input problems that end a run before any fetch or Mint request.
 */
#include "brellow/engine/tagging/tagging_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/amazon/report_sources.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/mint/snapshot_ledger.h"
#include "brellow/session/ledger_options.h"
#include "brellow/session/order_source_registry.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "support/mint_objects.h"
#include "support/report_files.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;
using test_support::ITEMS_COLUMNS;
using test_support::ORDERS_COLUMNS;
using test_support::REFUNDS_COLUMNS;
using test_support::report_text;
using test_support::ReportRow;
using test_support::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Both the report rows and the run clock count from this day, so every days_ago value and every
// expected start date share one origin.
constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
// Shared by the order and item rows so the two reports join into one order; refund rows use a
// different id and never join it.
constexpr const char* kOrderId = "112-1111111-2222222";

// Amazon's date form, counted back from today.
std::string days_ago(int days) {
  // No zero padding is added: days_ago(30) counted from 30 June gives "5/31/2024".
  const Date date = add_days(kToday, -days);
  return std::to_string(static_cast<unsigned>(date.month())) + "/" +
         std::to_string(static_cast<unsigned>(date.day())) + "/" +
         std::to_string(static_cast<int>(date.year()));
}

// The Total Charged of $10.80 equals the payment from payment_object, and the shipment date 28
// days back is 2 June, the payment's date. The default order date, 30 days back, sets the
// transaction window in most tests.
ReportRow order_row(int ordered_days_ago = 30) {
  return {{"Order Date", days_ago(ordered_days_ago)},
          {"Order ID", kOrderId},
          {"Payment Instrument Type", "Visa - 1234"},
          {"Website", "Amazon.com"},
          {"Shipment Date", days_ago(28)},
          {"Order Status", "Shipped"},
          {"Subtotal", "$10.00"},
          {"Shipping Charge", "$0.00"},
          {"Tax Before Promotions", "$0.80"},
          {"Total Promotions", "$0.00"},
          {"Tax Charged", "$0.80"},
          {"Total Charged", "$10.80"},
          {"Buyer Name", "Pat Doe"}};
}

// Its Website and Title form the merchant "Amazon.com: Steel Water Bottle" that the first test
// expects on the tagged payment.
ReportRow item_row() {
  return {{"Order Date", days_ago(30)},
          {"Order ID", kOrderId},
          {"Title", "Steel Water Bottle"},
          {"ASIN/ISBN", "B0WATER001"},
          {"UNSPSC Code", "52151600"},
          {"Website", "Amazon.com"},
          {"Purchase Price Per Unit", "$10.00"},
          {"Quantity", "1"},
          {"Shipment Date", days_ago(28)},
          {"Order Status", "Shipped"},
          {"Item Subtotal", "$10.00"},
          {"Item Subtotal Tax", "$0.80"},
          {"Item Total", "$10.80"},
          {"Buyer Name", "Pat Doe"}};
}

// Only the order date varies, which lets the window tests move the earliest order date without
// adding a second tagged order.
ReportRow refund_row(int ordered_days_ago) {
  return {{"Order ID", "112-3333333-4444444"},
          {"Order Date", days_ago(ordered_days_ago)},
          {"Title", "Desk Lamp"},
          {"Website", "Amazon.com"},
          {"Refund Date", days_ago(10)},
          {"Refund Amount", "$20.00"},
          {"Refund Tax Amount", "$1.60"},
          {"Quantity", "1"},
          {"Buyer Name", "Pat Doe"}};
}

// The payment of the order in the service's own form.
json payment_object() {
  // 06/02/24 is order_row's shipment date and $10.80 its Total Charged, which is what lets the run
  // match this payment to the order.
  return test_support::service_transaction(9001, "06/02/24", "$10.80");
}

// calls counts category and transaction requests so tests can prove Mint was never asked.
// start_dates keeps every start date the run requested, which the window tests compare.
class FakeMint final : public MintDataSource {
 public:
  CategoryMap get_categories() override {
    ++calls;
    return DEFAULT_CATEGORIES_TO_IDS;
  }
  std::vector<json> get_transactions(const Date& start_date) override {
    ++calls;
    start_dates.push_back(start_date);
    return {payment_object()};
  }
  int send_updates(const std::vector<Update>& updates, ProgressSink&) override {
    // Every update counts as sent.
    return static_cast<int>(updates.size());
  }
  void close() override {}
  int calls = 0;
  std::vector<Date> start_dates;
};

// calls shows whether the run chose to fetch at all.
class FakeFetcher final : public ReportFetcher {
 public:
  OrderHistoryReports fetch(const ReportRequest&, const ProgressFactory&) override {
    ++calls;
    // With reports left empty, any unexpected fetch throws, so a test that expects no fetch fails
    // loudly rather than quietly reading data.
    if (!reports) throw std::logic_error("no reports to fetch");
    return *reports;
  }
  int calls = 0;
  std::optional<OrderHistoryReports> reports;
};

// Records the title of every progress started through factory(), while the progress object itself
// comes from no_progress_factory.
struct RecordedProgress {
  std::vector<std::string> messages;
  ProgressFactory factory() {
    // The lambda captures this, so the RecordedProgress must outlive the factory; as a fixture
    // member it does.
    return [this](const std::string& message, int maximum) {
      messages.push_back(message);
      return no_progress_factory(message, maximum);
    };
  }
};

class TaggingRunTest : public testing::Test {
 protected:
  // Both services get credentials so that only tests clearing one reach the missing-credential
  // messages; the snapshot folder lies inside the temporary directory.
  TaggingRunTest() {
    settings.mint_email = "pat@example.com";
    settings.mint_password = "mint-secret";
    settings.amazon_email = "pat@example.com";
    settings.amazon_password = "amazon-secret";
    settings.mint_pickle_location = (dir.path() / "backup").string();
  }

  ReportStream report(const std::string& name, const std::vector<std::string>& columns,
                      const std::vector<ReportRow>& rows) {
    // Writes the CSV text into the temporary directory and opens it as a report stream the
    // settings can hold.
    return ReportStream::open(dir.write(name, report_text(columns, rows)).string());
  }
  // Choosing both orders and items makes the run read local files; other tests pass rows that are
  // empty or undated.
  void choose_local_reports(std::vector<ReportRow> orders = {order_row()},
                            std::vector<ReportRow> items = {item_row()}) {
    settings.orders_csv = report("orders.csv", ORDERS_COLUMNS, orders);
    settings.items_csv = report("items.csv", ITEMS_COLUMNS, items);
  }
  // The file names differ from the local ones, so fetched and chosen reports can sit in the same
  // directory side by side.
  OrderHistoryReports fetchable_reports(std::vector<ReportRow> refunds = {}) {
    return {report("fetched items.csv", ITEMS_COLUMNS, {item_row()}),
            report("fetched orders.csv", ORDERS_COLUMNS, {order_row()}),
            report("fetched refunds.csv", REFUNDS_COLUMNS, refunds)};
  }

  // The order source and Mint ledger the settings choose, as the programs choose them.
  UpdatesResult run() {
    // Only the first factory is recorded, so indeterminate.messages lists the titles started
    // through it; the second gets no_progress_factory.
    const RunProgress progress{indeterminate.factory(), no_progress_factory};
    // The fetcher is passed whatever the settings choose; tests read fetcher.calls to see which
    // source the run used.
    const auto source = choose_report_source(settings, fetcher);
    // The clock's unix seconds become the epoch of any backup, which is why the backup test
    // expects 1718000000.
    const auto ledger = choose_mint_ledger(mint_ledger_options(settings), mint, progress, clock.unix_seconds);
    return create_updates(
        settings, *source, *ledger,
        [this](const std::string& message) { critical.push_back(message); }, progress, clock);
  }

  TempDir dir;
  RunSettings settings{kToday};
  FakeMint mint;
  FakeFetcher fetcher;
  std::vector<std::string> critical;
  RecordedProgress indeterminate;
  // Both readings are fixed: the date is always kToday and the epoch always 1718000000.
  RunClock clock{[] { return kToday; }, [] { return std::int64_t{1718000000}; }};
};

TEST_F(TaggingRunTest, LocalReportsWithoutRefundsFetchNothingAndTagThePayment) {
  choose_local_reports();
  const UpdatesResult result = run();

  ASSERT_TRUE(result.success);
  EXPECT_TRUE(critical.empty());
  // Nothing is fetched even though fetcher.reports is empty and a fetch would throw.
  EXPECT_EQ(fetcher.calls, 0);
  EXPECT_TRUE(result.refunds.empty());
  EXPECT_EQ(result.orders.size(), 1U);
  EXPECT_EQ(result.items.size(), 1U);
  ASSERT_EQ(result.updates.size(), 1U);
  // The merchant is the item's Website followed by its Title.
  EXPECT_EQ(result.updates[0].new_transactions.at(0)->merchant, "Amazon.com: Steel Water Bottle");
  EXPECT_EQ(result.stats.new_tag, 1);
  EXPECT_EQ(result.stats.trans_match, 1);
  // Only the two Mint requests start a recorded progress; reading local reports starts none
  // through that factory.
  EXPECT_THAT(indeterminate.messages,
              ElementsAre("Getting Mint Categories", "Getting Mint Transactions"));
}

TEST_F(TaggingRunTest, ItemsWithoutOrdersFetchesAllThreeAndReadsNoChosenFile) {
  // The chosen items file is not a report at all, so the run succeeds only if it never reads it
  // once missing orders force all three reports to be fetched.
  settings.items_csv = ReportStream::open(dir.write("chosen items.csv", "not a report\n").string());
  settings.refunds_csv = report("chosen refunds.csv", REFUNDS_COLUMNS, {refund_row(20)});
  fetcher.reports = fetchable_reports({refund_row(20), refund_row(25)});

  const UpdatesResult result = run();

  ASSERT_TRUE(result.success) << testing::PrintToString(critical);
  EXPECT_EQ(fetcher.calls, 1);
  EXPECT_EQ(result.refunds.size(), 2U);  // the fetched refunds, not the chosen one
}

// fetched picks the fetcher over local files. expected_days_ago is the start date, in days before
// today, that the run must ask Mint for.
struct WindowCase {
  std::string name;
  bool fetched;
  std::vector<int> refund_order_days_ago;
  int expected_days_ago;
};

class TransactionWindowTest : public TaggingRunTest,
                              public testing::WithParamInterface<WindowCase> {};

TEST_P(TransactionWindowTest, ReachesTwiceAsFarBackAsTheEarliestOrder) {
  const WindowCase& c = GetParam();
  std::vector<ReportRow> refunds;
  for (const int days : c.refund_order_days_ago) refunds.push_back(refund_row(days));
  // When fetching, the history start 90 days back counts rather than the rows: a refund whose
  // order is 40 days old still yields 180 days, twice 90.
  if (c.fetched) {
    settings.order_history_start_date = add_days(kToday, -90);
    fetcher.reports = fetchable_reports(refunds);
  } else {
    // Locally the orders are 30 days old, so the window is 60 days unless a refund's order is
    // older. Forty days gives 80, while 10 days leaves 60.
    choose_local_reports();
    settings.refunds_csv = report("refunds.csv", REFUNDS_COLUMNS, refunds);
  }

  ASSERT_TRUE(run().success) << testing::PrintToString(critical);
  // A single expected date also proves that Mint transactions were requested exactly once.
  EXPECT_THAT(mint.start_dates, ElementsAre(add_days(kToday, -c.expected_days_ago)));
}

INSTANTIATE_TEST_SUITE_P(Cases, TransactionWindowTest,
                         testing::Values(WindowCase{"local_orders_30_days_back", false, {}, 60},
                                         WindowCase{"refund_of_an_older_order", false, {40}, 80},
                                         WindowCase{"refund_of_a_newer_order", false, {10}, 60},
                                         WindowCase{
                                             "fetched_from_the_default_start", true, {40}, 180}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TaggingRunTest, AnOrderWithoutOrderDateEndsTheRunWhenTheWindowIsComputed) {
  ReportRow undated = order_row();
  // An empty Order Date ends the run with a TaggingRunError naming the order, not through the
  // critical callback.
  undated["Order Date"] = "";
  choose_local_reports({undated});
  EXPECT_THAT([this] { run(); }, testing::ThrowsMessage<TaggingRunError>(HasSubstr(kOrderId)));
}

TEST_F(TaggingRunTest, SnapshotRunNeedsNoMintCredentialsAndNeverContactsMint) {
  std::vector<json> objects = {payment_object()};
  // Writes a snapshot of the one payment and the default categories under epoch 1700000000 into
  // the backup folder, the epoch pickled_epoch names below.
  dump_trans_and_categories(parse_from_json(objects, kToday), DEFAULT_CATEGORIES_TO_IDS, 1700000000,
                            settings.mint_pickle_location);
  choose_local_reports();
  // Clearing the email and blanking the password show that a snapshot run needs neither.
  settings.mint_email.reset();
  settings.mint_password = "";
  settings.pickled_epoch = 1700000000;

  const UpdatesResult result = run();

  ASSERT_TRUE(result.success) << testing::PrintToString(critical);
  EXPECT_EQ(mint.calls, 0);
  EXPECT_EQ(result.updates.size(), 1U);
  // The trailing blank belongs to the expected message.
  EXPECT_THAT(indeterminate.messages,
              ElementsAre("Un-pickling Mint transactions from epoch: 1700000000 "));
}

TEST_F(TaggingRunTest, BackupMessageAndBothFilesCarryTheSameEpoch) {
  choose_local_reports();
  settings.save_pickle_backup = true;

  ASSERT_TRUE(run().success);

  // The backup title comes after both Mint request titles. Its epoch is the clock's, not a
  // snapshot's.
  EXPECT_EQ(indeterminate.messages.back(), "Backing up Mint to local pickl epoch: 1718000000 ");
  const std::filesystem::path backup = settings.mint_pickle_location;
  EXPECT_TRUE(std::filesystem::exists(backup / "Mint 1718000000 Transactions.pickle"));
  EXPECT_TRUE(std::filesystem::exists(backup / "Mint 1718000000 Categories.pickle"));
  // Reading the backup back proves it holds the one payment FakeMint returned.
  EXPECT_EQ(get_trans_and_categories_from_pickle(1718000000, backup).transactions.size(), 1U);
}

// Declared ahead so that CriticalCase can hold a function taking it, while the class itself needs
// CriticalCase as its parameter type.
class CriticalMessageTest;

// Each input problem ends the run through the callback alone, before Mint is asked.
struct CriticalCase {
  std::string name;
  std::function<void(CriticalMessageTest&)> arrange;
  // Start of the single critical message. The two flags further require the message to contain the
  // orders or the items report's path.
  std::string expected_start;
  bool names_orders_path = false;
  bool names_items_path = false;
};

class CriticalMessageTest : public TaggingRunTest,
                            public testing::WithParamInterface<CriticalCase> {
 public:
  // These public wrappers exist because the instantiation lambdas, outside the class, cannot reach
  // the fixture's protected members.
  void choose(std::vector<ReportRow> orders, std::vector<ReportRow> items) {
    choose_local_reports(std::move(orders), std::move(items));
  }
  void choose_malformed_orders() {
    choose_local_reports();
    // orders.csv is written again with one extra row of 26 unquoted fields after a valid report,
    // which the run must reject while parsing.
    settings.orders_csv =
        ReportStream::open(dir.write("orders.csv", report_text(ORDERS_COLUMNS, {order_row()}) +
                                                       "a,b,c,d,e,f,g,h,i,j,"
                                                       "k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z\r\n")
                               .string());
  }
  RunSettings& run_settings() { return settings; }
};

TEST_P(CriticalMessageTest, EndsTheRunWithTheMessage) {
  const CriticalCase& c = GetParam();
  c.arrange(*this);
  // Reports are fetchable so a wrong fetch would not throw; it would show up in fetcher.calls
  // instead.
  fetcher.reports = fetchable_reports();

  const UpdatesResult result = run();

  EXPECT_FALSE(result.success);
  EXPECT_TRUE(result.updates.empty());
  ASSERT_EQ(critical.size(), 1U);
  EXPECT_THAT(critical[0], StartsWith(c.expected_start));
  if (c.names_orders_path) {
    EXPECT_THAT(critical[0], HasSubstr(settings.orders_csv->path));
  }
  if (c.names_items_path) {
    EXPECT_THAT(critical[0], HasSubstr(settings.items_csv->path));
  }
  // Each problem is found before any fetch or Mint request.
  EXPECT_EQ(fetcher.calls, 0);
  EXPECT_EQ(mint.calls, 0);
}

// The first case chooses no local reports, so a fetch is needed and the blank Amazon password
// stops it. The last clears the Mint password with no snapshot chosen, so neither live Mint nor a
// snapshot is available.
INSTANTIATE_TEST_SUITE_P(
    Cases, CriticalMessageTest,
    testing::Values(
        CriticalCase{"fetch_without_amazon_password",
                     [](CriticalMessageTest& t) { t.run_settings().amazon_password = ""; },
                     "Amazon email or password is empty. Please try again"},
        CriticalCase{"malformed_orders_report",
                     [](CriticalMessageTest& t) { t.choose_malformed_orders(); },
                     "Error while parsing Amazon Order history report CSV files: "},
        CriticalCase{
            "orders_report_without_rows",
            [](CriticalMessageTest& t) { t.choose({}, {item_row()}); },
            "The Orders report contains no data. Try downloading again. Report used: ", true},
        CriticalCase{
            "items_report_without_rows",
            [](CriticalMessageTest& t) { t.choose({order_row()}, {}); },
            "The Items report contains no data. Try downloading again. Report used: ", false, true},
        CriticalCase{"no_mint_password_and_no_snapshot",
                     [](CriticalMessageTest& t) {
                       t.choose({order_row()}, {item_row()});
                       // Local reports are chosen so the run gets past the Amazon checks and stops
                       // at the Mint ones.
                       t.run_settings().mint_password.reset();
                     },
                     "Missing Mint email or password. Try again"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TaggingRunTest, MissingAmazonPasswordMattersOnlyWhenAFetchIsNeeded) {
  choose_local_reports();
  // Local reports make a fetch unneeded, so a missing Amazon password does not end the run.
  settings.amazon_password.reset();
  EXPECT_TRUE(run().success);
  EXPECT_TRUE(critical.empty());
}

}  // namespace
}  // namespace brellow
