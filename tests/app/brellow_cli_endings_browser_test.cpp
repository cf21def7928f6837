// How brellow-cli ends when things go wrong, against the fake finance service through
// headless Chromium: a signal during a sign-in that never completes, a session that expires
// or a server that fails while updates are sent, a server that never answers. Whatever the
// ending, no driver or browser outlives the program, no password shows in its command line,
// and what it says counts only what the service confirmed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "browser_environment.h"
#include "cli_against_fakes.h"
#include "fake_mint_service.h"
#include "support/child_process.h"
#include "support/mint_objects.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Finished;
using test_support::StartedChild;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using vaskel::testing::FakeMintService;
using vaskel::testing::FakeMintSettings;
using vaskel::testing::ProcessFilter;
using vaskel::testing::TemporaryFolder;
using Failure = FakeMintSettings::UpdateFailure;

constexpr const char* kMintEmail = "person@example.com";
// The signal test passes this password on the command line, so the command-line check has a known
// value to look for.
constexpr const char* kMintPassword = "mint-Qx7!cmdline";

std::string data_file(const char* name) {
  return (fs::path(BRELLOW_TEST_DATA_DIR) / name).string();
}

// The sample reports and stored transactions that the sending test reads.
std::string samples_file(const char* name) {
  return (fs::path(BRELLOW_SAMPLES_DIR) / name).string();
}

// The processes whose parent is the process and whose command line holds the text.
std::vector<pid_t> children_named(pid_t parent, const std::string& text) {
  // Lists every child of the parent, then keeps those whose /proc cmdline contains the text.
  // Arguments there are separated by NUL bytes, so the text has to fall inside one argument.
  std::vector<pid_t> children =
      vaskel::testing::running_processes({.parent = parent, .command_line_text = {}});
  std::erase_if(children, [&](pid_t child) {
    return test_support::read_file("/proc/" + std::to_string(child) + "/cmdline").find(text) ==
           std::string::npos;
  });
  return children;
}

class CliEndingsTest : public vaskel::testing::BrowserTest {
 protected:
  void start_service(FakeMintSettings settings) {
    settings.email = kMintEmail;
    settings.password = kMintPassword;
    settings.categories = test_support::mint_categories();
    mint_ = std::make_unique<FakeMintService>(settings);
  }

  // Reports come from files, so mint_'s endpoints fill both service slots. TMPDIR puts temporary
  // profiles inside temporary_, where expect_nothing_left looks for them.
  std::vector<std::string> environment(std::optional<int> low_speed_time_s = std::nullopt) const {
    return {
        test_support::endpoints_variable(mint_->endpoints(), mint_->endpoints(), low_speed_time_s),
        "TMPDIR=" + temporary_.path().string()};
  }

  // Reports from files; the Mint login is the only browser work.
  std::vector<std::string> local_report_args(const std::string& session_path) const {
    return {"--items_csv",
            data_file("cli_run_items.csv"),
            "--orders_csv",
            data_file("cli_run_orders.csv"),
            "--refunds_csv",
            data_file("cli_run_refunds.csv"),
            "--order_history_start_date",
            "2024-01-01",
            "--order_history_end_date",
            "2024-03-31",
            "--mint_email",
            kMintEmail,
            "--session-path",
            session_path,
            "--headless"};
  }

  // Nothing a run started is left: the driver's group, any browser using the profile or a
  // profile in the temporary folder, and no temporary profile folder.
  void expect_nothing_left(pid_t driver_group, const std::string& profile) {
    // Each check waits up to 15 s for processes to end. The driver's pid serves as its group id
    // because the driver leads a process group of its own.
    EXPECT_TRUE(
        vaskel::testing::none_left_running({.group = driver_group, .command_line_text = {}}, 15s))
        << "the driver's process group outlived the program";
    EXPECT_TRUE(vaskel::testing::none_left_running({.command_line_text = profile}, 15s))
        << "a browser using the profile outlived the program";
    EXPECT_TRUE(
        vaskel::testing::none_left_running({.command_line_text = temporary_.path().string()}, 15s));
    const auto profiles_left = [this] {
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(temporary_.path())) {
        // Only folders named like the program's temporary profiles count; anything else in TMPDIR
        // is ignored.
        if (!entry.path().filename().string().starts_with("brellow-profile-")) continue;
        // The watchdog may be deleting the folder while it is listed: entries that vanish
        // end the listing, not the test.
        std::string listing = entry.path().string() + ":";
        std::error_code vanished;
        for (fs::recursive_directory_iterator inside(entry.path(), vanished), end;
             !vanished && inside != end; inside.increment(vanished))
          listing += " " + inside->path().lexically_relative(entry.path()).string();
        left.push_back(listing);
      }
      return left;
    };
    // Polls every 50 ms for up to 300 rounds (15 s), because a profile folder may be removed after
    // the program has ended.
    for (int i = 0; i < 300 && !profiles_left().empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_THAT(profiles_left(), IsEmpty()) << "a temporary profile was left behind";
  }

