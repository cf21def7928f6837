#include "brellow/gui/first_start.h"

#include <algorithm>
#include <string_view>

namespace brellow {
namespace {

// The merchant and category filters (mint_input_*) apply to every ledger.
bool only_mint_reads(std::string_view option) {
  return (option.starts_with("mint_") && !option.starts_with("mint_input_")) ||
         option == "pickled_epoch" || option == "save_pickle_backup";
}

}  // namespace

std::string first_start_ledger(const std::string& ledger, const std::set<std::string>& given) {
  if (given.contains("ledger") || std::any_of(given.begin(), given.end(), [](const auto& option) {
        return only_mint_reads(option);
      })) {
    return ledger;
  }
  return "statement";
}

}  // namespace brellow
