#pragma once

// How a tagging session reaches the person: the front-end (console or window) supplies
// these, and every order source and ledger asks through them, so each question, progress
// step and critical message has one route whichever front-end runs.

#include <functional>
#include <optional>
#include <string>

#include "brellow/engine/base/progress.h"

namespace brellow {

struct SessionHooks {
  // Asks for a missing value ("Mint password: "); none when the person cancels or
  // nobody can be asked. A secret is never echoed, logged or kept beyond the run.
  std::function<std::optional<std::string>(const std::string& prompt, bool secret)> ask =
      [](const std::string&, bool) { return std::optional<std::string>(); };
  // Asks for a one-time sign-in code with the service's prompt; empty when cancelled.
  std::function<std::string(const std::string& prompt)> ask_one_time_code = [](const std::string&) {
    return std::string();
  };
  ProgressFactory progress = no_progress_factory;
  // An expected problem said to the person; the run then ends.
  std::function<void(const std::string& message)> on_critical = [](const std::string&) {};
  // The window has fields for the Amazon and Mint sign-in values: one left empty is reported
  // with credentials_advice, not asked for. Other questions (a ledger's password) are asked.
  bool sign_in_from_form = false;
  // Follows "Missing Mint email or password." when a sign-in value stays missing.
  std::string credentials_advice =
      "Give them with the command-line options, the environment or at the prompt.";
};

// A sign-in question (an email, a password) asked through the hooks. The window's form has
// the sign-in fields, so there such a question gets no answer.
std::function<std::optional<std::string>(const std::string& prompt)> sign_in_question(
    const SessionHooks& hooks, bool secret);

// A secret from the environment when the variable is set and not empty, else asked.
std::optional<std::string> secret_from_environment_or_ask(const char* variable,
                                                          const std::string& prompt,
                                                          const SessionHooks& hooks);

}  // namespace brellow
