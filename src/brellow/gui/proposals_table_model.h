#pragma once

// The review table: one row per proposed update, with the person's choice of whether to
// send it. Column 0 holds the send flag as a check box; the others show the date, the
// current and proposed descriptions, categories and amounts, and the order id.

#include <QString>
#include <vector>

#include "brellow/engine/ledger/update.h"
#include "brellow/gui/table_sorting.h"

namespace brellow {

class ProposalsTableModel final : public SortableTableModel {
  Q_OBJECT

 public:
  static constexpr int SEND_COLUMN = 0;
  static constexpr int ORDER_ID_COLUMN = 5;

  explicit ProposalsTableModel(std::vector<Update> updates, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // The updates of the ticked rows, in the current row order.
  std::vector<Update> get_selected_updates() const;

 private:
  struct Row {
    Update update;
    bool send = true;
    QString date;
    QString descriptions;
    QString categories;
    QString amounts;
    QString order_id;
  };

  // The text a column shows for the row.
  static QString shown_text(const Row& row, int column);

  std::vector<Row> rows_;
};

}  // namespace brellow
