// brellow-cli --ledger monarch as a person runs it, against the fake Monarch service in a
// real headless Chromium: the person signed in once (the session is in the profile), a dry
// run proposes what a run over the same records in Mint proposes, the real run writes
// exactly those proposals, a second run proposes nothing and other transactions stay as
// they were; no secret reaches the output, the home folder or a command line.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/monarch/monarch_browser_session.h"
#include "brellow/ledgers/monarch/monarch_money.h"
#include "browser_environment.h"
#include "fake_monarch_service.h"
#include "support/child_process.h"
#include "support/files_holding.h"
#include "support/process_table.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using monarch::testing::FakeMonarchService;
using monarch::testing::FakeMonarchSettings;
using monarch::testing::FakeTransaction;
using monarch::testing::ForcedAnswer;
using nlohmann::json;
using test_support::Finished;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Must equal the "--pickled_epoch" value the Mint run passes below, so the fake Monarch service
// and the Mint run start from the same snapshot.
constexpr std::int64_t kSampleEpoch = 1711929600;
const fs::path kSamples = BRELLOW_SAMPLES_DIR;

// Takes `args` by value, so the caller's list stays as it was and each call returns a longer copy.
Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The three sample reports that every run in this file reads, Mint and Monarch alike.
Args reports() {
  return {"--items_csv",   (kSamples / "Items.csv").string(),
          "--orders_csv",  (kSamples / "Orders.csv").string(),
          "--refunds_csv", (kSamples / "Refunds.csv").string()};
}

// The id the fake gives a sample transaction; the Mint run's ids go through it too, so the two can
// be compared. If identifier_text gave "42", the Monarch id would be "1642".
std::string monarch_id(const json& id) {
  return "16" + identifier_text(id);
}

// Rounds to the nearest cent before turning into dollars, so the fake holds amounts exactly as
// Monarch shows them.
double dollars(MicroUsd amount) {
  return monarch::dollars_from_cents(monarch::nearest_cents(amount)).get<double>();
}

// Each test serves the sample snapshot from a fresh fake, usually signs in once, then runs the
// program as a child with its own HOME and TMPDIR. Everything the child prints is kept for the
// secret checks at the end.
class BrellowCliMonarchTest : public vaskel::testing::BrowserTest {
 protected:
  // The sample snapshot's transactions as Monarch holds them: ids "16<id>", the split
  // children as lines of their parent, every category of the map.
  void serve_sample() {
    const MintSnapshot snapshot = get_trans_and_categories_from_pickle(kSampleEpoch, kSamples);
    FakeMonarchSettings settings;
    // Drops the fake's default categories, so only the snapshot's names exist and numbering starts
    // at "cat-1".
    settings.categories.clear();
    for (const auto& [name, id] : snapshot.category_map.entries()) {
      // Ids follow the map's order: the first name gets "cat-1", the second "cat-2", and so on.
      const std::string monarch = "cat-" + std::to_string(settings.categories.size() + 1);
      settings.categories.push_back({monarch, name});
      category_ids_[name] = monarch;
    }
    // Maps each parent id to the index its synthesized parent row holds in settings.transactions.
    std::map<std::string, std::size_t> parents;
    for (const auto& record : snapshot.transactions) {
      FakeTransaction t;
      t.id = monarch_id(record->id);
      t.date = to_iso_string(record->date);
      t.amount = dollars(record->amount);
      t.merchant = record->merchant;
      t.plaid_name = record->original_merchant;
      t.notes = record->note;
      t.pending = record->is_pending;
      // A category missing from the map leaves the transaction without one.
      t.category_id = category_ids_.count(record->category) ? category_ids_[record->category] : "";
      if (record->is_child) {
        const std::string parent = monarch_id(*record->parent_id);
        t.parent_id = parent;
        // The index is recorded only on a parent's first child; that is the size just before the
        // parent row is pushed, so it points at that row.
        auto [at, first] = parents.try_emplace(parent, settings.transactions.size());
        if (first) {
          // The parent is a copy of its first child, with the parent's id, no parent, zero amount
          // and no notes. It goes in before the child.
          FakeTransaction whole = t;
          whole.id = parent;
          whole.parent_id.clear();
          whole.amount = 0;
          whole.notes.clear();
          settings.transactions.push_back(whole);
        }
        // Each child's amount is added to the parent's and rounded to cents each time, so floating
        // error does not pile up. For example 0 + -12.34 gives -12.34, then + -5.01 gives
        // round(-1735)/100 = -17.35.
        settings.transactions[at->second].amount =
            std::round((settings.transactions[at->second].amount + t.amount) * 100) / 100;
      }
      settings.transactions.push_back(t);
    }
    service_ = std::make_unique<FakeMonarchService>(settings);
    // Taken once per fake; every later check looks for these strings.
    secrets_ = service_->secrets();
  }

