// One whole run through the window with real headless Chromium against the fake finance
// service: Start Tagging on the sample reports, a login that asks for a one-time code, the
// review, one row unticked, Send to Mint. The service must receive exactly the ticked
// updates.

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

#include "brellow/engine/program/logging.h"
#include "brellow/engine/ledger/snapshot.h"
#include "brellow/gui/mint_updates_table_model.h"
#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/tagger_gui.h"
#include "browser_environment.h"
#include "fake_mint_service.h"
#include "vaskel/chrome.h"
#include "vaskel/endpoints.h"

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
                                     {"odate", mint_date(t.odate)},
                                     {"amount", std::abs(t.amount) / 1e6},
                                     {"isDebit", t.is_debit},
                                     {"isPending", t.is_pending},
                                     {"isChild", t.is_child},
                                     {"merchant", t.merchant},
                                     {"omerchant", t.omerchant},
                                     {"mmerchant", t.mmerchant},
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
  }

  void samplesTaggedAndTheTickedUpdatesSent() {
    TemporaryFolder home, profile, logs;
    const std::string saved_home = std::getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    const fs::path log_file = start_logging(logs.path(), local_time(std::time(nullptr)));
    FakeMintService service(service_holding_the_sample_snapshot());
    vaskel::set_endpoints(service.endpoints());
    int codes_asked = 0;
    set_mint_code_question([&codes_asked](QWidget*) {
      ++codes_asked;
      return QString(kCode);
    });

    RunSettings settings(local_today());
    settings.items_csv = ReportStream::open((kSamples / "Items.csv").string());
    settings.orders_csv = ReportStream::open((kSamples / "Orders.csv").string());
    settings.refunds_csv = ReportStream::open((kSamples / "Refunds.csv").string());
    settings.mint_email = "person@example.com";
    settings.mint_password = kPassword;
    settings.session_path = profile.path().string();
    settings.headless = true;

    auto gui = std::make_unique<TaggerGui>(settings, NameToHelp{},
                                           TaggerGuiOptions{.version_check_url = {}});
    gui->show_window();
    QPushButton* start = gui->main_window()->findChild<QPushButton*>("start_tagging");
    QVERIFY(start != nullptr);
    start->click();
    auto* dialog = gui->main_window()->findChild<TaggerDialog*>();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(button(*dialog, "Send to Mint"), 120'000);
    QCOMPARE(codes_asked, 1);

    auto* model = dialog->findChild<MintUpdatesTableModel*>();
    QVERIFY(model->rowCount() >= 3);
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

    QCOMPARE(addressed_transactions(service.update_forms()), expected);
    QCOMPARE(service.update_forms().size(), expected.size() + note_edits);
    QVERIFY(service.refusals().empty());
    QCOMPARE(service.codes_received(), std::vector<std::string>{kCode});
    QTRY_COMPARE_WITH_TIMEOUT(service.logouts(), 1, 10'000);

    button(*dialog, "Close")->click();
    QTRY_VERIFY(start->isEnabled());
    gui.reset();
    QVERIFY(
        vaskel::testing::none_left_running(vaskel::testing::started_by_this_test(profile.path())));
    stop_logging();
    const std::string logged = file_text(log_file);
    QVERIFY(logged.find("Asking for Mint MFA") != std::string::npos);
    QVERIFY(logged.find(kPassword) == std::string::npos);
    QVERIFY(logged.find(kCode) == std::string::npos);

    set_mint_code_question({});
    vaskel::set_endpoints(vaskel::default_endpoints());
    setenv("HOME", saved_home.c_str(), 1);
  }
};

QTEST_MAIN(TaggerWholeRunBrowserTest)
#include "tagger_whole_run_browser_test.moc"
