#include "brellow/gui/amazon_export_form.h"

#include <QFormLayout>
#include <QLabel>

#include "brellow/gui/settings_widgets.h"

namespace brellow {

QString export_request_text() {
  // The request page's address is a build setting given to this file alone.
  const QString address = QStringLiteral(BRELLOW_AMAZON_DATA_REQUEST_URL);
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
  intro->setTextFormat(Qt::RichText);
  intro->setOpenExternalLinks(true);
  // The group is narrower than the sentence.
  intro->setWordWrap(true);
  form->addRow(intro);
  form->addRow("Export:",
               widgets.create_path_edit("amazon_export", &RunSettings::amazon_export,
                                        "Select the Amazon data export (zip file or folder)",
                                        "Zip files (*.zip);;All files (*)",
                                        {PathKind::open_file, PathKind::folder}));
  return form;
}

}  // namespace brellow
