// The Actual Budget ledger against Actual's own sync server: budgets built from the sample
// history and a generated one by Actual's API package are read, the proposals applied and
// read back through the same package exactly as a person would have typed them, the rest
// untouched, and a second run finds nothing to do.
// Encrypted budgets, wrong secrets, unknown budgets and a stopped server end with a clear
// error and nothing left running. One server serves every test of this executable.

#include "brellow/ledgers/actual/actual_ledger.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "../ledger_contract.h"
#include "actual_budgets.h"
#include "actual_server.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/platform/process_watchdog.h"
#include "support/child_process.h"
#include "support/german_export_source.h"
#include "support/temp_dir.h"

// The process environment, copied in full into the probe's environment by start_probe before the
// password is added.
extern char** environ;

namespace brellow {
namespace {

using test_support::ActualServer;
using test_support::LedgerContractTest;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a calendar date; it is constexpr so that SAMPLE_TODAY can be a compile-time constant.
constexpr Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// Budgets are built and read back with the API package that BRELLOW_ACTUAL_API names
// ("pinned" unless given; CTest runs the tests with each installed version).
ActualServer& server() {
  // Created on the first call and never deleted, so it outlives every test and every static
  // destructor. An empty BRELLOW_ACTUAL_API also falls back to "pinned".
  static auto* shared = [] {
    const char* api = std::getenv("BRELLOW_ACTUAL_API");
    return new ActualServer(api && *api ? api : "pinned");  // ended with the process
  }();
  return *shared;
}

const std::filesystem::path SAMPLES = BRELLOW_SAMPLES_DIR;
constexpr Date SAMPLE_TODAY = ymd(2024, 4, 1);

// The sample history with an off-budget account, for the tests that only read: built once.
const std::string& shared_sample_budget() {
  // Built on the first call only, and every later caller gets the same sync id. The added line
  // uses a payee, "Broker", that appears nowhere else, so a test can tell whether the off-budget
  // account was read.
  static const std::string sync_id = [] {
    auto lines = test_support::sample_budget_lines(SAMPLES);
    lines.push_back(
        {"Brokerage", ymd(2024, 2, 5), 1'000'000, "Broker", "", "Shopping", "", "", {}});
    return server().create_budget(test_support::budget_json("Shared", lines, {"Brokerage"}));
  }();
  return sync_id;
}

test_support::ReportPaths sample_reports() {
  // The order matches ReportPaths' fields: items, orders, refunds.
  return {SAMPLES / "Items.csv", SAMPLES / "Orders.csv", SAMPLES / "Refunds.csv"};
}

// Answers the ledger's questions from a table and remembers them.
struct Answers {
  // Keys are prompt prefixes; the first key, in map order, that starts the prompt gives the
  // answer.
  std::map<std::string, std::string> by_prompt_start;
  std::vector<std::string> asked;

