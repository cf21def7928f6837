/*
 * A table widget that edits a caller-owned vector of labelled export paths in place. The
 * constructor shows one row per entry through show_row, then keeps the vector in step: label edits
 * write back through itemChanged, add appends an entry chosen through the dialog seams and shows
 * it, and remove_chosen erases the selected rows from both the vector and the table. Row i of the
 * table stands for paths_[i], and since paths_ is a reference the vector must outlive the widget.
 */
#include "brellow/gui/labelled_paths_edit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

namespace brellow {
namespace {

constexpr int LABEL_COLUMN = 0;
constexpr int PATH_COLUMN = 1;

}  // namespace

LabelledPathsEdit::LabelledPathsEdit(const QString& name, std::vector<AmazonExportChoice>& paths,
                                     Choice choice, const DialogSeams& seams, QWidget* window)
    : paths_(paths),
      choice_(std::move(choice)),
      seams_(seams),
      window_(window),
      table_(new QTableWidget(0, 2)),
      remove_(new QPushButton("Remove")) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  table_->setObjectName(name);
  table_->setHorizontalHeaderLabels({"Label", "Export"});
  table_->horizontalHeader()->setSectionResizeMode(LABEL_COLUMN, QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(PATH_COLUMN, QHeaderView::Stretch);
  // The file's name is the end of its path.
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Any key press starts editing, so typing over a selected label replaces it; the path column is
  // locked by its item flags in show_row.
  table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
  table_->setMaximumHeight(120);
  layout->addWidget(table_);
  // Rows are shown before itemChanged is connected, and show_row blocks signals as well, so
  // filling the table writes nothing back into paths_.
  for (int row = 0; row < static_cast<int>(paths_.size()); ++row) show_row(row);
  QObject::connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only label edits are stored; the bound skips an item whose row has no entry in paths_.
    if (item->column() != LABEL_COLUMN || item->row() >= static_cast<int>(paths_.size())) return;
    // The label is trimmed, so a label of only spaces is stored as empty.
    paths_[static_cast<size_t>(item->row())].label = item->text().trimmed().toStdString();
  });

  auto* buttons = new QHBoxLayout();
  // One add button per kind in Choice::kinds; for example {open_file, folder} gives "Add..." and
  // "Add folder...".
  for (const PathKind kind : choice_.kinds) {
    const bool folder = kind == PathKind::folder;
    auto* add = new QPushButton(folder ? "Add folder..." : "Add...");
    add->setObjectName(name + (folder ? "_add_folder" : "_add"));
    QObject::connect(add, &QPushButton::clicked, this, [this, kind] { this->add(kind); });
    buttons->addWidget(add);
  }
  remove_->setObjectName(name + "_remove");
  // Starts disabled because nothing is selected yet; the selection handler below enables it.
  remove_->setEnabled(false);
  QObject::connect(remove_, &QPushButton::clicked, this, [this] { remove_chosen(); });
  QObject::connect(table_, &QTableWidget::itemSelectionChanged, this,
                   [this] { remove_->setEnabled(!table_->selectedItems().isEmpty()); });
  buttons->addWidget(remove_);
  buttons->addStretch();
  layout->addLayout(buttons);
}

void LabelledPathsEdit::show_row(int row) {
  const AmazonExportChoice& entry = paths_[static_cast<size_t>(row)];
  // Blocks itemChanged while the items are replaced, so showing a row does not write its own label
  // back.
  const QSignalBlocker quiet(table_);
  // A row past the end is inserted; an existing row has its items replaced.
  if (row >= table_->rowCount()) table_->insertRow(row);
  table_->setItem(row, LABEL_COLUMN, new QTableWidgetItem(QString::fromStdString(entry.label)));
  const QString path = QString::fromStdString(entry.path.string());
  auto* shown = new QTableWidgetItem(path);
  // The path cannot be edited in place and is shown in full in the tooltip, since the cell may
  // elide its middle.
  shown->setFlags(shown->flags() & ~Qt::ItemIsEditable);
  shown->setToolTip(path);
  table_->setItem(row, PATH_COLUMN, shown);
}

void LabelledPathsEdit::add(PathKind kind) {
  const QString chosen = seams_.choose_path(window_, choice_.caption, choice_.filter, kind);
  // An empty choice adds nothing.
  if (chosen.isEmpty()) return;
  const std::filesystem::path path = chosen.toStdString();
  // Without a default_label function the new entry starts with an empty label.
  paths_.push_back({choice_.default_label ? choice_.default_label(path) : std::string(), path});
  show_row(static_cast<int>(paths_.size()) - 1);
}

void LabelledPathsEdit::remove_chosen() {
  std::set<int> rows;
  // A std::set, since a selected row yields one item per column and would otherwise be erased
  // twice.
  for (const QTableWidgetItem* item : table_->selectedItems()) rows.insert(item->row());
  // From the last, so that the rows still to go keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    paths_.erase(paths_.begin() + *row);
    table_->removeRow(*row);
  }
}

}  // namespace brellow
