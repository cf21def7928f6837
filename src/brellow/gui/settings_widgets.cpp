/*
 * Builds the form's widgets. Each widget is tied through a member pointer to a member of the
 * shared RunSettings, so every edit is written into the settings as it happens. Dialogs go through
 * DialogSeams; its real() version opens Qt's modal dialogs and message boxes. Date and report
 * fields are buttons that open a calendar or a file chooser and write back only what the person
 * picks. Path edits pair a line edit with browse buttons that set the edit's text, so the edit's
 * own signal stores the path.
 */
#include "brellow/gui/settings_widgets.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "brellow/gui/labelled_paths_edit.h"

namespace brellow {

namespace {

// The explicit length matters because a string_view need not end with a null character.
QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QString date_text(const Date& date) {
  return QString::fromStdString(to_iso_string(date));
}

}  // namespace

// The lambdas follow the order of DialogSeams' members: run a modal dialog, pick a file to open,
// show an error, and pick a path of a given kind.
DialogSeams DialogSeams::real() {
  return {
      [](QDialog& dialog) { dialog.exec(); },
      [](QWidget* parent, const QString& caption, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
      },
      [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::critical(parent, title, text);
      },
      [](QWidget* parent, const QString& caption, const QString& filter, PathKind kind) {
        // Save and folder kinds get their own choosers; open_file, and any other value, falls
        // through to the open-file chooser.
        switch (kind) {
          case PathKind::save_file:
            return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
          case PathKind::folder:
            return QFileDialog::getExistingDirectory(parent, caption);
          case PathKind::open_file:
            break;
        }
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
      },
  };
}

// The chrono month and day convert only to unsigned, which is then narrowed to the int that QDate
// takes.
QDate to_qdate(const Date& date) {
  return QDate(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
               static_cast<int>(static_cast<unsigned>(date.day())));
}

Date from_qdate(const QDate& date) {
  return Date{std::chrono::year(date.year()),
              std::chrono::month(static_cast<unsigned>(date.month())),
              std::chrono::day(static_cast<unsigned>(date.day()))};
}

// Only the file name is shown; for example, "/data/items.csv" shows as "items.csv".
QString file_button_text(const std::optional<ReportStream>& report) {
  if (!report) return to_qstring(NO_FILE_TEXT);
  return QFileInfo(QString::fromStdString(report->path)).fileName();
}

// On failure, the error is shown with what_to_do added, and none is returned so that the caller
// keeps its earlier choice.
std::optional<ReportStream> open_report_or_tell(const DialogSeams& seams, QWidget* parent,
                                                const std::string& path,
                                                const QString& what_to_do) {
  try {
    return ReportStream::open(path);
  } catch (const std::runtime_error& failure) {
    QString reason = QString::fromStdString(failure.what());
    reason[0] = reason[0].toUpper();
    seams.show_error(parent, "Report file not opened", reason + ".\n\n" + what_to_do);
    return std::nullopt;
  }
}

// Each taken widget is hidden at once but deleted later, so that a widget whose signal is being
// handled is not destroyed under it. Nested layouts are emptied first, and deleting the item then
// deletes the nested layout itself.
void clear_layout(QLayout* layout) {
  while (layout->count() > 0) {
    QLayoutItem* item = layout->takeAt(0);
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* nested = item->layout()) {
      clear_layout(nested);
    }
    delete item;
  }
}

SettingsWidgets::SettingsWidgets(RunSettings& settings, const NameToHelp& help, QWidget* window,
                                 QDate start_day, std::function<void()> advance_focus,
                                 const DialogSeams& seams)
    : settings_(settings),
      help_(help),
      window_(window),
      start_day_(start_day),
      advance_focus_(std::move(advance_focus)),
      seams_(seams) {}

QString SettingsWidgets::help_text(std::string_view name) const {
  // A linear search for the first matching name; no match gives empty text.
  for (const auto& [field, text] : help_) {
    if (field == name) return QString::fromStdString(text);
  }
  return {};
}

QCheckBox* SettingsWidgets::create_checkbox(std::string_view name, bool RunSettings::*field) {
  auto* box = new QCheckBox();
  box->setObjectName(to_qstring(name));
  box->setTristate(false);
  box->setChecked(settings_.*field);
  if (const QString help = help_text(name); !help.isEmpty()) {
    // The help text completes the sentence "When checked, ...".
    box->setToolTip("When checked, " + help);
  }
  // The connection's context is the box itself, so the connection ends when the box is deleted.
  QObject::connect(box, &QCheckBox::toggled, box,
                   [this, field](bool checked) { settings_.*field = checked; });
  return box;
}

QLineEdit* SettingsWidgets::create_text_field(std::string_view name, const std::string& text,
                                              const QString& tooltip,
                                              std::function<void(std::string)> store) {
  auto* edit = new QLineEdit(QString::fromStdString(text));
  edit->setObjectName(to_qstring(name));
  edit->setToolTip(tooltip.isEmpty() ? help_text(name) : tooltip);
  // Every change is stored, including one made by setText, which is how the browse buttons store a
  // chosen path.
  QObject::connect(
      edit, &QLineEdit::textChanged, edit,
      [store = std::move(store)](const QString& changed) { store(changed.toStdString()); });
  // Return moves focus on instead of ending the form.
  QObject::connect(edit, &QLineEdit::returnPressed, edit, [this] { advance_focus_(); });
  return edit;
}

