#pragma once

// A list of labelled paths as a table, one row each: the label, which the person edits in
// place, and the path. A button per kind of path adds one (labelled as `default_label`
// says, for the person to change), "Remove" takes out the chosen rows. Every change is
// written straight back into the list the widget edits.

#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brellow/gui/settings_widgets.h"

class QPushButton;
class QTableWidget;

namespace brellow {

class LabelledPathsEdit final : public QWidget {
  Q_OBJECT

 public:
  struct Choice {
    QString caption;  // of the platform's dialog
    QString filter;
    std::vector<PathKind> kinds;  // one "Add" button each
    std::function<std::string(const std::filesystem::path&)> default_label;
  };

  // `window` is the parent of the path dialogs; `name` names the table, and its buttons
  // `<name>_add`, `<name>_add_folder` and `<name>_remove`.
  LabelledPathsEdit(const QString& name, std::vector<AmazonExportChoice>& paths, Choice choice,
                    const DialogSeams& seams, QWidget* window);

  QTableWidget* table() const { return table_; }

 private:
  void add(PathKind kind);
  void remove_chosen();
  void show_row(int row);

  std::vector<AmazonExportChoice>& paths_;
  Choice choice_;
  const DialogSeams& seams_;
  QWidget* window_;
  QTableWidget* table_;
  QPushButton* remove_;
};

}  // namespace brellow
