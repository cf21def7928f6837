/*
 * Builds the Amazon data-export sub-form: a rich-text sentence with a link that tells how to
 * request the export, a path field for the zip file or folder, a field for the account's label,
 * and a table of further accounts' exports. Every field comes from SettingsWidgets and is bound to
 * a RunSettings member, so edits land in the run settings without further code here.
 */
#include "brellow/gui/amazon_export_form.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/settings_widgets.h"
#include "brellow/session/order_source_registry.h"

namespace brellow {

QString export_request_text() {
  // The request page's address is a build setting given to this file alone.
  const QString address = QStringLiteral(BRELLOW_AMAZON_DATA_REQUEST_URL);
  // The address is HTML-escaped before it goes into the href, so a quote or ampersand in the build
  // setting stays inside the attribute.
  return QString(
             "Ask Amazon for your order history on its <a href=\"%1\">Request Your Data</a> "
             "page (choose \"Your Orders\"). Amazon emails a link to a zip file, usually within "
             "a few days. Choose that zip file below, or the folder it unpacks to:")
      .arg(address.toHtmlEscaped());
}

QFormLayout* create_amazon_export_form(SettingsWidgets& widgets) {
  auto* form = new QFormLayout();
  auto* intro = new QLabel(export_request_text());
  intro->setObjectName("amazon_export_request");
  // Rich text lets the anchor render as a link; setOpenExternalLinks makes a click open it in the
  // system browser instead of only emitting linkActivated.
  intro->setTextFormat(Qt::RichText);
  intro->setOpenExternalLinks(true);
  // The group is narrower than the sentence.
  intro->setWordWrap(true);
  form->addRow(intro);
  // The path edit offers both a file dialog and a folder dialog, since the export may be kept
  // zipped or unpacked.
  form->addRow("Export:",
               widgets.create_path_edit("amazon_export", &RunSettings::amazon_export,
                                        "Select the Amazon data export (zip file or folder)",
                                        "Zip files (*.zip);;All files (*)",
                                        {PathKind::open_file, PathKind::folder}));
  // A household's other Amazon accounts, each with its own export; every note then names
  // the account of its order.
  QLineEdit* label =
      widgets.create_line_edit("amazon_export_label", &RunSettings::amazon_export_label,
                               "The account's name in notes and in the review "
                               "when several accounts are read");
  label->setPlaceholderText("the export's file name");
  form->addRow("Account:", label);
  // default_export_label gives each added export its starting label from its path; the person may
  // then edit it in the table.
  form->addRow("Other accounts:",
               widgets.create_labelled_paths_edit(
                   "more_amazon_exports", &RunSettings::more_amazon_exports,
                   "Select another account's Amazon data export (zip file or folder)",
                   "Zip files (*.zip);;All files (*)", {PathKind::open_file, PathKind::folder},
                   default_export_label));
  return form;
}

}  // namespace brellow
