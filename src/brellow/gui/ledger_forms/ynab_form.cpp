/*
 * Builds the YNAB form: a note on the access token and line edits for the budget and the accounts,
 * bound to the run settings.
 */
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/ledger_forms/ledger_forms.h"
#include "brellow/gui/settings_widgets.h"

namespace brellow {

QFormLayout* create_ynab_form(const LedgerFormContext& context) {
  SettingsWidgets& widgets = context.widgets;
  auto* form = new QFormLayout();
  // Broken by hand: a wrapped label gets only its size hint's height and is cut short.
  form->addRow(
      new QLabel("Tags a YNAB budget through YNAB's API. Create a personal access\n"
                 "token in YNAB under Account Settings, Developer Settings: the run\n"
                 "asks for it (unless BRELLOW_YNAB_TOKEN holds it) and never saves it."));
  // There is no token field; as the note says, the run asks for the token.
  QLineEdit* budget = widgets.create_line_edit("ynab_budget", &RunSettings::ynab_budget);
  budget->setPlaceholderText("The budget used last");
  form->addRow("Budget:", budget);
  QLineEdit* accounts = widgets.create_line_edit("ynab_accounts", &RunSettings::ynab_accounts);
  accounts->setPlaceholderText("Every open on-budget account");
  form->addRow("Accounts:", accounts);
  return form;
}

}  // namespace brellow
