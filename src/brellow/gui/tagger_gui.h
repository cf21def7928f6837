#pragma once

// The main window: the form over the run settings, Start Tagging and the end of
// start-up. Every field writes its edits straight into the one record of run settings;
// the command line only pre-fills it.

#include <QDate>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "brellow/build_settings.h"
#include "brellow/session/args.h"
#include "brellow/gui/settings_widgets.h"

class QApplication;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLayout;
class QMainWindow;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace brellow {

class RememberedSettings;
class SecretStore;
class TaggerDialog;

struct TaggerGuiOptions {
  // Package-index JSON address of the newest published version; empty: no check.
  QString version_check_url = build_settings::kVersionCheckUrl;
  // The last day the calendars offer: the day the program started.
  QDate start_day = QDate::currentDate();
  // The file the form is remembered in between starts; empty: nothing is remembered and
  // the keyring box is not shown.
  QString settings_file = {};
  // Where remembered passwords go; none: the system keyring.
  std::shared_ptr<SecretStore> secrets = {};
  // The fields the command line gave (given_options): for this start they win over the
  // remembered values.
  std::set<std::string> given = {};
};

// The Amazon group's mode that reads the data export.
inline constexpr int EXPORT_MODE = 2;

inline constexpr std::string_view WAITING_FOR_RUN_TEXT =
    "Waiting for the previous run to finish...";

class TaggerGui {
 public:
  TaggerGui(RunSettings& settings, NameToHelp help, TaggerGuiOptions options = {});
  ~TaggerGui();
  TaggerGui(const TaggerGui&) = delete;
  TaggerGui& operator=(const TaggerGui&) = delete;

  // Builds and shows the window, runs the event loop and returns its exit status. An
  // application object that already exists is used as it is.
  int create_gui();
  // create_gui without the event loop: the style, the window, the quit shortcuts, the
  // version check and the form, shown. Needs an application object.
  void show_window();

  QMainWindow* main_window() const;
  // The dialogs that ask the person something; a test replaces them.
  DialogSeams& dialog_seams() { return seams_; }

  void advance_focus();
  void on_start_button_clicked();
  void on_tagger_dialog_closed();

 private:
  QWidget* create_form();
  QWidget* create_amazon_group();
  QWidget* create_ledger_group();
  // The chosen ledger's fields under the chooser.
  void show_ledger(const std::string& key);
  QWidget* create_tagger_options_group();
  // The merchant and category filters, which apply to every ledger: the texts to the left,
  // the boxes to the right.
  void add_transaction_filters(QFormLayout* left, QFormLayout* right);
  QFormLayout* create_amazon_fetch_layout();
  QFormLayout* create_amazon_import_layout();
  QWidget* create_keyring_box();
  // Fills the settings from the remembered ones before the form is built.
  void restore_remembered();
  // Remembers the form and the window's size; called when the window closes or quits.
  void remember();
  // The item a box shows for its field's value: that value once it comes from memory or
  // from a pick, else the first item (a command-line value alone does not show).
  QString shown_pick(const std::string& name, const QString& item) const;
  QString credentials_tooltip() const;
  void install_quit_shortcuts();
  void start_version_check();
  void show_amazon_mode(int index);
  // Grows the window, never shrinks it, so that a form just shown fits whole.
  void fit_window_to_form();
  void keep_export_path_for_mode(int index);
  void reopen_report_streams();
  // Start Tagging waits while a closed dialog's worker still runs or sends.
  void update_start_button();

  // Declared first so that it goes last, after every widget.
  std::unique_ptr<QApplication> own_application_;
  RunSettings& settings_;
  const NameToHelp help_;
  const TaggerGuiOptions options_;
  DialogSeams seams_ = DialogSeams::real();
  std::unique_ptr<RememberedSettings> remembered_;
  // Nothing was remembered when the window started (first_start.h).
  bool first_start_ = false;
  // The Amazon mode shown, remembered when the window closes.
  int amazon_mode_ = 0;
  // The boxes that show their field's value (shown_pick).
  std::set<std::string> shown_from_setting_;
  std::unique_ptr<SettingsWidgets> widgets_;
  std::unique_ptr<QMainWindow> main_window_;
  std::array<QShortcut*, 3> quit_shortcuts_{};
  QVBoxLayout* amazon_group_layout_ = nullptr;
  QFormLayout* amazon_sub_form_ = nullptr;
  // The export's path while another mode of the Amazon group shows.
  std::optional<std::string> kept_export_path_;
  QGroupBox* ledger_group_ = nullptr;
  QVBoxLayout* ledger_group_layout_ = nullptr;
  QFormLayout* ledger_sub_form_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QLabel* waiting_label_ = nullptr;
  QPointer<TaggerDialog> tagger_dialog_;
  bool tagger_dialog_open_ = false;
};

}  // namespace brellow
