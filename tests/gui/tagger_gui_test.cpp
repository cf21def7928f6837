// The main window: the form writes every edit into the run settings, the dialogs it
// opens, the amazon mode box, focus and quit keys.

#include "brellow/gui/tagger_gui.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "brellow/gui/tagger_dialog.h"
#include "brellow/gui/version_check.h"
#include "brellow/session/args.h"
#include "support/temp_dir.h"

using namespace brellow;

namespace {

// Drives the main tagger window end to end under Qt Test, checking that each form widget writes
// straight into a RunSettings object and that the window's dialogs, mode boxes, run button and
// keys behave. Each test function builds a fresh RunSettings and TaggerGui through open_window,
// optionally edits the settings first as a command line would, then acts on widgets found by
// object name. Modal dialogs, file choosers and error boxes are swapped for lambdas through
// dialog_seams(), so nothing blocks and every error text lands in errors_. Runs go through
// TaggerDialog on sample reports and wait for its result table; kToday is the day every
// RunSettings is built for.
constexpr Date kToday{std::chrono::year(2024), std::chrono::month(4), std::chrono::day(1)};

using TextField = std::optional<std::string>;

// The text fields of the form by name, empty text and none told apart.
TextField text_setting(const RunSettings& settings, const QString& name) {
  // Each lambda returns a TextField, so the map holds one std::function type; the merchant filter
  // is wrapped in TextField explicitly so its lambda has the same return type as the others.
  // Keeping the optional lets a cleared field (empty string) be told apart from one never set
  // (std::nullopt).
  const std::map<QString, std::function<TextField(const RunSettings&)>> fields{
      {"amazon_email", [](const RunSettings& s) { return s.amazon_email; }},
      {"amazon_password", [](const RunSettings& s) { return s.amazon_password; }},
      {"mint_email", [](const RunSettings& s) { return s.mint_email; }},
      {"mint_password", [](const RunSettings& s) { return s.mint_password; }},
      {"mint_input_merchant_filter",
       [](const RunSettings& s) { return TextField(s.mint_input_merchant_filter); }},
      {"mint_input_categories_filter",
       [](const RunSettings& s) { return s.mint_input_categories_filter; }},
  };
  // map::at throws std::out_of_range for a name not listed, so a data row with a misspelled field
  // name fails loudly instead of reading the wrong setting.
  return fields.at(name)(settings);
}

// Reads a boolean setting by its field name through a pointer-to-member table, so the check-box
// rows can name their field as data.
bool flag_setting(const RunSettings& settings, const QString& name) {
  const std::map<QString, bool RunSettings::*> fields{
      {"mint_wait_for_sync", &RunSettings::mint_wait_for_sync},
      {"mint_input_include_mmerchant", &RunSettings::mint_input_include_mmerchant},
      {"mint_input_include_merchant", &RunSettings::mint_input_include_merchant},
      {"verbose_itemize", &RunSettings::verbose_itemize},
      {"no_itemize", &RunSettings::no_itemize},
      {"retag_changed", &RunSettings::retag_changed},
      {"no_tag_categories", &RunSettings::no_tag_categories},
      {"do_not_predict_categories", &RunSettings::do_not_predict_categories},
  };
  // `.*` applies the stored member pointer to the given settings; an unknown name throws from at()
  // as in text_setting.
  return settings.*fields.at(name);
}

// Returns a reference, so callers can both read a report slot and assign a freshly opened
// ReportStream into it. Any name other than items_csv or orders_csv falls through to refunds_csv.
std::optional<ReportStream>& report_setting(RunSettings& settings, const QString& name) {
  if (name == "items_csv") return settings.items_csv;
  if (name == "orders_csv") return settings.orders_csv;
  return settings.refunds_csv;
}

// std::getline drops the newline, so a stream holding "first line\nsecond line\n" gives "first
// line"; a stream already at its end gives an empty string.
std::string first_line(std::istream& stream) {
  std::string line;
  std::getline(stream, line);
  return line;
}

}  // namespace

// Each private slot is one Qt Test function, and each `_data` slot feeds rows to the slot of the
// same name without the suffix. The fixture keeps the window, its settings, the help texts and the
// captured errors between the helpers and the slot that uses them.
class TaggerGuiTest : public QObject {
  Q_OBJECT

 private:
  // A window over fresh settings; `prepare` edits them as a command line would.
  void open_window(const std::function<void(RunSettings&)>& prepare = {}) {
    // The old window is destroyed before settings_ is replaced, so no window is left alive while
    // the settings object it was built from is freed.
    gui_.reset();
    settings_ = std::make_unique<RunSettings>(kToday);
    CommandLineParser parser("brellow", "");
    // Registering the GUI's options on the parser is what yields the help texts; they come from
    // the parser before `prepare` edits the settings, so tooltips match the declared help and not
    // the edited values.
    define_gui_args(parser, *settings_);
    help_ = get_name_to_help_dict(parser);
    if (prepare) prepare(*settings_);
    // The empty first option makes the window create no VersionCheck, as start_button_and_groups
    // checks; the date given matches kToday, so calendars and kToday agree on the upper bound.
    gui_ = std::make_unique<TaggerGui>(*settings_, help_,
                                       TaggerGuiOptions{QString(), QDate(2024, 4, 1)});
    // The seam takes the place of a modal message box: the text is queued in errors_, which init()
    // empties before each test function, so tests can count the messages a step raised.
    gui_->dialog_seams().show_error = [this](QWidget*, const QString&, const QString& text) {
      errors_.push_back(text);
    };
    gui_->show_window();
    // QVERIFY only returns from this helper on failure; the calling test goes on, but Qt Test has
    // already recorded the failure.
    QVERIFY(QTest::qWaitForWindowExposed(window()));
  }

