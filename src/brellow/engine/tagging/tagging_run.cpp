#include "brellow/engine/tagging/tagging_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/program/logging.h"
#include "brellow/engine/tagging/mint_updates.h"
#include "brellow/engine/ledger/snapshot.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {
namespace {

// Progress for one step: the sink is finished however the step ends.
class ProgressStep {
 public:
  ProgressStep(const ProgressFactory& factory, const std::string& message, int maximum = 0)
      : sink_(factory(message, maximum)) {}
  ~ProgressStep() { sink_->finish(); }
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;
  ProgressSink& sink() { return *sink_; }

 private:
  std::unique_ptr<ProgressSink> sink_;
};

struct ParsedReports {
  std::vector<OrderPtr> orders;
  std::vector<ItemPtr> items;
  std::vector<RefundPtr> refunds;
};

ParsedReports parse_reports(const ReportStream& orders, const ReportStream& items,
                            const std::optional<ReportStream>& refunds,
                            const ProgressFactory& progress) {
  ParsedReports parsed;
  parsed.orders = parse_orders_csv(orders, progress);
  parsed.items = parse_items_csv(items, progress);
  if (refunds) parsed.refunds = parse_refunds_csv(*refunds, progress);
  return parsed;
}

Date required_order_date(const AmazonRecord& record) {
  if (!record.order_date) {
    throw TaggingRunError(fmt::format(
        "Order {} has no order date, so the Mint transactions to fetch cannot be chosen",
        record.order_id));
  }
  return *record.order_date;
}

// The earliest order date of the orders and, as they may be for older orders, the refunds.
Date earliest_order_date(const ParsedReports& reports) {
  std::optional<Date> earliest;
  const auto consider = [&earliest](const AmazonRecord& record) {
    const Date date = required_order_date(record);
    if (!earliest || date < *earliest) earliest = date;
  };
  for (const auto& order : reports.orders) consider(*order);
  for (const auto& refund : reports.refunds) consider(*refund);
  return *earliest;  // there is at least one order
}

// Twice as far back as the start date: a charge may post well before or after shipping.
Date widened_start_date(const Date& start_date, const Date& today) {
  return add_days(today, -2 * days_between(start_date, today));
}

MintSnapshot fetch_from_mint(MintDataSource& mint_client, const Date& start_date, const Date& today,
                             const ProgressFactory& indeterminate,
                             const ProgressFactory& determinate) {
  MintSnapshot fetched;
  {
    ProgressStep step(indeterminate, "Getting Mint Categories");
    fetched.category_map = mint_client.get_categories();
  }
  std::vector<nlohmann::json> objects;
  {
    ProgressStep step(indeterminate, "Getting Mint Transactions");
    objects = mint_client.get_transactions(start_date);
  }
  ProgressStep step(determinate, "Parsing Mint Transactions", static_cast<int>(objects.size()));
  fetched.transactions = parse_from_json(objects, today, &step.sink());
  return fetched;
}

void back_up(const MintSnapshot& fetched, const RunSettings& settings, const RunClock& clock,
             const ProgressFactory& indeterminate) {
  const std::int64_t epoch = clock.unix_seconds();
  ProgressStep step(indeterminate, fmt::format("Backing up Mint to local pickl epoch: {} ", epoch));
  dump_trans_and_categories(fetched.transactions, fetched.category_map, epoch,
                            settings.mint_pickle_location);
}

MintSnapshot restore_snapshot(std::int64_t epoch, const RunSettings& settings,
                              const ProgressFactory& indeterminate) {
  ProgressStep step(indeterminate,
                    fmt::format("Un-pickling Mint transactions from epoch: {} ", epoch));
  return get_trans_and_categories_from_pickle(epoch, settings.mint_pickle_location);
}

}  // namespace

std::int64_t RunClock::system_unix_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

