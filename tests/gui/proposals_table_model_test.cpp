// The review table model: texts of each row, the send flag, sorting and the updates it
// hands back.

#include "brellow/gui/proposals_table_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "brellow/gui/table_views.h"
#include "support/amazon_fixtures.h"

// Update is used as a QTest data column, which needs QVariant to hold it.
Q_DECLARE_METATYPE(brellow::Update)

using namespace brellow;
using namespace brellow::fixtures;

namespace {

// One split line, used both for proposed lines and for a transaction's existing children.
struct Line {
  std::string description;
  std::string category;
  MicroUsd amount;
};

// An update of a transaction matched to order_id (none when empty).
Update make_update(const std::string& order_id, MicroUsd amount, std::vector<Line> proposed,
                   Date date = kShipDay, std::vector<Line> children = {}) {
  // The test rows expect this fixture transaction to show as "Amazon" in "Shopping" with its date
  // as 2023/05/10 for kShipDay.
  const TransactionPtr original = make_transaction({.amount = amount, .original_date = date});
  // An empty order id attaches no order, so the order id column shows "" (see the refund row).
  if (!order_id.empty()) original->orders.push_back(make_order({.order_id = order_id}));
  // Existing children are shown as the CURRENTLY lines in place of the original's own description
  // and category.
  for (const Line& child : children) {
    original->children.push_back(
        original->split(child.amount, child.category, child.description, ""));
  }
  Update update{original, {}};
  // Proposed lines go into new_transactions in the given order; the model shows them reversed, as
  // the three-proposal row checks.
  for (const Line& line : proposed) {
    update.new_transactions.push_back(
        original->split(line.amount, line.category, line.description, ""));
  }
  return update;
}

// A single proposed "Widget" line in "Shopping" for the whole amount.
Update simple_update(const std::string& order_id, MicroUsd amount, Date date = kShipDay) {
  return make_update(order_id, amount, {{"Widget", "Shopping", amount}}, date);
}

// Reads the rows in the model's current order, so it reflects any sort.
QStringList order_ids(const QAbstractItemModel& model) {
  QStringList ids;
  for (int row = 0; row < model.rowCount(); ++row) {
    ids << model.index(row, ProposalsTableModel::ORDER_ID_COLUMN).data().toString();
  }
  return ids;
}

// front() requires every update to have an order; the callers pass only updates built with a
// non-empty order id.
QStringList order_ids(const std::vector<Update>& updates) {
  QStringList ids;
  for (const Update& update : updates) {
    ids << QString::fromStdString(update.original->orders.front()->order_id);
  }
  return ids;
}

// The tests expect the view's minimum width to be this sum plus 20.
int summed_column_widths(const QTableView& view) {
  int width = 0;
  for (int column = 0; column < view.model()->columnCount(); ++column) {
    width += view.columnWidth(column);
  }
  return width;
}

// Used for the row that must sort before the kShipDay rows by date.
constexpr Date kDayBefore{std::chrono::year(2023), std::chrono::May, std::chrono::day(9)};

}  // namespace

class ProposalsTableModelTest : public QObject {
  Q_OBJECT

 private slots:
  // QSignalSpy can only record layoutAboutToBeChanged and layoutChanged once their argument types
  // are registered.
  void initTestCase() {
    // The layout signals' arguments, for the signal spies.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    // Without this registration the layout spies in sorts_by_shown_text could not store the hint
    // argument.
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
  }