  SessionHooks hooks() {
    SessionHooks hooks;
    // Every prompt must come marked as secret. Each prompt is recorded in asked, and a prompt with
    // no matching key gets nullopt.
    hooks.ask = [this](const std::string& prompt, bool secret) -> std::optional<std::string> {
      EXPECT_TRUE(secret) << prompt;
      asked.push_back(prompt);
      for (const auto& [start, answer] : by_prompt_start) {
        if (prompt.starts_with(start)) return answer;
      }
      return std::nullopt;
    };
    return hooks;
  }
};

// The tagged prefix matches the one line_of used, so descriptions the budget builders wrote are
// seen as tagged before.
std::unique_ptr<ActualLedger> ledger_for(const std::string& budget, Answers& answers,
                                         std::optional<std::string> accounts = std::nullopt) {
  ActualLedgerOptions options;
  options.server_url = server().url();
  options.budget = budget;
  options.accounts = std::move(accounts);
  options.tagged_starts = {"amazon.com"};
  return std::make_unique<ActualLedger>(options, answers.hooks());
}

Answers server_password() {
  // Answers only the server's password prompt; an encryption prompt goes unanswered.
  return Answers{{{"Password of the Actual Budget server", ActualServer::PASSWORD}}, {}};
}

// Processes this test started that still run, the shared server and the watchdog (which
// lives as long as the test) aside.
std::set<pid_t> own_children() {
  std::set<pid_t> children;
  // Each numeric entry under /proc is a process; its status file gives the parent pid.
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status("/proc/" + name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // The value follows the five-character "PPid:" prefix, and stoi skips the whitespace in
      // front of it.
      if (line.starts_with("PPid:") && std::stoi(line.substr(5)) == getpid()) {
        const pid_t pid = std::stoi(name);
        // The long-lived server and watchdog are left out, and children that have already ended
        // are filtered out. A non-empty result therefore means a session left a process running.
        if (pid != server().pid() && pid != vaskel::watchdog_pid() &&
            test_support::process_exists(pid)) {
          children.insert(pid);
        }
      }
    }
  }
  closedir(proc);
  return children;
}

// id -> what a person sees of a transaction, its split's lines as a sorted set.
using Shown = std::map<std::string, nlohmann::json>;

// value() gives null for missing optional keys, so a missing category compares equal to a null
// one.
nlohmann::json shown_line(const nlohmann::json& t) {
  return {t["amount"], t.value("category", nlohmann::json()), t.value("notes", nlohmann::json()),
          t.value("payee", nlohmann::json())};
}

// Split lines are stored as a multiset of dumped strings, so their order does not matter but
// duplicates still count.
Shown shown(const nlohmann::json& budget) {
  Shown result;
  for (const auto& t : budget["transactions"]) {
    std::multiset<std::string> lines;
    for (const auto& line : t["subtransactions"]) lines.insert(shown_line(line).dump());
    result[t["id"].get<std::string>()] = {shown_line(t), lines, t["account"], t["date"]};
  }
  return result;
}

// An update in the form of the dry run's JSON.
nlohmann::json proposal_json(const Update& update) {
  // Uses the same shape as the dry run's updates, so expect_written_as_proposed can take proposals
  // from either source.
  nlohmann::json proposed = nlohmann::json::array();
  for (const auto& line : update.new_transactions) {
    proposed.push_back({{"merchant", line->merchant},
                        {"note", line->note},
                        {"category_id", line->category_id},
                        {"amount", line->amount}});
  }
  return {{"original", {{"id", identifier_text(update.original->id)}}}, {"proposed", proposed}};
}

const nlohmann::json& transaction_in(const nlohmann::json& budget, const nlohmann::json& id) {
  // A linear search by id. An unknown id returns a static null instead of throwing, so a missing
  // transaction shows up as a failed comparison.
  static const nlohmann::json none;
  for (const auto& t : budget["transactions"]) {
    if (t["id"] == id) return t;
  }
  return none;
}

// The transaction as Actual's own API shows it is what a person would have typed for the
// proposal: an edit changes the notes and the category only; a split turns the transaction
// into a parent without a category whose lines share its account, date, payee and flags.
void expect_typed_as_proposed(const nlohmann::json& proposal, const nlohmann::json& was,
                              const nlohmann::json& now) {
  // Built once with the same tagged prefix as ledger_for, so with_description gives the notes the
  // ledger writes for an edit.
  static const ActualNotes notes({"amazon.com"});
  SCOPED_TRACE(now.dump());
  const auto& lines = proposal["proposed"];
  // Proposed amounts are micro-dollars and are converted to the integer units Actual stores before
  // the comparison.
  const auto cents = [](const nlohmann::json& line) {
    return actual_from_micro_usd(line["amount"].get<double>());
  };
  nlohmann::json expected = was;
  // A single proposed line is an edit in place: only notes and category change, and the
  // transaction must stay a non-parent with no subtransactions.
  if (lines.size() == 1) {
    expected["notes"] = notes.with_description(lines[0]["merchant"].get<std::string>(),
                                               lines[0]["note"].get<std::string>());
    expected["category"] = lines[0]["category_id"];
    expected["is_parent"] = false;
    expected["subtransactions"] = nlohmann::json::array();
    EXPECT_EQ(now, expected);
    return;
  }
  // Several lines make a split. The parent's notes are the first line's note on one line and its
  // category is cleared. Subtransactions are copied from now, so the whole-object check covers the
  // parent's own fields only.
  expected["notes"] = ActualNotes::one_line(lines[0]["note"].get<std::string>());
  expected["is_parent"] = true;
  expected["category"] = nullptr;
  expected["subtransactions"] = now["subtransactions"];
  EXPECT_EQ(now, expected);
  std::multiset<std::string> wanted, got;
  for (const auto& line : lines) {
    // Each proposed line is expected as a subtransaction whose notes are the proposed merchant;
    // the multisets ignore order.
    wanted.insert(nlohmann::json({cents(line), line["category_id"], line["merchant"]}).dump());
  }
  for (const auto& line : now["subtransactions"]) {
    got.insert(nlohmann::json({line["amount"], line["category"], line["notes"]}).dump());
    // These fields are not typed on split lines, so each must equal the original's.
    for (const char* shared : {"account", "date", "payee", "cleared", "reconciled"}) {
      EXPECT_EQ(line[shared], was[shared]) << shared;
    }
    EXPECT_EQ(line["parent_id"], was["id"]);
    EXPECT_TRUE(line["is_child"].get<bool>());
    EXPECT_FALSE(line["is_parent"].get<bool>());
    // A missing error and a null error both read as null here, and either passes.
    EXPECT_EQ(line.value("error", nlohmann::json()), nlohmann::json());
  }
  EXPECT_EQ(got, wanted);
}

// Every proposal landed as typed, and every other transaction is as it was.
void expect_written_as_proposed(const nlohmann::json& proposals, const nlohmann::json& before,
                                const nlohmann::json& after) {
  std::set<std::string> updated;
  for (const auto& proposal : proposals) {
    const auto& id = proposal["original"]["id"];
    updated.insert(id.get<std::string>());
    expect_typed_as_proposed(proposal, transaction_in(before, id), transaction_in(after, id));
  }
  Shown was = shown(before);
  Shown now = shown(after);
  // The number of transactions must not change, so nothing was added or dropped at the top level.
  EXPECT_EQ(now.size(), was.size());
  for (const auto& [id, then] : was) {
    if (!updated.contains(id)) {
      // now[id] inserts null for an id that has vanished, so a deleted transaction also fails
      // here.
      EXPECT_EQ(now[id], then) << "transaction " << id << " changed";
    }
  }
}

// The first run's number of applied updates and the stats of the second run, for the caller's
// checks.
struct RunCheck {
  size_t updates = 0;
  TaggingStats second_run;
};

// Proposes, applies and reads back; then a second run with a fresh session.
RunCheck apply_and_read_back(const std::string& sync_id, const test_support::ReportPaths& reports,
                             const Date& today, bool retag_changed = false) {
  // The budget is read before any session opens, so the baseline holds none of this run's edits.
  const auto before = server().read_budget(sync_id);
  Answers answers = server_password();
  auto ledger = ledger_for(sync_id, answers);
  const auto proposals = test_support::propose(*ledger, reports, today, retag_changed);
  EXPECT_FALSE(proposals.updates.empty());
  NoProgress progress;
  // apply returns how many updates it wrote, and every proposed update must be written.
  EXPECT_EQ(ledger->apply(proposals.updates, progress), static_cast<int>(proposals.updates.size()));
  // The folder is taken before close, because close must remove the local copy.
  const auto folder = ledger->data_folder();
  ledger->close();
  EXPECT_TRUE(folder && !std::filesystem::exists(*folder));

  nlohmann::json proposed = nlohmann::json::array();
  for (const auto& update : proposals.updates) proposed.push_back(proposal_json(update));
  expect_written_as_proposed(proposed, before, server().read_budget(sync_id));

  // A new session with new answers, so the second run reads what the server holds rather than what
  // the first ledger cached.
  Answers again = server_password();
  auto second = ledger_for(sync_id, again);
  const auto second_run = test_support::propose(*second, reports, today, retag_changed);
  // A run over proposals that are already written must propose nothing; its stats are returned so
  // callers can check the counts.
  EXPECT_TRUE(second_run.updates.empty()) << second_run.updates.size() << " proposed again";
  return {proposals.updates.size(), second_run.stats};
}

TEST(ActualLedger, SampleHistoryIsAppliedExactlyAsProposedAndOnlyOnce) {
  auto lines = test_support::sample_budget_lines(SAMPLES);
  // An off-budget account is not read unless named.
  lines.push_back({"Brokerage",
                   ymd(2024, 2, 5),
                   14'030'000,
                   "Amazon",
                   "AMZN Mktp US*X",
                   "Shopping",
                   "",
                   "",
                   {}});
  // The off-budget account is passed to budget_json, which marks it offbudget.
  const auto sync_id =
      server().create_budget(test_support::budget_json("Sample", lines, {"Brokerage"}));
  // As with the same history in Mint: ten updates, and one transaction tagged before.
  const auto checked = apply_and_read_back(sync_id, sample_reports(), SAMPLE_TODAY);
  // The second run counts 11 transactions as not re-tagged or already up to date: the ten just
  // written plus the one the history held tagged.
  EXPECT_EQ(checked.updates, 10U);
  EXPECT_EQ(checked.second_run.no_retag + checked.second_run.already_up_to_date, 11);
  // Neither session may leave a process running.
  EXPECT_TRUE(own_children().empty());
}

TEST(ActualLedger, GeneratedHistoryWithSplitsTaggedBeforeAndTheirReplacement) {
  HistoryOptions history_options;
  // The seed and scales fix the generated history, so the exact counts below hold only for these
  // values.
  history_options.seed = 13;
  history_options.today = ymd(2024, 6, 30);
  history_options.order_scale = 0.6;
  history_options.other_transaction_scale = 0.1;
  const GeneratedHistory history = generate_history(history_options);
  const test_support::TempDir files;
  const auto written = write_history_files(history, files.path());
  const test_support::ReportPaths reports{written.items, written.orders, written.refunds};
  const auto sync_id = server().create_budget(
      test_support::budget_json("Generated", test_support::generated_budget_lines(history)));

  const auto first = apply_and_read_back(sync_id, reports, history.today);
  // 357 whole orders and 23 card charges smaller than an order paid partly by gift card.
  EXPECT_EQ(first.updates, 380U);
  // Splits made before are left alone, then replaced as a whole when re-tagging is asked.
  EXPECT_EQ(first.second_run.no_retag, 17);
  // With retag_changed, those 17 splits are proposed and replaced, and apply_and_read_back then
  // expects a further run to propose nothing.
  const auto replaced = apply_and_read_back(sync_id, reports, history.today, true);
  EXPECT_EQ(replaced.updates, 17U);
}

TEST(ActualLedger, ReadsTheChosenAccountsOnly) {
  const auto& sync_id = shared_sample_budget();
  // Collects the payees seen in the date range for one choice of accounts; each call opens its own
  // session.
  const auto read = [&](std::optional<std::string> accounts) {
    Answers answers = server_password();
    auto ledger = ledger_for(sync_id, answers, std::move(accounts));
    std::set<std::string> payees;
    for (const auto& t : ledger->transactions_since(ymd(2023, 1, 1), ymd(2024, 4, 1))) {
      payees.insert(t->ledger_merchant);
    }
    return payees;
  };
  // With no accounts named, the off-budget account is skipped; naming it reads that account alone.
  EXPECT_FALSE(read(std::nullopt).contains("Broker"));
  EXPECT_EQ(read(std::string("Brokerage")), std::set<std::string>{"Broker"});
  Answers answers = server_password();
  // The budget is opened by its name rather than its sync id. An unknown account name fails when
  // transactions are read, not when the ledger is built.
  auto ledger = ledger_for("Shared", answers, std::string("Savings"));
  EXPECT_THAT(
      [&] { ledger->transactions_since(ymd(2023, 1, 1), ymd(2024, 4, 1)); },
      ::testing::ThrowsMessage<ActualLedgerError>(HasSubstr("no account named \"Savings\"")));
}

// A budget whose settings name euros sets the run's currency: the Amazon.de order is
// tagged in euros and lands to the cent as a person would type it; a budget naming no
// currency leaves the run in the rows' own; an export in dollars is refused, naming both.
TEST(ActualLedger, ABudgetInEurosTagsEurosAndRefusesDollars) {
  const std::vector<test_support::BudgetLine> lines = {{"Visa",
                                                        ymd(2024, 3, 19),
                                                        43'720'000,
                                                        "Amazon",
                                                        "AMAZON PAYMENTS EUROPE S.C.A.",
                                                        "",
                                                        "",
                                                        "",
                                                        {}}};
  auto euros_budget = test_support::budget_json("Euros", lines);
  // Only this budget names a currency; the neutral budget holds the same single line.
  euros_budget["currency"] = "EUR";
  const std::string euros = server().create_budget(std::move(euros_budget));
  const std::string neutral = server().create_budget(test_support::budget_json("Neutral", lines));
  RunClock clock;
  clock.today = [] { return ymd(2024, 4, 1); };
  std::vector<std::string> stops;
  // Critical messages are collected instead of failing the test, so the refused run can be
  // checked.
  const auto on_critical = [&stops](const std::string& message) { stops.push_back(message); };
  // Each run opens its own session and applies only a successful result, expecting exactly one
  // write; the ledger is closed in either case.
  const auto run = [&](const std::string& budget, const char* rows_currency) {
    Answers answers = server_password();
    auto ledger = ledger_for(budget, answers);
    test_support::GermanExportSource source(rows_currency);
    auto result = create_updates(TaggingRunOptions(), source, *ledger, on_critical, {}, clock);
    NoProgress progress;
    if (result.success) {
      EXPECT_EQ(ledger->apply(result.updates, progress), 1);
    }
    ledger->close();
    return result;
  };

  const UpdatesResult tagged = run(euros, "EUR");
  ASSERT_TRUE(tagged.success) << (stops.empty() ? "" : stops.front());
  EXPECT_EQ(tagged.currency, "EUR");
  ASSERT_EQ(tagged.updates.size(), 1u);
  const Transaction& line = *tagged.updates.front().new_transactions.front();
  EXPECT_EQ(line.merchant, "Amazon.de: Dampfgaraufsatz");
  EXPECT_EQ(micro_usd_to_usd_string(line.amount), "43,72 \u20ac");
  const nlohmann::json read_back = server().read_budget(euros);
  ASSERT_EQ(read_back["transactions"].size(), 1u);
  const auto& stored = read_back["transactions"][0];
  // Stored as -4372 hundredths: the engine's positive debit of 43.72 becomes a negative amount in
  // the budget.
  EXPECT_EQ(stored["amount"], -4372);
  EXPECT_THAT(stored["notes"].get<std::string>(), HasSubstr("https://www.amazon.de/"));

  // The budget with no currency takes the rows' own, and no run so far has stopped.
  EXPECT_EQ(run(neutral, "EUR").currency, "EUR");
  EXPECT_TRUE(stops.empty());
  // Dollar rows against the euro budget stop the run, with one message that names both currencies.
  EXPECT_FALSE(run(euros, "USD").success);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_THAT(stops.front(), HasSubstr("EUR"));
  EXPECT_THAT(stops.front(), HasSubstr("USD"));
  // The run currency is global and was changed by the runs above, so it is set back to dollars for
  // later tests.
  set_run_currency(usd_currency());
}

TEST(ActualLedger, EncryptedBudgetOpensWithItsKeyAndNotWithoutIt) {
  constexpr const char* KEY = "budget key 31";
  auto budget = test_support::budget_json("Locked", test_support::sample_budget_lines(SAMPLES));
  // The same key later answers the encryption prompt.
  budget["encryptionPassword"] = KEY;
  const auto sync_id = server().create_budget(budget);

  Answers answers = server_password();
  answers.by_prompt_start["Encryption password"] = KEY;
  auto ledger = ledger_for("Locked", answers);
  EXPECT_FALSE(ledger->transactions_since(ymd(2023, 1, 1), ymd(2024, 4, 1)).empty());
  // Two prompts were asked: the server password and the encryption password.
  EXPECT_EQ(answers.asked.size(), 2U);
  const auto proposals = test_support::propose(*ledger, sample_reports(), SAMPLE_TODAY);
  NoProgress progress;
  ASSERT_FALSE(proposals.updates.empty());
  ASSERT_EQ(ledger->apply(proposals.updates, progress), static_cast<int>(proposals.updates.size()));
  ledger->close();
  // Reading back also needs the key; the first update's note, on one line, must appear in the
  // decrypted budget.
  const auto after = server().read_budget(sync_id, std::string(KEY));
  EXPECT_THAT(after.dump(),
              HasSubstr(ActualNotes::one_line(proposals.updates[0].new_transactions[0]->note)));

  struct Case {
    std::optional<std::string> key;
    std::string says;
  };
  // Without a key, the error names the environment variable to set; with a wrong key, it says the
  // key is wrong. Neither error may repeat the key given.
  for (const Case& c : {Case{std::nullopt, "BRELLOW_ACTUAL_ENCRYPTION_PASSWORD"},
                        Case{std::string("not the key"), "is wrong"}}) {
    Answers wrong = server_password();
    if (c.key) wrong.by_prompt_start["Encryption password"] = *c.key;
    auto locked = ledger_for(sync_id, wrong);
    try {
      locked->categories();
      ADD_FAILURE() << "opened without the right key";
    } catch (const ActualLedgerError& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.says));
      EXPECT_THAT(failure.what(), Not(HasSubstr("not the key")));
    }
    // A failed open leaves no local copy and no process behind.
    EXPECT_FALSE(locked->data_folder());
    EXPECT_TRUE(own_children().empty());
  }
}

