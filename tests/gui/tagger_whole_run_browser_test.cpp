// Whole runs through the window with real headless Chromium against the fake finance
// service: Start Tagging on the sample reports, a login that asks for a one-time code, the
// review, one row unticked, Send to Mint. The service must receive exactly the ticked
// updates; a session that expires while sending stops it with what was sent.

#include <fmt/format.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include "brellow/browser/chrome.h"
#include "brellow/gui/proposals_table_model.h"
#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/tagger_gui.h"
#include "brellow/ledgers/mint/mint_session.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/platform/endpoints.h"
#include "brellow/platform/log_files.h"
#include "browser_environment.h"
#include "fake_mint_service.h"
#include "support/quick_login_timings.h"

using namespace brellow;
namespace fs = std::filesystem;
using vaskel::testing::FakeMintService;
using vaskel::testing::FakeMintSettings;
using vaskel::testing::TemporaryFolder;

namespace {

constexpr const char* kPassword = "pw-Lr52!qv";
constexpr const char* kCode = "815204";
constexpr std::int64_t kSampleEpoch = 1711929600;
const fs::path kSamples = BRELLOW_SAMPLES_DIR;

std::string mint_date(const Date& date) {
  return fmt::format("{:02}/{:02}/{:02}", unsigned(date.month()), unsigned(date.day()),
                     int(date.year()) % 100);
}

// The sample snapshot as the service delivers it: newest first, amounts in dollars
// without a sign, the direction in isDebit.
FakeMintSettings service_holding_the_sample_snapshot() {
  const MintSnapshot snapshot = get_trans_and_categories_from_pickle(kSampleEpoch, kSamples);
  FakeMintSettings settings;
  for (auto it = snapshot.transactions.rbegin(); it != snapshot.transactions.rend(); ++it) {
    const Transaction& t = **it;
    settings.transactions.push_back({{"id", t.id},
                                     {"date", mint_date(t.date)},
                                     {"odate", mint_date(t.original_date)},
                                     {"amount", std::abs(t.amount) / 1e6},
                                     {"isDebit", t.is_debit},
                                     {"isPending", t.is_pending},
                                     {"isChild", t.is_child},
                                     {"merchant", t.merchant},
                                     {"omerchant", t.original_merchant},
                                     {"mmerchant", t.ledger_merchant},
                                     {"category", t.category},
                                     {"categoryId", t.category_id},
                                     {"note", t.note}});
  }
  for (const auto& [name, id] : snapshot.category_map.entries())
    settings.categories.push_back({{"id", id}, {"name", name}});
  settings.password = kPassword;
  settings.mfa_code = kCode;
  settings.mfa_rounds = 1;
  return settings;
}

std::string field(const vaskel::testing::RecordedForm& form, const std::string& name) {
  for (const auto& [key, value] : form.fields)
    if (key == name) return value;
  return {};
}

// The transaction each update addressed, in sending order: an edit carries the new
// description, a split its task; the note edits that follow a split address its new lines.
std::vector<std::string> addressed_transactions(
    const std::vector<vaskel::testing::RecordedForm>& forms) {
  std::vector<std::string> ids;
  for (const auto& form : forms) {
    const bool update = field(form, "task") == "split" || !field(form, "merchant").empty();
    if (update) ids.push_back(field(form, "txnId"));
  }
  return ids;
}

QPushButton* button(const QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text && !button->isHidden()) return button;
  return nullptr;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One window on the sample reports with a service holding the sample snapshot: the home
// folder, the profile, the log and the service's endpoints for the test's duration.
struct WindowRun {
  explicit WindowRun(FakeMintSettings settings) : service(std::move(settings)) {
    setenv("HOME", home.path().c_str(), 1);
    log_file = start_logging(logs.path(), local_time(std::time(nullptr)));
    vaskel::set_endpoints(service.endpoints());
    set_mint_code_question([this](QWidget*) {
      ++codes_asked;
      return QString(kCode);
    });
    run_settings.items_csv = ReportStream::open((kSamples / "Items.csv").string());
    run_settings.orders_csv = ReportStream::open((kSamples / "Orders.csv").string());
    run_settings.refunds_csv = ReportStream::open((kSamples / "Refunds.csv").string());
    run_settings.mint_email = "person@example.com";
    run_settings.mint_password = kPassword;
    run_settings.session_path = profile.path().string();
    run_settings.headless = true;
    gui = std::make_unique<TaggerGui>(run_settings, NameToHelp{},
                                      TaggerGuiOptions{.version_check_url = {}});
  }
  ~WindowRun() {
    gui.reset();
    set_mint_code_question({});
    vaskel::set_endpoints(vaskel::default_endpoints());
    setenv("HOME", saved_home.c_str(), 1);
  }

