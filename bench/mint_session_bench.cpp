// One full login against the local fake service, and paging through 5,000 transactions
// with the browser's cookies. Run by hand; needs Chromium and chromedriver.

#include <benchmark/benchmark.h>

#include "browser_environment.h"
#include "fake_mint_service.h"
#include "brellow/browser/chrome.h"
#include "brellow/ledgers/mint/mint_session.h"

namespace vaskel {
namespace {

using testing::FakeMintService;
using testing::FakeMintSettings;

// Sets a fixed email and password, and a callback that answers every MFA prompt with the same
// code. The browser runs headless in the given profile folder.
LoginOptions login_options(const std::filesystem::path& profile) {
  LoginOptions options;
  options.email = "person@example.com";
  options.password = "pass-word-1";
  options.mfa_input_callback = [](const std::string&) { return std::string("493817"); };
  options.session_path = profile;
  options.headless = true;
  return options;
}

// These extra Chrome switches are set before the fake service starts and before any browser is
// created.
void prepare_browser() {
  set_additional_chrome_arguments({"disable-quic", "no-first-run", "disable-background-networking",
                                   "disable-component-update", "disable-sync"});
}

// With the real waits (1 s pauses, 1 s searches in the sign-in loop), skip page and one
// MFA round included.
void BM_FullLogin(benchmark::State& state) {
  prepare_browser();
  FakeMintSettings settings;
  settings.skip_page = true;
  settings.mfa_rounds = 1;
  FakeMintService service(settings);
  set_endpoints(service.endpoints());
  // Each iteration uses a fresh temporary profile, so no saved session carries over between
  // logins. Closing the browser runs with the timer paused.
  for (auto _ : state) {
    testing::TemporaryFolder profile;
    auto mint = Mint::create(login_options(profile.path()));
    state.PauseTiming();
    mint->close();
    state.ResumeTiming();
  }
}
// Uses wall-clock time, since most of a login is spent waiting on the browser rather than on this
// process's CPU.
BENCHMARK(BM_FullLogin)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Paging5000Transactions(benchmark::State& state) {
  prepare_browser();
  FakeMintSettings settings;
  settings.page_size = 100;
  // Gives each of the 5,000 rows a distinct id but the same content. With a page size of 100, one
  // full read spans 50 pages.
  for (int i = 0; i < 5000; ++i) {
    settings.transactions.push_back({{"id", i},
                                     {"odate", "01/15/21"},
                                     {"merchant", "Amazon.com"},
                                     {"amount", "$12.34"},
                                     {"category", "Shopping"},
                                     {"isDebit", true}});
  }
  FakeMintService service(settings);
  set_endpoints(service.endpoints());
  testing::TemporaryFolder profile;
  // The shorter pause only speeds up the login done before the timed loop; the paging itself is
  // what gets measured.
  LoginTimings quick;
  quick.pause = std::chrono::milliseconds(100);
  auto mint = Mint::create(login_options(profile.path()), quick);
  for (auto _ : state) {
    const auto transactions = mint->get_transactions_json(true, "01/01/21");
    // A short read is reported as an error rather than timed as if it were complete.
    if (transactions.size() != 5000) state.SkipWithError("not every transaction arrived");
  }
  mint->close();
}
BENCHMARK(BM_Paging5000Transactions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace vaskel

BENCHMARK_MAIN();