TEST(ActualLedger, WrongPasswordUnknownBudgetAndStoppedServerAreClearErrorsWithNothingLeft) {
  // Called only so that the budget "Shared" exists, so the wrong-password and stopped-server cases
  // fail for their own reason.
  shared_sample_budget();
  struct Case {
    std::string name;
    std::string url;
    std::string budget;
    std::string password;
    std::string says;
  };
  // A loopback URL on a port found free, where nothing answers.
  const std::string stopped =
      "http://127.0.0.1:" + std::to_string(test_support::free_loopback_port());
  for (const Case& c :
       {Case{"wrong password", server().url(), "Shared", "wrong horse 42",
             "did not accept the password"},
        Case{"unknown budget", server().url(), "Nowhere", ActualServer::PASSWORD,
             "no budget named \"Nowhere\""},
        Case{"stopped server", stopped, "Shared", ActualServer::PASSWORD, "Could not reach"}}) {
    SCOPED_TRACE(c.name);
    // The key "Password" matches any prompt that starts with that word.
    Answers answers{{{"Password", c.password}}, {}};
    ActualLedgerOptions options;
    options.server_url = c.url;
    options.budget = c.budget;
    ActualLedger ledger(options, answers.hooks());
    try {
      ledger.transactions_since(ymd(2024, 1, 1), ymd(2024, 4, 1));
      ADD_FAILURE() << "no error";
    } catch (const ActualLedgerError& failure) {
      EXPECT_THAT(failure.what(), HasSubstr(c.says));
      // The password given must not appear in the error.
      EXPECT_THAT(failure.what(), Not(HasSubstr(c.password)));
    }
    EXPECT_FALSE(ledger.data_folder());
    EXPECT_TRUE(own_children().empty());
  }
}

