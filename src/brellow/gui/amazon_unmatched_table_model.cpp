/*
 * Turns the Amazon records that found no ledger transaction into a sortable, read-only Qt table of
 * text. The constructor asks unmatched_rows for the display rows and converts each into five
 * strings once; data, headerData and sort then work only on those cached strings. The second
 * column's heading is built from the ledger's name.
 */
#include "brellow/gui/amazon_unmatched_table_model.h"

#include <QStringList>
#include <array>

#include "brellow/engine/tagging/review_text.h"
#include "brellow/gui/table_sorting.h"

namespace brellow {
namespace {

// The description's heading names the ledger.
constexpr std::array<const char*, 5> HEADERS = {"Ship Date", "", "Amount", "Order ID",
                                                "Closest transaction"};
// The index of the empty entry in HEADERS, which headerData replaces with description_heading_.
constexpr int DESCRIPTION_COLUMN = 1;
// Derived from HEADERS, so the column count and the header list stay the same length.
constexpr int COLUMN_COUNT = static_cast<int>(HEADERS.size());

// One line per hint, nearest first.
QString closest_text(const UnmatchedRow& row, int max_days) {
  QStringList lines;
  // The gift-card note goes first, ahead of the near-miss hints.
  if (row.paid_by_gift_card) lines << "Paid by gift card alone: no card charge to match";
  for (const NearMiss& hint : row.closest) {
    // Each hint formats itself; max_days is passed through from the Leftovers.
    lines << QString::fromStdString(hint.text(max_days));
  }
  return lines.join('\n');
}

// The id on the first line (a click opens the order from it), the account below.
QString order_text(const UnmatchedRow& row) {
  QString text = QString::fromStdString(row.order_id);
  // With an empty account the cell holds only the order id.
  if (!row.account.empty()) text += '\n' + QString::fromStdString(row.account);
  return text;
}

}  // namespace

AmazonUnmatchedTableModel::AmazonUnmatchedTableModel(std::span<const AmazonRecordPtr> unmatched,
                                                     const Leftovers& leftovers, QObject* parent,
                                                     std::string_view ledger_name)
    : SortableTableModel(parent),
      description_heading_(QString::fromStdString(proposed_description_heading(ledger_name))) {
  // Each row is turned into text once here; the model never reads the records again, so it shows
  // them as they were at construction.
  for (const UnmatchedRow& row : unmatched_rows(unmatched, leftovers)) {
    rows_.push_back({QString::fromStdString(row.date_text), QString::fromStdString(row.description),
                     QString::fromStdString(row.amount_text()), order_text(row),
                     closest_text(row, leftovers.max_days)});
  }
}

int AmazonUnmatchedTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AmazonUnmatchedTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant AmazonUnmatchedTableModel::data(const QModelIndex& index, int role) const {
  // Only display text is served; tooltips, alignment and other roles fall back to the view's
  // defaults.
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return rows_[index.row()][index.column()];
}

QVariant AmazonUnmatchedTableModel::headerData(int section, Qt::Orientation orientation,
                                               int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= COLUMN_COUNT) return {};
  if (section == DESCRIPTION_COLUMN) return description_heading_;
  return QString(HEADERS[section]);
}

Qt::ItemFlags AmazonUnmatchedTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// The table is read-only; an edit is accepted and ignored.
bool AmazonUnmatchedTableModel::setData(const QModelIndex& index, const QVariant&, int) {
  // Returns true for any valid index without changing rows_ or emitting dataChanged.
  return index.isValid();
}

void AmazonUnmatchedTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= COLUMN_COUNT) return;
  // Comparison is plain QString ordering, so the ship date and the amount sort by their text, not
  // by their values.
  sort_rows_keeping_selection(
      rows_, [column](const Row& a, const Row& b) { return a[column] < b[column]; }, order);
}

}  // namespace brellow
