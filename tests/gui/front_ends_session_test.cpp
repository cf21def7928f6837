// Both front-ends go through the one run object: the console program and the window, run
// on the sample history with an in-memory ledger, propose the same updates, and each
// applies exactly the updates that are ticked (all of them on the console).

#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/tagger_worker.h"
#include "brellow_cli.h"
#include "support/sample_session.h"
#include "support/temp_dir.h"

using namespace brellow;
using test_support::MemoryLedger;

namespace {

// Collects the id text of each update's original transaction, in the updates' order; every update
// must carry an original, since it is dereferenced.
std::vector<std::string> original_ids(const std::vector<Update>& updates) {
  std::vector<std::string> ids;
  for (const Update& update : updates) ids.push_back(identifier_text(update.original->id));
  return ids;
}

// Matches exact text and skips hidden buttons, so a "Send to Mint" button that exists but is not
// shown yet counts as absent; returns null when nothing matches.
QPushButton* button(const QDialog& dialog, const QString& text) {
  for (auto* candidate : dialog.findChildren<QPushButton*>()) {
    if (candidate->text() == text && candidate->isVisible()) return candidate;
  }
  return nullptr;
}

// The console program's own command line on the samples.
int run_console(const std::vector<std::string>& extra, MemoryLedger& ledger) {
  // The program name comes first, then the three sample reports and placeholder Mint credentials;
  // any extra options are appended after these.
  std::vector<std::string> args = {"brellow-cli",
                                   "--items_csv",
                                   test_support::sample_path("Items.csv"),
                                   "--orders_csv",
                                   test_support::sample_path("Orders.csv"),
                                   "--refunds_csv",
                                   test_support::sample_path("Refunds.csv"),
                                   "--mint_email",
                                   "person@example.com",
                                   "--mint_password",
                                   "not-a-real-password"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must outlive the call; the count passed is
  // argv.size(), and no terminating null entry is added.
  for (auto& arg : args) argv.push_back(arg.data());
  return run_brellow_cli(static_cast<int>(argv.size()), argv.data(),
                         test_support::parts_with(ledger));
}

}  // namespace

class FrontEndsSessionTest : public QObject {
  Q_OBJECT

 private slots:
  // HOME is pointed at a directory owned by home_ for the whole run, so anything placed under the
  // home directory lands in a fresh temporary place.
  void initTestCase() { setenv("HOME", home_.path().c_str(), 1); }

  void consoleAndWindowProposeTheSameAndApplyWhatIsTicked() {
    auto console_ledger = test_support::sample_ledger();
    // The console applies every proposal it makes, so its ledger's applied list is the full set of
    // proposals: 10 updates for the samples.
    QCOMPARE(run_console({}, *console_ledger), 0);
    const std::vector<std::string> proposed = original_ids(console_ledger->applied);
    QCOMPARE(proposed.size(), size_t{10});

    auto window_ledger = test_support::sample_ledger();
    RunSettings settings(local_today());
    test_support::choose_sample_reports(settings);
    settings.mint_email = "person@example.com";
    settings.mint_password = "not-a-real-password";
    TaggerDialog dialog(settings, nullptr,
                        make_session_run_services(test_support::parts_with(*window_ledger)));
    // worker_idle is expected once after the proposals are ready and a second time after the send
    // finishes; the QTRY macros keep the event loop running while they wait.
    QSignalSpy idle(&dialog, &TaggerDialog::worker_idle);
    dialog.show();
    QTRY_COMPARE(idle.count(), 1);
    // Idle alone is not enough: the send button must also be visible before the table is read.
    QTRY_VERIFY(button(dialog, "Send to Mint"));

    auto* table = dialog.findChild<QTableView*>();
    QAbstractItemModel* model = table->model();
    QCOMPARE(model->rowCount(), 10);
    // Unticks the first row in the table's current order, through the model as a click on its box
    // would.
    QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    button(dialog, "Send to Mint")->click();
    QTRY_COMPARE(idle.count(), 2);

    // The window applied the console's updates but the unticked one (in the table's order).
    std::vector<std::string> applied = original_ids(window_ledger->applied);
    // With one row unticked, the window applies exactly one update fewer than the console.
    QCOMPARE(applied.size(), proposed.size() - 1);
    std::vector<std::string> unticked;
    std::vector<std::string> console = proposed;
    // set_difference needs both ranges sorted; sorting makes the check independent of the table's
    // row order, so it finds the single id the window left out.
    std::sort(applied.begin(), applied.end());
    std::sort(console.begin(), console.end());
    std::set_difference(console.begin(), console.end(), applied.begin(), applied.end(),
                        std::back_inserter(unticked));
    QCOMPARE(unticked.size(), size_t{1});
    // The window's ledger is closed exactly once over the whole run.
    QCOMPARE(window_ledger->closes, 1);
  }

 private:
  test_support::TempDir home_;
};

QTEST_MAIN(FrontEndsSessionTest)
#include "front_ends_session_test.moc"