  // Each expected row lists columns 1 to 5 (date, description, category, amount, order id); the
  // lines inside a cell are joined by "\n", with CURRENTLY lines first and then PROPOSED lines.
  void shows_current_and_proposed_lines_data() {
    QTest::addColumn<Update>("update");
    QTest::addColumn<QStringList>("row");  // columns 1 to 5

    QTest::newRow("edit") << make_update("A", usd(12.5), {{"Amazon.com: Book", "Books", usd(12.5)}})
                          << QStringList{"2023/05/10",
                                         "CURRENTLY: Amazon\nPROPOSED: Amazon.com: Book",
                                         "Shopping\nBooks", "$12.50\n$12.50", "A"};
    // Given Pen, Lamp, Shipping, the cell shows Shipping, Lamp, Pen. The two children replace the
    // original's single CURRENTLY line.
    QTest::newRow("split children, three proposals reversed")
        << make_update("B", usd(30),
                       {{"Pen", "Office", usd(5)},
                        {"Lamp", "Home", usd(20)},
                        {"Shipping", "Shipping", usd(5)}},
                       kShipDay, {{"Old one", "Gifts", usd(10)}, {"Old two", "Toys", usd(20)}})
        << QStringList{"2023/05/10",
                       "CURRENTLY: Old one\nCURRENTLY: Old two\nPROPOSED: Shipping\n"
                       "PROPOSED: Lamp\nPROPOSED: Pen",
                       "Gifts\nToys\nShipping\nHome\nOffice",
                       "$10.00\n$20.00\n$5.00\n$20.00\n$5.00", "B"};
    // A negative amount is shown as "-$3.00", and without an order the last column is empty.
    QTest::newRow("refund without order")
        << make_update("", usd(-3), {{"Returned", "Returned Purchase", usd(-3)}})
        << QStringList{"2023/05/10", "CURRENTLY: Amazon\nPROPOSED: Returned",
                       "Shopping\nReturned Purchase", "-$3.00\n-$3.00", ""};
  }

  void shows_current_and_proposed_lines() {
    QFETCH(Update, update);
    QFETCH(QStringList, row);
    ProposalsTableModel model({update});
    // The tester checks the model's structural consistency on every change and reports any breach
    // as a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 6);
    // Column 0, the send box, is left out. Text columns give the same string for edit and display,
    // and give no check state or tooltip.
    for (int column = 1; column < 6; ++column) {
      const QModelIndex index = model.index(0, column);
      QCOMPARE(index.data(Qt::DisplayRole).toString(), row[column - 1]);
      QCOMPARE(index.data(Qt::EditRole).toString(), row[column - 1]);
      QVERIFY(!index.data(Qt::CheckStateRole).isValid());
      QVERIFY(!index.data(Qt::ToolTipRole).isValid());
    }
  }

