/*
 * Decides which sign-in values a run needs and fills in the missing ones. Each CredentialField
 * pairs a prompt and a secret flag with a pointer to a RunSettings member, so one list drives
 * asking, checking and lookup. order_source_credentials and ledger_credentials build the lists,
 * ask_missing fills empty members through the session's ask hook, all_given checks them, and
 * given_credential finds a value by its prompt text.
 */
#include "brellow/session/credentials.h"

#include <algorithm>

#include "brellow/session/ledger_registry.h"

namespace brellow {
namespace {

// An empty string counts as missing just as an absent one does, so a blank setting is asked for
// and fails all_given.
bool has_text(const std::optional<std::string>& text) {
  return text && !text->empty();
}

}  // namespace

std::vector<CredentialField> order_source_credentials(const RunSettings& settings) {
  // Either local source means nothing is fetched, so the list is empty; all_given then returns
  // true, since all_of over no fields is true.
  if (settings.reads_local_reports() || settings.reads_amazon_export()) return {};
  return {{"Amazon email: ", false, &RunSettings::amazon_email},
          {"Amazon password: ", true, &RunSettings::amazon_password}};
}

std::vector<CredentialField> ledger_credentials(const RunSettings& settings, bool for_sending) {
  const LedgerEntry* ledger = find_ledger(settings.ledger);
  // An unknown ledger key gives an empty list rather than an error; make_ledger is where such a
  // key throws.
  return ledger ? ledger->credentials(settings, for_sending) : std::vector<CredentialField>();
}

void ask_missing(RunSettings& settings, const std::vector<CredentialField>& fields,
                 const SessionHooks& hooks) {
  // When the form signs in by itself, nothing is asked here, even for empty fields.
  if (hooks.sign_in_from_form) return;
  for (const CredentialField& credential : fields) {
    std::optional<std::string>& value = settings.*credential.field;
    if (has_text(value)) continue;
    // A question left unanswered keeps the field as it was, so all_given still reports it missing.
    if (auto answer = hooks.ask(credential.prompt, credential.secret)) value = std::move(answer);
  }
}

bool all_given(const RunSettings& settings, const std::vector<CredentialField>& fields) {
  return std::all_of(fields.begin(), fields.end(), [&](const CredentialField& credential) {
    return has_text(settings.*credential.field);
  });
}

std::optional<std::string> given_credential(const RunSettings& settings,
                                            const std::string& prompt) {
  const CredentialField every[] = {{"Amazon email: ", false, &RunSettings::amazon_email},
                                   {"Amazon password: ", true, &RunSettings::amazon_password},
                                   {"Mint email: ", false, &RunSettings::mint_email},
                                   {"Mint password: ", true, &RunSettings::mint_password}};
  for (const CredentialField& credential : every) {
    const std::optional<std::string>& value = settings.*credential.field;
    // Matching is on the exact prompt text, trailing space included, so these prompts must stay
    // identical to those in the lists above and in the registry's rows.
    if (credential.prompt == prompt && has_text(value)) return value;
  }
  return std::nullopt;
}

}  // namespace brellow
