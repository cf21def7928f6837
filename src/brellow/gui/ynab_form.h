#pragma once

// The YNAB sub-form of the window's ledger chooser: the budget and the accounts. The
// personal access token is no field of the form: it comes from BRELLOW_YNAB_TOKEN, or the
// run asks for it in a password box, and it is never saved.

class QFormLayout;

namespace brellow {

class SettingsWidgets;

QFormLayout* create_ynab_form(SettingsWidgets& widgets);

}  // namespace brellow
