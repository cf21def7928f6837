#pragma once

// The one credential policy: which sign-in values a run needs, given its settings, and
// asking for the missing ones through the session's question.

#include <optional>
#include <string>
#include <vector>

#include "brellow/session/args.h"
#include "brellow/engine/base/session_hooks.h"

namespace brellow {

struct CredentialField {
  std::string prompt;  // "Amazon email: "
  bool secret = false;
  std::optional<std::string> RunSettings::*field;
};

// The Amazon sign-in when reports are fetched (neither report files nor an export given).
std::vector<CredentialField> order_source_credentials(const RunSettings& settings);
// The sign-in values the chosen ledger's row asks for (Mint's email and password; none
// for reading a snapshot).
std::vector<CredentialField> ledger_credentials(const RunSettings& settings, bool for_sending);

// Asks for each field that holds no text and stores the answer in settings.
void ask_missing(RunSettings& settings, const std::vector<CredentialField>& fields,
                 const SessionHooks& hooks);
// Whether every field holds text.
bool all_given(const RunSettings& settings, const std::vector<CredentialField>& fields);
// The value the settings already hold for a sign-in question ("Mint password: "), if any:
// the parts of a run ask with the same questions, and a value the session asked for after
// a part was made (the Mint sign-in for sending after a run from a snapshot) must not be
// asked for twice.
std::optional<std::string> given_credential(const RunSettings& settings, const std::string& prompt);

}  // namespace brellow