TEST(ActualLedger, MissingSettingsAndPasswordAreSaidBeforeAnythingStarts) {
  ActualLedgerOptions options;
  Answers nobody;
  // Requirements are checked in order: server URL, then an http scheme, then the budget. Each step
  // supplies the setting the previous message asked for.
  EXPECT_THAT(ActualLedger(options, nobody.hooks()).unmet_requirement(),
              HasSubstr("--actual_server_url"));
  options.server_url = "ftp://example";
  EXPECT_THAT(ActualLedger(options, nobody.hooks()).unmet_requirement(), HasSubstr("http://"));
  options.server_url = server().url();
  EXPECT_THAT(ActualLedger(options, nobody.hooks()).unmet_requirement(),
              HasSubstr("--actual_budget"));
  options.budget = "Shared";
  ActualLedger ledger(options, nobody.hooks());
  EXPECT_EQ(ledger.unmet_requirement(), "");
  // With every setting present nothing is unmet, but with no answer to the password prompt the
  // first access fails and names the environment variable.
  EXPECT_THAT([&] { ledger.categories(); },
              ::testing::ThrowsMessage<ActualLedgerError>(HasSubstr("BRELLOW_ACTUAL_PASSWORD")));
  // No local copy is made when opening fails.
  EXPECT_FALSE(ledger.data_folder());
}

