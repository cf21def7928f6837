// The Mint ledger keeps the ledger contract against the fake finance service, signed in
// through a real headless Chromium. The service answers the third update (a split) with
// one item id too many, which stops the sending.

#include <chrono>
#include <cstdlib>

#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/mint_client.h"
#include "brellow/ledgers/mint/mint_data_source.h"
#include "browser_environment.h"
#include "fake_mint_service.h"
#include "ledger_contract.h"
#include "support/mint_objects.h"
#include "support/quick_login_timings.h"
#include "brellow/browser/chrome.h"

namespace brellow::test_support {
namespace {

using vaskel::testing::FakeMintService;
using vaskel::testing::FakeMintSettings;
using vaskel::testing::TemporaryFolder;

// A fixed today keeps the start date, and so the count of seeded transactions after it, the same
// on every run.
constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};

// The fake service, the client signed in to it and the folders they use.
struct MintWorld {
  // The body points HOME at a temporary folder and the client at the fake service's endpoints, and
  // adds Chromium switches for the browser it starts.
  explicit MintWorld(FakeMintSettings settings) : service(std::move(settings)) {
    setenv("HOME", home.path().c_str(), 1);
    vaskel::set_endpoints(service.endpoints());
    vaskel::set_additional_chrome_arguments({"disable-quic", "no-first-run",
                                             "disable-background-networking",
                                             "disable-component-update", "disable-sync"});
  }
  // Puts the default endpoints back so that code run later in the process does not reach this
  // world's service after it is gone.
  ~MintWorld() { vaskel::set_endpoints(vaskel::default_endpoints()); }

  MintClientOptions options() {
    MintClientOptions options;
    options.email = "person@example.com";
    options.password = "pass-word-1";
    options.session_path = profile.path();
    options.headless = true;
    options.mfa_input_callback = [](const std::string&) { return std::string("493817"); };
    options.login_timings = test_support::quick_login_timings();
    return options;
  }

  // Members are built in declaration order: the folders, the service, then the client from
  // options() and the data source over that client; profile holds the browser session.
  TemporaryFolder home, profile;
  FakeMintService service;
  MintClient client{options()};
  MintClientDataSource data{client, false};
};

// The first two updates replace a transaction with one line of its whole amount. The third splits
// into two lines whose amounts add back up to the third's amount, and it is the update the service
// answers wrongly. transactions.at throws when fewer than three are given.
std::vector<Update> edit_edit_split(const std::vector<TransactionPtr>& transactions) {
  const auto edit = [](const TransactionPtr& t) {
    return Update{t, {t->split(t->amount, "Shopping", "Amazon.com: Edited", "a note")}};
  };
  const TransactionPtr& third = transactions.at(2);
  Update split{third,
               {third->split(third->amount - 1'000'000, "Shopping", "Amazon.com: Item", "n1"),
                third->split(1'000'000, "Shopping", "Amazon.com: Other", "n2")}};
  return {edit(transactions.at(0)), edit(transactions.at(1)), split};
}

LedgerUnderTest mint_ledger() {
  // A missing browser makes the harness throw, so each test errors instead of running without one.
  if (const std::string missing = vaskel::testing::missing_browser(); !missing.empty()) {
    throw std::runtime_error("Browser tests need " + missing);
  }
  FakeMintSettings settings;
  settings.categories = nlohmann::json::array({{{"id", 2}, {"name", "Shopping"}}});
  long long id = 8001;
  // Seeds ids 8001 to 8004. With start_date 2024-05-31, 30 days before kToday, the first three
  // dates fall on or after it and 05/02/24 does not, hence transactions_since_start is 3.
  for (const char* date : {"06/20/24", "06/10/24", "06/02/24", "05/02/24"}) {
    settings.transactions.push_back(service_transaction(id++, date, "$10.80"));
  }
  settings.split_id_surplus = 1;
  auto world = std::make_shared<MintWorld>(std::move(settings));
  LedgerUnderTest subject;
  // The ledger reads through world->data, so the world is held beside it.
  subject.keep_alive = world;
  subject.ledger = std::make_unique<MintLedger>(world->data, true, RunProgress{});
  subject.known_category = "Shopping";
  subject.start_date = add_days(kToday, -30);
  subject.today = kToday;
  subject.transactions_since_start = 3;
  subject.three_updates = edit_edit_split;
  return subject;
}

INSTANTIATE_TEST_SUITE_P(Mint, LedgerContractTest,
                         testing::Values(LedgerHarness{"mint", mint_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::test_support
