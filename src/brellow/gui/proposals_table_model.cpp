/*
 * Shows the proposed updates in a sortable table, one row per Update, with a checkbox deciding
 * whether each is sent. The constructor derives every cell's text once from the review_* helpers
 * and keeps the Update beside it; data, headerData and sort then read only the cached strings and
 * the send flag. get_selected_updates returns copies of the checked rows' updates in the current
 * row order.
 */
#include "brellow/gui/proposals_table_model.h"

#include <QStringList>
#include <array>
#include <utility>

#include "brellow/engine/tagging/review_text.h"
#include "brellow/gui/table_sorting.h"

namespace brellow {
namespace {

constexpr std::array<const char*, 6> HEADERS = {"",         "Date",   "Description",
                                                "Category", "Amount", "Amazon Order"};
constexpr int COLUMN_COUNT = static_cast<int>(HEADERS.size());

// Joins one field of every review line into a single multi-line cell; Field is a pointer to a
// std::string member of ReviewLine.
template <typename Field>
QString joined_lines(const std::vector<ReviewLine>& lines, Field field) {
  QStringList texts;
  for (const auto& line : lines) texts.append(QString::fromStdString(line.*field));
  return texts.join('\n');
}

}  // namespace

ProposalsTableModel::ProposalsTableModel(std::vector<Update> updates, QObject* parent)
    : SortableTableModel(parent) {
  rows_.reserve(updates.size());
  // Each Update is moved out of the by-value parameter into its row.
  for (auto& update : updates) {
    const std::vector<ReviewLine> lines = review_lines(update);
    QString date = QString::fromStdString(review_date(update));
    // The id on the first line: a click opens the order from it.
    QStringList order_texts{QString::fromStdString(review_order_id(update))};
    for (const std::string& mark : review_order_marks(update)) {
      order_texts << QString::fromStdString(mark);
    }
    QString order_id = order_texts.join('\n');
    // Every row starts with send true, so every proposal is sent unless the person unchecks it.
    rows_.push_back({std::move(update), true, std::move(date),
                     joined_lines(lines, &ReviewLine::description),
                     joined_lines(lines, &ReviewLine::category),
                     joined_lines(lines, &ReviewLine::amount), std::move(order_id)});
  }
}

int ProposalsTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProposalsTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

// Static and shared by data and sort, so the table sorts by the same text it shows.
QString ProposalsTableModel::shown_text(const Row& row, int column) {
  switch (column) {
    case SEND_COLUMN:
      // An unchecked row reads "Skip" beside its checkbox; a checked one shows only the box.
      return row.send ? QString("") : QString("Skip");
    case 1:
      return row.date;
    case 2:
      return row.descriptions;
    case 3:
      return row.categories;
    case 4:
      return row.amounts;
    case ORDER_ID_COLUMN:
      return row.order_id;
    default:
      return {};
  }
}

QVariant ProposalsTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Row& row = rows_[index.row()];
  // EditRole returns the same text, though only the send column's check state can change.
  if (role == Qt::DisplayRole || role == Qt::EditRole) return shown_text(row, index.column());
  if (role == Qt::CheckStateRole && index.column() == SEND_COLUMN) {
    return row.send ? Qt::Checked : Qt::Unchecked;
  }
  return {};
}

QVariant ProposalsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= COLUMN_COUNT) return {};
  return QString(HEADERS[section]);
}

Qt::ItemFlags ProposalsTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return index.column() == SEND_COLUMN ? flags | Qt::ItemIsUserCheckable : flags;
}

bool ProposalsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  if (role == Qt::CheckStateRole && index.column() == SEND_COLUMN) {
    // Only the send column's check state changes a row; any other valid edit leaves it as it was
    // but still returns true.
    rows_[index.row()].send = value.value<Qt::CheckState>() == Qt::Checked;
  }
  // Emitted for every valid index, whether or not the row changed.
  emit dataChanged(index, index);
  return true;
}

void ProposalsTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= COLUMN_COUNT) return;
  sort_rows_keeping_selection(
      rows_,
      [column](const Row& a, const Row& b) {
        // false sorts before true, so an ascending sort puts the skipped rows first.
        if (column == SEND_COLUMN) return a.send < b.send;
        return shown_text(a, column) < shown_text(b, column);
      },
      order);
}

std::vector<Update> ProposalsTableModel::get_selected_updates() const {
  std::vector<Update> selected;
  for (const Row& row : rows_) {
    // Each checked Update is copied, so the model keeps its rows.
    if (row.send) selected.push_back(row.update);
  }
  return selected;
}

}  // namespace brellow
