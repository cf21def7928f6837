// The one run object: its credential policy, its choice of ledger, and applying through
// the ledger, on the sample history with an in-memory ledger.

#include "brellow/session/tagging_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/sample_session.h"

namespace brellow {
namespace {

using test_support::choose_sample_reports;
using test_support::MemoryLedger;
using test_support::parts_with;
using test_support::sample_path;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr Date kToday{std::chrono::year(2024), std::chrono::April, std::chrono::day(1)};

class TaggingSessionTest : public testing::Test {
 protected:
  SessionHooks hooks() {
    SessionHooks hooks;
    hooks.ask = [this](const std::string& prompt, bool secret) -> std::optional<std::string> {
      asked.push_back(prompt + (secret ? "(secret)" : ""));
      return "answer";
    };
    hooks.on_critical = [this](const std::string& message) { critical.push_back(message); };
    return hooks;
  }

  RunSettings settings{kToday};
  std::unique_ptr<MemoryLedger> ledger = test_support::sample_ledger();
  std::vector<std::string> asked;
  std::vector<std::string> critical;
};

TEST_F(TaggingSessionTest, AsksOnlyForTheSignInValuesTheChosenSourceAndLedgerNeed) {
  enum class Source { reports, fetch, amazon_export };
  struct Case {
    Source source;
    std::string ledger;
    bool sign_in_from_form;  // the window: its form has these values
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {Source::reports, "mint", false, {"Mint email: ", "Mint password: (secret)"}},
      {Source::fetch,
       "mint",
       false,
       {"Amazon email: ", "Amazon password: (secret)", "Mint email: ", "Mint password: (secret)"}},
      {Source::fetch, "mint", true, {}},
      // YNAB's token is asked for by the ledger itself, once the orders are read.
      {Source::reports, "ynab", false, {}},
      {Source::amazon_export, "mint", false, {"Mint email: ", "Mint password: (secret)"}},
      {Source::amazon_export, "ynab", false, {}},
  };
  for (const Case& c : cases) {
    RunSettings s(kToday);
    if (c.source == Source::reports) choose_sample_reports(s);
    if (c.source == Source::amazon_export) s.amazon_export = sample_path("export");
    s.ledger = c.ledger;
    asked.clear();
    SessionHooks session_hooks = hooks();
    session_hooks.sign_in_from_form = c.sign_in_from_form;
    // A source that is never read: only the questions matter here.
    TaggingSession session(
        s, session_hooks,
        {.make_order_source = [](const RunSettings&, const SessionHooks&)
             -> std::unique_ptr<OrderSource> { throw std::runtime_error("not read"); },
         .make_ledger = real_session_parts().make_ledger});
    EXPECT_THROW(session.create_updates(), std::runtime_error);
    EXPECT_EQ(asked, c.expected) << c.ledger << " source " << static_cast<int>(c.source)
                                 << (c.sign_in_from_form ? " window" : "");
  }
}

// A run from a snapshot signs in only to send: the session asks then, and the ledger made
// before asks with the same questions, which must not reach the person a second time.
TEST_F(TaggingSessionTest, SignInValuesAskedForSendingAreNotAskedAgainByTheLedger) {
  choose_sample_reports(settings);
  settings.pickled_epoch = test_support::kSampleEpoch;
  settings.mint_pickle_location = BRELLOW_SAMPLES_DIR;
  SessionHooks ledger_hooks;
  SessionParts parts = parts_with(*ledger);
  parts.make_ledger = [&](const RunSettings&, const SessionHooks& hooks, const RunClock&) {
    ledger_hooks = hooks;
    return std::make_unique<test_support::BorrowedLedger>(*ledger);
  };
  TaggingSession session(settings, hooks(), parts);
  const UpdatesResult result = session.create_updates();
  ASSERT_TRUE(result.success) << testing::PrintToString(critical);
  EXPECT_TRUE(asked.empty());

  NoProgress progress;
  session.apply(result.updates, progress);
  EXPECT_THAT(asked, ElementsAre("Mint email: ", "Mint password: (secret)"));
  EXPECT_EQ(ledger_hooks.ask("Mint password: ", true), "answer");
  EXPECT_EQ(ledger_hooks.ask("Mint email: ", false), "answer");
  EXPECT_EQ(asked.size(), 2U);
  EXPECT_EQ(ledger_hooks.ask("One more question: ", false), "answer");
  EXPECT_EQ(asked.size(), 3U) << "other questions still reach the person";
}

// The export chosen in the settings is the run's source: no Amazon sign-in, the same
// matches as the sample reports give; an export field left empty stops the run with a
// message instead of falling back to fetching.
TEST_F(TaggingSessionTest, TheSettingsExportIsTheOrderSource) {
  settings.amazon_export = sample_path("export/current-layout.zip");
  TaggingSession session(settings, hooks(), parts_with(*ledger));
  const UpdatesResult result = session.create_updates();
  ASSERT_TRUE(result.success) << testing::PrintToString(critical);
  EXPECT_EQ(result.updates.size(), 10U);
  EXPECT_THAT(asked, ElementsAre("Mint email: ", "Mint password: (secret)"));
  ASSERT_TRUE(result.stats.skipped_source_rows);
  EXPECT_EQ(result.stats.skipped_source_rows->other_website, 0);

  RunSettings empty(kToday);
  empty.amazon_export = "";
  TaggingSession unchosen(empty, hooks(), parts_with(*ledger));
  EXPECT_FALSE(unchosen.create_updates().success);
  EXPECT_THAT(critical, ElementsAre(HasSubstr("Choose the Amazon data export")));
}

TEST_F(TaggingSessionTest, ALedgerThisBuildLacksIsACriticalMessage) {
  choose_sample_reports(settings);
  settings.ledger = "bookkeeper";
  TaggingSession session(settings, hooks());
  EXPECT_FALSE(session.create_updates().success);
  EXPECT_THAT(critical, ElementsAre("The ledger \"bookkeeper\" is not available in this build."));
}

TEST_F(TaggingSessionTest, AppliesThroughTheLedgerAndStopsWithTheCountApplied) {
  choose_sample_reports(settings);
  TaggingSession session(settings, hooks(), parts_with(*ledger));
  const UpdatesResult result = session.create_updates();
  ASSERT_TRUE(result.success) << testing::PrintToString(critical);
  ASSERT_EQ(result.updates.size(), 10U);

  ledger->fail_at = 3;
  NoProgress progress;
  try {
    session.apply(result.updates, progress);
    FAIL() << "applying should stop at the third update";
  } catch (const LedgerApplyError& failure) {
    EXPECT_EQ(failure.applied(), 2);
    EXPECT_THAT(failure.what(), HasSubstr("Sent 2 of 10 updates; update 3 (transaction "));
  }
  EXPECT_EQ(ledger->applied.size(), 2U);
  session.close();
  session.close();
  EXPECT_EQ(ledger->closes, 2);
}

}  // namespace
}  // namespace brellow