// Starts the probe with its output on a pipe and reads the folder of the copy it says.
struct Probe {
  pid_t pid = -1;
  std::filesystem::path folder;
};

Probe start_probe(const std::string& budget, const std::string& mode) {
  // The child's stdout becomes the pipe's write end, and the read end is closed in the child.
  int output[2];
  EXPECT_EQ(pipe(output), 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&files, output[0]);
  std::vector<std::string> environment;
  // The probe gets this environment plus the server password, which it reads from
  // BRELLOW_ACTUAL_PASSWORD.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back(std::string("BRELLOW_ACTUAL_PASSWORD=") + ActualServer::PASSWORD);
  std::vector<char*> environment_pointers;
  for (auto& entry : environment) environment_pointers.push_back(entry.data());
  environment_pointers.push_back(nullptr);
  std::string url = server().url();
  std::string program = BRELLOW_ACTUAL_EXIT_PROBE;
  std::string budget_text = budget;
  std::string mode_text = mode;
  // Local string copies give posix_spawn the mutable char* it needs; the arguments follow the
  // probe's usage: URL, budget, mode.
  char* argv[] = {program.data(), url.data(), budget_text.data(), mode_text.data(), nullptr};
  Probe probe;
  EXPECT_EQ(
      posix_spawn(&probe.pid, program.c_str(), &files, nullptr, argv, environment_pointers.data()),
      0);
  posix_spawn_file_actions_destroy(&files);
  // Once the parent's write end is closed, the read below ends at end of file if the probe dies
  // before it writes a line.
  close(output[1]);
  std::string said;
  char c;
  while (read(output[0], &c, 1) == 1 && c != '\n') said += c;
  close(output[0]);
  // folder stays empty if the probe printed anything else, and the test then fails on it.
  if (said.starts_with("folder ")) probe.folder = said.substr(7);
  return probe;
}

