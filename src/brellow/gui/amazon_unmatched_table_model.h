#pragma once

// The orders and refunds that matched no Mint transaction: one row per merged shipment
// group and one per merged refund, in five read-only text columns; the last names the
// closest transactions that matching turned down, and why.

#include <QString>
#include <span>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/tagging/review_text.h"
#include "brellow/gui/table_sorting.h"

namespace brellow {

class AmazonUnmatchedTableModel final : public SortableTableModel {
  Q_OBJECT

 public:
  static constexpr int ORDER_ID_COLUMN = 3;

  // The records are read, never changed. ledger_name as LedgerTraits::name gives it.
  explicit AmazonUnmatchedTableModel(std::span<const AmazonRecordPtr> unmatched,
                                     const Leftovers& leftovers = {}, QObject* parent = nullptr,
                                     std::string_view ledger_name = "Mint");

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  // ship date, description, amount, order id, closest transactions
  using Row = std::vector<QString>;
  std::vector<Row> rows_;
  QString description_heading_;
};

}  // namespace brellow
