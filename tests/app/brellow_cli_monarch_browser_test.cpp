// brellow-cli --ledger monarch as a person runs it, against the fake Monarch service in a
// real headless Chromium: the person signed in once (the session is in the profile), a dry
// run proposes what a run over the same records in Mint proposes, the real run writes
// exactly those proposals, a second run proposes nothing and other transactions stay as
// they were; no secret reaches the output, the home folder or a command line.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/monarch/monarch_browser_session.h"
#include "brellow/ledgers/monarch/monarch_money.h"
#include "browser_environment.h"
#include "fake_monarch_service.h"
#include "support/child_process.h"
#include "support/files_holding.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using monarch::testing::FakeMonarchService;
using monarch::testing::FakeMonarchSettings;
using monarch::testing::FakeTransaction;
using nlohmann::json;
using test_support::Finished;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

constexpr std::int64_t kSampleEpoch = 1711929600;
const fs::path kSamples = BRELLOW_SAMPLES_DIR;

Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

Args reports() {
  return {"--items_csv",   (kSamples / "Items.csv").string(),
          "--orders_csv",  (kSamples / "Orders.csv").string(),
          "--refunds_csv", (kSamples / "Refunds.csv").string()};
}

std::string monarch_id(const json& id) {
  return "16" + identifier_text(id);
}

double dollars(MicroUsd amount) {
  return monarch::dollars_from_cents(monarch::nearest_cents(amount)).get<double>();
}

class BrellowCliMonarchTest : public vaskel::testing::BrowserTest {
 protected:
  // The sample snapshot's transactions as Monarch holds them: ids "16<id>", the split
  // children as lines of their parent, every category of the map.
  void serve_sample() {
    const MintSnapshot snapshot = get_trans_and_categories_from_pickle(kSampleEpoch, kSamples);
    FakeMonarchSettings settings;
    settings.categories.clear();
    for (const auto& [name, id] : snapshot.category_map.entries()) {
      const std::string monarch = "cat-" + std::to_string(settings.categories.size() + 1);
      settings.categories.push_back({monarch, name});
      category_ids_[name] = monarch;
    }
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
      t.category_id = category_ids_.count(record->category) ? category_ids_[record->category] : "";
      if (record->is_child) {
        const std::string parent = monarch_id(*record->parent_id);
        t.parent_id = parent;
        auto [at, first] = parents.try_emplace(parent, settings.transactions.size());
        if (first) {
          FakeTransaction whole = t;
          whole.id = parent;
          whole.parent_id.clear();
          whole.amount = 0;
          whole.notes.clear();
          settings.transactions.push_back(whole);
        }
        settings.transactions[at->second].amount =
            std::round((settings.transactions[at->second].amount + t.amount) * 100) / 100;
      }
      settings.transactions.push_back(t);
    }
    service_ = std::make_unique<FakeMonarchService>(settings);
    secrets_ = service_->secrets();
  }

  // The person signs in once in the profile the program then uses.
  void sign_in_once() {
    monarch::BrowserSignInOptions options;
    options.origins = {service_->app_url(), service_->api_url()};
    options.session_path = profile();
    options.driver_folder = home_.path();
    options.headless = true;
    options.time_limit = 30s;
    options.poll = 200ms;
    FakeMonarchSettings settings;
    service_->change([&](FakeMonarchSettings& s) { settings = s; });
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

  // A run against Monarch, or with monarch false the same program on Mint's snapshot.
  Finished run(const Args& args, bool monarch = true) {
    const json endpoints = {
        {"mint_root_url", "http://127.0.0.1:9"},          {"mint_home_url", "http://127.0.0.1:9/"},
        {"amazon_root_url", "http://127.0.0.1:9"},        {"amazon_website_name", "Amazon.com"},
        {"chrome_driver_base_url", "http://127.0.0.1:9"}, {"monarch_app_url", service_->app_url()},
        {"monarch_api_url", service_->api_url()},         {"short_waits", true}};
    Finished finished = test_support::run_to_end(
        BRELLOW_CLI_AGAINST_FAKES,
        monarch ? with(args,
                       {"--ledger", "monarch", "--headless", "--session-path", profile().string()})
                : args,
        home_.path(), {}, {"BRELLOW_TEST_ENDPOINTS=" + endpoints.dump()});
    outputs_ += finished.out + finished.err;
    return finished;
  }

  json dry_run_json(const Args& args, bool monarch = true) {
    const Finished finished = run(with(args, {"--dry_run", "--json"}), monarch);
    EXPECT_EQ(finished.status, 0) << finished.err;
    return json::parse(finished.out, nullptr, false);
  }

  test_support::TempDir home_;
  test_support::TempDir profile_;
  std::unique_ptr<FakeMonarchService> service_;
  std::map<std::string, std::string> category_ids_;
  std::vector<std::string> secrets_;
  std::string outputs_;
};

