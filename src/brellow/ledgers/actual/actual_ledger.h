#pragma once

// Actual Budget as a ledger: a budget on an Actual sync server, spoken to through Actual's
// own sync protocol. The session opens on first use (the server's password, then the
// budget and, for an end-to-end encrypted budget, its key), keeps the budget's local copy
// in a private temporary folder and ends with close(), which removes the folder.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/base/session_hooks.h"
#include "brellow/ledgers/actual/actual_records.h"
#include "brellow/ledgers/actual/actual_session.h"

namespace brellow {

inline constexpr const char* ACTUAL_PASSWORD_VARIABLE = "BRELLOW_ACTUAL_PASSWORD";
inline constexpr const char* ACTUAL_ENCRYPTION_PASSWORD_VARIABLE =
    "BRELLOW_ACTUAL_ENCRYPTION_PASSWORD";

struct ActualLedgerOptions {
  std::string server_url;
  std::string budget;                   // name or sync id
  std::optional<std::string> accounts;  // comma-separated names; none: every open on-budget one
  // Lines of a split keep the transaction's category; edits leave it alone.
  bool keep_categories = false;
  // How notes written by brellow start: the storefront domains and prefix overrides.
  std::vector<std::string> tagged_starts;
};

class ActualLedger final : public Ledger {
 public:
  ActualLedger(ActualLedgerOptions options, SessionHooks hooks);
  ~ActualLedger() override;

  const LedgerTraits& traits() const override;
  std::string unmet_requirement() const override;
  // The budget's currency as its settings name it (the defaultCurrencyCode preference);
  // none for a budget that names none.
  std::optional<std::string> stated_currency() override;
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override;

  // The folder of the budget's local copy while the session is open (for tests).
  std::optional<std::filesystem::path> data_folder() const;

 private:
  [[noreturn]] static void fail(const std::string& message);
  ActualSession& session();
  void open_session();
  std::string encryption_password();
  const ActualBudgetData& budget_data();
  std::string secret(const char* variable, const std::string& prompt) const;

  ActualLedgerOptions options_;
  SessionHooks hooks_;
  ActualNotes notes_;
  std::unique_ptr<ActualSession> session_;
  std::shared_ptr<std::filesystem::path> data_dir_;
  std::optional<ActualBudgetData> budget_data_;
};

std::unique_ptr<Ledger> make_actual_ledger(ActualLedgerOptions options, const SessionHooks& hooks);

}  // namespace brellow
