#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/ledger_forms/ledger_forms.h"
#include "brellow/gui/settings_widgets.h"

namespace brellow {

// No password field: the server's password (and an encrypted budget's key) is asked when
// the run opens the budget, unless the environment gives it, and is never kept.
QFormLayout* create_actual_form(const LedgerFormContext& context) {
  auto* form = new QFormLayout();
  auto* server =
      context.widgets.create_line_edit("actual_server_url", &RunSettings::actual_server_url);
  server->setPlaceholderText("http://localhost:5006");
  form->addRow("Server address:", server);
  form->addRow("Budget:",
               context.widgets.create_line_edit("actual_budget", &RunSettings::actual_budget));
  auto* accounts =
      context.widgets.create_line_edit("actual_accounts", &RunSettings::actual_accounts);
  accounts->setPlaceholderText("All open on-budget accounts");
  form->addRow("Accounts:", accounts);
  return form;
}

}  // namespace brellow