  // The person signs in once in the profile the program then uses.
  void sign_in_once() {
    monarch::BrowserSignInOptions options;
    // Both addresses, so the saved session covers the pages and the API.
    options.origins = {service_->app_url(), service_->api_url()};
    // The same path on_monarch passes as --session-path, so the program reuses this sign-in.
    options.session_path = profile();
    options.driver_folder = home_.path();
    options.headless = true;
    options.time_limit = 30s;
    options.poll = 200ms;
    FakeMonarchSettings settings;
    // The callback only copies the settings and changes nothing, which is how the one-time code is
    // read.
    service_->change([&](FakeMonarchSettings& s) { settings = s; });
    // Runs on each poll while sign-in waits. With no implicit wait, find_elements returns at once,
    // so this does nothing until the code field is on the page.
    options.while_waiting = [code = settings.one_time_code](vaskel::WebDriver& driver) {
      driver.implicitly_wait(0ms);
      const auto fields = driver.find_elements(vaskel::By::id("code"));
      if (fields.empty()) return;
      vaskel::WebElement field = fields.front();
      field.send_keys(code);
      driver.find_element(vaskel::By::id("sign-in")).click();
    };
    monarch::sign_in_through_browser(options).reset();
    ASSERT_EQ(service_->sign_ins(), 1);
  }

  // Outside the home folder: the profile is where the session's secrets belong.
  fs::path profile() const { return profile_.path() / "monarch-profile"; }

  // The test build's settings: the fake's addresses, short waits and any of `more`.
  std::vector<std::string> environment(const json& more = json::object()) const {
    // Only the two monarch entries name the fake service. Mint, Amazon and the driver download
    // point at a fixed local address.
    json endpoints = {
        {"mint_root_url", "http://127.0.0.1:9"},          {"mint_home_url", "http://127.0.0.1:9/"},
        {"amazon_root_url", "http://127.0.0.1:9"},        {"amazon_website_name", "Amazon.com"},
        {"chrome_driver_base_url", "http://127.0.0.1:9"}, {"monarch_app_url", service_->app_url()},
        {"monarch_api_url", service_->api_url()},         {"short_waits", true}};
    // `more` overrides or adds keys, for example the failure cases' sign_in_time_limit_s of 3 or
    // http_low_speed_time_s of 2.
    endpoints.update(more);
    // The TMPDIR entry also marks every process the program starts, for started_by_the_program.
    return {"BRELLOW_TEST_ENDPOINTS=" + endpoints.dump(), "TMPDIR=" + temporary_.path().string()};
  }

  Args on_monarch(const Args& args) const {
    // The headless Monarch ledger, on the profile sign_in_once filled.
    return with(args, {"--ledger", "monarch", "--headless", "--session-path", profile().string()});
  }

  // A run against Monarch, or with monarch false the same program on Mint's snapshot.
  Finished run(const Args& args, bool monarch = true, const json& more = json::object()) {
    // Runs to completion with home_ as the home folder and the test build's settings in the
    // environment.
    Finished finished =
        test_support::run_to_end(BRELLOW_CLI_AGAINST_FAKES, monarch ? on_monarch(args) : args,
                                 home_.path(), {}, environment(more));
    // Both streams of every run are kept, so one secret check covers them all.
    outputs_ += finished.out + finished.err;
    return finished;
  }

