/*
 * Builds a Monarch form with a word-wrapped note and an accounts field bound to
 * RunSettings::monarch_accounts, whose placeholder reads "Every account" while it is empty.
 */
#include "brellow/gui/monarch_form.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/settings_widgets.h"

namespace brellow {

QFormLayout* create_monarch_form(SettingsWidgets& widgets) {
  auto* form = new QFormLayout();
  // One long sentence with word wrap on, so the label's width decides where it breaks.
  auto* intro = new QLabel(
      "Tags Monarch Money through Monarch's private web API, in your own browser: the run "
      "opens Monarch's sign-in page and waits while you sign in there. brellow never asks "
      "for or keeps your Monarch password. Monarch may change its web API at any time.");
  intro->setWordWrap(true);
  form->addRow(intro);
  QLineEdit* accounts =
      widgets.create_line_edit("monarch_accounts", &RunSettings::monarch_accounts);
  accounts->setPlaceholderText("Every account");
  form->addRow("Accounts:", accounts);
  return form;
}

}  // namespace brellow