  std::unique_ptr<FakeMintService> mint_;
  TemporaryFolder home_, profile_, temporary_;
};

struct SignalCase {
  const char* name;
  int signal;
  bool temporary_profile;  // "--session-path None"
};

class SignalDuringSignInTest : public CliEndingsTest,
                               public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringSignInTest, EndsEveryBrowserAndDriverAndExitsWithTheSignalsStatus) {
  FakeMintSettings settings;
  settings.reaches_overview = false;  // the sign-in waits for ever, as with a wrong password
  start_service(settings);
  const std::string session = GetParam().temporary_profile ? "None" : profile_.path().string();
  std::vector<std::string> args = local_report_args(session);
  // The password goes on the command line here, so the test can check that the program keeps it
  // out of /proc.
  args.insert(args.end(), {"--mint_password", kMintPassword});
  StartedChild cli(BRELLOW_CLI_AGAINST_FAKES, args, home_.path(), "", environment());

  // Waits up to 1200 rounds of 50 ms (60 s) for the browser's sign-in to reach the fake.
  for (int i = 0; i < 1200 && mint_->sign_ins() == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(mint_->sign_ins(), 1) << "the browser signed in and now waits\n" << cli.err_so_far();
  EXPECT_THAT(test_support::read_file("/proc/" + std::to_string(cli.pid()) + "/cmdline"),
              Not(HasSubstr(kMintPassword)))
      << "the password is not readable from the command line while signing in";
  // A core limit of 0 in both the soft and hard columns is how /proc/<pid>/limits shows that core
  // files are off.
  EXPECT_THAT(test_support::read_file("/proc/" + std::to_string(cli.pid()) + "/limits"),
              ContainsRegex("Max core file size +0 +0 +bytes"))
      << "a crash while the password is held writes no core file";
  // Exactly one driver is a child of the program; its pid is later checked as the driver's process
  // group.
  const std::vector<pid_t> drivers = children_named(cli.pid(), "chromedriver");
  ASSERT_EQ(drivers.size(), 1u);

  kill(cli.pid(), GetParam().signal);
  const std::optional<Finished> finished = cli.wait_for_end(15s);
  ASSERT_TRUE(finished) << "the program ends within 15 s of the signal";
  // SIGKILL cannot be caught, so only the signal is checked. The caught signals must exit with 128
  // plus the signal, as in 143 for SIGTERM (15).
  if (GetParam().signal == SIGKILL) {
    EXPECT_EQ(finished->signal, SIGKILL);
  } else {
    EXPECT_EQ(finished->status, 128 + GetParam().signal);
    EXPECT_THAT(finished->err, HasSubstr("Interrupted by "));
    EXPECT_THAT(finished->err, Not(HasSubstr(kMintPassword)));
  }
  // Even after SIGKILL nothing the run started may remain, including the temporary profile of the
  // SIGKILL_temporary_profile case.
  expect_nothing_left(drivers.front(), profile_.path().string());
}

// The case names become the test names; SIGTERM and one SIGKILL case use a temporary profile.
INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSignInTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, false},
                                           SignalCase{"SIGTERM", SIGTERM, true},
                                           SignalCase{"SIGHUP", SIGHUP, false},
                                           SignalCase{"SIGKILL", SIGKILL, false},
                                           SignalCase{"SIGKILL_temporary_profile", SIGKILL, true}),
                         [](const auto& info) { return info.param.name; });

struct SendingFailureCase {
  const char* name;
  Failure failure;
  const char* reason;
};