  // Start Tagging, then wait for the review; null when it does not come.
  TaggerDialog* reach_the_review() {
    gui->show_window();
    start = gui->main_window()->findChild<QPushButton*>("start_tagging");
    if (start == nullptr) return nullptr;
    start->click();
    auto* dialog = gui->main_window()->findChild<TaggerDialog*>();
    if (dialog == nullptr) return nullptr;
    const bool reviewing =
        QTest::qWaitFor([dialog] { return button(*dialog, "Send to Mint") != nullptr; }, 120'000);
    return reviewing ? dialog : nullptr;
  }

  void close_and_check_nothing_left(TaggerDialog& dialog) {
    button(dialog, "Close")->click();
    QTRY_VERIFY(start->isEnabled());
    gui.reset();
    QVERIFY(
        vaskel::testing::none_left_running(vaskel::testing::started_by_this_test(profile.path())));
    stop_logging();
    logged = file_text(log_file);
  }

  const std::string saved_home = std::getenv("HOME");
  TemporaryFolder home, profile, logs;
  fs::path log_file;
  FakeMintService service;
  int codes_asked = 0;
  RunSettings run_settings{local_today()};
  std::unique_ptr<TaggerGui> gui;
  QPushButton* start = nullptr;
  std::string logged;
};

}  // namespace

class TaggerWholeRunBrowserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (const std::string missing = vaskel::testing::missing_browser(); !missing.empty()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true")
        QFAIL(("Browser tests need " + missing).c_str());
      QSKIP(("Not installed: " + missing).c_str());
    }
    vaskel::set_additional_chrome_arguments({"disable-quic", "no-first-run",
                                             "disable-background-networking",
                                             "disable-component-update", "disable-sync"});
    // The fake service answers at once: short waits, as nothing here is about timing.
    vaskel::set_default_login_timings(test_support::quick_login_timings());
  }

  void samplesTaggedAndTheTickedUpdatesSent() {
    WindowRun run(service_holding_the_sample_snapshot());
    TaggerDialog* dialog = run.reach_the_review();
    QVERIFY(dialog != nullptr);
    QCOMPARE(run.codes_asked, 1);

    auto* model = dialog->findChild<ProposalsTableModel*>();
    QCOMPARE(model->rowCount(), 10);  // the samples give exactly ten updates
    QVERIFY(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    const std::vector<Update> ticked = model->get_selected_updates();
    QCOMPARE(int(ticked.size()), model->rowCount() - 1);
    std::vector<std::string> expected;
    size_t note_edits = 0;
    for (const Update& update : ticked) {
      expected.push_back(identifier_text(update.original->id) + ":0");
      if (update.new_transactions.size() > 1) note_edits += update.new_transactions.size();
    }

    button(*dialog, "Send to Mint")->click();
    const QString done = QString("All done! %1 newly tagged Mint transactions").arg(ticked.size());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLabel*>()->text(), done, 60'000);

    QCOMPARE(addressed_transactions(run.service.update_forms()), expected);
    QCOMPARE(run.service.update_forms().size(), expected.size() + note_edits);
    QVERIFY(run.service.refusals().empty());
    QCOMPARE(run.service.codes_received(), std::vector<std::string>{kCode});
    QTRY_COMPARE_WITH_TIMEOUT(run.service.logouts(), 1, 10'000);

    run.close_and_check_nothing_left(*dialog);
    QVERIFY(run.logged.find("Asking for Mint MFA") != std::string::npos);
    QVERIFY(run.logged.find(kPassword) == std::string::npos);
    QVERIFY(run.logged.find(kCode) == std::string::npos);
  }

  // The session expires at the third update: the window says what was sent and why the
  // next one failed, and only the two confirmed updates count.
  void sendingStopsAtTheFirstUnconfirmedUpdate() {
    FakeMintSettings settings = service_holding_the_sample_snapshot();
    settings.failing_update = 3;
    WindowRun run(settings);
    TaggerDialog* dialog = run.reach_the_review();
    QVERIFY(dialog != nullptr);

    button(*dialog, "Send to Mint")->click();
    const QString expected =
        "Error: Sent 2 of 10 updates; update 3 (transaction 7710331, 2024-02-22, $32.38) "
        "failed: the session expired (the service answered with its sign-in page)";
    QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QLabel*>()->text(), expected, 60'000);
    QCOMPARE(run.service.updates_applied(), 2);
    run.close_and_check_nothing_left(*dialog);
  }
};

QTEST_MAIN(TaggerWholeRunBrowserTest)
#include "tagger_whole_run_browser_test.moc"
