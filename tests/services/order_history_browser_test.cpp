/*
 * Browser tests of the order-history fetch against a local fake storefront: which reports are
 * requested and downloaded, how the sign-in paths run, how file names and charsets turn out, and
 * how a run ends when the browser cannot finish. The fixture gives short timings and a progress
 * recorder, fails the test on any console prompt, and in TearDown checks that no process started
 * under the profile folder is left. Each test calls start to build the storefront and point the
 * global endpoints at it, then fetches or drives a signed-in browser. ProgramEndings builds its
 * own storefront and environment and tracks processes through a marked environment variable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/base/logging.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/sources/amazon/order_history.h"
#include "browser_environment.h"
#include "fake_storefront.h"
#include "support/process_table.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using testing::FakeStorefront;
using testing::FakeStorefrontSettings;
using ::testing::IsEmpty;
using vaskel::testing::TemporaryFolder;

constexpr const char* kPassword = "amz-Pw!93";

// Reads the whole file as raw bytes, with no newline translation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string fixture(const char* name) {
  return read_file(fs::path(BRELLOW_TEST_DATA_DIR) / name);
}

// Turns each two-byte sequence led by 0xc3 into one byte, 0x40 plus the second byte; for example
// 0xc3 0xa8 becomes 0xe8. Every other byte is copied unchanged.
std::string utf8_to_latin1(const std::string& text) {
  std::string latin1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xc3) {
      latin1 += char(0x40 + static_cast<unsigned char>(text[++i]));
    } else {
      latin1 += char(c);
    }
  }
  return latin1;
}

// The refunds body is served as Latin-1 under a Latin-1 content type, so the fetch has to convert
// it back before its file can equal the UTF-8 fixture.
std::map<std::string, std::string> report_bodies() {
  return {{"ITEMS", fixture("storefront_items.csv")},
          {"SHIPMENTS", fixture("storefront_orders.csv")},
          {"REFUNDS", utf8_to_latin1(fixture("storefront_refunds.csv"))}};
}

std::vector<std::string> types_of(const std::vector<testing::ReportRequest>& requests) {
  std::vector<std::string> types;
  for (const auto& request : requests) types.push_back(request.report_type);
  return types;
}

// Runs fetches against a fake storefront with short waits, records the progress messages
// and the order-history log, and checks that every browser and driver has ended.
class OrderHistoryBrowserTest : public vaskel::testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    log_sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    get_logger(ORDER_HISTORY_LOG)->sinks().push_back(log_sink_);
    environment_.timings = {.implicit_wait = 300ms, .login_timeout = 15s, .report_timeout = 15s};
    environment_.driver_folder = home_.path();
    // Any prompt fails the test: a fetch given its credentials must not ask for anything.
    environment_.ask_line = [](const std::string& prompt) -> std::optional<std::string> {
      ADD_FAILURE() << "asked " << prompt;
      return std::nullopt;
    };
    environment_.ask_secret = environment_.ask_line;
  }
  void TearDown() override {
    // Null when SetUp returned early, so there is nothing to detach or check.
    if (!log_sink_) return;
    auto& sinks = get_logger(ORDER_HISTORY_LOG)->sinks();
    sinks.erase(std::ranges::find(sinks, log_sink_));
    vaskel::set_endpoints(vaskel::default_endpoints());
    EXPECT_TRUE(
        vaskel::testing::none_left_running(vaskel::testing::started_by_this_test(profile_.path())));
  }

  void start(FakeStorefrontSettings settings) {
    settings.password = kPassword;
    settings.bodies.merge(report_bodies());  // a test's own bodies stay
    // Only added when the test has set no content type for REFUNDS.
    settings.content_types.try_emplace("REFUNDS", "text/csv; charset=ISO-8859-1");
    storefront_ = std::make_unique<FakeStorefront>(std::move(settings));
    vaskel::set_endpoints(storefront_->endpoints());
  }

  // A remembered account the sign-in page lists, with the Items report `name` ready.
  static FakeStorefrontSettings listed_account_with_report(const std::string& name) {
    FakeStorefrontSettings settings;
    settings.account_listed = true;
    settings.remembered = true;
    settings.ready_reports = {{name, "ITEMS"}};
    return settings;
  }

  std::shared_ptr<vaskel::WebDriver> signed_in_driver(const std::string& email) {
    // Signs in to the fake and returns the live driver, for tests that call download_report
    // directly.
    return get_amzn_driver(
        email, [] { return std::string(kPassword); }, profile_.path(), true,
        storefront_->endpoints(), environment_);
  }

  OrderHistoryReports fetch(const std::string& email, const std::string& password, Date start,
                            Date end) {
    // Records each progress message and checks that no maximum is given, then hands back a sink
    // that shows nothing.
    const ProgressFactory recording = [this](const std::string& message, int maximum) {
      progress_.push_back(message);
      EXPECT_EQ(maximum, 0);
      return no_progress_factory(message, maximum);
    };
    return fetch_order_history(
        {downloads_.path(), start, end, email, password, profile_.path(), true}, recording,
        environment_);
  }

  // The report file the next fetch will find, written beforehand.
  void already_downloaded(const std::string& account, std::string_view short_name, Date start,
                          Date end) {
    // The path is built with the same naming functions the fetch uses, so the fetch finds this
    // file and keeps it instead of requesting that report.
    std::ofstream(report_file_path(downloads_.path(), report_name(account, short_name, start, end)))
        << "kept";
  }

  TemporaryFolder downloads_, profile_, home_;
  OrderHistoryEnvironment environment_;
  std::unique_ptr<FakeStorefront> storefront_;
  std::vector<std::string> progress_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink_;
};

struct SignInCase {
  std::string name;
  bool account_listed;
  bool remembered;
  bool continue_step;
  bool password_from_console;
  std::vector<testing::SignIn> expected_sign_ins;
};

class SignInPaths : public OrderHistoryBrowserTest,
                    public ::testing::WithParamInterface<SignInCase> {};

// Only the refunds file is missing: one browser, only Refunds requested and downloaded.
TEST_P(SignInPaths, FetchTheOneMissingReport) {
  // Each row picks one sign-in path and lists the sign-ins the storefront should record for it.
  const SignInCase& row = GetParam();
  FakeStorefrontSettings settings;
  settings.account_listed = row.account_listed;
  settings.remembered = row.remembered;
  settings.continue_step = row.continue_step;
  start(settings);
  const Date from = 2019y / 1 / 1, to = 2019y / 3 / 31;
  // Items and Orders are already on disk, so Refunds is the only report left to fetch.
  already_downloaded("shopper", "Items", from, to);
  already_downloaded("shopper", "Orders", from, to);
  std::vector<std::string> prompts;
  if (row.password_from_console) {
    environment_.ask_secret = [&](const std::string& prompt) {
      prompts.push_back(prompt);
      return std::optional<std::string>(kPassword);
    };
  }

  // An empty password makes the fetch ask for one through ask_secret.
  const OrderHistoryReports reports =
      fetch(settings.email, row.password_from_console ? "" : kPassword, from, to);

  EXPECT_THAT(storefront_->sign_ins(), ::testing::ElementsAreArray(row.expected_sign_ins));
  EXPECT_EQ(prompts, row.password_from_console ? std::vector<std::string>{"Amazon password: "}
                                               : std::vector<std::string>{});
  EXPECT_THAT(types_of(storefront_->requests()), ElementsAre("REFUNDS"));
  EXPECT_THAT(storefront_->downloads(), ElementsAre("REFUNDS"));
  EXPECT_THAT(storefront_->refusals(), IsEmpty());
  // One visit to the account-switch page, whatever the sign-in path.
  EXPECT_EQ(storefront_->account_pages_shown(), 1);
  EXPECT_THAT(progress_,
              ElementsAre("Launching Chrome and Signing into Fake.shop to request "
                          "order reports.",
                          "Requesting Refunds report ", "Waiting for Refunds report to be ready ",
                          "Downloading Refunds report ",
                          "Done with the Chrome window for Amazon. Closing"));
  // The file written beforehand is returned as it was, not downloaded again.
  EXPECT_EQ(read_file(reports.items.path), "kept");
  EXPECT_EQ(reports.refunds.path,
            (downloads_.path() / "shopper Refunds from 01 Jan 2019 to 31 Mar 2019.csv").string());
  // The bytes were served as Latin-1 and arrive in the file as the UTF-8 fixture.
  EXPECT_EQ(read_file(reports.refunds.path), fixture("storefront_refunds.csv"));
  EXPECT_THAT(log_.str(), ::testing::HasSubstr("Logging into Fake.shop"));
  EXPECT_THAT(log_.str(), ::testing::Not(::testing::HasSubstr(kPassword)));
}

// A listed, remembered account signs in without a password, so no sign-in is recorded. Each of the
// other three paths records one sign-in with the right password and remember-me set.
INSTANTIATE_TEST_SUITE_P(
    Paths, SignInPaths,
    ::testing::Values(SignInCase{"ListedAndAlreadySignedIn", true, true, true, false, {}},
                      SignInCase{"ListedWithPasswordAskedAtTheConsole",
                                 true,
                                 false,
                                 true,
                                 true,
                                 {{"shopper@example.com", true, true}}},
                      SignInCase{"AddAccountWithContinue",
                                 false,
                                 false,
                                 true,
                                 false,
                                 {{"shopper@example.com", true, true}}},
                      SignInCase{"AddAccountOnOnePage",
                                 false,
                                 false,
                                 false,
                                 false,
                                 {{"shopper@example.com", true, true}}}),
    [](const auto& info) { return info.param.name; });

// An address holding both quote kinds and path characters, dates of one digit, a report
// already listed, a field that is not empty and three charsets, in one fetch.
TEST_F(OrderHistoryBrowserTest, FetchesWhatIsMissingWhateverTheAddressHolds) {
  const std::string email = "o'neil\"/../..\\x@example.com";
  const std::string account = "o'neil\"/../..\\x";
  const Date from = 2019y / 3 / 5, to = 2019y / 6 / 9;
  FakeStorefrontSettings settings;
  settings.email = email;
  settings.account_listed = true;
  settings.remembered = true;
  settings.report_name_prefill = "Report: ";
  // Items is already listed as ready under the exact name the fetch will look for, so it is
  // downloaded without being requested.
  settings.ready_reports = {{report_name(account, "Items", from, to), "ITEMS"}};
  settings.content_types = {{"ITEMS", "text/csv;charset=UTF-8"},
                            {"SHIPMENTS", "application/octet-stream"},
                            {"REFUNDS", "text/csv"}};
  start(settings);

  const OrderHistoryReports reports = fetch(email, kPassword, from, to);

  EXPECT_THAT(storefront_->sign_ins(), IsEmpty()) << "the listed account was not found";
  EXPECT_THAT(storefront_->downloads(), ElementsAre("ITEMS", "SHIPMENTS", "REFUNDS"));
  const auto requests = storefront_->requests();
  // Items came from the listing, so only the other two kinds are requested.
  ASSERT_THAT(types_of(requests), ElementsAre("SHIPMENTS", "REFUNDS"));
  for (const auto& request : requests) {
    // The form takes month, day and year without leading zeros, while the names write 05 Mar.
    EXPECT_EQ(std::tie(request.month_start, request.day_start, request.year_start),
              std::tie("3", "5", "2019"));
    EXPECT_EQ(std::tie(request.month_end, request.day_end, request.year_end),
              std::tie("6", "9", "2019"));
  }
  // The prefilled text stays in the field, ahead of the typed report name.
  EXPECT_EQ(requests[0].name, "Report: o'neil\"/../..\\x Orders from 05 Mar 2019 to 09 Jun 2019");

  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(downloads_.path()))
    files.push_back(entry.path().filename().string());
  std::ranges::sort(files);
  // In the file names the double quote, the slashes and the backslash each became an underscore;
  // the single quote and the dots stayed.
  EXPECT_THAT(files, ElementsAre("o'neil__.._.._x Items from 05 Mar 2019 to 09 Jun 2019.csv",
                                 "o'neil__.._.._x Orders from 05 Mar 2019 to 09 Jun 2019.csv",
                                 "o'neil__.._.._x Refunds from 05 Mar 2019 to 09 Jun 2019.csv"));

  const auto items = parse_items_csv(reports.items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->title, "Ballpoint Pens, Blue, 12 Count");
  const auto orders = parse_orders_csv(reports.orders);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]->order_id, "112-3456789-0123456");
  const auto refunds = parse_refunds_csv(reports.refunds);
  ASSERT_EQ(refunds.size(), 1u);
  // The accents survive the Latin-1 service and the parsing.
  EXPECT_EQ(refunds[0]->title, "Crème brûlée torch");
}

// The storefront is https, the link on the page plain http: the session's cookies stay home.
TEST_F(OrderHistoryBrowserTest, SendsNoCookiesOverHttpFromAnHttpsStorefront) {
  const std::string name = report_name("shopper", "Items", 2019y / 1 / 1, 2019y / 3 / 31);
  FakeStorefrontSettings settings = listed_account_with_report(name);
  start(settings);
  auto driver = signed_in_driver(settings.email);
  const fs::path file = downloads_.path() / "items.csv";

  // With a root other than the fake's own, the download goes out without the session cookie; the
  // fake refuses it, the call throws, and no file is created.
  EXPECT_THROW(download_report(*driver, name, "Items", file, "https://www.amazon.com"),
               vaskel::HttpError);
  EXPECT_THAT(storefront_->refusals(), ElementsAre("download without a session"));
  EXPECT_FALSE(fs::exists(file));

  // With the fake's own root as the base, the cookie is sent and the file is the fixture.
  download_report(*driver, name, "Items", file, storefront_->endpoints().amazon_root_url);
  EXPECT_EQ(read_file(file), fixture("storefront_items.csv"));
}

// A sign-in page served where the report should be is refused and leaves no file, so no
// later run reuses it as the report.
TEST_F(OrderHistoryBrowserTest, AnHtmlPageInPlaceOfTheReportIsRefusedAndLeavesNoFile) {
  const std::string name = report_name("shopper", "Items", 2019y / 1 / 1, 2019y / 3 / 31);
  FakeStorefrontSettings settings = listed_account_with_report(name);
  // Replaces the Items body; start then adds only the bodies for the other kinds.
  settings.bodies = {
      {"ITEMS", "<!DOCTYPE html><html><body><form id=\"signIn\"></form></body></html>"}};
  settings.content_types = {{"ITEMS", "text/html;charset=UTF-8"}};
  start(settings);
  auto driver = signed_in_driver(settings.email);
  const fs::path file = downloads_.path() / "items.csv";

  EXPECT_THAT(
      [&] {
        download_report(*driver, name, "Items", file, storefront_->endpoints().amazon_root_url);
      },
      ::testing::ThrowsMessage<ReportDownloadError>(::testing::HasSubstr(
          "The Items report '" + name + "' that was downloaded is not a report: an HTML page")));
  // The folder must be empty, so not even a partial file is left.
  EXPECT_TRUE(fs::is_empty(downloads_.path())) << "neither the report nor a part of it is kept";
}

// Where the ending processes leave a trace that outlives them: the scratch folder is in
// every browser's command line and, through the environment, in every process started.
constexpr const char* kScratchVariable = "BRELLOW_FETCH_EXIT_SCRATCH";

std::vector<pid_t> processes_marked(const std::string& mark) {
  std::vector<pid_t> found;
  // The environ file lists NAME=value entries, each ended by a NUL. The trailing NUL makes a match
  // end at the value's last character, so a longer path that begins with this one does not match.
  const std::string needle = std::string(kScratchVariable) + "=" + mark + '\0';
  for (const auto& process : brellow::test_support::running_processes()) {
    if (read_file(process.folder / "environ").find(needle) != std::string::npos) {
      found.push_back(process.pid);
    }
  }
  return found;
}

struct ExitCase {
  std::string name;
  bool mfa_challenge;
  milliseconds ready_after;
  bool on_worker_thread;
  std::string log_pattern;
};

// Not the fixture: the test builds its own storefront, environment and log sink, so it controls
// the timeouts and the driver folder.
class ProgramEndings : public vaskel::testing::BrowserTest,
                       public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProgramEndings, LogTheLineEndEveryBrowserAndEndTheRun) {
  const ExitCase& row = GetParam();
  TemporaryFolder scratch_folder;
  const fs::path scratch = scratch_folder.path();
  // Every process the fetch starts inherits the mark.
  setenv(kScratchVariable, scratch.c_str(), 1);

  FakeStorefrontSettings settings;
  settings.password = kPassword;
  // A code page that is never passed keeps the login from reaching the report page.
  settings.mfa_challenge = row.mfa_challenge;
  settings.ready_after = row.ready_after;
  settings.bodies = report_bodies();
  FakeStorefront storefront(settings);

  std::ostringstream log;
  const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  get_logger(ORDER_HISTORY_LOG)->sinks().push_back(sink);
  vaskel::set_endpoints(storefront.endpoints());
  OrderHistoryEnvironment environment;
  // Short timeouts so each failing case ends within seconds.
  environment.timings = {.implicit_wait = 300ms, .login_timeout = 3s, .report_timeout = 3s};
  // The scratch path then appears in the driver's command line, which the later process check
  // looks for.
  environment.driver_folder = scratch;
  std::exception_ptr failure;
  // The exception is kept as a pointer, so a failure on the worker thread can be checked on the
  // test thread.
  const auto fetching = [&] {
    try {
      fetch_order_history({scratch / "reports", 2019y / 1 / 1, 2019y / 3 / 31, settings.email,
                           kPassword, scratch / "profile", true},
                          no_progress_factory, environment);
    } catch (...) {
      failure = std::current_exception();
    }
  };
  if (row.on_worker_thread) {
    // The fetch runs on a separate thread and is joined at once, so its ending is tested off the
    // main thread.
    std::thread(fetching).join();
  } else {
    fetching();
  }
  // Detached before the assertions, because a failing ASSERT_TRUE would return before this point.
  auto& sinks = get_logger(ORDER_HISTORY_LOG)->sinks();
  sinks.erase(std::find(sinks.begin(), sinks.end(), sink));
  vaskel::set_endpoints(vaskel::default_endpoints());

  ASSERT_TRUE(failure);
  // Either case must end the run with a FatalRunError and no other exception type.
  EXPECT_THROW(std::rethrow_exception(failure), FatalRunError);
  EXPECT_THAT(log.str(), ::testing::ContainsRegex(row.log_pattern));
  // No process may be left whose command line contains the scratch path, whatever its group or
  // parent.
  EXPECT_TRUE(vaskel::testing::none_left_running(
      {.group = -1, .parent = -1, .command_line_text = scratch.string()}));
  // Ending processes may linger for a moment, so this polls every 50 ms for up to 10 s before the
  // final check.
  const auto deadline = steady_clock::now() + 10s;
  while (!processes_marked(scratch.string()).empty() && steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_THAT(processes_marked(scratch.string()), IsEmpty());
  unsetenv(kScratchVariable);
}

// The first case never gets past the code page and runs on a worker thread. In the second, the
// report is ready only after an hour, far past the 3 s report timeout, so the download link never
// shows.
INSTANTIATE_TEST_SUITE_P(
    Endings, ProgramEndings,
    ::testing::Values(
        ExitCase{"LoginNeverReachesTheReportPageOnAWorkerThread", true, 300ms, true,
                 "Having trouble logging into Amazon.*Hint: Looks like an auth challenge! Maybe "
                 "check your email.*Cannot complete login!"},
        ExitCase{"DownloadLinkNeverAppears", false, hours(1), false,
                 "Cannot find download link after a minute!"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