  // Parsing does not throw: output that is not JSON becomes a discarded value, and the lookups
  // after it fail as expectations.
  json dry_run_json(const Args& args, bool monarch = true) {
    const Finished finished = run(with(args, {"--dry_run", "--json"}), monarch);
    EXPECT_EQ(finished.status, 0) << finished.err;
    // An empty expectation list is a reminder that the status was already checked before this
    // parse.
    return json::parse(finished.out, nullptr, false);
  }

  // No browser or driver of the run is left, and no secret reached what the person sees or
  // the home folder, where the log is.
  void expect_nothing_left_and_no_secret_outside_the_profile() {
    // Waits up to 15 s for every process whose command line names the profile to end.
    EXPECT_TRUE(vaskel::testing::none_left_running({.command_line_text = profile().string()}, 15s))
        << "a browser using the profile outlived the program";
    // Polls for up to 300 × 50 ms = 15 s before the check below.
    for (int i = 0; i < 300 && !started_by_the_program().empty(); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_THAT(started_by_the_program(), ::testing::IsEmpty())
        << "a driver or browser outlived the program";
    for (const auto& secret : secrets_) EXPECT_THAT(outputs_, Not(HasSubstr(secret)));
    // The log must exist, so the file scan on the next line really covers it.
    EXPECT_FALSE(fs::is_empty(home_.path() / "Brellow" / "Tagger Logs")) << "the run's log";
    // Scans every file under the home folder for any of the service's secrets.
    EXPECT_THAT(test_support::files_holding(home_.path(), secrets_), ::testing::IsEmpty());
  }

  // Processes that inherited the program's own TMPDIR: its driver and what the driver started.
  std::vector<pid_t> started_by_the_program() const {
    // Children inherit the environment, so an exact match of this entry finds the program itself
    // while it runs, its driver, and what the driver started.
    const std::string entry = "TMPDIR=" + temporary_.path().string();
    std::vector<pid_t> found;
    for (const auto& process : test_support::running_processes()) {
      // The process's environ file holds the entries separated by NUL characters, which is why
      // getline splits on '\0'.
      const std::string variables = test_support::read_file(process.folder / "environ");
      std::istringstream entries(variables);
      for (std::string one; std::getline(entries, one, '\0');) {
        if (one == entry) found.push_back(process.pid);
      }
    }
    return found;
  }

  // The home folder of every run, where the log goes.
  test_support::TempDir home_;
  // A separate folder, so the profile's session is never under the home folder that the secret
  // scan covers.
  test_support::TempDir profile_;
  // A unique TMPDIR per test, the marker started_by_the_program looks for.
  test_support::TempDir temporary_;
  std::unique_ptr<FakeMonarchService> service_;
  // Category name to fake id ("cat-N"), filled by serve_sample and used to check what was written.
  std::map<std::string, std::string> category_ids_;
  std::vector<std::string> secrets_;
  // All output of the runs, checked for secrets.
  std::string outputs_;
};

TEST_F(BrellowCliMonarchTest, ProposesAsInMintWritesExactlyTheProposalsAndThenNothingIsLeft) {
  serve_sample();
  sign_in_once();
  // With monarch false, the same program reads the pickled Mint snapshot for the same epoch. That
  // is the reference.
  const json mint = dry_run_json(with(reports(), {"--pickled_epoch", "1711929600",
                                                  "--mint_pickle_location", kSamples.string()}),
                                 false);
  // The same reports against Monarch.
  const json proposed = dry_run_json(reports());
  // Dry runs must send neither kind of write.
  EXPECT_TRUE(service_->requests("Web_TransactionDrawerUpdateTransaction").empty());
  EXPECT_TRUE(service_->requests("Common_SplitTransactionMutation").empty());

  // Every proposal of the Mint run, the same; beyond them only transactions Mint counts as
  // tagged by their description, which Monarch keeps as its merchant (it goes by the notes).
  std::map<std::string, json> got_by_id;
  // Keyed by the Monarch id, so each Mint proposal can be found and struck off.
  for (const json& got : proposed["updates"]) got_by_id[got["original"]["id"]] = got;
  for (const json& want : mint["updates"]) {
    // Mint ids gain the "16" prefix, the same as serve_sample gave them.
    const std::string id = monarch_id(want["original"]["id"]);
    ASSERT_TRUE(got_by_id.count(id)) << id;
    const json& got = got_by_id[id];
    EXPECT_EQ(got["order_id"], want["order_id"]);
    // Line counts must agree before the lines are compared one by one.
    ASSERT_EQ(got["proposed"].size(), want["proposed"].size());
    for (std::size_t k = 0; k < want["proposed"].size(); ++k) {
      for (const char* member : {"merchant", "category", "amount", "is_debit", "note"}) {
        EXPECT_EQ(got["proposed"][k][member], want["proposed"][k][member]) << member;
      }
    }
    // Struck off, so whatever is left is what Monarch proposes beyond Mint.
    got_by_id.erase(id);
  }
  // Each extra proposal must be a transaction whose original merchant starts with "Amazon.com".
  for (const auto& [id, extra] : got_by_id) {
    EXPECT_THAT(extra["original"]["merchant"].get<std::string>(),
                ::testing::StartsWith("Amazon.com"))
        << id;
  }
  EXPECT_EQ(proposed["stats"]["pending"], mint["stats"]["pending"]);
  EXPECT_EQ(proposed["stats"]["trans_match"], mint["stats"]["trans_match"]);
  // A plain-text dry run reports the same pending count in words.
  const Finished text = run(with(reports(), {"--dry_run"}));
  EXPECT_THAT(text.out, HasSubstr(fmt::format("Transactions ignored: pending in Monarch: {}\n",
                                              proposed["stats"]["pending"].get<int>())));

  // Snapshot of every row before the real run, for the untouched check.
  const auto before = service_->transactions();
  const Finished sent = run(reports());
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The count reported equals the number of proposals.
  EXPECT_THAT(sent.out, HasSubstr(fmt::format("All done! {} newly tagged Monarch transactions",
                                              proposed["updates"].size())));
  EXPECT_EQ(service_->sign_ins(), 1);  // the session in the profile served every run

  // Each write carries its proposal exactly.
  std::map<std::string, json> edits;
  // One-line proposals arrive as edits keyed by input id; several lines arrive as a split keyed by
  // transactionId.
  for (const auto& request : service_->requests("Web_TransactionDrawerUpdateTransaction")) {
    edits[request.variables["input"]["id"]] = request.variables["input"];
  }
  std::map<std::string, json> splits;
  for (const auto& request : service_->requests("Common_SplitTransactionMutation")) {
    splits[request.variables["input"]["transactionId"]] = request.variables["input"];
  }
  // The maps collapse repeats of one id, so a duplicate or missing request shows up as an unequal
  // total.
  EXPECT_EQ(edits.size() + splits.size(), proposed["updates"].size());
  std::set<std::string> written;
  for (const json& update : proposed["updates"]) {
    const std::string id = update["original"]["id"];
    written.insert(id);
    const json& lines = update["proposed"];
    // A single line is sent as an edit carrying its note and its category's fake id.
    if (lines.size() == 1) {
      ASSERT_TRUE(edits.count(id)) << id;
      EXPECT_EQ(edits[id]["notes"], lines[0]["note"]);
      EXPECT_EQ(edits[id]["category"], category_ids_.at(lines[0]["category"]));
      continue;
    }
    ASSERT_TRUE(splits.count(id)) << id;
    const json& legs = splits[id]["splitData"];
    ASSERT_EQ(legs.size(), lines.size());
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_EQ(legs[k]["merchantName"], lines[k]["merchant"]);
      EXPECT_EQ(legs[k]["notes"], lines[k]["note"]);
      EXPECT_EQ(legs[k]["categoryId"], category_ids_.at(lines[k]["category"]));
      // The leg amount is parsed from its JSON text. It must lie within 10000 of the negated
      // proposed amount, one cent if both are micro units. For example, a leg of -12.34 gives
      // -12340000 and matches a proposed 12340000.
      const auto cents = monarch::micro_units_from_decimal_text(legs[k]["amount"].dump());
      ASSERT_TRUE(cents);
      EXPECT_LT(std::abs(static_cast<double>(*cents) + lines[k]["amount"].get<double>()), 10000.0);
      sum += *cents;
    }
    // The legs must add up exactly to the negated original amount.
    EXPECT_EQ(sum, -static_cast<std::int64_t>(update["original"]["amount"].get<double>()));
  }
  // Others untouched.
  const auto after = service_->transactions();
  for (const auto& t : before) {
    // Written transactions and their children are skipped; every other row keeps its notes and
    // category.
    if (written.count(t.id) || written.count(t.parent_id)) continue;
    const auto same = std::find_if(after.begin(), after.end(),
                                   [&](const FakeTransaction& a) { return a.id == t.id; });
    ASSERT_NE(same, after.end()) << t.id;
    EXPECT_EQ(same->notes, t.notes) << t.id;
    EXPECT_EQ(same->category_id, t.category_id) << t.id;
  }

