// The run dialog over scripted runs and sendings: every state, what its first button does
// in each, the one-time code handed across threads, and the worker's orderly end.

#include "brellow/gui/tagger_dialog.h"

#include <spdlog/sinks/ostream_sink.h>

#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "brellow/browser/wait.h"
#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/engine/base/logging.h"
#include "brellow/gui/proposals_table_model.h"
#include "brellow/gui/report_dialogs.h"
#include "brellow/gui/table_views.h"
#include "brellow/gui/tagger_worker.h"
#include "support/amazon_fixtures.h"

using namespace brellow;
using fixtures::USD;

namespace {

// What the test lets a run and a sending do; both run on the worker thread.
struct Script {
  // The default run returns a default-constructed result; each test that needs a review, an error
  // or prompts from the worker swaps in its own lambda.
  std::function<UpdatesResult(const RunHooks&)> run = [](const RunHooks&) {
    return UpdatesResult{};
  };
  // By default a sending reports every update as sent by returning their count, so two updates
  // give 2 and the dialog's closing line counts two.
  std::function<int(const std::vector<Update>&, ProgressSink&)> send =
      [](const std::vector<Update>& updates, ProgressSink&) {
        return static_cast<int>(updates.size());
      };

  // The worker thread appends to sendings while the test thread reads them through sent(), so both
  // sides take this lock.
  std::mutex mutex;
  std::vector<std::vector<Update>> sendings;  // guarded by mutex
  // Atomic because the test polls this count with QTRY while close() may run on another thread.
  std::atomic<int> closes = 0;

  // Returns a copy taken under the lock, so callers can inspect it without holding the mutex while
  // the worker may still append.
  std::vector<std::vector<Update>> sent() {
    const std::lock_guard lock(mutex);
    return sendings;
  }
};

// RunServices that forwards to the shared Script; the shared_ptr keeps the script alive while both
// the test and the dialog-owned services use it.
class ScriptedServices final : public RunServices {
 public:
  explicit ScriptedServices(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  UpdatesResult create_updates(const RunSettings&, const RunHooks& hooks) override {
    return script_->run(hooks);
  }
  // Each batch is recorded before the scripted sending runs, so a sending that throws still counts
  // as one entry in sent().
  int send_updates(const std::vector<Update>& updates, const RunSettings&,
                   ProgressSink& progress) override {
    {
      const std::lock_guard lock(script_->mutex);
      script_->sendings.push_back(updates);
    }
    return script_->send(updates, progress);
  }
  // Counting each close lets tests check whether the run's services were ended once or left open.
  void close() override { ++script_->closes; }

 private:
  std::shared_ptr<Script> script_;
};

// Lets a scripted step wait until the test opens it.
class Gate {
 public:
  // Meant to be called once; a second set_value on the same promise throws std::future_error.
  void open() { promise_.set_value(); }
  // Blocks the scripted step on the worker thread until the test calls open(); a shared_future
  // allows waiting from a const method.
  void pass() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  // Members initialise in declaration order, so promise_ already exists when its future is taken
  // here.
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Builds one update: a 10 USD transaction with the given id, matched to one order of the same
// subtotal and replaced by a single split carrying the whole amount.
Update update_for(long long id, const std::string& order_id) {
  const auto original = fixtures::make_transaction({.amount = 10 * USD, .id = id});
  original->match({fixtures::make_order({.order_id = order_id, .subtotal = 10 * USD})});
  return {original, {original->split(10 * USD, "Books", "Amazon.com: Book", "note")}};
}

// Ids start at 100 and order ids are built from the index, so count 3 gives ids 100, 101 and 102,
// each with its own order.
std::vector<Update> updates_for(int count) {
  std::vector<Update> updates;
  for (int i = 0; i < count; ++i)
    updates.push_back(update_for(100 + i, "111-000000" + std::to_string(i) + "-0000000"));
  return updates;
}

// Marking success makes the dialog open the review state instead of the error state.
UpdatesResult review_of(std::vector<Update> updates) {
  UpdatesResult result;
  result.success = true;
  result.updates = std::move(updates);
  return result;
}

// Reads the ids back, in the order given, so tests can compare exactly which updates a sending
// carried.
std::vector<long long> original_ids(const std::vector<Update>& updates) {
  std::vector<long long> ids;
  for (const Update& update : updates) ids.push_back(update.original->id.get<long long>());
  return ids;
}

// Hidden buttons are skipped, so the list holds only the buttons of the current state, in the
// order findChildren returns them.
QStringList button_texts(const QDialog& dialog) {
  QStringList texts;
  for (const QPushButton* button : dialog.findChildren<QPushButton*>())
    if (!button->isHidden()) texts << button->text();
  return texts;
}

// Returns nullptr until a visible button with this exact text exists, which lets QTRY_VERIFY wait
// for a state to appear.
QPushButton* button(const QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text && !button->isHidden()) return button;
  return nullptr;
}

// Takes the first QLabel child found, which the tests treat as the dialog's status line.
QString label_text(const QDialog& dialog) {
  return dialog.findChild<QLabel*>()->text();
}

// The review state's buttons in order; after a finished sending the tests expect the first four,
// with Cancel renamed Close.
const QStringList kReviewButtons = {"Cancel", "View Unmatched Amazon orders", "Amazon Stats",
                                    "Tagger Stats", "Send to Mint"};
// Title of the real input box, checked only when the test leaves the default question hook unset.
const QString kCodeTitle = "Please enter your Mint Code.";

}  // namespace

class TaggerDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Each test gets a fresh script, URL openings recorded instead of performed, and a code question
  // that answers empty at once so no modal box blocks a test unless the test installs its own.
  void init() {
    script_ = std::make_shared<Script>();
    opened_.clear();
    set_url_opener([this](const QUrl& url) { opened_ << url; });
    set_mint_code_question([](QWidget*) { return QString(); });
  }
  // The dialog goes first so its worker thread has ended before the hooks are reset; the ledger is
  // restored because reviewNamesTheChosenLedger changes it.
  void cleanup() {
    dialog_.reset();
    settings_.ledger = "mint";
    set_url_opener({});
    set_mint_code_question({});
  }

