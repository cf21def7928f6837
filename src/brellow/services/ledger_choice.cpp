/*
 * Builds the order source and the ledger that a run's settings name, using the session's hooks.
 * Each of the two wrapper classes owns the objects its chosen source or ledger is built on (a
 * browser fetcher, or a Mint client and its data source) and forwards every call straight to it,
 * so those objects live exactly as long as the wrapper does. Sign-in questions go to the hooks'
 * ask function, or get no answer when the sign-in form supplies them. make_ledger picks by the
 * exact ledger name and throws LedgerUnavailableError for any other name.
 */
#include "brellow/services/ledger_choice.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/engine/amazon/report_sources.h"
#include "brellow/engine/ledger/snapshot_ledger.h"
#include "brellow/ledgers/actual/actual_ledger.h"
#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "brellow/services/export_order_source.h"
#include "brellow/services/mint_client.h"
#include "brellow/services/mint_data_source.h"
#include "brellow/services/order_history.h"
#include "brellow/services/tagging_session.h"

namespace brellow {
namespace {

using Question = std::function<std::optional<std::string>(const std::string&)>;

// The Amazon and Mint sign-in questions; the window answers none of them (its form has them).
Question question(const SessionHooks& hooks, bool secret) {
  if (hooks.sign_in_from_form) {
    // Returns an empty optional, so any prompt from the Amazon or Mint sign-in code gets no answer
    // from here.
    return [](const std::string&) { return std::optional<std::string>(); };
  }
  // The init-capture copies hooks.ask, so the question stays usable after hooks goes away; secret
  // is passed on to ask with every prompt.
  return [ask = hooks.ask, secret](const std::string& prompt) { return ask(prompt, secret); };
}

// The report source the settings choose, with the browser fetcher it may need, which
// lives as long as the source does.
class ReportSourceWithBrowser final : public OrderSource {
 public:
  ReportSourceWithBrowser(const RunSettings& settings, const SessionHooks& hooks)
      : fetcher_(environment(hooks)), source_(choose_report_source(settings, fetcher_)) {}

  std::string unmet_requirement() const override { return source_->unmet_requirement(); }
  AmazonHistory read(const RunProgress& progress) override { return source_->read(progress); }
  std::string orders_origin() const override { return source_->orders_origin(); }
  std::string items_origin() const override { return source_->items_origin(); }
  std::optional<Date> requested_start_date() const override {
    return source_->requested_start_date();
  }
  void close() override { source_->close(); }

 private:
  static OrderHistoryEnvironment environment(const SessionHooks& hooks) {
    OrderHistoryEnvironment environment;
    environment.ask_line = question(hooks, false);
    environment.ask_secret = question(hooks, true);
    return environment;
  }

  BrowserReportFetcher fetcher_;
  std::unique_ptr<OrderSource> source_;
};

// The Mint ledger the settings choose, with the client it reads and sends through.
class MintServiceLedger final : public Ledger {
 public:
  // Members are built in declaration order: client_ from the options, then service_ over client_,
  // then ledger_ over service_. They are destroyed in the reverse order, so no part outlives what
  // it is built on; hooks.progress is passed twice and clock.unix_seconds is passed on to the
  // chosen ledger.
  MintServiceLedger(const RunSettings& settings, const SessionHooks& hooks, const RunClock& clock)
      : client_(client_options(settings, hooks)),
        service_(client_, settings.no_tag_categories),
        ledger_(choose_mint_ledger(settings, service_, {hooks.progress, hooks.progress},
                                   clock.unix_seconds)) {}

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
  static MintClientOptions client_options(const RunSettings& settings, const SessionHooks& hooks) {
    MintClientOptions options = mint_client_options(settings);
    // The one-time-code hook is used as it is, unlike the line and secret questions, which the
    // sign-in form may silence.
    options.mfa_input_callback = hooks.ask_one_time_code;
    options.progress_factory = hooks.progress;
    options.ask_line = question(hooks, false);
    options.ask_secret = question(hooks, true);
    return options;
  }

  MintClient client_;
  MintClientDataSource service_;
  std::unique_ptr<Ledger> ledger_;
};

}  // namespace

std::unique_ptr<OrderSource> make_order_source(const RunSettings& settings,
                                               const SessionHooks& hooks) {
  // An export file needs no browser, so only the report path builds the wrapper that owns a
  // fetcher.
  if (settings.reads_amazon_export()) return make_export_order_source(settings);
  return std::make_unique<ReportSourceWithBrowser>(settings, hooks);
}

std::unique_ptr<Ledger> make_mint_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                         const RunClock& clock) {
  return std::make_unique<MintServiceLedger>(settings, hooks, clock);
}

std::unique_ptr<Ledger> make_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                    const RunClock& clock) {
  // Names are compared exactly, so "Mint" or an empty name reaches the throw below.
  if (settings.ledger == "mint") return make_mint_ledger(settings, hooks, clock);
  if (settings.ledger == "statement") return make_statement_ledger(settings, hooks);
  if (settings.ledger == "actual") return make_actual_ledger(settings, hooks);
  if (settings.ledger == "ynab") return make_ynab_ledger(settings, hooks);
  if (settings.ledger == "monarch") return make_monarch_ledger(settings, hooks);
  throw LedgerUnavailableError(
      fmt::format("The ledger \"{}\" is not available in this build.", settings.ledger));
}

}  // namespace brellow