  // After the write, a new dry run finds nothing left to do.
  EXPECT_THAT(dry_run_json(reports())["updates"], ::testing::IsEmpty());
  for (const auto& secret : secrets_) EXPECT_THAT(outputs_, Not(HasSubstr(secret)));
  EXPECT_THAT(test_support::files_holding(home_.path(), secrets_), ::testing::IsEmpty());
}

// The transactions whose notes, category or lines differ between the two lists, by the id
// of the transaction as the person sees it (a split's parent).
std::set<std::string> changed(const std::vector<FakeTransaction>& before,
                              const std::vector<FakeTransaction>& after) {
  // Each row of `after` is compared with the row of the same id in `before`. A row that is new,
  // for example a leg created by a split, counts as a change to its parent. The set keeps one id
  // per parent, and rows that vanished are not counted.
  std::set<std::string> ids;
  for (const auto& t : after) {
    const std::string shown = t.parent_id.empty() ? t.id : t.parent_id;
    const auto was = std::find_if(before.begin(), before.end(),
                                  [&](const FakeTransaction& b) { return b.id == t.id; });
    if (was == before.end() || was->notes != t.notes || was->category_id != t.category_id) {
      ids.insert(shown);
    }
  }
  return ids;
}

// The operation Monarch uses for a single-line edit; it is also the default that `forcing`
// targets.
constexpr const char* kEdit = "Web_TransactionDrawerUpdateTransaction";

