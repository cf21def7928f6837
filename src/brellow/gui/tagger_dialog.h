#pragma once

// The run dialog: one tagging run on a worker thread, its progress, the one-time login
// code, the review of the proposed updates and their sending.
//
// Interface used by the main window (the rest of this class is the run dialog's own):
//   TaggerDialog(settings, parent)  starts the run on a copy of the settings;
//   worker_busy() / worker_idle()   whether the worker is still running or sending,
//                                   which outlasts the dialog when it is closed early.

#include <QDialog>

#include "brellow/engine/args.h"

namespace brellow {

class TaggerDialog : public QDialog {
  Q_OBJECT

 public:
  TaggerDialog(const RunSettings& settings, QWidget* parent);
  ~TaggerDialog() override;

  // True while the worker runs the tagging or sends updates.
  bool worker_busy() const;

 signals:
  // The worker has finished its run or its sending and waits for nothing.
  void worker_idle();
};

}  // namespace brellow