// Checks every 50 ms and returns true if the folder is gone before the limit passes.
bool gone_within(const std::filesystem::path& folder, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::filesystem::exists(folder)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(ActualLedger, TheBudgetsCopyGoesWithTheProgramHoweverItEnds) {
  const auto& sync_id = shared_sample_budget();
  // Normal return, a signal while waiting, and abort: the local copy must disappear in all three.
  for (const std::string mode : {"return", "wait", "abort"}) {
    SCOPED_TRACE(mode);
    const Probe probe = start_probe(sync_id, mode);
    ASSERT_FALSE(probe.folder.empty());
    if (mode == "wait") {
      // While the probe waits, its copy's database exists; only then is SIGINT sent.
      EXPECT_TRUE(std::filesystem::exists(probe.folder / "db.sqlite"));
      kill(probe.pid, SIGINT);
    }
    int status = 0;
    // The probe is reaped before the polling starts.
    waitpid(probe.pid, &status, 0);
    EXPECT_TRUE(gone_within(probe.folder, std::chrono::seconds(10)));
  }
}

struct CliRun {
  test_support::Finished finished;
  nlohmann::json json;
};

CliRun run_cli(const std::string& budget, const std::vector<std::string>& more,
               const std::string& password = ActualServer::PASSWORD) {
  // Each run gets a new home directory, which is scanned afterwards for any file that holds the
  // password.
  const test_support::TempDir home;
  std::vector<std::string> args = {"--ledger",
                                   "actual",
                                   "--actual_server_url",
                                   server().url(),
                                   "--actual_budget",
                                   budget,
                                   "--items_csv",
                                   (SAMPLES / "Items.csv").string(),
                                   "--orders_csv",
                                   (SAMPLES / "Orders.csv").string(),
                                   "--refunds_csv",
                                   (SAMPLES / "Refunds.csv").string()};
  args.insert(args.end(), more.begin(), more.end());
  // The password reaches the console program only through its environment.
  CliRun run{test_support::run_to_end(BRELLOW_CLI_EXECUTABLE, args, home.path(), "",
                                      {"BRELLOW_ACTUAL_PASSWORD=" + password}),
             nullptr};
  // Parsed without exceptions, so output that is not JSON gives a discarded value instead of
  // throwing.
  run.json = nlohmann::json::parse(run.finished.out, nullptr, false);
  // Nothing the run wrote holds the password.
  for (const auto& file : std::filesystem::recursive_directory_iterator(home.path())) {
    if (file.is_regular_file()) {
      EXPECT_EQ(test_support::read_file(file.path()).find(password), std::string::npos)
          << file.path();
    }
  }
  EXPECT_EQ(run.finished.err.find(password), std::string::npos);
  return run;
}

TEST(ActualCli, TheRealRunWritesExactlyWhatTheDryRunProposedAndASecondRunFindsNothing) {
  const auto sync_id = server().create_budget(
      test_support::budget_json("Console", test_support::sample_budget_lines(SAMPLES)));
  // The dry run's JSON updates are the proposals the real run must match exactly.
  const CliRun dry = run_cli("Console", {"--dry_run", "--json"});
  ASSERT_EQ(dry.finished.status, 0) << dry.finished.err;
  const auto& proposals = dry.json["updates"];
  ASSERT_EQ(proposals.size(), 10U);

  const auto before = server().read_budget(sync_id);
  // The real run writes the proposals; the budget read just before it is the baseline.
  const CliRun real = run_cli("Console", {});
  ASSERT_EQ(real.finished.status, 0) << real.finished.err;
  expect_written_as_proposed(proposals, before, server().read_budget(sync_id));

  // A second dry run over the written budget must propose nothing.
  const CliRun again = run_cli("Console", {"--dry_run", "--json"});
  ASSERT_EQ(again.finished.status, 0) << again.finished.err;
  EXPECT_TRUE(again.json["updates"].empty()) << again.json["updates"].dump();
}

TEST(ActualCli, AWrongPasswordEndsTheRunWithAClearLine) {
  shared_sample_budget();
  const CliRun run = run_cli("Shared", {"--dry_run"}, "not the password 9");
  // A wrong password exits with status 1 and a plain message, not an internal error report.
  EXPECT_EQ(run.finished.status, 1);
  EXPECT_THAT(run.finished.err, HasSubstr("did not accept the password"));
  EXPECT_THAT(run.finished.err, Not(HasSubstr("Internal error")));
}

// The ledger contract over a small budget of its own, built once: four transactions and a
// split of two lines, three of them and the split's lines dated on or after the start date.
test_support::LedgerUnderTest actual_contract_ledger() {
  // Built on the first call only and shared by every contract test.
  static const std::string sync_id = [] {
    std::vector<test_support::BudgetLine> lines;
    for (const unsigned day : {2U, 12U, 20U, 28U}) {
      // Day 2 gives May 30, before start_date, so that line is not counted among the five.
      const Date date = day == 2 ? ymd(2024, 5, 30) : ymd(2024, 6, day);
      lines.push_back(
          {"Checking", date, 10'800'000, "Amazon", "AMZN Mktp US", "Shopping", "", "", {}});
    }
    test_support::BudgetLine split{"Checking", ymd(2024, 6, 15), 0, "Amazon", "", "", "", "", {}};
    split.lines = {
        {"Checking", ymd(2024, 6, 15), 1'000'000, "Amazon", "", "Shopping", "", "mine", {}},
        {"Checking", ymd(2024, 6, 15), 2'000'000, "Amazon", "", "Shopping", "", "also", {}}};
    // The parent's amount is the sum of its lines: 1'000'000 plus 2'000'000.
    split.amount = 3'000'000;
    lines.push_back(split);
    return server().create_budget(test_support::budget_json("Contract", lines));
  }();
  test_support::LedgerUnderTest subject;
  ActualLedgerOptions options;
  options.server_url = server().url();
  options.budget = sync_id;
  SessionHooks hooks;
  // Every prompt gets the server password.
  hooks.ask = [](const std::string&, bool) {
    return std::optional<std::string>(ActualServer::PASSWORD);
  };
  subject.ledger = std::make_unique<ActualLedger>(options, hooks);
  subject.known_category = "Shopping";
  subject.start_date = ymd(2024, 6, 1);
  subject.today = ymd(2024, 6, 30);
  subject.transactions_since_start = 5;
  subject.three_updates = [](const std::vector<TransactionPtr>& transactions) {
    std::vector<Update> updates;
    for (const auto& t : transactions) {
      // Split lines are skipped, and at most three updates are made.
      if (t->is_child || updates.size() == 3) continue;
      auto original = t;
      // The third was changed in the budget since it was read: Actual holds another amount.
      if (updates.size() == 2) {
        // The third original is a deep copy raised by 10'000, so its amount differs from what the
        // budget holds, while the transaction that was read stays as it was.
        original = t->deep_copy();
        original->amount += 10'000;
      }
      // Each update replaces the original with one line of the original's amount and category,
      // with a new merchant and note.
      updates.push_back({original,
                         {original->split(original->amount, original->category,
                                          "Amazon.com: Edited", "a note")}});
    }
    return updates;
  };
  return subject;
}

// Runs the shared ledger contract suite with this factory, and names the instance after the
// harness, "actual".
INSTANTIATE_TEST_SUITE_P(Actual, LedgerContractTest,
                         testing::Values(test_support::LedgerHarness{"actual",
                                                                     actual_contract_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