  // A maximum of 0 leaves min and max both 0, which QProgressBar draws as a busy indicator; the
  // last row reports 25 steps against 10, and the bar ends at 20 of 20.
  void progressSetsTheLabelAndTheBar_data() {
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("barMaximum");
    QTest::addColumn<int>("barValue");
    QTest::newRow("busy") << 0 << 0 << 0 << 0;
    QTest::newRow("part done") << 10 << 3 << 10 << 3;
    // The maximum grows once, to 20; the bar shows full rather than its old value.
    QTest::newRow("count past the grown maximum") << 10 << 25 << 20 << 20;
  }
  void progressSetsTheLabelAndTheBar() {
    QFETCH(int, maximum);
    QFETCH(int, done);
    QFETCH(int, barMaximum);
    QFETCH(int, barValue);
    // The run reports through the progress hook and returns at once; the bar is checked only after
    // the run's end has reached the GUI thread.
    script_->run = [=](const RunHooks& hooks) {
      auto progress = hooks.progress_factory("Parsing Mint Transactions", maximum);
      // A done count of 0 sends no step, leaving the bar as the factory set it.
      if (done > 0) progress->next(done);
      return UpdatesResult{};
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    const auto* bar = dialog_->findChild<QProgressBar*>();
    QCOMPARE(label_text(*dialog_), "Parsing Mint Transactions");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), barMaximum);
    QCOMPARE(bar->value(), barValue);
  }

  // Each ledger setting changes both the review heading and the text of the sending button.
  void reviewNamesTheChosenLedger_data() {
    QTest::addColumn<QString>("ledger");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("send");
    QTest::newRow("mint") << "mint"
                          << "Select below which updates to send to Mint."
                          << "Send to Mint";
    QTest::newRow("ynab") << "ynab"
                          << "Select below which updates to send to YNAB."
                          << "Send to YNAB";
    QTest::newRow("statement") << "statement"
                               << "Select below which updates to write to the statement file."
                               << "Write statement file";
  }
  void reviewNamesTheChosenLedger() {
    QFETCH(QString, ledger);
    QFETCH(QString, heading);
    QFETCH(QString, send);
    settings_.ledger = ledger.toStdString();
    script_->run = [](const RunHooks&) { return review_of(updates_for(1)); };
    start();
    // The review appears some time after the run returns, so the test waits for its button before
    // reading the heading.
    QTRY_VERIFY(button(*dialog_, send));
    QCOMPARE(label_text(*dialog_), heading);
  }

  // The gate holds the run so the running state can be inspected before the review replaces it.
  void runningStateThenTheReview() {
    Gate gate;
    script_->run = [&gate](const RunHooks&) {
      gate.pass();
      return review_of(updates_for(2));
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    // While running: this title, application modality, an empty label, a busy bar of maximum 0 and
    // Cancel as the only button.
    QCOMPARE(dialog_->windowTitle(), "Tagger is running...");
    QCOMPARE(dialog_->windowModality(), Qt::ApplicationModal);
    QCOMPARE(label_text(*dialog_), "");
    auto* bar = dialog_->findChild<QProgressBar*>();
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(button_texts(*dialog_), QStringList{"Cancel"});
    QVERIFY(dialog_->worker_busy());
    // Releasing the gate lets the run return and the dialog switch to review.
    gate.open();

    QTRY_COMPARE(idle.count(), 1);
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    QVERIFY(!dialog_->worker_busy());
    QCOMPARE(label_text(*dialog_), "Select below which updates to send to Mint.");
    QVERIFY(bar->isHidden());
    auto* table = dialog_->findChild<QTableView*>();
    QVERIFY(table);
    QCOMPARE(table->model()->rowCount(), 2);
    // The table is inserted at index 2 of the dialog's layout rather than appended at its end.
    QCOMPARE(dialog_->layout()->indexOf(table), 2);
    QCOMPARE(button_texts(*dialog_), kReviewButtons);
    QCOMPARE(dialog_->pos(), QPoint(50, 50));
  }

  // With three updates the table lists ids 102, 101, 100; unticking row 1 drops 101, so 102 and
  // then 100 are sent. Even zero or all-unticked updates produce one empty sending.
  void reviewAndSend_data() {
    QTest::addColumn<int>("updates");
    QTest::addColumn<QList<int>>("untickedRows");
    QTest::addColumn<std::vector<long long>>("sentIds");
    // The table first shows the updates in reverse (descending by the send flag).
    QTest::newRow("no updates") << 0 << QList<int>{} << std::vector<long long>{};
    QTest::newRow("one of three unticked")
        << 3 << QList<int>{1} << std::vector<long long>{102, 100};
    QTest::newRow("all unticked") << 2 << QList<int>{0, 1} << std::vector<long long>{};
  }
  void reviewAndSend() {
    QFETCH(int, updates);
    QFETCH(QList<int>, untickedRows);
    QFETCH(std::vector<long long>, sentIds);
    // The row count is captured by value because the lambda runs later on the worker thread.
    script_->run = [updates](const RunHooks&) { return review_of(updates_for(updates)); };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    QAbstractItemModel* model = dialog_->findChild<QTableView*>()->model();
    // Unticking goes through the model's check-state role on column 0; QVERIFY also fails the test
    // if the model refuses the change.
    for (const int row : untickedRows)
      QVERIFY(model->setData(model->index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    button(*dialog_, "Send to Mint")->click();
    // Right after the click the worker is busy again and the progress bar is shown again.
    QVERIFY(dialog_->worker_busy());
    QVERIFY(!dialog_->findChild<QProgressBar*>()->isHidden());
    // The second idle signal marks the end of the sending, after which its results can be read.
    QTRY_COMPARE(idle.count(), 2);

    QCOMPARE(script_->sent().size(), size_t{1});
    QCOMPARE(original_ids(script_->sent().front()), sentIds);
    QCOMPARE(label_text(*dialog_),
             QString("All done! %1 newly tagged Mint transactions").arg(sentIds.size()));
    // A completed sending ends the run's services exactly once.
    QCOMPARE(script_->closes.load(), 1);
    // The table goes away after the sending; QTRY allows its removal to come a little later.
    QTRY_VERIFY(!dialog_->findChild<QTableView*>());
    // After sending the report buttons stay, the sending button is gone and Cancel becomes Close.
    QCOMPARE(button_texts(*dialog_), kReviewButtons.mid(0, 4).replaceInStrings("Cancel", "Close"));
    button(*dialog_, "Close")->click();
    QVERIFY(!dialog_->isVisible());
  }

  // A critical message from the run and an exception thrown by it both end in the error state; an
  // exception's text is shown after a fixed internal-error prefix.
  void errorsOfTheRun_data() {
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("label");
    QTest::newRow("critical message")
        << false << "Error: Missing Mint email or password. Try again";
    QTest::newRow("internal error")
        << true << "Error: Internal error while creating updates: no token";
  }
  void errorsOfTheRun() {
    QFETCH(bool, throws);
    QFETCH(QString, label);
    // In the throwing row the exception comes before the hook, so the critical message is never
    // sent.
    script_->run = [throws](const RunHooks& hooks) -> UpdatesResult {
      if (throws) throw std::runtime_error("no token");
      hooks.on_critical("Missing Mint email or password. Try again");
      return {};
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    QCOMPARE(label_text(*dialog_), label);
    QCOMPARE(script_->closes.load(), 1);  // a run that failed keeps nothing open
    QCOMPARE(dialog_->findChild<QLabel*>()->styleSheet(),
             "QLabel { color: red; font-weight: bold; }");
    QCOMPARE(button_texts(*dialog_), QStringList{"Close"});
    QVERIFY(!dialog_->findChild<QTableView*>());

    // Close must finish the dialog exactly once and hide it.
    QSignalSpy finished(dialog_.get(), &QDialog::finished);
    button(*dialog_, "Close")->click();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dialog_->isVisible());
  }

  // The sending advances one step and then throws, so the error comes mid-sending.
  void aFailedSendingKeepsTheReportButtonsAndTheClientOpen() {
    script_->run = [](const RunHooks&) { return review_of(updates_for(2)); };
    script_->send = [](const std::vector<Update>&, ProgressSink& progress) -> int {
      progress.next();
      throw std::runtime_error("split answer without ids");
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    button(*dialog_, "Send to Mint")->click();
    QTRY_COMPARE(idle.count(), 2);
    QCOMPARE(label_text(*dialog_),
             "Error: Internal error while sending updates: split answer without ids");
    // Unlike a failed run, a failed sending keeps the three report buttons next to Close.
    QCOMPARE(button_texts(*dialog_), (QStringList{"Close", "View Unmatched Amazon orders",
                                                  "Amazon Stats", "Tagger Stats"}));
    // The services are not closed after a failed sending, in contrast to the single close after a
    // successful one.
    QCOMPARE(script_->closes.load(), 0);

    button(*dialog_, "Tagger Stats")->click();
    // A report still opens after the failed sending.
    QTRY_VERIFY(visible<TaggerStatsDialog>() == 1);
    button(*dialog_, "Close")->click();
    QVERIFY(!dialog_->isVisible());
  }

  void eachReportButtonKeepsOneDialogOfItsKind() {
    script_->run = [](const RunHooks&) { return review_of(updates_for(1)); };
    start();
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    // Two rounds of presses on each report button; the counts below show a second press adds no
    // second visible dialog of that kind.
    for (int press = 0; press < 2; ++press) {
      button(*dialog_, "View Unmatched Amazon orders")->click();
      button(*dialog_, "Amazon Stats")->click();
      button(*dialog_, "Tagger Stats")->click();
    }
    QCOMPARE(visible<AmazonUnmatchedTableDialog>(), 1);
    QCOMPARE(visible<AmazonStatsDialog>(), 1);
    QCOMPARE(visible<TaggerStatsDialog>(), 1);
  }

  // A sink on the logger captures what the dialog thread writes while the run asks for three
  // codes.
  void eachCodeAnswerWakesTheLoginOnceAndNoCodeIsLogged() {
    std::ostringstream log;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    const auto logger = get_logger(MAIN_WINDOW_LOG);
    logger->sinks().push_back(sink);
    std::vector<std::string> received;
    script_->run = [&received](const RunHooks& hooks) {
      // Three rounds from the worker thread, each blocking until the dialog hands back an answer.
      for (int round = 0; round < 3; ++round) received.push_back(hooks.mfa_input_callback("Code:"));
      return UpdatesResult{};
    };
    // An empty answer stands for a cancelled box and is handed to the run unchanged.
    QStringList answers = {"730914", "582061", ""};  // the last box is cancelled
    int asked = 0;
    QWidget* box_parent = nullptr;
    set_mint_code_question([&](QWidget* parent) {
      box_parent = parent;
      // QStringList::value returns an empty string past the end; here the list holds exactly one
      // answer per question.
      return answers.value(asked++);
    });
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    // The question is asked with the dialog itself as the box's parent.
    QCOMPARE(box_parent, dialog_.get());
    // Destroying the dialog ends the worker thread before the sink is removed and the log and
    // received codes are read.
    dialog_.reset();
    logger->sinks().pop_back();

    QCOMPARE(asked, 3);
    QCOMPARE(received, (std::vector<std::string>{"730914", "582061", ""}));
    const QString written = QString::fromStdString(log.str());
    // Each of the three rounds writes these three lines once, yet neither code ever appears in the
    // log.
    QCOMPARE(written.count("Asking for Mint MFA"), 3);
    QCOMPARE(written.count("Waking thread"), 3);
    QCOMPARE(written.count("got code!"), 3);
    QVERIFY(!written.contains("730914"));
    QVERIFY(!written.contains("582061"));
  }

  // The ledger asks two questions through the hook, one marked secret and one not.
  void aLedgersQuestionIsAskedInABoxAndItsAnswerNeverLogged() {
    std::ostringstream log;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    const auto logger = get_logger(MAIN_WINDOW_LOG);
    logger->sinks().push_back(sink);
    std::vector<std::optional<std::string>> received;
    script_->run = [&received](const RunHooks& hooks) {
      received.push_back(hooks.ask("Password of the Actual Budget server: ", true));
      received.push_back(hooks.ask("Budget: ", false));
      return UpdatesResult{};
    };
    std::vector<std::pair<QString, bool>> asked;
    set_person_question([&](QWidget*, const QString& prompt, bool secret) {
      asked.emplace_back(prompt, secret);
      // The first question gets an answer and the second nullopt, as a cancelled box would.
      return asked.size() == 1 ? std::optional<QString>("hunter2") : std::nullopt;
    });
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    // The worker thread ends before the log is read and the question hook is reset; cleanup does
    // not reset this hook.
    dialog_.reset();
    logger->sinks().pop_back();
    set_person_question({});

    QCOMPARE(asked, (std::vector<std::pair<QString, bool>>{
                        {"Password of the Actual Budget server: ", true}, {"Budget: ", false}}));
    QCOMPARE(received, (std::vector<std::optional<std::string>>{"hunter2", std::nullopt}));
    QVERIFY(!QString::fromStdString(log.str()).contains("hunter2"));
  }

  // Progress is reported from another thread while the worker is blocked in the code callback, and
  // must still reach the dialog behind the open box.
  void progressArrivingWhileTheCodeBoxIsOpenIsShown() {
    script_->run = [](const RunHooks& hooks) {
      // Reported from elsewhere while the login waits for the person.
      std::thread reporter([&hooks] {
        // The delay lets the code question reach the GUI thread before the progress report is
        // sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hooks.progress_factory("Still logging in", 8)->next(5);
      });
      const std::string code = hooks.mfa_input_callback("Code:");
      // The reporter must be joined before returning, since it holds a reference to hooks.
      reporter.join();
      // Only the expected code produces a review, so the table below appears only if the code
      // crossed threads intact.
      return code == "104729" ? review_of({}) : UpdatesResult{};
    };
    bool shown_behind_the_box = false;
    set_mint_code_question([&](QWidget*) {
      // qWaitFor keeps handling events for up to five seconds by default; its result is kept
      // instead of failing inside the hook.
      shown_behind_the_box = QTest::qWaitFor([&] {
        const auto* bar = dialog_->findChild<QProgressBar*>();
        return label_text(*dialog_) == "Still logging in" && bar->maximum() == 8 &&
               bar->value() == 5;
      });
      return QString("104729");
    });
    start();
    QTRY_VERIFY(dialog_->findChild<QTableView*>());
    QVERIFY(shown_behind_the_box);
  }

  // The worker is used without any dialog; the code arrives before create_updates runs on this
  // same thread and asks for it.
  void aCodeHandedOverBeforeTheLoginWaitsIsNotLost() {
    auto script = std::make_shared<Script>();
    std::string received;
    script->run = [&received](const RunHooks& hooks) {
      received = hooks.mfa_input_callback("Code:");
      return UpdatesResult{};
    };
    TaggerWorker worker(std::make_unique<ScriptedServices>(script));
    worker.mfa_code("271828");
    RunSettings settings(fixtures::kShipDay);
    worker.create_updates(settings);  // would block for ever had the code been lost
    QCOMPARE(received, std::string("271828"));
  }

  void theInputBoxAsksForTheCode_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("code");
    QTest::newRow("confirmed") << true << "318530";
    QTest::newRow("cancelled") << false << "";
  }
  // With the question hook cleared the dialog opens its real input box; a timer polls every 10 ms
  // for it, reads the box's title, label and starting text, types a code and accepts or rejects.
  void theInputBoxAsksForTheCode() {
    QFETCH(bool, confirmed);
    QFETCH(QString, code);
    set_mint_code_question({});
    std::string received;
    std::atomic<bool> returned = false;
    script_->run = [&](const RunHooks& hooks) {
      received = hooks.mfa_input_callback("Code:");
      returned = true;
      return UpdatesResult{};
    };
    QString title, label, initial_text;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      // The box may not have opened yet, so the timer keeps polling until a modal input dialog is
      // active.
      if (!box) return;
      // Stopping first means the box is handled once even if the timer fires again.
      answerer.stop();
      title = box->windowTitle();
      label = box->labelText();
      initial_text = box->textValue();
      box->setTextValue("318530");
      confirmed ? box->accept() : box->reject();
    });
    answerer.start(10);
    start();
    // returned is set on the worker thread, which is why it is atomic; a rejected box delivers an
    // empty code even though text was typed into it.
    QTRY_VERIFY(returned);
    QCOMPARE(received, code.toStdString());
    QCOMPARE(title, kCodeTitle);
    QCOMPARE(label, "Mint Code:");
    QCOMPARE(initial_text, "");
  }

  // A FatalRunError shows its own message after the Error prefix, without the internal-error
  // wording, and still closes the services once.
  void aRunThatCannotGoOnShowsItsLineAndTheProgramGoesOn() {
    script_->run = [](const RunHooks&) -> UpdatesResult {
      throw FatalRunError("Cannot complete login!");
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    QCOMPARE(label_text(*dialog_), "Error: Cannot complete login!");
    QCOMPARE(script_->closes.load(), 1);
  }

  // The wait would last five minutes; ending within 30 s shows that Cancel broke it off, however
  // slow the machine.
  void cancelEndsAWaitForTheSignInLongBeforeItsEnd() {
    // The predicate never holds, so only a cancellation can end this five-minute wait early.
    script_->run = [](const RunHooks&) -> UpdatesResult {
      vaskel::wait_until([] { return false; }, std::chrono::minutes(5), "the sign-in");
      return review_of(updates_for(1));
    };
    start();
    QSignalSpy finished(dialog_.get(), &QDialog::finished);
    // A short pause lets the run enter the wait before Cancel is clicked.
    QTest::qWait(100);
    button(*dialog_, "Cancel")->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QTRY_COMPARE(script_->closes.load(), 1);
  }

  // Cancel during the run leaves the dialog visible with Cancel alone until the run returns; then
  // it finishes, hides and builds no table.
  void cancelWhileRunningStopsAndClosesWhenTheRunReturns() {
    Gate gate;
    script_->run = [&gate](const RunHooks&) {
      gate.pass();
      return review_of(updates_for(1));
    };
    start();
    QSignalSpy finished(dialog_.get(), &QDialog::finished);
    button(*dialog_, "Cancel")->click();
    QVERIFY(dialog_->isVisible());
    QCOMPARE(button_texts(*dialog_), QStringList{"Cancel"});
    gate.open();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!dialog_->isVisible());
    QVERIFY(!dialog_->findChild<QTableView*>());
  }

  // Cancel in the review state hides the dialog at once without sending anything.
  void cancelWhileReviewingClosesAndSendsNothing() {
    script_->run = [](const RunHooks&) { return review_of(updates_for(2)); };
    start();
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    button(*dialog_, "Cancel")->click();
    QVERIFY(!dialog_->isVisible());
    // Closed unsent: the run's services end, and a sending would have come before that.
    QTRY_COMPARE(script_->closes.load(), 1);
    QVERIFY(script_->sent().empty());
  }

  // Cancel during the sending hides the dialog while the worker keeps going; once the gate opens
  // the sending completes and its result still reaches the hidden label.
  void cancelWhileSendingClosesAndTheSendingCompletes() {
    Gate gate;
    script_->run = [](const RunHooks&) { return review_of(updates_for(2)); };
    script_->send = [&gate](const std::vector<Update>& updates, ProgressSink&) {
      gate.pass();
      return static_cast<int>(updates.size());
    };
    start();
    QSignalSpy idle(dialog_.get(), &TaggerDialog::worker_idle);
    QTRY_COMPARE(idle.count(), 1);
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    button(*dialog_, "Send to Mint")->click();
    button(*dialog_, "Cancel")->click();
    QVERIFY(!dialog_->isVisible());
    QVERIFY(dialog_->worker_busy());
    gate.open();
    QTRY_COMPARE(idle.count(), 2);
    QCOMPARE(script_->sent().size(), size_t{1});
    QCOMPARE(script_->closes.load(), 1);
    QCOMPARE(label_text(*dialog_), "All done! 2 newly tagged Mint transactions");
  }

  // Quitting (the dialog destroyed) while sending: the update in flight is finished, its
  // split and its notes together, and no other update is started.
  void quittingWhileSendingFinishesTheUpdateInFlightAndStartsNoOther() {
    // Requests are recorded from the worker thread and read by the test thread after the dialog is
    // gone.
    std::mutex mutex;
    std::vector<std::string> requests;  // guarded by mutex
    // Set on the worker, read by the test's busy-wait, so the quit comes only once the first
    // update has started.
    std::atomic<bool> splitting = false;
    const auto record = [&](const std::string& request) {
      const std::lock_guard lock(mutex);
      requests.push_back(request);
    };
    // Twenty updates, so a sending that went on after the quit would record many more than two
    // requests.
    script_->run = [](const RunHooks&) { return review_of(updates_for(20)); };
    script_->send = [&](const std::vector<Update>& updates, ProgressSink& progress) {
      int sent = 0;
      for (const Update& update : updates) {
        // The stop is checked before each update, so no new update starts after it is requested.
        if (progress.stop_requested()) break;
        const std::string id = std::to_string(update.original->id.get<long long>());
        record("split " + id);
        splitting = true;
        // The first update is still in flight when the quit comes.
        for (int polls = 0; sent == 0 && polls < 500 && !progress.stop_requested(); ++polls)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        record("notes " + id);
        progress.next();
        ++sent;
      }
      return sent;
    };
    start();
    // A 60 s grace period is long enough for the dialog's destruction to wait for the update in
    // flight.
    dialog_->set_quit_grace_period(std::chrono::seconds(60));
    QTRY_VERIFY(button(*dialog_, "Send to Mint"));
    button(*dialog_, "Send to Mint")->click();
    while (!splitting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dialog_.reset();  // the worker's thread has ended when this returns

    const std::lock_guard lock(mutex);
    // The review's order decides which update goes first; one went, whole.
    QCOMPARE(requests.size(), size_t{2});
    QVERIFY(requests[0].starts_with("split "));
    // substr(6) drops the "split " prefix, so the notes line must name the same id as the split.
    QCOMPARE(requests[1], "notes " + requests[0].substr(6));
  }

  // Escape hides the dialog during the run, yet the worker goes on and the review is built in the
  // hidden dialog.
  void escapeWhileRunningHidesTheDialogAndTheReviewIsStillBuilt() {
    Gate gate;
    script_->run = [&gate](const RunHooks&) {
      gate.pass();
      return review_of(updates_for(1));
    };
    start();
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    QVERIFY(!dialog_->isVisible());
    gate.open();
    QTRY_VERIFY(dialog_->findChild<QTableView*>());
    QVERIFY(!dialog_->isVisible());
    QCOMPARE(label_text(*dialog_), "Select below which updates to send to Mint.");
  }

  void destroyingTheDialogReleasesALoginWaitingForACode() {
    std::atomic<bool> asking = false;
    std::promise<std::string> received;
    // The first code request blocks the worker; destruction releases it with an empty code, and
    // the second request returns without asking anyone.
    script_->run = [&](const RunHooks& hooks) {
      asking = true;
      // The value crosses to the test thread through the promise, read only after the worker has
      // ended.
      received.set_value(hooks.mfa_input_callback("Code:"));
      // A released worker asks nobody again.
      hooks.mfa_input_callback("Code:");
      return review_of({});
    };
    int asked = 0;
    set_mint_code_question([&](QWidget*) {
      ++asked;
      return QString("never");
    });
    start();
    // No events are handled meanwhile, so the question never reaches the dialog.
    while (!asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dialog_.reset();  // the worker's thread has ended when this returns
    QCOMPARE(received.get_future().get(), std::string());
    // Delivering posted events now would show any question still queued; none may reach the hook.
    QCoreApplication::sendPostedEvents();  // a question still on its way would arrive now
    QCOMPARE(asked, 0);
  }

  void clicksOpenTheInvoiceOfTheRow_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("opened");
    // The row names mark column 5 as the order id: one click there opens the invoice, elsewhere
    // only a double click does, and a double click there still opens once.
    QTest::newRow("click on the order id") << 5 << false << 1;
    QTest::newRow("click elsewhere") << 2 << false << 0;
    QTest::newRow("double click elsewhere") << 2 << true << 1;
    // Its click opens; the double click itself is ignored in this column.
    QTest::newRow("double click on the order id") << 5 << true << 1;
  }
  void clicksOpenTheInvoiceOfTheRow() {
    QFETCH(int, column);
    QFETCH(bool, doubleClick);
    QFETCH(int, opened);
    script_->run = [](const RunHooks&) {
      return review_of({update_for(7, "114-2207316-5519042")});
    };
    start();
    QTRY_VERIFY(dialog_->findChild<QTableView*>());
    auto* table = dialog_->findChild<QTableView*>();
    // visualRect gives the cell in viewport coordinates, which is where the mouse events are sent.
    const QPoint cell = table->visualRect(table->model()->index(0, column)).center();
    // A double click is a click followed by the double click itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    if (doubleClick) QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    // The expected URL comes from the same function the dialog uses, so the test does not depend
    // on its format.
    const QUrl invoice(QString::fromStdString(get_invoice_url("114-2207316-5519042")));
    QList<QUrl> expected;
    for (int i = 0; i < opened; ++i) expected << invoice;
    QCOMPARE(opened_, expected);
  }

  // Uses the session services on the sample CSV and saved files, with an email but no password;
  // building updates succeeds, but sending must throw rather than prompt.
  void sendingFromASnapshotRunWithoutMintCredentialsIsAnErrorNotAPrompt() {
    const std::string samples = BRELLOW_SAMPLES_DIR;
    settings_.items_csv = ReportStream::open(samples + "/Items.csv");
    settings_.orders_csv = ReportStream::open(samples + "/Orders.csv");
    settings_.pickled_epoch = 1711929600;
    settings_.mint_pickle_location = samples;
    settings_.mint_email = "person@example.com";
    settings_.mint_password.reset();
    // These are the session run services, not the scripted ones, so real parsing and sending code
    // runs here.
    const auto services = make_session_run_services();
    const UpdatesResult result = services->create_updates(settings_, RunHooks{});
    QVERIFY(result.success);
    QVERIFY(!result.updates.empty());
    NoProgress progress;
    QVERIFY_EXCEPTION_THROWN(services->send_updates(result.updates, settings_, progress),
                             std::runtime_error);
  }

 private:
  // The dialog is built from the current settings_ and scripted services sharing script_; as
  // runningStateThenTheReview shows, the worker is already busy once this returns.
  void start() {
    dialog_ = std::make_unique<TaggerDialog>(settings_, nullptr,
                                             std::make_unique<ScriptedServices>(script_));
    dialog_->show();
  }

  // Counts visible top-level windows of one dialog type; the report dialogs are found among the
  // application's top-level widgets.
  template <class Dialog>
  static int visible() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      count += qobject_cast<Dialog*>(window) != nullptr && window->isVisible() ? 1 : 0;
    return count;
  }

  // Shared by all tests; cleanup restores only the ledger, and the other fields are changed only
  // in the last test.
  RunSettings settings_{fixtures::kShipDay};
  std::shared_ptr<Script> script_;
  std::unique_ptr<TaggerDialog> dialog_;
  // Every URL the opener hook received, in the order received; init clears it.
  QList<QUrl> opened_;
};

QTEST_MAIN(TaggerDialogTest)
#include "tagger_dialog_test.moc"