UpdateOptions update_options_from(const RunSettings& settings) {
  UpdateOptions options;
  options.mint_input_merchant_filter = settings.mint_input_merchant_filter;
  options.mint_input_include_mmerchant = settings.mint_input_include_mmerchant;
  options.mint_input_include_merchant = settings.mint_input_include_merchant;
  options.mint_input_categories_filter = settings.mint_input_categories_filter.value_or("");
  options.max_days_between_payment_and_shipping = settings.max_days_between_payment_and_shipping;
  options.description_prefix_override = settings.description_prefix_override.value_or("");
  options.description_return_prefix_override =
      settings.description_return_prefix_override.value_or("");
  options.amazon_domains = settings.amazon_domains;
  options.verbose_itemize = settings.verbose_itemize;
  options.no_itemize = settings.no_itemize;
  options.no_tag_categories = settings.no_tag_categories;
  options.do_not_predict_categories = settings.do_not_predict_categories;
  options.retag_changed = settings.retag_changed;
  options.num_updates = settings.num_updates;
  return options;
}

UpdateOptions update_options_from(const RunSettings& settings, const LedgerTraits& ledger) {
  UpdateOptions options = update_options_from(settings);
  options.ledger_changes_existing_splits = ledger.changes_existing_splits;
  options.ledger_name = ledger.name;
  return options;
}

UpdatesResult create_updates(const RunSettings& settings, MintDataSource& mint_client,
                             ReportFetcher& report_fetcher,
                             const CriticalMessageCallback& on_critical,
                             const ProgressFactory& indeterminate_progress_factory,
                             const ProgressFactory& determinate_progress_factory,
                             const RunClock& clock) {
  const auto stop = [&on_critical](const std::string& message) {
    on_critical(message);
    return UpdatesResult{};
  };

  std::optional<ReportStream> items_csv = settings.items_csv;
  std::optional<ReportStream> orders_csv = settings.orders_csv;
  std::optional<ReportStream> refunds_csv = settings.refunds_csv;
  std::optional<Date> start_date;

  if (!settings.reads_local_reports()) {
    start_date = settings.order_history_start_date;
    if (!settings.has_amazon_credentials()) {
      return stop("Amazon email or password is empty. Please try again");
    }
    // All three, so that the refunds cover the same account and dates as the rest.
    OrderHistoryReports fetched = report_fetcher.fetch(settings, indeterminate_progress_factory);
    items_csv = std::move(fetched.items);
    orders_csv = std::move(fetched.orders);
    refunds_csv = std::move(fetched.refunds);
  }

  ParsedReports reports;
  try {
    reports = parse_reports(*orders_csv, *items_csv, refunds_csv, determinate_progress_factory);
  } catch (const ReportFormatError& failure) {
    const std::string message = fmt::format(
        "Error while parsing Amazon Order history report CSV files: {}", failure.what());
    get_logger(TAGGER_LOG)->error(message);
    return stop(message);
  }
  if (reports.orders.empty()) {
    return stop(
        fmt::format("The Orders report contains no data. Try downloading again. Report used: {}",
                    orders_csv->path));
  }
  if (reports.items.empty()) {
    return stop(
        fmt::format("The Items report contains no data. Try downloading again. Report used: {}",
                    items_csv->path));
  }

  UpdatesResult result;
  const bool from_snapshot = settings.reads_snapshot();
  if (!from_snapshot && !settings.has_mint_credentials()) {
    return stop("Missing Mint email or password. Try again");
  }

  MintSnapshot mint_data;
  if (from_snapshot) {
    mint_data = restore_snapshot(*settings.pickled_epoch, settings, indeterminate_progress_factory);
  } else {
    const Date today = clock.today();
    if (!start_date) start_date = earliest_order_date(reports);
    mint_data = fetch_from_mint(mint_client, widened_start_date(*start_date, today), today,
                                indeterminate_progress_factory, determinate_progress_factory);
    if (settings.save_pickle_backup) {
      back_up(mint_data, settings, clock, indeterminate_progress_factory);
    }
  }

  MintUpdates computed =
      get_mint_updates(reports.orders, reports.items, reports.refunds, mint_data.transactions,
                       update_options_from(settings), result.stats, mint_data.category_map,
                       determinate_progress_factory);

  result.success = true;
  result.items = std::move(reports.items);
  result.orders = std::move(reports.orders);
  result.refunds = std::move(reports.refunds);
  result.updates = std::move(computed.updates);
  result.unmatched_orders = std::move(computed.unmatched_orders);
  return result;
}

}  // namespace brellow
