#pragma once

// Widgets bound to one field of the run settings: each shows the field's value when it
// is built and writes every edit straight back into the one record. The dialogs these
// widgets open go through DialogSeams, so a test can answer them without a person.

#include <QDate>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/session/args.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace brellow {

// What a path field's button asks for.
enum class PathKind { open_file, save_file, folder };

struct DialogSeams {
  // Runs a modal dialog until it closes.
  std::function<void(QDialog& dialog)> run_modal;
  // The platform's open-file dialog; an empty text means the person cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>
      get_open_file_name;
  // Tells the person about a failure they can act on.
  std::function<void(QWidget* parent, const QString& title, const QString& text)> show_error;
  // The platform's dialog for a file to open or to save, or a folder; empty: cancelled.
  std::function<QString(QWidget* parent, const QString& caption, const QString& filter,
                        PathKind kind)>
      choose_path;

  static DialogSeams real();
};

inline constexpr std::string_view CSV_FILE_FILTER = "CSV files (*.csv)";
inline constexpr std::string_view NO_FILE_TEXT = "Select a file";

QDate to_qdate(const Date& date);
Date from_qdate(const QDate& date);
// The file button's text: the file's name without its folder, or "Select a file".
QString file_button_text(const std::optional<ReportStream>& report);
// The report stream of `path`, or nothing after telling the person why it can't be opened.
std::optional<ReportStream> open_report_or_tell(const DialogSeams& seams, QWidget* parent,
                                                const std::string& path, const QString& what_to_do);

// Removes every item of `layout`: widgets are hidden and scheduled for deletion, nested
// layouts are cleared the same way and deleted.
void clear_layout(QLayout* layout);

class SettingsWidgets {
 public:
  // `window` is the parent of the dialogs; `start_day` the last day a calendar offers;
  // `advance_focus` moves the focus on when Return is pressed in a line edit.
  SettingsWidgets(RunSettings& settings, const NameToHelp& help, QWidget* window, QDate start_day,
                  std::function<void()> advance_focus, const DialogSeams& seams);

  QCheckBox* create_checkbox(std::string_view name, bool RunSettings::*field);
  QLineEdit* create_line_edit(std::string_view name, std::optional<std::string> RunSettings::*field,
                              const QString& tooltip = {}, bool password = false);
  QLineEdit* create_line_edit(std::string_view name, std::string RunSettings::*field,
                              const QString& tooltip = {});
  QPushButton* create_date_edit(std::string_view name, Date RunSettings::*field,
                                const QString& popup_title);
  QPushButton* create_file_edit(std::string_view name,
                                std::optional<ReportStream> RunSettings::*field,
                                const QString& popup_title);
  // A path typed or chosen with one button per kind ("Browse..." for a file, "Folder..."
  // for a folder); emptied, the field holds empty text, which counts as no path.
  QWidget* create_path_edit(std::string_view name, std::optional<std::string> RunSettings::*field,
                            const QString& caption, const QString& filter,
                            std::initializer_list<PathKind> kinds = {PathKind::open_file});
  // The labelled paths of `field` as a table with buttons to add and remove
  // (LabelledPathsEdit); `kinds` gives one add button each.
  QWidget* create_labelled_paths_edit(
      std::string_view name, std::vector<AmazonExportChoice> RunSettings::*field,
      const QString& caption, const QString& filter, std::vector<PathKind> kinds,
      std::function<std::string(const std::filesystem::path&)> default_label);
  // Shows `shown` (the first item when empty or not an item) until the person picks one;
  // only then `store` gets its text.
  QComboBox* create_combobox(std::string_view name, const QStringList& items,
                             std::function<void(const QString& chosen)> store,
                             const QString& shown = {});

  // The option's help text, or empty text when the help map has none.
  QString help_text(std::string_view name) const;

 private:
  QLineEdit* create_text_field(std::string_view name, const std::string& text,
                               const QString& tooltip, std::function<void(std::string)> store);
  void choose_date(QPushButton& button, Date RunSettings::*field, const QString& popup_title);
  void choose_file(QPushButton& button, std::optional<ReportStream> RunSettings::*field,
                   const QString& popup_title);

  RunSettings& settings_;
  const NameToHelp& help_;
  QWidget* window_;
  QDate start_day_;
  std::function<void()> advance_focus_;
  const DialogSeams& seams_;
};

}  // namespace brellow
