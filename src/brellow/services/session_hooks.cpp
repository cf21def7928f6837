/*
 * Returns the environment variable's value when it is set and non-empty; otherwise it asks through
 * the session hooks.
 */
#include "brellow/services/session_hooks.h"

#include <cstdlib>

namespace brellow {

std::optional<std::string> secret_from_environment_or_ask(const char* variable,
                                                          const std::string& prompt,
                                                          const SessionHooks& hooks) {
  if (const char* value = std::getenv(variable); value && *value) return std::string(value);
  return hooks.ask(prompt, true);
}

}  // namespace brellow