  // An empty model still reports six columns; the send column's header is blank and there are no
  // vertical headers.
  void headers() {
    ProposalsTableModel model({});
    QStringList texts;
    for (int section = 0; section < model.columnCount(); ++section) {
      texts << model.headerData(section, Qt::Horizontal).toString();
      QVERIFY(!model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
    QCOMPARE(texts, (QStringList{"", "Date", "Description", "Category", "Amount", "Amazon Order"}));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
  }

  // Only the send column is user-checkable and no column is editable; an invalid index has no
  // flags.
  void flags() {
    ProposalsTableModel model({simple_update("A", usd(1))});
    const Qt::ItemFlags shown = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    QCOMPARE(model.flags(model.index(0, 0)), shown | Qt::ItemIsUserCheckable);
    for (int column = 1; column < 6; ++column) QCOMPARE(model.flags(model.index(0, column)), shown);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
  }

  // Rows start ticked. A ticked box shows no text, and an unticked one shows "Skip".
  void unticking_skips_the_row() {
    ProposalsTableModel model({simple_update("A", usd(1)), simple_update("B", usd(2))});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QModelIndex send_b = model.index(1, ProposalsTableModel::SEND_COLUMN);
    QCOMPARE(send_b.data().toString(), QString(""));
    QCOMPARE(send_b.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(send_b, Qt::Unchecked, Qt::CheckStateRole));
    // Exactly one dataChanged is emitted, covering just the changed cell.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), send_b);
    QCOMPARE(changed[0][1].toModelIndex(), send_b);
    QCOMPARE(send_b.data().toString(), QString("Skip"));
    QCOMPARE(send_b.data(Qt::EditRole).toString(), QString("Skip"));
    QCOMPARE(send_b.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    // get_selected_updates leaves out unticked rows and follows the model's row order; re-ticking
    // brings B back.
    QCOMPARE(order_ids(model.get_selected_updates()), QStringList{"A"});

    QVERIFY(model.setData(send_b, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(order_ids(model.get_selected_updates()), (QStringList{"A", "B"}));
  }

  // These calls return true and emit dataChanged, yet change no value: neither a text edit nor the
  // text "Skip" in the send column. An invalid index returns false and emits nothing.
  void other_edits_change_nothing() {
    ProposalsTableModel model({simple_update("A", usd(1))});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, 2), "New text", Qt::EditRole));
    QVERIFY(model.setData(model.index(0, 0), "Skip", Qt::EditRole));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(model.index(0, 2).data().toString(), QString("CURRENTLY: Amazon\nPROPOSED: Widget"));
    QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QVERIFY(!model.setData(QModelIndex(), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 2);
  }

  // Rows A ($10.00), B ($9.00, unticked) on one day and C (-$5.00) on the day before.
  void sorts_by_shown_text_data() {
    // Amounts sort as text. "$10.00" comes before "$9.00" because '1' < '9', and "-$5.00" comes
    // last because '-' comes after '$', which gives A, B, C ascending. On the send column the
    // unticked B sorts before the ticked rows, and descending results are the exact reverse of
    // ascending ones, ties included.
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("amounts as text, ascending")
        << 4 << Qt::AscendingOrder << QStringList{"A", "B", "C"};
    QTest::newRow("amounts as text, descending")
        << 4 << Qt::DescendingOrder << QStringList{"C", "B", "A"};
    QTest::newRow("skipped first") << 0 << Qt::AscendingOrder << QStringList{"B", "A", "C"};
    QTest::newRow("skipped last, ties reversed")
        << 0 << Qt::DescendingOrder << QStringList{"C", "A", "B"};
    QTest::newRow("date ascending") << 1 << Qt::AscendingOrder << QStringList{"C", "A", "B"};
    QTest::newRow("date descending, ties reversed")
        << 1 << Qt::DescendingOrder << QStringList{"B", "A", "C"};
    QTest::newRow("order id descending") << 5 << Qt::DescendingOrder << QStringList{"C", "B", "A"};
  }

  void sorts_by_shown_text() {
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(QStringList, expected);
    ProposalsTableModel model({simple_update("A", usd(10)), simple_update("B", usd(9)),
                               simple_update("C", usd(-5), kDayBefore)});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // B is unticked before sorting, and a persistent index on its amount cell tracks it through
    // the layout change.
    model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
    const QPersistentModelIndex b_amount = model.index(1, 4);
    QSignalSpy about_to_change(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);

    // A sort must emit exactly one layoutAboutToBeChanged and layoutChanged pair.
    model.sort(column, order);

    QCOMPARE(order_ids(model), expected);
    QCOMPARE(about_to_change.count(), 1);
    QCOMPARE(changed.count(), 1);
    // The persistent index lands on B's new row, so the model updates persistent indexes when it
    // reorders.
    QCOMPARE(b_amount.row(), expected.indexOf("B"));
    QCOMPARE(b_amount.column(), 4);
    expected.removeAll("B");
    // Selected updates follow the sorted row order, minus the unticked B.
    QCOMPARE(order_ids(model.get_selected_updates()), expected);
  }

  // Sorting is set up by column 0 descending: with every row ticked, the updates appear
  // in reverse order.
  void view_starts_with_updates_reversed() {
    ProposalsTableModel model(
        {simple_update("A", usd(1)), simple_update("B", usd(2)), simple_update("C", usd(3))});
    QTableView view;
    view.setModel(&model);
    // With every row ticked, all rows tie on column 0, so the descending sort reverses the given
    // A, B, C into C, B, A.
    set_up_sortable_table(view);

    QCOMPARE(order_ids(model), (QStringList{"C", "B", "A"}));
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.selectionMode(), QAbstractItemView::SingleSelection);
    // The minimum size is the summed column widths plus 20 wide and 600 high.
    QCOMPARE(view.minimumSize(), QSize(summed_column_widths(view) + 20, 600));

    // Unticking shows "Skip", which the fitted column then holds.
    model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    const QAbstractItemView& item_view = view;
    // After "Skip" appears, the send column is at least as wide as its content hint, and the
    // minimum size is recomputed from the new widths.
    QVERIFY(view.columnWidth(0) >= item_view.sizeHintForColumn(0));
    QCOMPARE(view.minimumSize(), QSize(summed_column_widths(view) + 20, 600));
  }
};

QTEST_MAIN(ProposalsTableModelTest)
#include "proposals_table_model_test.moc"
