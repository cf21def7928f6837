/*
 * Assembles the Mint ledger for a run. The client options receive the run's hooks for questions,
 * the one-time code and progress, and a data source wraps that client. choose_mint_ledger then
 * picks the ledger built on that source, and every Ledger call is forwarded to the chosen ledger.
 */
#include "brellow/ledgers/mint/mint_service_ledger.h"

#include <utility>

#include "brellow/ledgers/mint/mint_data_source.h"

namespace brellow {
namespace {

// The Mint ledger the options choose, with the client it reads and sends through.
class MintServiceLedger final : public Ledger {
 public:
  // Members are initialized in declaration order: client_, then service_, which keeps a reference
  // to client_, then ledger_, which is given service_. Reordering the members would hand out
  // references to objects not yet constructed.
  MintServiceLedger(MintClientOptions client, const MintLedgerOptions& ledger,
                    bool keep_categories, const SessionHooks& hooks,
                    std::function<std::int64_t()> unix_seconds)
      : client_(with_hooks(std::move(client), hooks)),
        service_(client_, keep_categories),
        ledger_(choose_mint_ledger(ledger, service_, {hooks.progress, hooks.progress},
                                   std::move(unix_seconds))) {}

  const LedgerTraits& traits() const override { return ledger_->traits(); }
  std::string unmet_requirement() const override { return ledger_->unmet_requirement(); }
  bool needs_start_date() const override { return ledger_->needs_start_date(); }
  CategoryMap categories() override { return ledger_->categories(); }
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override {
    return ledger_->transactions_since(start_date, today);
  }
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override {
    return ledger_->apply(updates, progress);
  }
  void close() override { ledger_->close(); }

 private:
  // The options arrive by value and the hook fields are overwritten, so any MFA callback, progress
  // factory or question callbacks the caller set in them are replaced by the hooks' versions.
  static MintClientOptions with_hooks(MintClientOptions options, const SessionHooks& hooks) {
    options.mfa_input_callback = hooks.ask_one_time_code;
    options.progress_factory = hooks.progress;
    options.ask_line = sign_in_question(hooks, false);
    options.ask_secret = sign_in_question(hooks, true);
    return options;
  }

  MintClient client_;
  MintClientDataSource service_;
  std::unique_ptr<Ledger> ledger_;
};

}  // namespace

std::unique_ptr<Ledger> make_mint_ledger(MintClientOptions client, const MintLedgerOptions& ledger,
                                         bool keep_categories, const SessionHooks& hooks,
                                         std::function<std::int64_t()> unix_seconds) {
  return std::make_unique<MintServiceLedger>(std::move(client), ledger, keep_categories, hooks,
                                             std::move(unix_seconds));
}

}  // namespace brellow