  QMainWindow* window() const { return gui_->main_window(); }

  // findChild matches on objectName and returns nullptr when no widget has that name, which the
  // mode tests use to tell which form is currently built.
  template <typename Widget>
  Widget* field(const QString& name) const {
    return window()->findChild<Widget*>(name);
  }

  // Linear search over the help pairs; a name with no help gives an empty QString, which would
  // make a tooltip comparison against it pass only for an empty tooltip.
  QString help(const std::string& name) const {
    for (const auto& [field, text] : help_) {
      if (field == name) return QString::fromStdString(text);
    }
    return {};
  }

  // Whether the run dialog shows its review, which offers the ledger's send button.
  static bool shows_review(const TaggerDialog& dialog, const QString& send_text) {
    // The result table counts as shown once any push button in the dialog carries the given send
    // label, whatever its state.
    for (auto* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() == send_text) return true;
    }
    return false;
  }

  // Found by its visible text rather than an object name, so a change to the caption leaves this
  // returning nullptr and the caller dereferencing it.
  QPushButton* start_button() const {
    for (auto* button : window()->findChildren<QPushButton*>()) {
      if (button->text() == "Start Tagging") return button;
    }
    return nullptr;
  }

  // Same text-based lookup as start_button; returns nullptr while no label carries the waiting
  // message.
  QLabel* waiting_label() const {
    for (auto* label : window()->findChildren<QLabel*>()) {
      if (label->text() == "Waiting for the previous run to finish...") return label;
    }
    return nullptr;
  }

  // The sample reports and the sample snapshot: a whole run without any network.
  void open_window_on_samples() {
    open_window([](RunSettings& s) {
      const std::string samples = BRELLOW_SAMPLES_DIR;
      s.items_csv = ReportStream::open(samples + "/Items.csv");
      s.orders_csv = ReportStream::open(samples + "/Orders.csv");
      s.refunds_csv = ReportStream::open(samples + "/Refunds.csv");
      // With the pickle epoch and location set, the run reads the stored snapshot from the samples
      // folder instead of signing in.
      s.pickled_epoch = 1711929600;
      s.mint_pickle_location = samples;
    });
  }

  // Selecting a mode makes the window rebuild its sub-form; the posted DeferredDelete events are
  // delivered at once so widgets removed with deleteLater are really gone and findChild no longer
  // returns them.
  void switch_mode(int index) {
    field<QComboBox>("amazon_mode")->setCurrentIndex(index);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Scratch folder for report files written by individual tests; files_.write returns the path of
  // the file it creates.
  test_support::TempDir files_;
  std::unique_ptr<RunSettings> settings_;
  NameToHelp help_;
  std::unique_ptr<TaggerGui> gui_;
  QStringList errors_;

 private slots:
  // Qt Test calls init before and cleanup after every test function and every data row, so each
  // row starts with no errors and ends with no window.
  void init() { errors_.clear(); }
  void cleanup() { gui_.reset(); }

  // An empty tooltip column means the field shows its declared help text; the four sign-in fields
  // instead share one fixed notice about credentials.
  void line_edits_store_every_edit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("tooltip");
    const QString credentials = "Email & password are *never* saved.";
    QTest::newRow("amazon email") << "amazon_email" << false << credentials;
    QTest::newRow("amazon password") << "amazon_password" << true << credentials;
    QTest::newRow("mint email") << "mint_email" << false << credentials;
    QTest::newRow("mint password") << "mint_password" << true << credentials;
    QTest::newRow("merchant filter") << "mint_input_merchant_filter" << false << QString();
    QTest::newRow("categories filter") << "mint_input_categories_filter" << false << QString();
  }
  void line_edits_store_every_edit() {
    QFETCH(QString, name);
    QFETCH(bool, password);
    QFETCH(QString, tooltip);
    open_window();
    auto* edit = field<QLineEdit>(name);
    QVERIFY(edit);
    // A setting that is std::nullopt shows as an empty field.
    QCOMPARE(edit->text(), QString::fromStdString(text_setting(*settings_, name).value_or("")));
    QCOMPARE(edit->toolTip(), tooltip.isEmpty() ? help(name.toStdString()) : tooltip);
    QVERIFY(!edit->toolTip().isEmpty());
    QCOMPARE(edit->echoMode(), password ? QLineEdit::Password : QLineEdit::Normal);

    edit->clear();
    // The comma and the trailing space survive as typed: each keystroke is stored verbatim,
    // without splitting or trimming.
    QTest::keyClicks(edit, "s3cr,et x");
    QCOMPARE(text_setting(*settings_, name), TextField("s3cr,et x"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(text_setting(*settings_, name), TextField("s3cr,et "));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // selectAll then Delete empties the widget; the setting becomes an empty string, never
    // std::nullopt, so cleared and unset stay distinct.
    QCOMPARE(text_setting(*settings_, name), TextField(""));  // emptied, not none
  }

  void line_edits_show_the_command_line_values() {
    open_window([](RunSettings& s) {
      s.mint_email = "robin@example.org";
      s.mint_input_merchant_filter = "amazon";
    });
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "robin@example.org");
    QCOMPARE(field<QLineEdit>("mint_input_merchant_filter")->text(), "amazon");
    QCOMPARE(field<QLineEdit>("mint_input_categories_filter")->text(), "");
  }

  // One row per boolean setting; flag_setting must list the same names or its at() throws.
  void check_boxes_store_their_state_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"mint_wait_for_sync", "mint_input_include_mmerchant",
                             "mint_input_include_merchant", "verbose_itemize", "no_itemize",
                             "retag_changed", "no_tag_categories", "do_not_predict_categories"}) {
      QTest::newRow(name) << name;
    }
  }
  void check_boxes_store_their_state() {
    QFETCH(QString, name);
    open_window();
    auto* box = field<QCheckBox>(name);
    QVERIFY(box);
    // Check-box tooltips are the help text prefixed with "When checked, ".
    QCOMPARE(box->toolTip(), "When checked, " + help(name.toStdString()));
    QVERIFY(!box->isTristate());
    QVERIFY(!box->isChecked());
    // Space toggles a focused check box; each toggle is expected to reach the setting at once, in
    // both directions.
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(flag_setting(*settings_, name));
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!flag_setting(*settings_, name));
  }

  void check_box_starts_ticked_from_the_command_line() {
    open_window([](RunSettings& s) { s.no_itemize = true; });
    QVERIFY(field<QCheckBox>("no_itemize")->isChecked());
    QVERIFY(!field<QCheckBox>("verbose_itemize")->isChecked());
  }

  void comboboxes_store_the_converted_pick_only() {
    open_window([](RunSettings& s) {
      s.mint_mfa_method = "email";
      s.max_days_between_payment_and_shipping = 7;
    });
    auto* mfa = field<QComboBox>("mint_mfa_method");
    auto* days = field<QComboBox>("max_days_between_payment_and_shipping");
    QCOMPARE(mfa->toolTip(), help("mint_mfa_method"));
    // StrongFocus lets the box take keyboard focus, which the key clicks below rely on.
    QCOMPARE(days->focusPolicy(), Qt::StrongFocus);
    // The first item shows, the command line's value stays until the person picks.
    QCOMPARE(mfa->currentText(), "SMS");
    QCOMPARE(days->currentText(), "3");
    QCOMPARE(settings_->mint_mfa_method, "email");
    QCOMPARE(settings_->max_days_between_payment_and_shipping, 7);

    // Down moves to the second entry, whose stored form is the same "email" the command line gave,
    // so the value seen does not change; Up returns to the first entry, stored lowercased as
    // "sms".
    QTest::keyClick(mfa, Qt::Key_Down);
    QCOMPARE(settings_->mint_mfa_method, "email");
    QTest::keyClick(mfa, Qt::Key_Up);
    QCOMPARE(settings_->mint_mfa_method, "sms");
    // End jumps to the last entry, stored as the integer 10; Up from there gives 9, so the entries
    // are consecutive numbers converted to int on each pick.
    QTest::keyClick(days, Qt::Key_End);
    QCOMPARE(settings_->max_days_between_payment_and_shipping, 10);
    QTest::keyClick(days, Qt::Key_Up);
    QCOMPARE(settings_->max_days_between_payment_and_shipping, 9);
  }

  // Rows cover accepting with Select, closing without it, and picking a day after the calendar's
  // maximum. In the last row the stored end date stays the window's today, the same as what the
  // button showed before, so a later day is never stored.
  void date_buttons_take_the_calendar_selection_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QDate>("picked");
    QTest::addColumn<bool>("press_select");
    QTest::addColumn<QDate>("stored");
    QTest::newRow("start date, selected") << "order_history_start_date"
                                          << "Select Amazon order history start date"
                                          << QDate(2023, 12, 24) << true << QDate(2023, 12, 24);
    QTest::newRow("end date, dialog closed") << "order_history_end_date"
                                             << "Select Amazon order history end date"
                                             << QDate(2024, 2, 29) << false << QDate(2024, 2, 29);
    QTest::newRow("no day after the start day") << "order_history_end_date"
                                                << "Select Amazon order history end date"
                                                << QDate(2024, 4, 2) << false << QDate(2024, 4, 1);
  }
  void date_buttons_take_the_calendar_selection() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QDate, picked);
    QFETCH(bool, press_select);
    QFETCH(QDate, stored);
    open_window([](RunSettings& s) {
      s.order_history_start_date =
          Date{std::chrono::year(2024), std::chrono::month(1), std::chrono::day(2)};
    });
    auto* button = field<QPushButton>(name);
    QVERIFY(button);
    // autoDefault lets Return on the focused button click it.
    QVERIFY(button->autoDefault());
    QCOMPARE(button->toolTip(), help(name.toStdString()));
    const QString shown = button->text();
    // The start date comes from the command line set above; the end date was left at the
    // RunSettings default, which the button shows as kToday.
    QCOMPARE(shown, name == "order_history_start_date" ? "2024-01-02" : "2024-04-01");

    int asked = 0;
    // run_modal replaces exec(): the lambda runs inside the button's click handler, so by the time
    // mouseClick returns the dialog has been set up, driven and closed, and `asked` has been
    // counted exactly once.
    gui_->dialog_seams().run_modal = [&](QDialog& dialog) {
      ++asked;
      QCOMPARE(dialog.windowTitle(), title);
      QCOMPARE(dialog.parentWidget(), window());
      auto* calendar = dialog.findChild<QCalendarWidget*>();
      QCOMPARE(calendar->maximumDate(), QDate(2024, 4, 1));
      // The calendar opens on the day the button showed, parsed back from its ISO text.
      QCOMPARE(calendar->selectedDate(), QDate::fromString(shown, Qt::ISODate));
      calendar->setSelectedDate(picked);
      // Without pressing Select the dialog is left as it is, yet the picked day is still expected
      // in the settings, so the selection is taken whether or not the dialog was accepted.
      if (press_select) {
        auto* select = dialog.findChild<QPushButton*>();
        QCOMPARE(select->text(), "Select");
        QTest::mouseClick(select, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
      }
    };
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked, 1);
    // Dates are compared as ISO strings, which gives readable failure output for the Date type.
    const Date expected = from_qdate(stored);
    const Date actual = name == "order_history_start_date" ? settings_->order_history_start_date
                                                           : settings_->order_history_end_date;
    QCOMPARE(to_iso_string(actual), to_iso_string(expected));
    QCOMPARE(button->text(), stored.toString(Qt::ISODate));
  }

  void calendar_click_closes_the_dialog() {
    open_window();
    bool closed_by_click = false;
    gui_->dialog_seams().run_modal = [&](QDialog& dialog) {
      auto* calendar = dialog.findChild<QCalendarWidget*>();
      // Emitting clicked stands in for a click on a day cell; the dialog is expected to accept
      // itself in response, before run_modal returns.
      emit calendar->clicked(QDate(2024, 3, 3));
      closed_by_click = dialog.result() == QDialog::Accepted;
    };
    QTest::mouseClick(field<QPushButton>("order_history_start_date"), Qt::LeftButton);
    QVERIFY(closed_by_click);
  }

  void file_buttons_open_the_chosen_report_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("items") << "items_csv"
                           << "Select Amazon Items Report";
    QTest::newRow("orders") << "orders_csv"
                            << "Select Amazon Orders Report";
    QTest::newRow("refunds") << "refunds_csv"
                             << "Select Amazon Refunds Report";
  }
  // Each row starts with a report already open on Previous.csv and then offers a cancel, an
  // unopenable path and a real file.
  void file_buttons_open_the_chosen_report() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    const auto previous = files_.write("Previous.csv", "previous\n");
    const auto chosen = files_.write("Chosen Report.csv", "first line\nsecond line\n");
    open_window(
        [&](RunSettings& s) { report_setting(s, name) = ReportStream::open(previous.string()); });
    // A report given on the command line opens the window in local mode, index 1, where the file
    // buttons exist.
    QCOMPARE(field<QComboBox>("amazon_mode")->currentIndex(), 1);
    auto* button = field<QPushButton>(name);
    QVERIFY(button);
    // The button shows only the file name, not the full path.
    QCOMPARE(button->text(), "Previous.csv");
    QCOMPARE(button->toolTip(), help(name.toStdString()));
    QString answer;
    gui_->dialog_seams().get_open_file_name = [&](QWidget* parent, const QString& asked_caption,
                                                  const QString& filter) {
      // QCOMPARE returns void on failure, which cannot compile inside a lambda that returns
      // QString, so the checks sit in an inner void lambda called at once.
      [&] {
        QCOMPARE(parent, window());
        QCOMPARE(asked_caption, caption);
        QCOMPARE(filter, "CSV files (*.csv)");
      }();
      return answer;
    };
    // Taken after the window opened, so it refers to the settings slot the window edits.
    auto& report = report_setting(*settings_, name);

    // Cancelled, then a file that can't be opened: the previous report stays.
    for (const QString& kept_answer :
         {QString(), QString::fromStdString((files_.path() / "Missing.csv").string())}) {
      answer = kept_answer;
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(report->path, previous.string());
      QCOMPARE(button->text(), "Previous.csv");
    }
    // Only the unopenable path raises a message; a cancel stays silent.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains("Missing.csv"), qPrintable(errors_[0]));

    answer = QString::fromStdString(chosen.string());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(report->path, chosen.string());
    // The newly chosen stream reads from its first line.
    QCOMPARE(first_line(*report->stream), "first line");
    QCOMPARE(button->text(), "Chosen Report.csv");
  }

  void file_button_without_report_asks_for_one() {
    open_window([&](RunSettings& s) {
      s.items_csv = ReportStream::open(files_.write("Items.csv", "x\n").string());
    });
    // A report slot left empty shows a prompt instead of a file name, even though another report
    // put the window in local mode.
    QCOMPARE(field<QPushButton>("orders_csv")->text(), "Select a file");
  }

  void mode_box_opens_on_the_reports_given_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("mode");
    // An empty report name means nothing is set and the window opens in fetch mode, index 0.
    QTest::newRow("no report") << QString() << 0;
    QTest::newRow("items") << "items_csv" << 1;
    QTest::newRow("orders") << "orders_csv" << 1;
    QTest::newRow("refunds") << "refunds_csv" << 1;
  }
  void mode_box_opens_on_the_reports_given() {
    QFETCH(QString, report);
    QFETCH(int, mode);
    open_window([&](RunSettings& s) {
      if (!report.isEmpty()) {
        report_setting(s, report) = ReportStream::open(files_.write("r.csv", "x\n").string());
      }
    });
    auto* box = field<QComboBox>("amazon_mode");
    QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(box->itemText(0), "Fetch Reports (closed in 2023)");
    QCOMPARE(box->itemText(1), "Use Local Reports");
    QCOMPARE(box->currentIndex(), mode);
    // Only the active mode's widgets exist: the sign-in fields in fetch mode, the file buttons in
    // local mode.
    QCOMPARE(field<QLineEdit>("amazon_email") != nullptr, mode == 0);
    QCOMPARE(field<QPushButton>("items_csv") != nullptr, mode == 1);
  }

  void switching_mode_keeps_every_value() {
    const auto items = files_.write("Items.csv", "x\n");
    open_window();
    QTest::keyClicks(field<QLineEdit>("amazon_email"), "robin@example.org");
    switch_mode(1);
    QVERIFY(field<QLineEdit>("amazon_email") == nullptr);
    // Takes any arguments and always answers with the items file, since only the chosen path
    // matters here.
    gui_->dialog_seams().get_open_file_name = [&](auto...) {
      return QString::fromStdString(items.string());
    };
    QTest::mouseClick(field<QPushButton>("items_csv"), Qt::LeftButton);
    switch_mode(0);
    QVERIFY(field<QPushButton>("items_csv") == nullptr);
    QCOMPARE(field<QLineEdit>("amazon_email")->text(), "robin@example.org");
    // Going back to fetch mode leaves the chosen items report in the settings, and local mode
    // shows it again afterwards.
    QCOMPARE(settings_->items_csv->path, items.string());  // fetch mode clears nothing
    switch_mode(1);
    QCOMPARE(field<QPushButton>("items_csv")->text(), "Items.csv");
    QCOMPARE(settings_->amazon_email, TextField("robin@example.org"));
  }

  // The export's mode: a zip file or a folder chosen, the path kept aside while another
  // mode shows (which then reads no export), and a run on it through the same session.
  void export_mode_reads_the_chosen_zip_or_folder() {
    open_window([](RunSettings& s) {
      s.pickled_epoch = 1711929600;
      s.mint_pickle_location = BRELLOW_SAMPLES_DIR;
    });
    // EXPORT_MODE is the index of the export entry in the mode box.
    QCOMPARE(field<QComboBox>("amazon_mode")->itemText(EXPORT_MODE), "Use Amazon Data Export");
    switch_mode(EXPORT_MODE);
    // Entering export mode sets amazon_export to an empty string, not std::nullopt, so the run
    // knows export mode is active even before a path is chosen.
    QCOMPARE(settings_->amazon_export, TextField(""));
    auto* request = field<QLabel>("amazon_export_request");
    QVERIFY(request->openExternalLinks());
    // The request label must carry an HTTPS link and open it in the system browser.
    QVERIFY2(request->text().contains("<a href=\"https://"), qPrintable(request->text()));

    const std::string zip = std::string(BRELLOW_SAMPLES_DIR) + "/export/current-layout.zip";
    const std::string folder = files_.path().string();
    QList<PathKind> asked;
    // The kind argument tells which chooser the window asked for; it answers with the scratch
    // folder for folder requests and the sample zip otherwise.
    gui_->dialog_seams().choose_path = [&](QWidget* parent, const QString&, const QString& filter,
                                           PathKind kind) {
      [&] {
        QCOMPARE(parent, window());
        QVERIFY(filter.contains("*.zip"));
      }();
      asked.push_back(kind);
      return QString::fromStdString(kind == PathKind::folder ? folder : zip);
    };
    QTest::mouseClick(field<QPushButton>("amazon_export_folder"), Qt::LeftButton);
    QCOMPARE(settings_->amazon_export, TextField(folder));
    QTest::mouseClick(field<QPushButton>("amazon_export_browse"), Qt::LeftButton);
    QCOMPARE(settings_->amazon_export, TextField(zip));
    // The folder button asks for a folder and the browse button for a file to open, in that order.
    QCOMPARE(asked, QList<PathKind>({PathKind::folder, PathKind::open_file}));

    switch_mode(1);
    // While another mode shows, the export setting is std::nullopt, so that mode's run reads no
    // export.
    QVERIFY(!settings_->amazon_export);
    switch_mode(EXPORT_MODE);
    // Returning restores the last chosen zip in both the field and the settings, so the path was
    // kept by the window while it was hidden.
    QCOMPARE(field<QLineEdit>("amazon_export")->text(), QString::fromStdString(zip));
    QCOMPARE(settings_->amazon_export, TextField(zip));

    // No reports and no Amazon sign-in: only the export can give this review.
    QTest::mouseClick(start_button(), Qt::LeftButton);
    auto* dialog = window()->findChild<TaggerDialog*>();
    QVERIFY(dialog);
    // The run works on a worker, so the result table is polled for up to 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(shows_review(*dialog, "Send to Mint"), 60000);
    QCOMPARE(dialog->findChild<QTableView*>()->model()->rowCount(), 10);
    dialog->reject();
    // Rejecting the dialog ends the run; the start button returns only after the worker has
    // finished.
    QTRY_VERIFY(start_button()->isEnabled());
    QVERIFY(errors_.isEmpty());
  }

  // A household: the first export's account named in its own field, the other accounts in
  // a list that adds a zip file or a folder under its name, takes a new label in place and
  // removes the chosen row. The run reads every export and the review names each account.
  void export_mode_reads_a_households_exports() {
    const std::string exports = std::string(BRELLOW_SAMPLES_DIR) + "/export/";
    // The statement ledger with a given statement file lets the run finish without signing in to a
    // ledger service.
    open_window([&](RunSettings& s) {
      s.ledger = "statement";
      s.statement = exports + "amazon-co-uk-household.ofx";
    });
    switch_mode(EXPORT_MODE);
    // setText triggers the same edit handling as typing, so the first export's path reaches the
    // settings.
    field<QLineEdit>("amazon_export")
        ->setText(QString::fromStdString(exports + "amazon-co-uk.zip"));
    QTest::keyClicks(field<QLineEdit>("amazon_export_label"), "Robin");
    QCOMPARE(settings_->amazon_export_label, std::string("Robin"));

    const std::string sam = exports + "amazon-co-uk-sam.zip";
    QString chosen;
    QList<PathKind> asked;
    gui_->dialog_seams().choose_path = [&](QWidget*, const QString&, const QString& filter,
                                           PathKind kind) {
      [&] { QVERIFY(filter.contains("*.zip")); }();
      asked.push_back(kind);
      return chosen;
    };
    auto* list = field<QTableWidget>("more_amazon_exports");
    QVERIFY(list);
    // The scratch folder goes in first as row 0, then the sample zip as row 1; the last click
    // answers with an empty string, which adds no row.
    chosen = QString::fromStdString(files_.path().string());
    QTest::mouseClick(field<QPushButton>("more_amazon_exports_add_folder"), Qt::LeftButton);
    chosen = QString::fromStdString(sam);
    QTest::mouseClick(field<QPushButton>("more_amazon_exports_add"), Qt::LeftButton);
    chosen.clear();  // cancelled: nothing added
    QTest::mouseClick(field<QPushButton>("more_amazon_exports_add"), Qt::LeftButton);
    QCOMPARE(asked, QList<PathKind>({PathKind::folder, PathKind::open_file, PathKind::open_file}));
    QCOMPARE(list->rowCount(), 2);
    // A new row's label defaults to the file's stem, the name without folder or extension.
    QCOMPARE(list->item(1, 0)->text(), "amazon-co-uk-sam");
    QCOMPARE(list->item(1, 1)->text(), QString::fromStdString(sam));

    list->setCurrentCell(1, 0);
    list->editItem(list->item(1, 0));
    // editItem opens an inline editor that takes focus, which is how it is found here.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Sam");
    // Return commits the new label; the settings list is expected to take it in place.
    QTest::keyClick(editor, Qt::Key_Return);
    list->selectRow(0);
    // Removing row 0 drops the folder entry, leaving only the zip under its edited label.
    QTest::mouseClick(field<QPushButton>("more_amazon_exports_remove"), Qt::LeftButton);
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(settings_->more_amazon_exports.size(), size_t(1));
    QCOMPARE(settings_->more_amazon_exports[0].label, std::string("Sam"));
    QCOMPARE(settings_->more_amazon_exports[0].path.string(), sam);

    QTest::mouseClick(start_button(), Qt::LeftButton);
    auto* dialog = window()->findChild<TaggerDialog*>();
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(shows_review(*dialog, "Write statement file"), 60000);
    const auto* model = dialog->findChild<QTableView*>()->model();
    QCOMPARE(model->rowCount(), 10);
    QMap<QString, int> accounts;
    for (int row = 0; row < model->rowCount(); ++row) {
      // The last column holds the order text with the account label on its second line;
      // split('\n').value(1) gives an empty string when there is no second line.
      const QString order = model->index(row, model->columnCount() - 1).data().toString();
      accounts[order.split('\n').value(1)] += 1;
    }
    // Seven orders come from the first export's label and three from the list's label, so every
    // export was read and each order kept its account.
    QCOMPARE(accounts, (QMap<QString, int>{{"Robin", 7}, {"Sam", 3}}));
    dialog->reject();
    QTRY_VERIFY(start_button()->isEnabled());
    QVERIFY(errors_.isEmpty());
  }

  void ledger_chooser_shows_the_chosen_ledgers_form_and_keeps_mints_values() {
    open_window();
    auto* chooser = field<QComboBox>("ledger");
    // The chooser offers five ledgers.
    QCOMPARE(chooser->count(), 5);
    QCOMPARE(chooser->itemText(0), "Mint (closed in 2024)");
    QTest::keyClicks(field<QLineEdit>("mint_email"), "robin@example.org");
    chooser->setCurrentIndex(chooser->findText("YNAB"));
    // The posted deletes of the previous ledger's form are delivered so its fields are really gone
    // before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(settings_->ledger, std::string("ynab"));
    QVERIFY(field<QLineEdit>("mint_email") == nullptr);
    // The ledger's fields sit in a group box that also holds the chooser, and its title follows
    // the chosen ledger.
    QCOMPARE(qobject_cast<QGroupBox*>(chooser->parentWidget())->title(), "YNAB");
    QTest::keyClicks(field<QLineEdit>("ynab_budget"), "Household");
    QTest::keyClicks(field<QLineEdit>("ynab_accounts"), "Visa, Checking");
    QCOMPARE(settings_->ynab_budget, TextField("Household"));
    QCOMPARE(settings_->ynab_accounts, TextField("Visa, Checking"));
    // The token is asked when the run starts, never kept in a field.
    for (const auto* edit : chooser->parentWidget()->findChildren<QLineEdit*>()) {
      QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    }
    chooser->setCurrentIndex(chooser->findText("Statement file"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(settings_->ledger, std::string("statement"));
    // Typing the suffix yields the full account path in the settings.
    QTest::keyClicks(field<QLineEdit>("statement_account"), ":Visa");
    QCOMPARE(settings_->statement_account, std::string("Liabilities:Credit Card:Visa"));
    chooser->setCurrentIndex(chooser->findText("Actual Budget"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(settings_->ledger, std::string("actual"));
    QTest::keyClicks(field<QLineEdit>("actual_server_url"), "http://127.0.0.1:5006");
    QTest::keyClicks(field<QLineEdit>("actual_budget"), "Household");
    QCOMPARE(settings_->actual_server_url, TextField("http://127.0.0.1:5006"));
    QCOMPARE(settings_->actual_budget, TextField("Household"));
    // Its password is asked when the run opens the budget, never kept in a field.
    for (const auto* edit : chooser->parentWidget()->findChildren<QLineEdit*>()) {
      QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    }
    chooser->setCurrentIndex(chooser->findText("Mint (closed in 2024)"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(settings_->ledger, std::string("mint"));
    // The mint sign-in field is rebuilt with the email typed before switching away, so that value
    // was kept in the settings and not only in the deleted widget.
    QCOMPARE(field<QLineEdit>("mint_email")->text(), "robin@example.org");
  }

  // At the window's default size, whichever form is chosen after it opened: no label cut
  // short, no box narrower than its text.
  void every_form_shows_its_whole_text_data() {
    // Four ledgers by three modes gives twelve rows.
    QTest::addColumn<QString>("ledger");
    QTest::addColumn<int>("mode");
    for (const char* key : {"mint", "actual", "ynab", "statement"}) {
      for (const int mode : {0, 1, EXPORT_MODE}) {
        QTest::newRow(qPrintable(QString("%1, mode %2").arg(key).arg(mode))) << key << mode;
      }
    }
  }
  void every_form_shows_its_whole_text() {
    QFETCH(QString, ledger);
    QFETCH(int, mode);
    open_window();
    auto* chooser = field<QComboBox>("ledger");
    // findData looks up the item whose data is the ledger key, so the row key must match one
    // item's data exactly.
    chooser->setCurrentIndex(chooser->findData(ledger));
    switch_mode(mode);
    // The wait lets the newly built widgets show and the window resize to them; activate() then
    // applies the layout before sizes are read.
    QTest::qWait(100);  // the new form's widgets show, and the window fits them
    window()->layout()->activate();
    for (const QLabel* label : window()->findChildren<QLabel*>()) {
      if (!label->isVisible()) continue;
      // Word-wrapped labels need the height their text takes at their current width; other labels
      // need their full size hint in both directions.
      const int height =
          label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
      QVERIFY2(label->height() >= height, qPrintable(label->text()));
      if (!label->wordWrap()) {
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
      }
    }
    for (const QComboBox* box : window()->findChildren<QComboBox*>()) {
      if (!box->isVisible()) continue;
      // A box narrower than its size hint would cut its current text short.
      QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->currentText()));
    }
  }

  // The merchant and category filters apply to every ledger, so they sit in Tagger Options.
  void transaction_filters_show_for_every_ledger_data() {
    QTest::addColumn<QString>("ledger");
    for (const char* key : {"mint", "actual", "ynab", "statement"}) QTest::newRow(key) << key;
  }
  void transaction_filters_show_for_every_ledger() {
    QFETCH(QString, ledger);
    open_window([&](RunSettings& s) {
      s.ledger = ledger.toStdString();
      // A merchant filter given on the command line must show whichever ledger is chosen.
      s.mint_input_merchant_filter = "amzn";
    });
    for (const char* name : {"mint_input_merchant_filter", "mint_input_categories_filter",
                             "mint_input_include_mmerchant", "mint_input_include_merchant"}) {
      auto* widget = field<QWidget>(name);
      QVERIFY2(widget, name);
      // Each filter widget's direct parent must be the shared options group, not a ledger's own
      // group.
      auto* group = qobject_cast<QGroupBox*>(widget->parentWidget());
      QVERIFY2(group && group->title() == "Tagger Options", name);
    }
    QCOMPARE(field<QLineEdit>("mint_input_merchant_filter")->text(), "amzn");
  }

  void local_sub_form_links_to_the_report_page() {
    open_window([&](RunSettings& s) {
      // A refunds report puts the window in local mode, where the link label is built.
      s.refunds_csv = ReportStream::open(files_.write("r.csv", "x\n").string());
    });
    QLabel* link = nullptr;
    for (auto* label : window()->findChildren<QLabel*>()) {
      // The last label whose text contains an href is kept.
      if (label->text().contains("href")) link = label;
    }
    QVERIFY(link);
    QVERIFY(link->openExternalLinks());
    QVERIFY2(link->text().contains("/gp/b2b/reports\">Download your Amazon reports</a><br>"
                                   "and select them below:"),
             qPrintable(link->text()));
  }

  void return_in_a_line_edit_moves_the_focus() {
    open_window();
    // Focus changes only take effect in an active window, so activation is awaited first.
    QVERIFY(QTest::qWaitForWindowActive(window()));
    auto* email = field<QLineEdit>("mint_email");
    email->setFocus();
    // Return in the email field moves focus to the password field next to it.
    QTest::keyClick(email, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), field<QLineEdit>("mint_password"));
  }

  void start_button_and_groups() {
    open_window();
    QVERIFY(start_button());
    QVERIFY(start_button()->autoDefault());
    QVERIFY(start_button()->isEnabled());
    // The waiting message stays hidden until a closed run's worker is still busy.
    QVERIFY(!waiting_label()->isVisible());
    QStringList titles;
    for (auto* group : window()->findChildren<QGroupBox*>()) {
      // Each group box is recorded with its minimum width, in the order findChildren returns them.
      titles << group->title() + ":" + QString::number(group->minimumWidth());
    }
    // A doubled ampersand is how a QGroupBox title shows a literal "&" instead of a shortcut
    // marker.
    QCOMPARE(titles, QStringList({"Amazon Order History:300", "Mint Login && Options:350",
                                  "Tagger Options:0"}));
    QVERIFY(window()->findChild<VersionCheck*>() == nullptr);  // no address, no check
  }

  void a_second_run_reads_the_same_reports_from_their_first_line() {
    open_window_on_samples();
    for (int run = 1; run <= 2; ++run) {
      // Kept so the next comparison can tell whether the run replaced the items stream.
      const auto read_before = settings_->items_csv->stream;
      QTest::mouseClick(start_button(), Qt::LeftButton);
      // The start button stays disabled while a run's dialog is open.
      QVERIFY(!start_button()->isEnabled());
      auto* dialog = window()->findChild<TaggerDialog*>();
      QVERIFY(dialog);
      QVERIFY(dialog->isVisible());
      QCOMPARE(dialog->parentWidget(), window());
      QTRY_VERIFY2_WITH_TIMEOUT(shows_review(*dialog, "Send to Mint"),
                                qPrintable(QString("run %1").arg(run)), 60000);
      dialog->reject();
      QTRY_VERIFY(start_button()->isEnabled());
      // After each run the items report holds a different stream object than before it.
      QVERIFY(settings_->items_csv->stream != read_before);
      for (const auto* report :
           {&settings_->items_csv, &settings_->orders_csv, &settings_->refunds_csv}) {
        // Every report stream is back at its start, so the second pass reads the same rows as the
        // first.
        QCOMPARE(int((*report)->stream->tellg()), 0);
      }
    }
    QVERIFY(errors_.isEmpty());
  }

  void start_waits_while_a_closed_dialogs_worker_is_busy() {
    open_window_on_samples();
    QTest::mouseClick(start_button(), Qt::LeftButton);
    auto* dialog = window()->findChild<TaggerDialog*>();
    // Closed at once: the dialog learns that its worker is idle only from the event loop.
    dialog->reject();
    // Right after reject the dialog still reports its worker as busy, so the window must hold the
    // start button until the worker finishes.
    QVERIFY(dialog->worker_busy());
    QVERIFY(!start_button()->isEnabled());
    QVERIFY(waiting_label()->isVisible());
    // The start button is expected back within 60 seconds, and with it the waiting label hidden
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(start_button()->isEnabled(), 60000);
    QVERIFY(!dialog->worker_busy());
    QVERIFY(!waiting_label()->isVisible());
  }

  void a_report_that_cannot_be_reopened_is_dropped_with_a_message() {
    open_window_on_samples();
    // A copy of the sample orders report is opened so it can be deleted while its stream stays
    // open.
    const auto orders = files_.path() / "Orders.csv";
    std::filesystem::copy_file(std::string(BRELLOW_SAMPLES_DIR) + "/Orders.csv", orders);
    settings_->orders_csv = ReportStream::open(orders.string());
    std::filesystem::remove(orders);  // the open stream still reads it
    // Starting a run reopens the reports from their paths; for the deleted orders file this fails.
    QTest::mouseClick(start_button(), Qt::LeftButton);
    window()->findChild<TaggerDialog*>()->reject();
    // The slot is emptied and the button prompts again, so the next run does not retry the same
    // file.
    QVERIFY(!settings_->orders_csv);
    QCOMPARE(field<QPushButton>("orders_csv")->text(), "Select a file");
    QCOMPARE(errors_.size(), 1);
    // The single message names the file and the mode to pick again.
    QVERIFY2(errors_[0].contains("Orders.csv") && errors_[0].contains("Use Local Reports"),
             qPrintable(errors_[0]));
  }

  // Escape closes dialogs; in the main window it would throw the form away.
  void escape_leaves_the_main_window_open() {
    open_window();
    QVERIFY(QTest::qWaitForWindowActive(window()));
    for (const auto* shortcut : window()->findChildren<QShortcut*>()) {
      // No shortcut of the window may be bound to Escape.
      QVERIFY(shortcut->key() != QKeySequence(Qt::Key_Escape));
    }
    QTest::keyClick(window(), Qt::Key_Escape);
    QVERIFY(window()->isVisible());
  }

  void quit_keys_end_the_loop_while_the_window_is_active_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::newRow("Ctrl+Q") << QKeySequence("Ctrl+Q");
    QTest::newRow("Ctrl+C") << QKeySequence("Ctrl+C");
    QTest::newRow("Ctrl+W") << QKeySequence("Ctrl+W");
  }
  // The window is built without open_window and create_gui runs its own event loop, so the checks
  // happen in a callback from that loop. Each early exit code marks the step that failed, 9 marks
  // a key that did nothing for 30 seconds, and 0 means the quit key ended the loop.
  void quit_keys_end_the_loop_while_the_window_is_active() {
    QFETCH(QKeySequence, key);
    settings_ = std::make_unique<RunSettings>(kToday);
    gui_ = std::make_unique<TaggerGui>(*settings_, help_,
                                       TaggerGuiOptions{QString(), QDate(2024, 4, 1)});
    bool pressed = false;
    QTimer stuck;  // a key that does nothing would leave the loop running
    stuck.setSingleShot(true);
    // Ending the loop with a nonzero code makes the QCOMPARE on create_gui's result fail instead
    // of hanging the suite.
    connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(9); });
    stuck.start(30000);
    // A zero-delay single shot runs once create_gui has started its loop and the window exists.
    QTimer::singleShot(0, [&] {
      QWidget* window = gui_->main_window();
      if (!QTest::qWaitForWindowActive(window)) return QCoreApplication::exit(3);
      // A modal dialog over the window is the active window: the keys are not for us.
      QDialog modal(window);
      modal.setWindowModality(Qt::ApplicationModal);
      modal.show();
      if (!QTest::qWaitForWindowActive(&modal)) return QCoreApplication::exit(4);
      int activated = 0;
      for (auto* shortcut : window->findChildren<QShortcut*>()) {
        // Each shortcut of the main window is counted while the modal dialog is active; none may
        // fire.
        QObject::connect(shortcut, &QShortcut::activated, &modal, [&] { ++activated; });
      }
      QTest::keySequence(&modal, QKeySequence("Ctrl+Q"));
      QTest::keySequence(&modal, QKeySequence("Ctrl+W"));
      if (activated != 0) return QCoreApplication::exit(5);
      modal.close();
      if (!QTest::qWaitForWindowActive(window)) return QCoreApplication::exit(6);
      pressed = true;
      // Sent only after the modal dialog closed and the main window is active again, so this key
      // should reach the window's shortcut and end the loop with code 0.
      QTest::keySequence(window, key);
    });
    QCOMPARE(gui_->create_gui(), 0);
    QVERIFY(pressed);
    // create_gui is expected to have set the application to the Fusion style.
    QCOMPARE(QApplication::style()->objectName().toLower(), "fusion");
  }
};

// QTEST_MAIN builds the QApplication and runs every test slot; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TaggerGuiTest)
#include "tagger_gui_test.moc"
