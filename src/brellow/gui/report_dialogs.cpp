#include "brellow/gui/report_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "brellow/engine/tagging/review_text.h"
#include "brellow/gui/amazon_unmatched_table_model.h"
#include "brellow/gui/table_views.h"

namespace brellow {
namespace {

// Parentless and modal to the whole application, over a vertical layout.
QVBoxLayout* set_up_report_dialog(QDialog& dialog, const char* title) {
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);
  return new QVBoxLayout(&dialog);
}

void add_label(QVBoxLayout& layout, const std::string& text) {
  layout.addWidget(new QLabel(QString::fromStdString(text)));
}

void add_close_button(QDialog& dialog, QVBoxLayout& layout) {
  auto* close = new QPushButton("Close");
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::close);
  layout.addWidget(close);
}

}  // namespace

AmazonUnmatchedTableDialog::AmazonUnmatchedTableDialog(
    const std::vector<AmazonRecordPtr>& unmatched, const Leftovers& leftovers)
    : model_(new AmazonUnmatchedTableModel(unmatched, leftovers, this)), table_(new QTableView) {
  QVBoxLayout* layout = set_up_report_dialog(*this, "Unmatched Amazon Orders/Refunds");
  add_label(*layout, unmatched_heading(unmatched.size()));
  table_->setModel(model_);
  set_up_sortable_table(*table_);
  open_invoice_on_clicks(*table_, AmazonUnmatchedTableModel::ORDER_ID_COLUMN);
  layout->addWidget(table_);
  add_close_button(*this, *layout);
}

AmazonStatsDialog::AmazonStatsDialog(const std::vector<ItemPtr>& items,
                                     const std::vector<OrderPtr>& orders,
                                     const std::vector<RefundPtr>& refunds) {
  QVBoxLayout* layout = set_up_report_dialog(*this, "Amazon Stats for Items/Orders/Refunds");
  for (const std::string& line : amazon_stats_lines(items, orders, refunds)) {
    add_label(*layout, line);
  }
  add_close_button(*this, *layout);
}

TaggerStatsDialog::TaggerStatsDialog(const TaggingStats& stats) {
  QVBoxLayout* layout = set_up_report_dialog(*this, "Tagger Stats");
  add_label(*layout, tagger_stats_text(stats));
  add_close_button(*this, *layout);
}

}  // namespace brellow
