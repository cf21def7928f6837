// Writes a synthetic shopping history into a folder (the three Amazon reports and the
// finance-service transactions as JSON) to point the program or a benchmark at.

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "brellow/engine/base/calendar.h"
#include "support/history_generator.h"

namespace {

constexpr std::string_view kUsage =
    "usage: generate_history --out DIR [--years N] [--seed N] [--today YYYY-MM-DD]\n"
    "                        [--order-scale X] [--other-scale X]\n"
    "  --out DIR          folder to write into (created when missing)\n"
    "  --years N          years of history, 1 to 100 (default 1)\n"
    "  --seed N           the same seed gives the same history (default 1)\n"
    "  --today DATE       last day of the history (default: today)\n"
    "  --order-scale X    multiplies the orders per year (default 1)\n"
    "  --other-scale X    multiplies the non-Amazon transactions per year (default 1)\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts a value only when std::from_chars reads all of it: "12x" stops early and fails the end
// check, and an empty value, a leading '+' or a value too large for Number fails on the error
// code. Either way the option is named in a UsageError.
template <typename Number>
Number parse_number(std::string_view option, std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) {
    throw UsageError(fmt::format("{} needs a number, not \"{}\"", option, text));
  }
  return value;
}

// Checks the shape first, so "2024-6-30" (nine characters) goes straight to the date error. A
// well-shaped day that does not exist, such as "2024-02-30", fails date.ok() and falls through to
// the same error. A non-digit part such as "2024-ab-30" instead gets parse_number's "needs a
// number" message.
brellow::Date parse_date(std::string_view option, std::string_view text) {
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const brellow::Date date{std::chrono::year(parse_number<int>(option, text.substr(0, 4))),
                             std::chrono::month(parse_number<unsigned>(option, text.substr(5, 2))),
                             std::chrono::day(parse_number<unsigned>(option, text.substr(8, 2)))};
    if (date.ok()) return date;
  }
  throw UsageError(fmt::format("{} needs a date written YYYY-MM-DD, not \"{}\"", option, text));
}

struct Arguments {
  brellow::HistoryOptions options;
  std::filesystem::path out;
};

// Reads the arguments as option and value pairs. A stray value is taken as an option and rejected
// as unknown. If an option appears twice, the later one wins. "today" is set to the local day
// before the loop, so --today can override it.
Arguments parse_arguments(int argc, char** argv) {
  Arguments args;
  args.options.today = brellow::local_today();
  for (int i = 1; i < argc; i += 2) {
    const std::string_view option = argv[i];
    // A trailing option with nothing after it would otherwise read past argv.
    if (i + 1 >= argc) throw UsageError(fmt::format("{} needs a value", option));
    const std::string_view value = argv[i + 1];
    if (option == "--out") {
      args.out = value;
    } else if (option == "--years") {
      args.options.years = parse_number<int>(option, value);
    } else if (option == "--seed") {
      args.options.seed = parse_number<std::uint64_t>(option, value);
    } else if (option == "--today") {
      args.options.today = parse_date(option, value);
    } else if (option == "--order-scale") {
      args.options.order_scale = parse_number<double>(option, value);
    } else if (option == "--other-scale") {
      args.options.other_transaction_scale = parse_number<double>(option, value);
    } else {
      throw UsageError(fmt::format("unknown option \"{}\"", option));
    }
  }
  // There is no default folder, so leaving out --out is a usage error rather than a write to some
  // implicit place.
  if (args.out.empty()) throw UsageError("--out is required");
  return args;
}

// Runs before parse_arguments, so -h or --help anywhere prints the usage and exits 0, even when it
// stands in the place of another option's value.
bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Items are held per order, so the total is summed over the orders for the summary line.
size_t item_count(const brellow::GeneratedHistory& history) {
  size_t count = 0;
  for (const auto& order : history.orders) count += order.items.size();
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    fmt::print("{}", kUsage);
    return 0;
  }
  try {
    const Arguments args = parse_arguments(argc, argv);
    brellow::GeneratedHistory history;
    // The generator's std::invalid_argument becomes a UsageError, so bad option values get exit
    // code 2 and the usage text.
    try {
      history = brellow::generate_history(args.options);
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
    const brellow::HistoryFiles files = brellow::write_history_files(history, args.out);
    fmt::print("{} to {}: {} orders, {} items, {} refunds, {} transactions\n",
               brellow::to_iso_string(history.start), brellow::to_iso_string(history.today),
               history.orders.size(), item_count(history), history.refunds.size(),
               history.transactions.size());
    // Prints the four written paths in a fixed order: items, orders, refunds, transactions.
    for (const auto* path : {&files.items, &files.orders, &files.refunds, &files.transactions}) {
      fmt::print("  {}\n", path->string());
    }
    return 0;
  } catch (const UsageError& e) {
    fmt::print(stderr, "generate_history: {}\n{}", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    fmt::print(stderr, "generate_history: {}\n", e.what());
    return 1;
  }
}
