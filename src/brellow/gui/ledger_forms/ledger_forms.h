#pragma once

// The window's form for each ledger, one row per ledger key, in the sub-form of the ledger
// chooser. A ledger without a row shows that this build does not have it.

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/session/args.h"

class QFormLayout;

namespace brellow {

class SettingsWidgets;

// What a form gets from the window.
struct LedgerFormContext {
  SettingsWidgets& widgets;
  RunSettings& settings;
  // The item a choice box shows for a remembered or given field; none otherwise.
  std::function<QString(const std::string& name, const QString& item)> shown_pick;
  // The person chose a value in the box of this field.
  std::function<void(const std::string& name)> chosen;
  QString credentials_tooltip;
};

struct LedgerForm {
  std::string_view key;  // the ledger registry's key
  QString title;         // the group's title while the form shows
  QFormLayout* (*create)(const LedgerFormContext& context);
};

const LedgerForm* find_ledger_form(std::string_view key);

QFormLayout* create_mint_form(const LedgerFormContext& context);
QFormLayout* create_statement_form(const LedgerFormContext& context);
QFormLayout* create_actual_form(const LedgerFormContext& context);
QFormLayout* create_ynab_form(const LedgerFormContext& context);
QFormLayout* create_monarch_form(const LedgerFormContext& context);

}  // namespace brellow
