#pragma once

// The run dialog: one tagging run on a worker thread, its progress, the one-time login
// code, the review of the proposed updates and their sending.
//
// Interface used by the main window (the rest of this class is the run dialog's own):
//   TaggerDialog(settings, parent)  starts the run on a copy of the settings;
//   worker_busy() / worker_idle()   whether the worker is still running or sending,
//                                   which outlasts the dialog when it is closed early.

#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "brellow/session/args.h"
#include "brellow/engine/tagging/tagging_run.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QThread;
class QVBoxLayout;

namespace brellow {

class AmazonStatsDialog;
class AmazonUnmatchedTableDialog;
class ProposalsTableModel;
class RunServices;
class TaggerStatsDialog;
class TaggerWorker;

// Asks the person for Mint's one-time login code; a cancelled question gives "".
using MintCodeQuestion = std::function<QString(QWidget* parent)>;
// Replaces the input box (tests answer through this); an empty function restores it.
void set_mint_code_question(MintCodeQuestion question);

// Asks the person for a value the run needs (a ledger's password, typed unseen when
// secret); none when they cancel.
using PersonQuestion =
    std::function<std::optional<QString>(QWidget* parent, const QString& prompt, bool secret)>;
// Replaces the input box (tests answer through this); an empty function restores it.
void set_person_question(PersonQuestion question);

class TaggerDialog : public QDialog {
  Q_OBJECT

 public:
  TaggerDialog(const RunSettings& settings, QWidget* parent);
  // The same over other services than the browser's.
  TaggerDialog(const RunSettings& settings, QWidget* parent, std::unique_ptr<RunServices> services);
  ~TaggerDialog() override;

  // True while the worker runs the tagging or sends updates.
  bool worker_busy() const;
  // How long closing the dialog while the worker is busy waits for it (10 s by default)
  // before ending the program.
  void set_quit_grace_period(std::chrono::milliseconds grace) { quit_grace_ = grace; }

 signals:
  // The worker has finished its run or its sending and waits for nothing.
  void worker_idle();

 private slots:
  void on_progress(const QString& message, int maximum, int value);
  void on_error(const QString& message);
  void on_review_ready(const brellow::UpdatesResult& result);
  void on_updates_sent(int count);
  void on_stopped();
  void on_mint_mfa();
  void on_question(const QString& prompt, bool secret);
  void on_work_done();
  void on_cancel();
  void on_send();
  void on_activated(const QModelIndex& index);
  void on_double_click(const QModelIndex& index);

 private:
  void connect_worker();
  void build_running_state();
  void add_report_buttons();
  QPushButton* add_button(const QString& text);
  void shut_down_worker();

  bool reviewing_ = false;
  bool showing_error_ = false;
  bool busy_ = true;
  std::chrono::milliseconds quit_grace_{10'000};
  // The run's own copy: the form may change the original once this dialog has closed.
  std::unique_ptr<RunSettings> settings_;
  std::unique_ptr<TaggerWorker> worker_;
  std::unique_ptr<QThread> thread_;

  QVBoxLayout* layout_ = nullptr;
  QLabel* label_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QHBoxLayout* button_bar_ = nullptr;
  QPushButton* cancel_button_ = nullptr;

  UpdatesResult result_;
  ProposalsTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QPushButton* send_button_ = nullptr;
  std::unique_ptr<AmazonUnmatchedTableDialog> unmatched_dialog_;
  std::unique_ptr<AmazonStatsDialog> amazon_stats_dialog_;
  std::unique_ptr<TaggerStatsDialog> tagger_stats_dialog_;
};

}  // namespace brellow
