#pragma once

// The Monarch sub-form of the window's ledger chooser: the accounts. There is no password
// field: the person signs in to Monarch in the browser window the run opens.

class QFormLayout;

namespace brellow {

class SettingsWidgets;

QFormLayout* create_monarch_form(SettingsWidgets& widgets);

}  // namespace brellow