// The arrangement that forces one answer to `operation` (the first edit unless named),
// shaped by `shape`.
std::function<void(FakeMonarchSettings&)> forcing(std::function<void(ForcedAnswer&)> shape,
                                                  const char* operation = kEdit) {
  // `shape` and `operation` are captured by value, so the setter can run after forcing returns. It
  // replaces any earlier forced answers with this one.
  return [shape, operation](FakeMonarchSettings& s) {
    ForcedAnswer forced;
    forced.operation = operation;
    shape(forced);
    s.forced = {forced};
  };
}

// One way a run fails, with the text its error output must contain.
struct CliFailureCase {
  const char* name;
  std::function<void(FakeMonarchSettings&)> arrange;
  bool writing;  // fails at the first edit sent, else while reading
  const char* message;
  // Merged into the test build's settings by environment().
  json more = json::object();  // the test build's settings
  // False leaves the profile empty, so the run has to wait for a sign-in.
  bool signed_in = true;
};

class BrellowCliMonarchFailureTest : public BrellowCliMonarchTest,
                                     public ::testing::WithParamInterface<CliFailureCase> {};

// The run stops with the failure's own message and status 1; what it says was sent is
// exactly what Monarch holds changed, and nothing of the run is left running.
TEST_P(BrellowCliMonarchFailureTest, SaysWhatFailedAndCountsOnlyWhatMonarchConfirmed) {
  const CliFailureCase& c = GetParam();
  serve_sample();
  if (c.signed_in) sign_in_once();
  // Updates are sent in proposal order and the forced answer hits the first edit, so the splits
  // before it succeed. For example, proposals split, split, edit give sent = 2 and "Sent 2 of N
  // updates; update 3".
  std::size_t sent = 0, total = 0;
  if (c.writing) {
    const json updates = dry_run_json(reports())["updates"];
    total = updates.size();
    while (sent < total && updates[sent]["proposed"].size() != 1) ++sent;
    ASSERT_LT(sent, total) << "the samples propose an edit";
  }
  // Applied after the dry run, so the forced failure hits only the real run.
  service_->change(c.arrange);
  const auto before = service_->transactions();

  const Finished finished = run(reports(), true, c.more);
  EXPECT_EQ(finished.status, 1) << finished.err;
  EXPECT_THAT(finished.err, HasSubstr(c.message));
  EXPECT_THAT(finished.out, Not(HasSubstr("All done")));
  if (c.writing) {
    EXPECT_THAT(finished.err,
                HasSubstr(fmt::format("Sent {} of {} updates; update {} ", sent, total, sent + 1)));
  } else {
    EXPECT_THAT(finished.err, Not(HasSubstr("Sent ")));
  }
  // The number of transactions Monarch changed must match what the message says was sent.
  EXPECT_EQ(changed(before, service_->transactions()).size(), sent)
      << "exactly the confirmed updates changed anything";
  expect_nothing_left_and_no_secret_outside_the_profile();
}

