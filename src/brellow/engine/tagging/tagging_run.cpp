/*
 * Runs one tagging pass from start to the proposed updates. It checks the order source and ledger,
 * fixes the run currency, and reads the Amazon history. It then picks the ledger window and
 * category mapping, and hands everything to `propose_updates`. Expected problems go to
 * `on_critical` and end the run with a default-constructed result. Other exceptions, such as a
 * missing order date or a failed consistency check, propagate to the caller. The records in the
 * result are the history's own, changed by matching.
 */
#include "brellow/engine/tagging/tagging_run.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>

#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/base/currency_choice.h"
#include "brellow/engine/base/logging.h"
#include "brellow/engine/ledger/ledger_categories.h"
#include "brellow/engine/tagging/proposals.h"

namespace brellow {
namespace {

Date required_order_date(const AmazonRecord& record) {
  if (!record.order_date) {
    throw TaggingRunError(fmt::format(
        "Order {} has no order date, so the Mint transactions to fetch cannot be chosen",
        record.order_id));
  }
  return *record.order_date;
}

// The earliest order date of the orders and, as they may be for older orders, the refunds.
Date earliest_order_date(const AmazonHistory& history) {
  std::optional<Date> earliest;
  const auto consider = [&earliest](const AmazonRecord& record) {
    const Date date = required_order_date(record);
    if (!earliest || date < *earliest) earliest = date;
  };
  for (const auto& order : history.orders) consider(*order);
  for (const auto& refund : history.refunds) consider(*refund);
  // `create_updates` calls this only after it has rejected an empty order list, so `earliest` is
  // set.
  return *earliest;  // there is at least one order
}

// Why the ledger cannot hold the run's amounts exactly; empty when it can.
std::string precision_problem(const IsoCurrency& currency, const LedgerTraits& traits) {
  const int digits = currency.minor_digits;
  // The ledger fails when the currency has more minor digits than the ledger allows, or when the
  // ledger stores a fixed number of digits that differs. For example, a currency with 3 minor
  // digits fails against a maximum of 2. A currency with 0 digits fails against a ledger that
  // always stores 2.
  if (digits > traits.max_minor_digits ||
      (traits.stored_minor_digits && *traits.stored_minor_digits != digits)) {
    return fmt::format(
        "{} cannot hold amounts in {} exactly: it stores {} decimals, {} has {}. Nothing was "
        "changed; use a ledger that keeps {} amounts as they are",
        traits.name, currency.code, traits.stored_minor_digits.value_or(traits.max_minor_digits),
        currency.code, digits, currency.code);
  }
  return {};
}

// Twice as far back as the start date: a charge may post well before or after shipping.
Date widened_start_date(const Date& start_date, const Date& today) {
  // The gap to the start date is doubled back from today. A start 30 days before today becomes 60
  // days before today.
  return add_days(today, -2 * days_between(start_date, today));
}

}  // namespace

std::int64_t RunClock::system_unix_seconds() {
  using namespace std::chrono;
  // Whole seconds since the Unix epoch; fractions are truncated.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

UpdatesResult create_updates(const TaggingRunOptions& settings, OrderSource& order_source,
                             Ledger& ledger,
                             const CriticalMessageCallback& on_critical,
                             const RunProgress& progress, const RunClock& clock) {
  // Every early exit reports its message first and then returns an empty result. `success` is set
  // only at the end of the run.
  const auto stop = [&on_critical](const std::string& message) {
    on_critical(message);
    return UpdatesResult{};
  };

  if (const std::string unmet = order_source.unmet_requirement(); !unmet.empty()) {
    return stop(unmet);
  }
  std::optional<std::string> ledger_currency;
  AmazonHistory history;
  try {
    // A ledger read before the history (a statement) reads its amounts in this currency.
    set_run_currency(settings.currency ? iso_currency_or_throw(*settings.currency)
                                       : usd_currency());
    // The ledger's stated currency is read only when the ledger meets its requirements. A ledger
    // that does not is reported later, after the history has been read.
    if (ledger.unmet_requirement().empty()) ledger_currency = ledger.stated_currency();
    order_source.want_currency(
        wanted_currency(settings.currency, ledger_currency, ledger.traits().name));
    history = order_source.read(progress);
    const IsoCurrency& currency = iso_currency_or_throw(history.currency);
    check_amazon_currency(currency, settings.currency, "--currency");
    check_amazon_currency(currency, ledger_currency, "the ledger (" + ledger.traits().name + ")");
    if (const std::string problem = precision_problem(currency, ledger.traits());
        !problem.empty()) {
      return stop(problem);
    }
    // The history's own currency replaces the provisional one, but only after both consistency
    // checks and the precision check have passed.
    set_run_currency(currency);
  } catch (const CurrencyChoiceError& failure) {
    return stop(failure.what());
  } catch (const ReportFormatError& failure) {
    // Report format errors are also logged. Currency choice errors are only passed to the
    // callback.
    const std::string message = fmt::format(
        "Error while parsing Amazon Order history report CSV files: {}", failure.what());
    get_logger(TAGGER_LOG)->error(message);
    return stop(message);
  }
  if (history.orders.empty()) {
    return stop(
        fmt::format("The Orders report contains no data. Try downloading again. Report used: {}",
                    order_source.orders_origin()));
  }
  if (history.items.empty()) {
    return stop(
        fmt::format("The Items report contains no data. Try downloading again. Report used: {}",
                    order_source.items_origin()));
  }

  if (const std::string unmet = ledger.unmet_requirement(); !unmet.empty()) return stop(unmet);
  CategoryNameMap name_map;
  if (settings.category_map) {
    try {
      name_map = read_category_name_map(*settings.category_map);
    } catch (const CategoryMapFileError& failure) {
      return stop(failure.what());
    }
  }

  const Date today = clock.today();
  Date start_date = today;
  if (ledger.needs_start_date()) {
    const std::optional<Date> requested = order_source.requested_start_date();
    // Ledgers that do not need a start date are queried from today. Otherwise the window starts at
    // an explicitly requested start date, or else at the earliest order or refund date, and is
    // then widened.
    start_date = widened_start_date(requested ? *requested : earliest_order_date(history), today);
  }
  const LedgerCategories categories(ledger.categories(), std::move(name_map),
                                    ledger.traits().takes_any_category);
  const std::vector<TransactionPtr> transactions = ledger.transactions_since(start_date, today);

  UpdatesResult result;
  result.stats.skipped_source_rows = history.skipped_rows;
  result.currency = history.currency;
  UpdateOptions options = settings;
  // Where descriptions are the card issuer's, only this program's own note marks a tagged line.
  options.tagged_only_by_own_note = ledger.traits().raw_descriptions;
  // `propose_updates` marks the history's records as matched and fills `result.stats`. So the
  // records are moved into the result only after this call, carrying those marks.
  ProposedUpdates computed =
      propose_updates(history.orders, history.items, history.refunds, transactions, options,
                      result.stats, categories, progress.determinate, ledger.traits());
  result.success = true;
  result.items = std::move(history.items);
  result.orders = std::move(history.orders);
  result.refunds = std::move(history.refunds);
  result.updates = std::move(computed.updates);
  result.unmatched_orders = std::move(computed.unmatched_orders);
  result.unmatched_transactions = std::move(computed.unmatched_transactions);
  result.max_days_between_payment_and_shipping = settings.max_days_between_payment_and_shipping;
  return result;
}

}  // namespace brellow
