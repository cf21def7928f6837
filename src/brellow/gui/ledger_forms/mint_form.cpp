/*
 * Builds the Mint sign-in form: email, password, the MFA method box and the sync checkbox, each
 * bound to the run settings.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "brellow/gui/ledger_forms/ledger_forms.h"
#include "brellow/gui/settings_widgets.h"

namespace brellow {

QFormLayout* create_mint_form(const LedgerFormContext& context) {
  auto* form = new QFormLayout();
  form->addRow("Email:", context.widgets.create_line_edit("mint_email", &RunSettings::mint_email,
                                                          context.credentials_tooltip));
  form->addRow("Password:",
               context.widgets.create_line_edit("mint_password", &RunSettings::mint_password,
                                                context.credentials_tooltip, /*password=*/true));
  form->addRow(
      "MFA Code:",
      context.widgets.create_combobox(
          "mint_mfa_method", {"SMS", "Email"},
          [context](const QString& chosen) {
            // Stored lower-cased, so the items "SMS" and "Email" become "sms" and "email"; chosen
            // then tells the window that the person picked a value.
            context.settings.mint_mfa_method = chosen.toLower().toStdString();
            context.chosen("mint_mfa_method");
          },
          context.shown_pick("mint_mfa_method",
                             context.settings.mint_mfa_method == "email" ? "Email" : "SMS")));
  form->addRow("Sync first?", context.widgets.create_checkbox("mint_wait_for_sync",
                                                              &RunSettings::mint_wait_for_sync));
  return form;
}

}  // namespace brellow