// Each name becomes the test's suffix through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Failures, BrellowCliMonarchFailureTest,
    ::testing::Values(
        CliFailureCase{"SignInNeverCompletes",
                       [](FakeMonarchSettings&) {},
                       false,
                       "The sign-in to Monarch did not complete within 3 seconds. Run again and "
                       "sign in to Monarch in the browser window that opens.",
                       {{"sign_in_time_limit_s", 3}},
                       false},
        CliFailureCase{"SessionEndedWhileReading",
                       forcing([](ForcedAnswer& a) { a.status = 401; }, "GetTransactionsList"),
                       false,
                       "Monarch ended the session while reading or writing the transactions "
                       "(GetTransactionsList, HTTP 401: Forced failure). Sign in to Monarch "
                       "again"},
        CliFailureCase{"SessionEndedWhileWriting", forcing([](ForcedAnswer& a) { a.status = 403; }),
                       true, "HTTP 403: Forced failure). Sign in to Monarch again"},
        CliFailureCase{"RateLimited", forcing([](ForcedAnswer& a) {
                         // The expected message checks only the text before the time that follows
                         // "Try again after ".
                         a.status = 429;
                         a.retry_after = "600";
                       }),
                       true,
                       "Monarch is limiting this account's requests "
                       "(Web_TransactionDrawerUpdateTransaction, HTTP 429: Forced failure). Try "
                       "again after "},
        CliFailureCase{"ServerError", forcing([](ForcedAnswer& a) { a.status = 503; }), true,
                       "(HTTP 503: Forced failure). Try again later. Monarch may have saved this "
                       "update before failing: a new run shows what is left."},
        CliFailureCase{"TimedOut",
                       forcing([](ForcedAnswer& a) { a.stall = 8s; }),
                       true,
                       "(Web_TransactionDrawerUpdateTransaction): no answer within 4 seconds. "
                       "Check the network connection and try again later. Monarch may have "
                       "saved this update before failing",
                       {{"http_low_speed_time_s", 2}}},
        CliFailureCase{"GraphqlError", forcing([](ForcedAnswer& a) {
                         // An error in the GraphQL answer, not an HTTP status.
                         a.graphql_error = "Something went wrong while processing";
                       }),
                       true, "Monarch answered Web_TransactionDrawerUpdateTransaction for "},
        CliFailureCase{"PayloadErrorNamesTheField", forcing([](ForcedAnswer& a) {
                         // A field-level error in the payload, which the message must repeat with
                         // the field name first.
                         a.payload_field = "notes";
                         a.payload_message = "Ensure this field has no more than 1000 characters.";
                       }),
                       true, "notes: Ensure this field has no more than 1000 characters."},
        CliFailureCase{"SchemaDriftNamesTheOperation",
                       [](FakeMonarchSettings& s) { s.unknown_operations = {kEdit}; }, true,
                       "Monarch rejected the request Web_TransactionDrawerUpdateTransaction for "}),
    [](const auto& info) { return std::string(info.param.name); });

// How a run is ended, and whether it was waiting on Monarch or on the person at the time.
struct EndingCase {
  const char* name;
  bool signed_in;  // else the run waits for the person to sign in
  // Any other value is a signal sent to the program itself.
  int signal;      // 0: the person closes the browser window instead
};

class BrellowCliMonarchEndingTest : public BrellowCliMonarchTest,
                                    public ::testing::WithParamInterface<EndingCase> {};

