#pragma once

// The three report dialogs offered with the review: the unmatched orders and refunds,
// the order-history statistics and the run's statistics counters. Each is parentless,
// modal to the whole application and ends with a "Close" button.

#include <QDialog>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/tagging/review_text.h"
#include "brellow/engine/tagging/tagging_stats.h"

class QTableView;

namespace brellow {

class AmazonUnmatchedTableModel;

class AmazonUnmatchedTableDialog final : public QDialog {
  Q_OBJECT

 public:
  // ledger_name as LedgerTraits::name gives it.
  explicit AmazonUnmatchedTableDialog(const std::vector<AmazonRecordPtr>& unmatched,
                                      const Leftovers& leftovers = {},
                                      std::string_view ledger_name = "Mint");

  QTableView* table() const { return table_; }

 private:
  AmazonUnmatchedTableModel* model_;
  QTableView* table_;
};

class AmazonStatsDialog final : public QDialog {
  Q_OBJECT

 public:
  AmazonStatsDialog(const std::vector<ItemPtr>& items, const std::vector<OrderPtr>& orders,
                    const std::vector<RefundPtr>& refunds);
};

class TaggerStatsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit TaggerStatsDialog(const TaggingStats& stats);
};

}  // namespace brellow
