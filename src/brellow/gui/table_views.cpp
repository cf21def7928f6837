/*
 * Sets tables up to refit their columns and minimum size whenever the model re-sorts or changes
 * data, and turns clicks on an order cell into an invoice opened through one process-wide opener.
 * Clicks reach open_invoice, which keeps only the cell's first line and builds the invoice address
 * from it. The opener is a function-local static, so set_url_opener replaces it for every later
 * open until an empty opener puts back the desktop's browser.
 */
#include "brellow/gui/table_views.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QTableView>
#include <utility>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/amazon/storefront.h"

namespace brellow {
namespace {

void open_in_desktop_browser(const QUrl& url) {
  QDesktopServices::openUrl(url);
}

// Created on first use; every open and every set_url_opener call share this one instance.
UrlOpener& url_opener() {
  static UrlOpener opener = open_in_desktop_browser;
  return opener;
}

// The row's order id is read from the order id column, whichever column was clicked.
QString order_id_in_row(const QModelIndex& index, int order_id_column) {
  return index.siblingAtColumn(order_id_column).data().toString();
}

// The sum of the column widths + 20 by 600 pixels.
void fit_minimum_size(QTableView& table) {
  // For example, columns 80, 120 and 50 pixels wide give a minimum of 270 by 600 pixels.
  int width = 0;
  for (int column = 0; column < table.horizontalHeader()->count(); ++column) {
    width += table.columnWidth(column);
  }
  table.setMinimumSize(width + 20, 600);
}

}  // namespace

void set_up_sortable_table(QTableView& table) {
  table.setSelectionMode(QAbstractItemView::SingleSelection);
  table.setSelectionBehavior(QAbstractItemView::SelectRows);
  table.setSortingEnabled(true);
  // table.model() must already be set: the connections below listen to that model.
  fit_table_to_contents(table);
  QObject::connect(table.model(), &QAbstractItemModel::layoutChanged, &table,
                   [&table] { fit_table_to_contents(table); });
  // An unticked row's "Skip" is wider than the empty column it appears in.
  QObject::connect(table.model(), &QAbstractItemModel::dataChanged, &table,
                   [&table](const QModelIndex& top_left, const QModelIndex& bottom_right) {
                     // Only the columns the change spans are refitted; row heights stay as they
                     // are.
                     for (int column = top_left.column(); column <= bottom_right.column();
                          ++column) {
                       table.resizeColumnToContents(column);
                     }
                     fit_minimum_size(table);
                   });
}

void fit_table_to_contents(QTableView& table) {
  table.resizeColumnsToContents();
  table.resizeRowsToContents();
  fit_minimum_size(table);
}

void open_invoice_on_clicks(QTableView& table, int order_id_column) {
  QObject::connect(&table, &QTableView::clicked, &table, [order_id_column](const QModelIndex& i) {
    open_invoice_on_click(i, order_id_column);
  });
  QObject::connect(&table, &QTableView::doubleClicked, &table,
                   [order_id_column](const QModelIndex& i) {
                     open_invoice_on_double_click(i, order_id_column);
                   });
}

// A single click elsewhere in the row opens nothing; double clicks cover those cells.
void open_invoice_on_click(const QModelIndex& index, int order_id_column) {
  if (index.column() == order_id_column) open_invoice(index.data().toString());
}

void open_invoice_on_double_click(const QModelIndex& index, int order_id_column) {
  // The order id cell is left out because the click that begins a double click there has already
  // opened its invoice.
  if (index.column() != order_id_column) open_invoice(order_id_in_row(index, order_id_column));
}

void open_invoice(const QString& order_cell) {
  // The cell may name the account and a gift card's part below the id.
  const QString order_id = order_cell.section('\n', 0, 0);
  // An empty cell, or one whose first line is empty, opens nothing.
  if (order_id.isEmpty()) return;
  url_opener()(QUrl(QString::fromStdString(get_invoice_url(order_id.toStdString()))));
}

void set_url_opener(UrlOpener opener) {
  // Invoking an empty std::function would throw std::bad_function_call, so an empty opener falls
  // back to the browser.
  url_opener() = opener ? std::move(opener) : open_in_desktop_browser;
}

}  // namespace brellow
