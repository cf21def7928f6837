#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/ledger_forms/ledger_forms.h"
#include "brellow/gui/settings_widgets.h"

namespace brellow {

QFormLayout* create_monarch_form(const LedgerFormContext& context) {
  SettingsWidgets& widgets = context.widgets;
  auto* form = new QFormLayout();
  // Broken by hand: a wrapped label gets only its size hint's height and is cut short.
  form->addRow(
      new QLabel("Tags Monarch Money through Monarch's private web API, in your own\n"
                 "browser: the run opens Monarch's sign-in page and waits while you\n"
                 "sign in there. brellow never asks for or keeps your Monarch password.\n"
                 "Monarch may change its web API at any time."));
  QLineEdit* accounts =
      widgets.create_line_edit("monarch_accounts", &RunSettings::monarch_accounts);
  accounts->setPlaceholderText("Every account");
  form->addRow("Accounts:", accounts);
  return form;
}

}  // namespace brellow
