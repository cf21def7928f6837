// The unmatched orders and refunds (model, dialog, invoice clicks) and both statistics
// dialogs.

#include <QAbstractItemModelTester>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtTest>
#include <memory>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/tagging/monthly_totals.h"
#include "brellow/gui/amazon_unmatched_table_model.h"
#include "brellow/gui/report_dialogs.h"
#include "brellow/gui/table_views.h"
#include "support/amazon_fixtures.h"

using namespace brellow;
using namespace brellow::fixtures;

namespace {

// Builds a Date from plain numbers for the fixtures below.
Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// Builds the shipment from its items with the given id and ship date, then sets those items on it;
// a later check expects the first shipment to keep 2 items and a $20 charge.
OrderPtr shipment(const std::string& order_id, std::optional<Date> shipped,
                  std::vector<ItemPtr> items) {
  OrderPtr order = make_shipment_of(items, {.order_id = order_id, .shipment_date = shipped});
  order->set_items(std::move(items));
  return order;
}

// An item that belongs to order_id, with a title and a unit price.
ItemPtr item(const std::string& order_id, const std::string& title, MicroUsd price) {
  return make_item({.order_id = order_id, .title = title, .unit_price = price});
}

// Order X in two shipments (the first with two identical lines) and a refund of it; order
// Y never shipped; an order without an id. In the run's order: orders, then refunds.
std::vector<AmazonRecordPtr> unmatched_records() {
  // Five records give four rows, because X's two shipments merge into one row; the dialog heading
  // still counts 5.
  return {
      shipment("X", day(2023, 5, 10), {item("X", "Widget", usd(10)), item("X", "Widget", usd(10))}),
      shipment("X", day(2023, 5, 12), {item("X", "Gadget", usd(5))}),
      shipment("Y", std::nullopt, {item("Y", "Lamp", usd(7))}),
      shipment("", day(2023, 4, 2), {item("", "Pen", usd(1))}),
      make_refund({.order_id = "X", .amount = usd(3), .refund_date = day(2023, 6, 1)})};
}

// The rows as the dialog first shows them: by ship date text, descending.
const QList<QStringList> kShownRows = {
    {"Never shipped!", "Amazon.com: Lamp", "$7.00", "Y", ""},
    {"06/01/23", "Amazon.com refund: Widget", "-$3.00", "X", ""},
    {"05/10/23", "Amazon.com: 2x Widget, Gadget", "$25.00", "X", ""},
    {"04/02/23", "Amazon.com: Pen", "$1.00", "", ""},
};

// Display text of every cell, row by row, in the model's current order.
QList<QStringList> rows_of(const QAbstractItemModel& model) {
  QList<QStringList> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column) {
      texts << model.index(row, column).data().toString();
    }
    rows << texts;
  }
  return rows;
}

// Texts of all QLabel descendants, in findChildren order.
QStringList label_texts(const QWidget& dialog) {
  QStringList texts;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// The invoice URL that the opener is expected to receive for an order id.
QString invoice(const std::string& order_id) {
  return QString::fromStdString(get_invoice_url(order_id));
}

// Any kind other than the two named ones yields tagger stats over default-constructed
// TaggingStats; the "amazon" kind gets empty lists.
std::unique_ptr<QDialog> make_dialog(const QString& kind) {
  if (kind == "unmatched") return std::make_unique<AmazonUnmatchedTableDialog>(unmatched_records());
  if (kind == "amazon")
    return std::make_unique<AmazonStatsDialog>(std::vector<ItemPtr>{}, std::vector<OrderPtr>{},
                                               std::vector<RefundPtr>{});
  return std::make_unique<TaggerStatsDialog>(TaggingStats{});
}

}  // namespace

class ReportViewsTest : public QObject {
  Q_OBJECT

 private slots:
  // Clears the opener a test installed, whose lambda captures that test's local list.
  void cleanup() { set_url_opener({}); }

