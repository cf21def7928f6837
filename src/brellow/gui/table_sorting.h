#pragma once

// The sort rule the table models share: rows stably sorted ascending, and descending as
// the whole ascending result reversed, so rows with equal keys swap their relative order.

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QModelIndexList>
#include <algorithm>
#include <numeric>
#include <vector>

namespace brellow {

// Sorts rows by less and returns, for each new row position, the row's old position.
template <typename Row, typename Less>
std::vector<int> sort_rows(std::vector<Row>& rows, Less less, Qt::SortOrder order) {
  std::vector<int> old_positions(rows.size());
  std::iota(old_positions.begin(), old_positions.end(), 0);
  std::stable_sort(old_positions.begin(), old_positions.end(),
                   [&](int a, int b) { return less(rows[a], rows[b]); });
  if (order == Qt::DescendingOrder) std::reverse(old_positions.begin(), old_positions.end());
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (const int old_position : old_positions) sorted.push_back(std::move(rows[old_position]));
  rows = std::move(sorted);
  return old_positions;
}

// The indexes the given persistent indexes move to, so that selections follow their rows.
inline QModelIndexList moved_indexes(const QModelIndexList& before,
                                     const std::vector<int>& old_positions) {
  std::vector<int> new_positions(old_positions.size());
  for (int position = 0; position < static_cast<int>(old_positions.size()); ++position) {
    new_positions[old_positions[position]] = position;
  }
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    after.append(index.model()->index(new_positions[index.row()], index.column()));
  }
  return after;
}

// A table model whose sort moves selections and other persistent indexes with their rows.
class SortableTableModel : public QAbstractTableModel {
 protected:
  using QAbstractTableModel::QAbstractTableModel;

  template <typename Row, typename Less>
  void sort_rows_keeping_selection(std::vector<Row>& rows, Less less, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> old_positions = sort_rows(rows, less, order);
    const QModelIndexList before = persistentIndexList();
    changePersistentIndexList(before, moved_indexes(before, old_positions));
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }
};

}  // namespace brellow
