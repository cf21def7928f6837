/*
 * Adapts the hooks' general ask into the questions that order sources and ledgers put to the
 * person.
 */
#include "brellow/engine/base/session_hooks.h"

#include <cstdlib>

namespace brellow {

std::function<std::optional<std::string>(const std::string& prompt)> sign_in_question(
    const SessionHooks& hooks, bool secret) {
  if (hooks.sign_in_from_form) {
    // With the window's form, sign-in questions get no answer without anyone being asked.
    return [](const std::string&) { return std::optional<std::string>(); };
  }
  // The lambda holds its own copy of ask, so it stays usable after hooks is gone.
  return [ask = hooks.ask, secret](const std::string& prompt) { return ask(prompt, secret); };
}

std::optional<std::string> secret_from_environment_or_ask(const char* variable,
                                                          const std::string& prompt,
                                                          const SessionHooks& hooks) {
  // An empty variable counts as unset and falls through to asking, as a secret.
  if (const char* value = std::getenv(variable); value && *value) return std::string(value);
  return hooks.ask(prompt, true);
}

}  // namespace brellow