QLineEdit* SettingsWidgets::create_line_edit(std::string_view name,
                                             std::optional<std::string> RunSettings::*field,
                                             const QString& tooltip, bool password) {
  // An unset member shows as empty. Once edited, even an emptied edit stores empty text rather
  // than none.
  QLineEdit* edit =
      create_text_field(name, (settings_.*field).value_or(""), tooltip,
                        [this, field](std::string text) { settings_.*field = std::move(text); });
  if (password) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QWidget* SettingsWidgets::create_path_edit(std::string_view name,
                                           std::optional<std::string> RunSettings::*field,
                                           const QString& caption, const QString& filter,
                                           std::initializer_list<PathKind> kinds) {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  QLineEdit* edit = create_line_edit(name, field);
  layout->addWidget(edit);
  for (const PathKind kind : kinds) {
    auto* button = new QPushButton(kind == PathKind::folder ? "Folder..." : "Browse...");
    button->setObjectName(to_qstring(name) + (kind == PathKind::folder ? "_folder" : "_browse"));
    // Captures the edit so that a chosen path goes in as its text. A cancelled chooser returns
    // empty text and changes nothing.
    QObject::connect(button, &QPushButton::clicked, button, [this, edit, caption, filter, kind] {
      const QString path = seams_.choose_path(window_, caption, filter, kind);
      if (!path.isEmpty()) edit->setText(path);  // the edit stores it
    });
    layout->addWidget(button);
  }
  return row;
}

QWidget* SettingsWidgets::create_labelled_paths_edit(
    std::string_view name, std::vector<AmazonExportChoice> RunSettings::*field,
    const QString& caption, const QString& filter, std::vector<PathKind> kinds,
    std::function<std::string(const std::filesystem::path&)> default_label) {
  // The list widget receives the member's current list, the chooser caption, filter, kinds and a
  // default label, plus the seams and the window for its dialogs.
  return new LabelledPathsEdit(to_qstring(name), settings_.*field,
                               {caption, filter, std::move(kinds), std::move(default_label)},
                               seams_, window_);
}

QLineEdit* SettingsWidgets::create_line_edit(std::string_view name, std::string RunSettings::*field,
                                             const QString& tooltip) {
  return create_text_field(name, settings_.*field, tooltip,
                           [this, field](std::string text) { settings_.*field = std::move(text); });
}

QPushButton* SettingsWidgets::create_date_edit(std::string_view name, Date RunSettings::*field,
                                               const QString& popup_title) {
  // Auto-default lets Return press the button while it has focus.
  auto* button = new QPushButton(date_text(settings_.*field));
  button->setObjectName(to_qstring(name));
  button->setAutoDefault(true);
  button->setToolTip(help_text(name));
  QObject::connect(button, &QPushButton::clicked, button, [this, button, field, popup_title] {
    choose_date(*button, field, popup_title);
  });
  return button;
}

void SettingsWidgets::choose_date(QPushButton& button, Date RunSettings::*field,
                                  const QString& popup_title) {
  // Dates after start_day_ cannot be picked.
  QDialog dialog(window_);
  dialog.setWindowTitle(popup_title);
  dialog.setModal(true);
  auto* calendar = new QCalendarWidget();
  calendar->setMaximumDate(start_day_);
  calendar->setSelectedDate(to_qdate(settings_.*field));
  auto* select = new QPushButton("Select");
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(calendar);
  layout->addWidget(select);
  // A click, a double-click or Enter on a date, or the Select button, each closes the dialog.
  QObject::connect(calendar, &QCalendarWidget::clicked, &dialog, &QDialog::accept);
  QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
  QObject::connect(select, &QPushButton::clicked, &dialog, &QDialog::accept);
  seams_.run_modal(dialog);
  // The date is stored however the dialog ended. The calendar starts on the current value, so a
  // dialog closed without moving the selection leaves the date unchanged.
  settings_.*field = from_qdate(calendar->selectedDate());
  button.setText(date_text(settings_.*field));
}

QPushButton* SettingsWidgets::create_file_edit(std::string_view name,
                                               std::optional<ReportStream> RunSettings::*field,
                                               const QString& popup_title) {
  auto* button = new QPushButton(file_button_text(settings_.*field));
  button->setObjectName(to_qstring(name));
  button->setToolTip(help_text(name));
  QObject::connect(button, &QPushButton::clicked, button, [this, button, field, popup_title] {
    choose_file(*button, field, popup_title);
  });
  return button;
}

void SettingsWidgets::choose_file(QPushButton& button,
                                  std::optional<ReportStream> RunSettings::*field,
                                  const QString& popup_title) {
  // An empty path means the person cancelled.
  const QString path = seams_.get_open_file_name(window_, popup_title, to_qstring(CSV_FILE_FILTER));
  if (path.isEmpty()) return;
  // Opened before the previous stream is let go, so a file that can't be read loses nothing.
  auto report = open_report_or_tell(seams_, window_, path.toStdString(),
                                    "The previous choice is kept; choose a readable CSV file.");
  if (!report) return;
  settings_.*field = std::move(report);
  button.setText(file_button_text(settings_.*field));
}

QComboBox* SettingsWidgets::create_combobox(std::string_view name, const QStringList& items,
                                            std::function<void(const QString&)> store,
                                            const QString& shown) {
  auto* box = new QComboBox();
  box->setObjectName(to_qstring(name));
  box->setFocusPolicy(Qt::StrongFocus);
  box->setToolTip(help_text(name));
  box->addItems(items);
  // findText returns -1 when the text is not among the items, so the box then shows the first
  // item.
  box->setCurrentIndex(std::max(0, box->findText(shown)));
  // Only a pick by the person stores: the box starts on the item it is told to show, and
  // the setting's value stays in force until then.
  QObject::connect(box, &QComboBox::textActivated, box,
                   [store = std::move(store)](const QString& chosen) { store(chosen); });
  return box;
}

}  // namespace brellow