  // The model's own order is X's merged row, X's refund, Y, then the order without an id. The
  // merged row joins the duplicate Widgets as "2x Widget" and sums $10 + $10 + $5 = $25 under the
  // first ship date, 05/10/23.
  void unmatched_model_merges_shipments_and_keeps_refunds() {
    const auto records = unmatched_records();
    AmazonUnmatchedTableModel model(records);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(rows_of(model),
             (QList<QStringList>{kShownRows[2], kShownRows[1], kShownRows[0], kShownRows[3]}));
    QStringList headers;
    for (int section = 0; section < model.columnCount(); ++section) {
      headers << model.headerData(section, Qt::Horizontal).toString();
    }
    QCOMPARE(headers, (QStringList{"Ship Date", "Proposed Mint Description", "Amount", "Order ID",
                                   "Closest transaction"}));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    // Unlike the proposals model, cells give no edit-role data.
    QVERIFY(!model.index(0, 0).data(Qt::EditRole).isValid());
    QCOMPARE(model.flags(model.index(0, 3)), Qt::ItemIsEnabled | Qt::ItemIsSelectable);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // setData on a valid cell returns true but changes nothing and emits no dataChanged; an
    // invalid index returns false.
    QVERIFY(model.setData(model.index(0, 1), "edited"));
    QVERIFY(!model.setData(QModelIndex(), "edited"));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.index(0, 1).data().toString(), kShownRows[2][1]);
  }

  // A credit of the refund's amount nine days later, and a payment two dollars short of
  // order X's charge the day after it shipped: each row names its own near miss.
  void unmatched_model_names_the_closest_transactions() {
    // The credit's amount equals the refund's $3, but 06/01 to 06/10 is 9 days, beyond the 3 days
    // passed in Leftovers.
    auto credit = std::make_shared<Transaction>();
    credit->amount = -usd(3);
    credit->original_date = day(2023, 6, 10);
    credit->merchant = "Amazon credit";
    // X's merged charge is $25; this $23 payment on 05/11 is one day after the 05/10 shipment and
    // $2.00 less.
    auto payment = std::make_shared<Transaction>();
    payment->amount = usd(23);
    payment->original_date = day(2023, 5, 11);
    payment->merchant = "Amazon payment";
    const std::vector<TransactionPtr> leftovers = {credit, payment};
    const auto records = unmatched_records();
    // The 3 here is the limit that the text quotes as "at most 3 allowed".
    AmazonUnmatchedTableModel model(records, Leftovers{leftovers, 3});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList closest;
    for (int row = 0; row < model.rowCount(); ++row)
      closest << model.index(row, 4).data().toString();
    QCOMPARE(closest,
             (QStringList{"2023-05-11 $23.00 Amazon payment: 1 day apart, $2.00 less",
                          "2023-06-10 -$3.00 Amazon credit: same amount, 9 days apart (at most 3 "
                          "allowed)",
                          "", ""}));
  }

  void unmatched_model_sorts_descending_as_reversed_ascending() {
    AmazonUnmatchedTableModel model(unmatched_records());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Ascending by order id puts the empty id first, then the two X rows in the model's order
    // (merged order, then refund), then Y.
    model.sort(3, Qt::AscendingOrder);
    QCOMPARE(rows_of(model),
             (QList<QStringList>{kShownRows[3], kShownRows[2], kShownRows[1], kShownRows[0]}));
    model.sort(3, Qt::DescendingOrder);  // the two rows of X swap places
    QCOMPARE(rows_of(model),
             (QList<QStringList>{kShownRows[0], kShownRows[1], kShownRows[2], kShownRows[3]}));
  }

  // Two openings from the same records show identical headings and rows, and the records
  // themselves stay unchanged afterwards.
  void unmatched_dialog_shows_the_same_rows_each_time() {
    const auto records = unmatched_records();
    for (int opening = 0; opening < 2; ++opening) {
      AmazonUnmatchedTableDialog dialog(records);
      QCOMPARE(label_texts(dialog),
               QStringList{"Below are the 5 Amazon Orders/Refunds which did not match a Mint "
                           "transaction."});
      QCOMPARE(rows_of(*dialog.table()->model()), kShownRows);
    }
    const auto& first_shipment = static_cast<const Order&>(*records[0]);
    QCOMPARE(first_shipment.items.size(), size_t{2});
    QCOMPARE(first_shipment.total_charged, usd(20));
  }

  // The ledger name goes into the heading after "a" or "an", and into the description header with
  // its first letter capitalised: "statement file" becomes "Statement file".
  void unmatched_dialog_names_the_ledger_data() {
    QTest::addColumn<QString>("ledger");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("column");
    QTest::newRow("Mint") << "Mint"
                          << "did not match a Mint transaction."
                          << "Proposed Mint Description";
    QTest::newRow("Actual") << "Actual Budget"
                            << "did not match an Actual Budget transaction."
                            << "Proposed Actual Budget Description";
    QTest::newRow("statement") << "statement file"
                               << "did not match a statement file transaction."
                               << "Proposed Statement file Description";
  }
  void unmatched_dialog_names_the_ledger() {
    QFETCH(QString, ledger);
    QFETCH(QString, heading);
    QFETCH(QString, column);
    // The second argument is left empty, so no closest transactions are given.
    AmazonUnmatchedTableDialog dialog(unmatched_records(), {}, ledger.toStdString());
    QCOMPARE(label_texts(dialog),
             QStringList{"Below are the 5 Amazon Orders/Refunds which " + heading});
    QCOMPARE(dialog.table()->model()->headerData(1, Qt::Horizontal).toString(), column);
  }

  // The table selects single whole rows, sorts, and is sized like the proposals view: summed
  // widths plus 20 by 600.
  void unmatched_dialog_fits_its_table() {
    AmazonUnmatchedTableDialog dialog(unmatched_records());
    const QTableView& table = *dialog.table();
    QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table.selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(table.isSortingEnabled());
    int width = 0;
    for (int column = 0; column < table.model()->columnCount(); ++column) {
      width += table.columnWidth(column);
    }
    QCOMPARE(table.minimumSize(), QSize(width + 20, 600));
  }

  // Rows as first shown: 0 Y, 1 refund of X, 2 X, 3 the order without an id.
  void clicks_open_the_invoice_data() {
    // A single click opens the invoice only on the order id column. A double click opens it only
    // elsewhere in the row. A row with an empty order id opens nothing either way.
    QTest::addColumn<bool>("double_click");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("opened");

    QTest::newRow("click on the order id") << false << 0 << 3 << QStringList{invoice("Y")};
    QTest::newRow("click elsewhere") << false << 0 << 1 << QStringList{};
    QTest::newRow("double click elsewhere") << true << 2 << 0 << QStringList{invoice("X")};
    QTest::newRow("double click on the order id") << true << 2 << 3 << QStringList{};
    QTest::newRow("click on an empty order id") << false << 3 << 3 << QStringList{};
    QTest::newRow("double click beside an empty order id") << true << 3 << 2 << QStringList{};
  }

  void clicks_open_the_invoice() {
    QFETCH(bool, double_click);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QStringList, opened);
    QStringList urls;
    // Records each URL fully encoded instead of opening it.
    set_url_opener([&urls](const QUrl& url) { urls << url.toString(QUrl::FullyEncoded); });
    AmazonUnmatchedTableDialog dialog(unmatched_records());
    QTableView& table = *dialog.table();

    const QModelIndex index = table.model()->index(row, column);
    if (double_click) {
      // The view's signals are emitted directly, with no mouse events, so each case exercises
      // exactly one of the two signals.
      emit table.doubleClicked(index);
    } else {
      emit table.clicked(index);
    }
    QCOMPARE(urls, opened);
  }

  // A real mouse click on row 1, column 3, the refund of X in the dialog's first order, must
  // travel through the view to the opener.
  void a_real_click_reaches_the_opener() {
    QStringList urls;
    set_url_opener([&urls](const QUrl& url) { urls << url.toString(QUrl::FullyEncoded); });
    AmazonUnmatchedTableDialog dialog(unmatched_records());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTableView& table = *dialog.table();
    const QRect cell = table.visualRect(table.model()->index(1, 3));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(urls, QStringList{invoice("X")});
  }

  // The window title expected for each kind that make_dialog builds.
  void report_dialogs_are_parentless_application_modal_and_close_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::newRow("unmatched") << "unmatched"
                               << "Unmatched Amazon Orders/Refunds";
    QTest::newRow("amazon stats") << "amazon"
                                  << "Amazon Stats for Items/Orders/Refunds";
    QTest::newRow("tagger stats") << "tagger"
                                  << "Tagger Stats";
  }

  // Each report dialog has no parent, blocks the whole application, and has exactly one button,
  // "Close", which hides it.
  void report_dialogs_are_parentless_application_modal_and_close() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    const std::unique_ptr<QDialog> dialog = make_dialog(kind);
    QCOMPARE(dialog->windowTitle(), title);
    QVERIFY(!dialog->parentWidget());
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);

    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const auto buttons = dialog->findChildren<QPushButton*>();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0]->text(), QString("Close"));
    buttons[0]->click();
    QVERIFY(!dialog->isVisible());
  }

  // The counters get 1 to 19 in the listed order, so each number in the text names its field:
  // trans is 9, pending is 11, order_match is 14, unshipped is 19. The text orders them
  // differently from this list.
  void tagger_stats_text() {
    TaggingStats stats;
    int value = 1;
    for (int* counter : {&stats.adjust_itemized_tax, &stats.already_up_to_date, &stats.misc_charge,
                         &stats.new_tag, &stats.no_retag, &stats.retag, &stats.user_skipped_retag,
                         &stats.personal_cat, &stats.trans, &stats.amazon_in_desc, &stats.pending,
                         &stats.trans_match, &stats.trans_unmatch, &stats.order_match,
                         &stats.order_unmatch, &stats.refund_match, &stats.refund_unmatch,
                         &stats.skipped_orders_gift_card, &stats.skipped_orders_unshipped}) {
      *counter = value++;
    }
    // The whole report is one label, starting with a newline and ending with one.
    TaggerStatsDialog dialog(stats);
    QCOMPARE(label_texts(dialog),
             QStringList{"\n"
                         "Transactions: 9\n"
                         "Transactions w/ \"Amazon\" in description: 10\n"
                         "Transactions ignored: is pending: 11\n"
                         "\n"
                         "Orders matched w/ transactions: 14 (unmatched orders: 15)\n"
                         "Refunds matched w/ transactions: 16 (unmatched refunds: 17)\n"
                         "Transactions matched w/ orders/refunds: 12 (unmatched: 13)\n"
                         "\n"
                         "Orders skipped: not shipped: 19\n"
                         "Orders skipped: gift card used: 18\n"
                         "\n"
                         "Order fix-up: incorrect tax itemization: 1\n"
                         "Order fix-up: has a misc charges (e.g. gift wrap): 3\n"
                         "\n"
                         "Transactions ignored; already tagged & up to date: 2\n"
                         "Transactions ignored; ignore retags: 5\n"
                         "Transactions ignored; user skipped retag: 7\n"
                         "\n"
                         "Transactions with personalize categories: 8\n"
                         "\n"
                         "Transactions to be retagged: 6\n"
                         "Transactions to be newly tagged: 4\n"});
  }

  // The expected lines come from the fixtures. Orders total $15 + $20.01 + $30 = $65.01, averaging
  // $21.67. Items average (10 + 5 + 2.5) / 3 = $5.83. The refunds come to 3 + 4.5 + 0.5 tax + 1 =
  // $9.00, and their date range skips the undated one.
  void amazon_stats_lines_data() {
    QTest::addColumn<bool>("with_orders");
    QTest::addColumn<bool>("with_items");
    QTest::addColumn<bool>("with_refunds");
    QTest::addColumn<QStringList>("lines");

    const QStringList order_lines = {"Amazon Stats:",
                                     "\n2 orders with 2 matching items",
                                     "1 unmatched orders and 1 unmatched items",
                                     "Orders ranging from 2023-03-01 to 2023-06-02",
                                     "$65.01 total spend",
                                     "$21.67 avg order total (range: $15.00 - $30.00)",
                                     "$5.83 avg item price (range: $2.50 - $10.00)"};
    // Missing orders or missing items both give only these two lines.
    const QStringList none = {"Amazon Stats:", "There were not Amazon orders/items!"};
    QTest::newRow("with refunds") << true << true << true
                                  << order_lines +
                                         QStringList{
                                             "\n3 refunds dating from 2023-05-10 to 2023-07-01",
                                             "$9.00 total refunded"};
    QTest::newRow("without refunds") << true << true << false << order_lines;
    QTest::newRow("no orders") << false << true << true << none;
    QTest::newRow("no items") << true << false << true << none;
  }

  void amazon_stats_lines() {
    QFETCH(bool, with_orders);
    QFETCH(bool, with_items);
    QFETCH(bool, with_refunds);
    QFETCH(QStringList, lines);

    std::vector<ItemPtr> items;
    if (with_items) {
      items = {item("A", "Widget", usd(10)), item("A", "Gadget", usd(5)),
               item("B", "Lamp", usd(2.5))};
      // Two matched items and one unmatched, as the "2 matching items" and "1 unmatched items"
      // lines expect.
      items[0]->matched = items[1]->matched = true;
    }
    std::vector<OrderPtr> orders;
    if (with_orders) {
      const auto order = [](MicroUsd total, Date ordered, bool items_matched) {
        OrderPtr o = make_order({.total_charged = total});
        o->order_date = ordered;
        o->items_matched = items_matched;
        return o;
      };
      orders = {order(usd(15), day(2023, 5, 8), true), order(usd(20.01), day(2023, 3, 1), false),
                order(usd(30), day(2023, 6, 2), true)};
    }
    std::vector<RefundPtr> refunds;
    if (with_refunds) {
      refunds = {make_refund({.amount = usd(3), .refund_date = day(2023, 5, 10)}),
                 make_refund({.amount = usd(4.5), .tax = usd(0.5), .refund_date = day(2023, 7, 1)}),
                 make_refund({.amount = usd(1), .refund_date = std::nullopt})};
    }
    AmazonStatsDialog dialog(items, orders, refunds);
    QCOMPARE(label_texts(dialog), lines);
    // The chart exists only when there are both orders and items.
    QCOMPARE(dialog.findChild<QtCharts::QChartView*>() != nullptr, with_orders && with_items);
  }

  // The chart's bars are the samples' months; together they make the total lines.
  void amazon_stats_chart_shows_the_samples_month_by_month() {
    // The samples directory comes from a compile-time macro.
    const std::string samples = BRELLOW_SAMPLES_DIR;
    const auto items = parse_items_csv(ReportStream::open(samples + "/Items.csv"));
    const auto orders = parse_orders_csv(ReportStream::open(samples + "/Orders.csv"));
    const auto refunds = parse_refunds_csv(ReportStream::open(samples + "/Refunds.csv"));
    AmazonStatsDialog dialog(items, orders, refunds);
    auto* view = dialog.findChild<QtCharts::QChartView*>("monthly_chart");
    QVERIFY(view);
    const auto series = view->chart()->series();
    QCOMPARE(series.size(), 1);
    const auto sets = static_cast<QtCharts::QBarSeries*>(series[0])->barSets();
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets[0]->label(), "Spend");
    QCOMPARE(sets[1]->label(), "Refunds");

    // The expected months are computed separately; bar i must equal month i's spend and refunds,
    // rounded to dollars.
    const auto months = monthly_totals(orders, refunds);
    QVERIFY(months.size() > 1);
    QCOMPARE(sets[0]->count(), int(months.size()));
    double spend = 0;
    double refunded = 0;
    for (int i = 0; i < sets[0]->count(); ++i) {
      QCOMPARE(sets[0]->at(i), round_usd(micro_usd_to_usd_float(months[i].spend)));
      QCOMPARE(sets[1]->at(i), round_usd(micro_usd_to_usd_float(months[i].refunded)));
      spend += sets[0]->at(i);
      refunded += sets[1]->at(i);
    }
    const QStringList lines = label_texts(dialog);
    const auto total = [](double dollars) {
      // Converts the summed bar dollars back through micro-dollars into the same text form the
      // dialog's total lines use.
      return QString::fromStdString(micro_usd_to_usd_string(usd_to_micro_usd(dollars)));
    };
    QVERIFY2(lines.contains(total(spend) + " total spend"), qPrintable(lines.join('|')));
    QVERIFY2(lines.contains(total(refunded) + " total refunded"), qPrintable(lines.join('|')));
  }

  // The money axis is labelled in the run's currency, its symbol where the currency puts
  // it, as the chart draws it.
  void amazon_stats_chart_axis_is_in_the_run_currency() {
    const std::string samples = BRELLOW_SAMPLES_DIR;
    const auto items = parse_items_csv(ReportStream::open(samples + "/Items.csv"));
    const auto orders = parse_orders_csv(ReportStream::open(samples + "/Orders.csv"));
    const auto refunds = parse_refunds_csv(ReportStream::open(samples + "/Refunds.csv"));
    // The zero label expected on the money axis for each currency; %1 takes the number.
    const std::pair<const char*, QString> cases[] = {{"USD", "$%1"},
                                                     {"GBP", QString::fromUtf8("\u00a3%1")},
                                                     {"EUR", QString::fromUtf8("%1 \u20ac")},
                                                     {"JPY", QString::fromUtf8("\uffe5%1")},
                                                     {"CAD", "CA$%1"},
                                                     {"SEK", "%1 kr"}};
    for (const auto& [code, form] : cases) {
      // The run currency is set only for this iteration's scope.
      const ScopedRunCurrency currency(iso_currency_or_throw(code));
      AmazonStatsDialog dialog(items, orders, refunds);
      auto* view = dialog.findChild<QtCharts::QChartView*>("monthly_chart");
      QVERIFY(view);
      // Sizing and showing the dialog makes the chart lay out its axis, whose labels are then read
      // back as text items in the scene.
      view->resize(800, 500);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      QStringList drawn;
      for (QGraphicsItem* item : view->scene()->items()) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) drawn << text->toPlainText();
      }
      // Some drawn text must equal the currency's form filled with 0.
      QVERIFY2(drawn.contains(form.arg(0)), qPrintable(code + (": " + drawn.join('|'))));
    }
  }
};

QTEST_MAIN(ReportViewsTest)
#include "report_views_test.moc"