TEST_F(BrellowCliMonarchTest, ProposesAsInMintWritesExactlyTheProposalsAndThenNothingIsLeft) {
  serve_sample();
  sign_in_once();
  const json mint = dry_run_json(with(reports(), {"--pickled_epoch", "1711929600",
                                                  "--mint_pickle_location", kSamples.string()}),
                                 false);
  const json proposed = dry_run_json(reports());
  EXPECT_TRUE(service_->requests("Web_TransactionDrawerUpdateTransaction").empty());
  EXPECT_TRUE(service_->requests("Common_SplitTransactionMutation").empty());

  // Every proposal of the Mint run, the same; beyond them only transactions Mint counts as
  // tagged by their description, which Monarch keeps as its merchant (it goes by the notes).
  std::map<std::string, json> got_by_id;
  for (const json& got : proposed["updates"]) got_by_id[got["original"]["id"]] = got;
  for (const json& want : mint["updates"]) {
    const std::string id = monarch_id(want["original"]["id"]);
    ASSERT_TRUE(got_by_id.count(id)) << id;
    const json& got = got_by_id[id];
    EXPECT_EQ(got["order_id"], want["order_id"]);
    ASSERT_EQ(got["proposed"].size(), want["proposed"].size());
    for (std::size_t k = 0; k < want["proposed"].size(); ++k) {
      for (const char* member : {"merchant", "category", "amount", "is_debit", "note"}) {
        EXPECT_EQ(got["proposed"][k][member], want["proposed"][k][member]) << member;
      }
    }
    got_by_id.erase(id);
  }
  for (const auto& [id, extra] : got_by_id) {
    EXPECT_THAT(extra["original"]["merchant"].get<std::string>(),
                ::testing::StartsWith("Amazon.com"))
        << id;
  }
  EXPECT_EQ(proposed["stats"]["pending"], mint["stats"]["pending"]);
  EXPECT_EQ(proposed["stats"]["trans_match"], mint["stats"]["trans_match"]);

  const auto before = service_->transactions();
  const Finished sent = run(reports());
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr(fmt::format("All done! {} newly tagged Monarch transactions",
                                              proposed["updates"].size())));
  EXPECT_EQ(service_->sign_ins(), 1);  // the session in the profile served every run

  // Each write carries its proposal exactly.
  std::map<std::string, json> edits;
  for (const auto& request : service_->requests("Web_TransactionDrawerUpdateTransaction")) {
    edits[request.variables["input"]["id"]] = request.variables["input"];
  }
  std::map<std::string, json> splits;
  for (const auto& request : service_->requests("Common_SplitTransactionMutation")) {
    splits[request.variables["input"]["transactionId"]] = request.variables["input"];
  }
  EXPECT_EQ(edits.size() + splits.size(), proposed["updates"].size());
  std::set<std::string> written;
  for (const json& update : proposed["updates"]) {
    const std::string id = update["original"]["id"];
    written.insert(id);
    const json& lines = update["proposed"];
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
      const auto cents = monarch::micro_units_from_decimal_text(legs[k]["amount"].dump());
      ASSERT_TRUE(cents);
      EXPECT_LT(std::abs(static_cast<double>(*cents) + lines[k]["amount"].get<double>()), 10000.0);
      sum += *cents;
    }
    EXPECT_EQ(sum, -static_cast<std::int64_t>(update["original"]["amount"].get<double>()));
  }
  // Others untouched.
  const auto after = service_->transactions();
  for (const auto& t : before) {
    if (written.count(t.id) || written.count(t.parent_id)) continue;
    const auto same = std::find_if(after.begin(), after.end(),
                                   [&](const FakeTransaction& a) { return a.id == t.id; });
    ASSERT_NE(same, after.end()) << t.id;
    EXPECT_EQ(same->notes, t.notes) << t.id;
    EXPECT_EQ(same->category_id, t.category_id) << t.id;
  }

  EXPECT_THAT(dry_run_json(reports())["updates"], ::testing::IsEmpty());
  for (const auto& secret : secrets_) EXPECT_THAT(outputs_, Not(HasSubstr(secret)));
  EXPECT_THAT(test_support::files_holding(home_.path(), secrets_), ::testing::IsEmpty());
}

}  // namespace
}  // namespace brellow
