/*
 * Builds the three report dialogs. Each one uses a vertical layout from set_up_report_dialog and
 * ends with add_close_button. The unmatched dialog shows an AmazonUnmatchedTableModel, parented to
 * the dialog, in a sortable table whose order-id column opens invoices. The stats dialog lists
 * text lines and, when there are both orders and items, a bar chart of monthly spend and refunds.
 * The chart's money axis is built by hand from category labels, so the amounts show in the run's
 * currency.
 */
#include "brellow/gui/report_dialogs.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cmath>

#include "brellow/engine/base/currency.h"
#include "brellow/engine/tagging/monthly_totals.h"
#include "brellow/engine/tagging/review_text.h"
#include "brellow/gui/amazon_unmatched_table_model.h"
#include "brellow/gui/table_views.h"

namespace brellow {
namespace {

// Parentless and modal to the whole application, over a vertical layout.
QVBoxLayout* set_up_report_dialog(QDialog& dialog, const char* title) {
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::ApplicationModal);
  // A layout constructed with the dialog as parent becomes the dialog's layout, and the dialog
  // owns it.
  return new QVBoxLayout(&dialog);
}

void add_label(QVBoxLayout& layout, const std::string& text) {
  layout.addWidget(new QLabel(QString::fromStdString(text)));
}

// Whole units the currency's way, symbol and group separators included: "£1,200", "1.200 €".
QString whole_units_text(long long units, const IsoCurrency& currency) {
  // A copy with no minor digits, so the formatter prints whole units without decimals.
  IsoCurrency whole = currency;
  whole.minor_digits = 0;
  return QString::fromStdString(format_minor_units(units, whole));
}

// The money axis: from 0 to above the highest bar in about five steps of 1, 2 or 5 times a
// power of ten (whole units at least), each labelled in the run's currency. A value axis
// would pass its label format through Latin-1, which loses "€" and garbles "£".
QtCharts::QCategoryAxis* money_axis(double highest) {
  // Worked example: for highest 1234, rough is 246.8 and power is 100; 100 and 200 fall short and
  // 500 fits, so step is 500 and top is 1500, labelled 0, 500, 1000 and 1500. For highest 0, the
  // value 1 stands in; step 0.2 is raised to 1, so the axis runs 0 to 1.
  const double rough = std::max(highest, 1.0) / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  // Used when even five times the power falls short. For example, rough 7 with power 1 gives step
  // 10.
  double step = 10 * power;
  for (const double multiple : {1.0, 2.0, 5.0}) {
    if (multiple * power >= rough) {
      step = multiple * power;
      break;
    }
  }
  step = std::max(step, 1.0);
  const double top = std::ceil(std::max(highest, 1.0) / step) * step;
  auto* axis = new QtCharts::QCategoryAxis();
  axis->setLabelsPosition(QtCharts::QCategoryAxis::AxisLabelsPositionOnValue);
  axis->setStartValue(0);
  // The half-step slack makes sure top gets its label even after the sums of floating-point steps
  // drift.
  for (double value = 0; value <= top + step / 2; value += step) {
    axis->append(whole_units_text(std::llround(value), run_currency()), value);
  }
  axis->setRange(0, top);
  return axis;
}

// Spend and refunds per month as bars side by side, in whole units of the run's currency.
QWidget* monthly_chart(const std::vector<MonthTotal>& months) {
  auto* spend = new QtCharts::QBarSet("Spend");
  auto* refunds = new QtCharts::QBarSet("Refunds");
  QStringList labels;
  double highest = 0;
  for (const MonthTotal& month : months) {
    // Micro units are turned into a float and rounded to cents before they become bar heights.
    const double spent = round_usd(micro_usd_to_usd_float(month.spend));
    const double refunded = round_usd(micro_usd_to_usd_float(month.refunded));
    *spend << spent;
    *refunds << refunded;
    // The tallest bar of either set decides the top of the money axis.
    highest = std::max({highest, spent, refunded});
    labels << QString::fromStdString(month_text(month.month));
  }
  auto* series = new QtCharts::QBarSeries();
  series->append(spend);
  series->append(refunds);
  // The chart takes ownership of the series and axes added to it, and the view takes ownership of
  // the chart.
  auto* chart = new QtCharts::QChart();
  chart->setTitle("Spend and refunds by month");
  chart->addSeries(series);
  auto* month_axis = new QtCharts::QBarCategoryAxis();
  month_axis->append(labels);
  chart->addAxis(month_axis, Qt::AlignBottom);
  series->attachAxis(month_axis);
  auto* amounts = money_axis(highest);
  chart->addAxis(amounts, Qt::AlignLeft);
  series->attachAxis(amounts);
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* view = new QtCharts::QChartView(chart);
  view->setObjectName("monthly_chart");
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(560, 320);
  return view;
}

void add_close_button(QDialog& dialog, QVBoxLayout& layout) {
  auto* close = new QPushButton("Close");
  // Closing a dialog with no parent hides it.
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::close);
  layout.addWidget(close);
}

}  // namespace

AmazonUnmatchedTableDialog::AmazonUnmatchedTableDialog(
    const std::vector<AmazonRecordPtr>& unmatched, const Leftovers& leftovers,
    std::string_view ledger_name)
    : model_(new AmazonUnmatchedTableModel(unmatched, leftovers, this, ledger_name)),
      table_(new QTableView) {
  QVBoxLayout* layout = set_up_report_dialog(*this, "Unmatched Amazon Orders/Refunds");
  add_label(*layout, unmatched_heading(unmatched.size(), ledger_name));
  table_->setModel(model_);
  set_up_sortable_table(*table_);
  // Clicks in the order-id column open that order's invoice.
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
  // Like the lines, the chart needs both orders and items.
  if (!orders.empty() && !items.empty()) {
    // When no month has totals, no chart is shown.
    if (const auto months = monthly_totals(orders, refunds); !months.empty()) {
      layout->addWidget(monthly_chart(months));
    }
  }
  add_close_button(*this, *layout);
}

// Only text and a Close button; no chart.
TaggerStatsDialog::TaggerStatsDialog(const TaggingStats& stats) {
  QVBoxLayout* layout = set_up_report_dialog(*this, "Tagger Stats");
  add_label(*layout, tagger_stats_text(stats));
  add_close_button(*this, *layout);
}

}  // namespace brellow
