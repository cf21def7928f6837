/*
 * Finds a ledger's form by registry key in a fixed list; an unknown key yields null.
 */
#include "brellow/gui/ledger_forms/ledger_forms.h"

namespace brellow {

const LedgerForm* find_ledger_form(std::string_view key) {
  // The "&&" shows a single ampersand in the title instead of marking a shortcut key.
  static const std::vector<LedgerForm> forms = {
      {"mint", "Mint Login && Options", create_mint_form},
      {"statement", "Statement File", create_statement_form},
      {"actual", "Actual Budget", create_actual_form},
      {"ynab", "YNAB", create_ynab_form},
      {"monarch", "Monarch", create_monarch_form},
  };
  for (const LedgerForm& form : forms) {
    if (form.key == key) return &form;
  }
  return nullptr;
}

}  // namespace brellow
