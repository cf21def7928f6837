// Takes the README's pictures from the real window: the form on the sample data, the
// review of its run, the unmatched orders and the Amazon statistics. Not installed; run
// through scripts/screenshots.sh, which renders without a display.
//
//   brellow-screenshots SAMPLES_FOLDER OUTPUT_FOLDER

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "brellow/session/args.h"
#include "brellow/gui/report_dialogs.h"
#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/tagger_gui.h"

namespace {

using brellow::RunSettings;

// Lets the event loop run until `ready` holds; false after `seconds` without it.
bool wait_for(const std::function<bool()>& ready, int seconds) {
  // The condition is tested before each timeout check, and each pass hands the event loop at most
  // 50 ms. With `seconds` 10 it gives up once more than 10000 ms have elapsed.
  QElapsedTimer timer;
  timer.start();
  while (!ready()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Searches every descendant, not only direct children, and takes the first visible button whose
// text matches exactly. Hidden buttons are skipped so a button on a page not shown is never
// clicked. Gives nullptr when none matches.
QPushButton* button(const QWidget& parent, const QString& text) {
  for (QPushButton* candidate : parent.findChildren<QPushButton*>()) {
    if (candidate->text() == text && candidate->isVisible()) return candidate;
  }
  return nullptr;
}

// Only top-level widgets are scanned. qobject_cast keeps the first visible one of the requested
// class, so a closed dialog of the same class is passed over. Gives nullptr when none is shown.
template <typename Dialog>
Dialog* shown_dialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Pending events are processed first so the latest resize and paint reach the grab. The written
// path goes to stdout and a failure goes to stderr, so the caller only needs the returned flag.
bool save(QWidget& widget, const QDir& folder, const QString& name) {
  QApplication::processEvents();
  const QString path = folder.filePath(name);
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Clicks `text` in `parent` and waits for the dialog it opens.
template <typename Dialog>
Dialog* open_report(QWidget& parent, const QString& text) {
  // Gives nullptr when the button is absent. It also gives nullptr when no such dialog appears
  // within 10 s, because the lambda stores the last lookup, which is null on timeout.
  QPushButton* opener = button(parent, text);
  if (opener == nullptr) return nullptr;
  opener->click();
  Dialog* dialog = nullptr;
  wait_for([&] { return (dialog = shown_dialog<Dialog>()) != nullptr; }, 10);
  return dialog;
}

// Returns 0 when all four pictures are written and 1 at the first failure. The fixed date and
// sample files make each run show the same data.
int take_pictures(const std::string& samples, const QDir& out) {
  RunSettings settings(
      brellow::Date{std::chrono::year(2024), std::chrono::month(4), std::chrono::day(1)});
  settings.items_csv = brellow::ReportStream::open(samples + "/Items.csv");
  settings.orders_csv = brellow::ReportStream::open(samples + "/Orders.csv");
  settings.refunds_csv = brellow::ReportStream::open(samples + "/Refunds.csv");
  settings.pickled_epoch = 1711929600;
  settings.mint_pickle_location = samples;
  settings.mint_email = "robin@example.org";
  // The parser only serves to collect the help text of each GUI argument for the form.
  brellow::CommandLineParser parser("brellow", "");
  brellow::define_gui_args(parser, settings);
  // A fresh settings file, so the form shows the keyring box but nothing remembered.
  QTemporaryDir settings_folder;
  brellow::TaggerGuiOptions options{QString(), QDate(2024, 4, 1)};
  options.settings_file = settings_folder.filePath("brellow.ini");
  // Names the six settings filled in above.
  options.given = {"items_csv",     "orders_csv",           "refunds_csv",
                   "pickled_epoch", "mint_pickle_location", "mint_email"};
  brellow::TaggerGui gui(settings, brellow::get_name_to_help_dict(parser), std::move(options));
  gui.show_window();
  QMainWindow& window = *gui.main_window();
  // Sizing to the size hint gives the picture the layout's preferred size rather than the window's
  // default.
  window.resize(window.sizeHint());
  if (!save(window, out, "main-window.png")) return 1;

  button(window, "Start Tagging")->click();
  brellow::TaggerDialog* review = nullptr;
  // Waits up to 120 s. The review dialog must exist as a child of the window and show its "Send to
  // Mint" button, which is taken as the run having reached the review.
  const bool reviewed = wait_for(
      [&] {
        review = window.findChild<brellow::TaggerDialog*>();
        return review != nullptr && button(*review, "Send to Mint") != nullptr;
      },
      120);
  if (!reviewed) {
    std::fputs("The run on the samples did not reach the review\n", stderr);
    return 1;
  }
  // A fixed size keeps the picture the same from run to run.
  review->resize(1100, 560);
  if (!save(*review, out, "review.png")) return 1;

  auto* unmatched =
      open_report<brellow::AmazonUnmatchedTableDialog>(*review, "View Unmatched Amazon orders");
  if (unmatched == nullptr || !save(*unmatched, out, "unmatched.png")) return 1;
  unmatched->close();
  auto* stats = open_report<brellow::AmazonStatsDialog>(*review, "Amazon Stats");
  if (stats == nullptr || !save(*stats, out, "amazon-stats.png")) return 1;
  stats->close();
  // Rejecting closes the review. The wait then gives its worker up to 60 s to go idle before the
  // objects are destroyed on return, and its result is ignored.
  review->reject();
  wait_for([&] { return !review->worker_busy(); }, 60);
  return 0;
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 when the output folder cannot be created. mkpath
// also creates missing parent folders.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: brellow-screenshots SAMPLES_FOLDER OUTPUT_FOLDER\n", stderr);
    return 2;
  }
  QApplication application(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[2]));
  if (!out.exists() && !QDir().mkpath(out.path())) {
    std::fprintf(stderr, "Could not create %s\n", argv[2]);
    return 1;
  }
  return take_pictures(argv[1], out);
}