// However the run ends while it waits for Monarch or for the person, its browser and driver
// end with it, and no secret of the session is on a command line meanwhile.
TEST_P(BrellowCliMonarchEndingTest, EndsTheBrowserAndTheDriverWithTheRun) {
  const EndingCase& c = GetParam();
  serve_sample();
  if (c.signed_in) {
    sign_in_once();
    // A signed-in run then hangs on its first read for 60 s, so the signal lands while it waits on
    // Monarch.
    service_->change([](FakeMonarchSettings& s) {
      ForcedAnswer forced;
      forced.operation = "GetTransactionsList";
      forced.stall = 60s;
      s.forced = {forced};
    });
  }
  // Started in the background so the test can end it while it waits.
  test_support::StartedChild cli(BRELLOW_CLI_AGAINST_FAKES, on_monarch(reports()), home_.path(), "",
                                 environment());
  // The browser's processes: those using the profile, but for the program naming it.
  const auto browser = [&] {
    // The program names the profile on its own command line through --session-path, so its own pid
    // is removed.
    std::vector<pid_t> found =
        vaskel::testing::running_processes({.command_line_text = profile().string()});
    std::erase(found, cli.pid());
    return found;
  };
  // Signed in: the read request has arrived. Otherwise: the fake has served a sign-in page.
  const auto waiting = [&] {
    return c.signed_in ? !service_->requests("GetTransactionsList").empty()
                       : service_->login_pages() > 0;
  };
  // Up to 1200 × 50 ms = 60 s.
  for (int i = 0; i < 1200 && !waiting(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(waiting()) << cli.err_so_far();
  std::this_thread::sleep_for(1s);  // the sign-in page is open, or the request on its way

  std::vector<pid_t> watched = started_by_the_program();
  // More than one process carries the TMPDIR entry, because the program itself is among them.
  ASSERT_GT(watched.size(), 1U) << "the program and its driver";
  for (const pid_t pid : watched) {
    const std::string command_line =
        test_support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    // No secret may appear on the command line of the program or anything it started.
    for (const auto& secret : secrets_) EXPECT_THAT(command_line, Not(HasSubstr(secret)));
  }

  if (c.signal != 0) {
    kill(cli.pid(), c.signal);
  } else {
    // Killing the browser's processes stands in for the person closing the window.
    for (const pid_t pid : browser()) kill(pid, SIGKILL);  // as the window closing ends it
  }
  const std::optional<Finished> finished = cli.wait_for_end(30s);
  ASSERT_TRUE(finished) << "the program ends within 30 s";
  outputs_ += finished->out + finished->err;
  // SIGKILL cannot be caught, so the child is reported as killed by it. Other signals must be
  // handled and turned into an exit status, for example SIGTERM 15 gives 143 and SIGINT 2 gives
  // 130.
  if (c.signal == SIGKILL) {
    EXPECT_EQ(finished->signal, SIGKILL);
  } else if (c.signal != 0) {
    EXPECT_EQ(finished->status, 128 + c.signal);
    EXPECT_THAT(finished->err, HasSubstr("Interrupted by "));
  } else {
    // A closed window is an ordinary failure with status 1.
    EXPECT_EQ(finished->status, 1);
    EXPECT_THAT(finished->err,
                HasSubstr("The browser window was closed before the sign-in to Monarch "
                          "completed. Run again and sign in to Monarch in the window that "
                          "opens."));
  }
  // Whichever way the run ended, nothing may outlive it.
  expect_nothing_left_and_no_secret_outside_the_profile();
}

// Signing in is ended by SIGTERM, SIGKILL or a closed window, and reading by SIGINT or SIGKILL.
INSTANTIATE_TEST_SUITE_P(Endings, BrellowCliMonarchEndingTest,
                         ::testing::Values(EndingCase{"SIGTERM_WhileSigningIn", false, SIGTERM},
                                           EndingCase{"SIGKILL_WhileSigningIn", false, SIGKILL},
                                           EndingCase{"SIGINT_WhileReading", true, SIGINT},
                                           EndingCase{"SIGKILL_WhileReading", true, SIGKILL},
                                           EndingCase{"BrowserClosed_WhileSigningIn", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brellow