class SendingFailureTest : public CliEndingsTest,
                           public ::testing::WithParamInterface<SendingFailureCase> {};

// The samples give ten updates; the third is transaction 7710331 of 2024-02-22.
TEST_P(SendingFailureTest, StopsAtTheFirstUnconfirmedUpdateAndSaysWhatWasSent) {
  FakeMintSettings settings;
  // The third update the fake receives fails; the two before it are confirmed and applied.
  settings.failing_update = 3;
  settings.update_failure = GetParam().failure;
  start_service(settings);
  // Reports and transactions come from the samples folder, and the password is typed on standard
  // input rather than passed as an argument.
  const std::vector<std::string> args = {"--items_csv",
                                         samples_file("Items.csv"),
                                         "--orders_csv",
                                         samples_file("Orders.csv"),
                                         "--refunds_csv",
                                         samples_file("Refunds.csv"),
                                         "--pickled_epoch",
                                         "1711929600",
                                         "--mint_pickle_location",
                                         BRELLOW_SAMPLES_DIR,
                                         "--mint_email",
                                         kMintEmail,
                                         "--session-path",
                                         profile_.path().string(),
                                         "--headless"};
  StartedChild cli(BRELLOW_CLI_AGAINST_FAKES, args, home_.path(), std::string(kMintPassword) + "\n",
                   environment());
  const std::optional<Finished> finished = cli.wait_for_end(120s);
  ASSERT_TRUE(finished);
  // Status 1, and a message that names the failing update and counts only the two updates that
  // were confirmed.
  EXPECT_EQ(finished->status, 1) << finished->err;
  EXPECT_THAT(finished->err,
              HasSubstr(std::string("Sent 2 of 10 updates; update 3 (transaction 7710331, "
                                    "2024-02-22, $32.38) failed: ") +
                        GetParam().reason));
  EXPECT_THAT(finished->out, Not(HasSubstr("All done")));
  EXPECT_EQ(mint_->updates_applied(), 2) << "exactly the two confirmed updates changed anything";
  EXPECT_TRUE(vaskel::testing::none_left_running({.command_line_text = profile_.path().string()}));
}

// Each case pairs a failure the fake produces with the reason text the program must print for it.
INSTANTIATE_TEST_SUITE_P(
    Failures, SendingFailureTest,
    ::testing::Values(
        SendingFailureCase{"session_expired", Failure::kSignInPage,
                           "the session expired (the service answered with its sign-in page)"},
        SendingFailureCase{"redirected_to_sign_in", Failure::kRedirectToSignIn,
                           "the session expired (the service redirected the request to '/login' "
                           "instead of answering)"},
        SendingFailureCase{"server_error", Failure::kServerError,
                           "the service answered with status 500"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CliEndingsTest, AServiceThatNeverAnswersEndsTheRunWithinTheLowSpeedLimit) {
  FakeMintSettings settings;
  // The transactions request gets no answer from the fake.
  settings.stall_transactions = true;
  start_service(settings);
  std::vector<std::string> args = local_report_args(profile_.path().string());
  args.insert(args.end(), {"--dry_run"});
  // environment(2) sets the low-speed time to 2 s, which matches the "for 2 s" in the expected
  // message.
  StartedChild cli(BRELLOW_CLI_AGAINST_FAKES, args, home_.path(), std::string(kMintPassword) + "\n",
                   environment(2));
  // 90 s is far above the 2 s limit, so reaching it means the stall was never noticed.
  const std::optional<Finished> finished = cli.wait_for_end(90s);
  ASSERT_TRUE(finished) << "the run does not wait for ever";
  EXPECT_EQ(finished->status, 1);
  // The address in the message carries no query, and a line of advice to retry follows it.
  EXPECT_THAT(finished->err,
              HasSubstr("No answer from a service while creating updates: Error requesting '" +
                        mint_->origin() +
                        "/getJsonData.xevent': the server sent less than 1 byte(s) per second "
                        "for 2 s"));
  EXPECT_THAT(finished->err, HasSubstr("Check the network connection and run again."));
  // A run ended by a stalled service still leaves no browser on the profile.
  EXPECT_TRUE(vaskel::testing::none_left_running({.command_line_text = profile_.path().string()}));
}

}  // namespace
}  // namespace brellow
