/*
 * Runs one tagging run on a worker thread behind a dialog that goes from progress, to reviewing
 * the proposed updates, to sending the chosen ones. The constructor copies the settings, moves the
 * worker onto its own thread and runs create_updates there as the thread starts; the worker
 * reports through signals to the on_ slots, and the dialog hands it work and answers through
 * queued or direct calls. busy_ is true from construction until on_work_done and turns true again
 * on send. Destruction or the application's quit releases the worker and waits quit_grace_ before
 * ending the program; the two question hooks are statics that tests may replace.
 */
#include "brellow/gui/tagger_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "brellow/engine/base/logging.h"
#include "brellow/gui/meta_types.h"
#include "brellow/gui/proposals_table_model.h"
#include "brellow/gui/report_dialogs.h"
#include "brellow/gui/table_views.h"
#include "brellow/gui/tagger_worker.h"
#include "brellow/platform/program_end.h"
#include "brellow/session/ledger_registry.h"

namespace brellow {
namespace {


// Created once on first use and shared by every log call in this file.
spdlog::logger& log() {
  static const auto logger = get_logger(MAIN_WINDOW_LOG);
  return *logger;
}

// Cancelling gives empty text, which MintCodeQuestion treats as a cancelled question.
QString ask_with_input_box(QWidget* parent) {
  return QInputDialog::getText(parent, "Please enter your Mint Code.",
                               "Mint Code:", QLineEdit::Normal, "");
}

MintCodeQuestion& mint_code_question() {
  static MintCodeQuestion question = ask_with_input_box;
  return question;
}

std::optional<QString> ask_in_input_box(QWidget* parent, const QString& prompt, bool secret) {
  // given tells a cancel apart from an empty answer: an empty entry comes back as empty text, not
  // as none.
  bool given = false;
  QString answer =
      QInputDialog::getText(parent, secret ? "Password needed" : "Value needed", prompt,
                            secret ? QLineEdit::Password : QLineEdit::Normal, "", &given);
  if (!given) return std::nullopt;
  return answer;
}

PersonQuestion& person_question() {
  static PersonQuestion question = ask_in_input_box;
  return question;
}

}  // namespace

void set_person_question(PersonQuestion question) {
  // An empty function would throw when called, so it restores the input box instead.
  person_question() = question ? std::move(question) : ask_in_input_box;
}

void set_mint_code_question(MintCodeQuestion question) {
  mint_code_question() = question ? std::move(question) : ask_with_input_box;
}

TaggerDialog::TaggerDialog(const RunSettings& settings, QWidget* parent)
    : TaggerDialog(settings, parent, make_session_run_services()) {}

// The order of steps matters: the worker is moved to the new thread and every connection made
// before the thread starts, so the run's first signals already reach this dialog.
TaggerDialog::TaggerDialog(const RunSettings& settings, QWidget* parent,
                           std::unique_ptr<RunServices> services)
    : QDialog(parent),
      settings_(settings.copy_for_run()),
      worker_(std::make_unique<TaggerWorker>(std::move(services))),
      thread_(std::make_unique<QThread>()) {
  register_meta_types();
  // Moved before any connection, so slots invoked on the worker run on thread_ and its signals
  // reach this dialog queued.
  worker_->moveToThread(thread_.get());
  connect_worker();
  // The run is the first thing the new thread does, before its event loop starts.
  connect(
      thread_.get(), &QThread::started, worker_.get(),
      [worker = worker_.get(), settings = settings_.get()] { worker->create_updates(*settings); },
      Qt::DirectConnection);
  // The thread must not outlive the application object, whoever owns this dialog.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &TaggerDialog::shut_down_worker);
  // Closed unsent, the run's browser and session end as soon as the worker is free.
  connect(this, &QDialog::finished, worker_.get(), &TaggerWorker::close_services,
          Qt::QueuedConnection);
  thread_->start();
  build_running_state();
}

TaggerDialog::~TaggerDialog() {
  shut_down_worker();
}

bool TaggerDialog::worker_busy() const {
  return busy_;
}

// The worker lives on another thread, so each slot runs on this dialog's thread when its signal
// arrives.
void TaggerDialog::connect_worker() {
  const TaggerWorker* worker = worker_.get();
  connect(worker, &TaggerWorker::on_error, this, &TaggerDialog::on_error);
  connect(worker, &TaggerWorker::on_review_ready, this, &TaggerDialog::on_review_ready);
  connect(worker, &TaggerWorker::on_updates_sent, this, &TaggerDialog::on_updates_sent);
  connect(worker, &TaggerWorker::on_stopped, this, &TaggerDialog::on_stopped);
  connect(worker, &TaggerWorker::on_mint_mfa, this, &TaggerDialog::on_mint_mfa);
  connect(worker, &TaggerWorker::on_question, this, &TaggerDialog::on_question);
  connect(worker, &TaggerWorker::on_progress, this, &TaggerDialog::on_progress);
  connect(worker, &TaggerWorker::on_work_done, this, &TaggerDialog::on_work_done);
}

void TaggerDialog::build_running_state() {
  setWindowTitle("Tagger is running...");
  // ApplicationModal keeps the other windows from taking input while the run is shown.
  setWindowModality(Qt::ApplicationModal);
  layout_ = new QVBoxLayout(this);
  label_ = new QLabel(this);
  progress_bar_ = new QProgressBar(this);
  // A range of 0 to 0 shows a busy bar until the first progress report gives a maximum.
  progress_bar_->setRange(0, 0);
  // The button bar gets its parent when added to layout_ below; add_button parents each button to
  // the dialog.
  button_bar_ = new QHBoxLayout();
  cancel_button_ = add_button("Cancel");
  connect(cancel_button_, &QPushButton::clicked, this, &TaggerDialog::on_cancel);
  layout_->addWidget(label_);
  layout_->addWidget(progress_bar_);
  layout_->addLayout(button_bar_);
}

QPushButton* TaggerDialog::add_button(const QString& text) {
  auto* button = new QPushButton(text, this);
  button_bar_->addWidget(button);
  return button;
}

void TaggerDialog::shut_down_worker() {
  // The quit signal and the destructor both arrive here; after the first call the thread has
  // stopped, so the second returns at once.
  if (!thread_->isRunning()) return;
  // Released, a sending stops before its next update; the grace lets the update in flight
  // finish. A login that waits in the browser (for the person, or for the account to sync)
  // or a request that stalls cannot be interrupted; rather than hang the quit, the browser
  // is closed and the program ends.
  worker_->release();
  thread_->quit();
  // wait takes milliseconds as unsigned long; the 10 s default waits 10000 ms.
  if (!thread_->wait(static_cast<unsigned long>(quit_grace_.count()))) {
    end_program_with_status_1(log(), spdlog::level::warn,
                              "Quit while a run was still working; its browser is closed.");
  }
}

void TaggerDialog::on_progress(const QString& message, int maximum, int value) {
  label_->setText(message);
  // A maximum of 0 puts the bar back into its busy state; with maximum 10, a value of 12 shows 10.
  progress_bar_->setRange(0, maximum);
  // A bar ignores a value beyond its maximum; a count that ran past it shows a full bar.
  progress_bar_->setValue(maximum > 0 ? std::min(value, maximum) : value);
}

void TaggerDialog::on_error(const QString& message) {
  log().error(message.toStdString());
  // showing_error_ makes Cancel, now reading Close, close the dialog instead of only stopping the
  // worker.
  showing_error_ = true;
  label_->setText(QString("Error: %1").arg(message));
  label_->setStyleSheet("QLabel { color: red; font-weight: bold; }");
  cancel_button_->setText("Close");
}

void TaggerDialog::on_review_ready(const UpdatesResult& result) {
  // Kept as a member because the report buttons build their dialogs from result_ when clicked
  // later.
  result_ = result;
  reviewing_ = true;
  progress_bar_->hide();
  const std::string_view heading = ledger_review_heading(settings_->ledger);
  label_->setText(QString::fromUtf8(heading.data(), int(heading.size())));

  model_ = new ProposalsTableModel(result_.updates, this);
  table_ = new QTableView(this);
  table_->setModel(model_);
  set_up_sortable_table(*table_);
  connect(table_, &QTableView::clicked, this, &TaggerDialog::on_activated);
  connect(table_, &QTableView::doubleClicked, this, &TaggerDialog::on_double_click);
  // Index 2 puts the table after the label and the bar, above the button bar.
  layout_->insertWidget(2, table_);

  add_report_buttons();
  const std::string_view send_action = ledger_send_action(settings_->ledger);
  send_button_ = add_button(QString::fromUtf8(send_action.data(), int(send_action.size())));
  connect(send_button_, &QPushButton::clicked, this, &TaggerDialog::on_send);
  move(50, 50);
}

void TaggerDialog::add_report_buttons() {
  connect(add_button("View Unmatched Amazon orders"), &QPushButton::clicked, this, [this] {
    // Assigning a new dialog destroys the one an earlier click of the same button opened.
    unmatched_dialog_ = std::make_unique<AmazonUnmatchedTableDialog>(
        result_.unmatched_orders,
        Leftovers{result_.unmatched_transactions, result_.max_days_between_payment_and_shipping},
        result_.stats.ledger_name);
    unmatched_dialog_->show();
  });
  connect(add_button("Amazon Stats"), &QPushButton::clicked, this, [this] {
    amazon_stats_dialog_ =
        std::make_unique<AmazonStatsDialog>(result_.items, result_.orders, result_.refunds);
    amazon_stats_dialog_->show();
  });
  connect(add_button("Tagger Stats"), &QPushButton::clicked, this, [this] {
    tagger_stats_dialog_ = std::make_unique<TaggerStatsDialog>(result_.stats);
    tagger_stats_dialog_->show();
  });
}

void TaggerDialog::on_send() {
  busy_ = true;
  progress_bar_->show();
  // The selected updates are taken before the review widgets go.
  const std::vector<Update> updates = model_->get_selected_updates();
  for (QWidget* review_only : std::array<QWidget*, 2>{send_button_, table_}) {
    review_only->hide();
    review_only->deleteLater();
  }
  // Nulled so that nothing reaches the widgets that deleteLater will destroy.
  send_button_ = nullptr;
  table_ = nullptr;
  adjustSize();
  // Queued so send_updates runs on the worker's thread; the lambda holds its own copy of updates.
  QMetaObject::invokeMethod(
      worker_.get(),
      [worker = worker_.get(), updates, settings = settings_.get()] {
        worker->send_updates(updates, *settings);
      },
      Qt::QueuedConnection);
}

void TaggerDialog::on_updates_sent(int count) {
  label_->setText(QString::fromStdString(all_done_text(settings_->ledger, count)));
  cancel_button_->setText("Close");
}

void TaggerDialog::on_stopped() {
  close();
}

void TaggerDialog::on_mint_mfa() {
  // The code is asked on this dialog's thread and handed to the worker; a cancel hands over empty
  // text.
  worker_->mfa_code(mint_code_question()(this).toStdString());
}

void TaggerDialog::on_question(const QString& prompt, bool secret) {
  const std::optional<QString> answer = person_question()(this, prompt, secret);
  // A cancel passes on as none, so the worker can tell it apart from an empty answer.
  worker_->answer(answer ? std::optional<std::string>(answer->toStdString()) : std::nullopt);
}

void TaggerDialog::on_work_done() {
  busy_ = false;
  // Emitted each time the worker finishes, so listeners learn it is free even if the dialog has
  // already closed.
  emit worker_idle();
}

void TaggerDialog::on_cancel() {
  // Before the review, Cancel only asks the worker to stop and the dialog stays open until
  // on_stopped closes it; after an error, or once reviewing or sending, it closes at once.
  if (!reviewing_) {
    worker_->stop();
    if (!showing_error_) return;
  }
  close();
}

void TaggerDialog::on_activated(const QModelIndex& index) {
  open_invoice_on_click(index, ProposalsTableModel::ORDER_ID_COLUMN);
}

void TaggerDialog::on_double_click(const QModelIndex& index) {
  open_invoice_on_double_click(index, ProposalsTableModel::ORDER_ID_COLUMN);
}

}  // namespace brellow
