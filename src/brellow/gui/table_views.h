#pragma once

// What the review table and the unmatched table share: how they are set up and fitted,
// and opening an order's invoice in the desktop's browser.

#include <QString>
#include <QUrl>
#include <functional>

class QModelIndex;
class QTableView;

namespace brellow {

// Single selection of whole rows, sorting enabled (which sorts at once by column 0,
// descending), columns and rows fitted to their contents now and after every re-sort,
// and changed columns again after every change of data.
// Call after the model is set.
void set_up_sortable_table(QTableView& table);

// Columns and rows fitted to their contents; the minimum size becomes the sum of the
// column widths + 20 by 600 pixels.
void fit_table_to_contents(QTableView& table);

// A single click on a cell of the order id column opens that order's invoice; a double
// click on any other cell opens the invoice of the order id in the same row.
void open_invoice_on_clicks(QTableView& table, int order_id_column);
void open_invoice_on_click(const QModelIndex& index, int order_id_column);
void open_invoice_on_double_click(const QModelIndex& index, int order_id_column);

// Opens the order's printable invoice; an empty order id opens nothing.
void open_invoice(const QString& order_id);

// Where opened addresses go: the desktop's browser, unless a test replaces it. An empty
// opener restores the desktop's browser.
using UrlOpener = std::function<void(const QUrl&)>;
void set_url_opener(UrlOpener opener);

}  // namespace brellow
