/*
 * Reads a two-column CSV that maps proposed category names to ledger category names, and resolves
 * proposed names against a ledger's categories. find first tries the proposed name exactly, then
 * ignoring ASCII case. If both fail, it tries the mapped name the same two ways. A ledger that
 * takes any category finally gets the mapped name, or else the proposed name, as both name and id.
 */
#include "brellow/engine/ledger/ledger_categories.h"

#include <fmt/format.h>

#include <fstream>
#include <utility>

#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

bool is_header(std::string_view proposed, std::string_view ledger) {
  return to_lower_ascii(proposed) == "proposed" && to_lower_ascii(ledger) == "ledger";
}

}  // namespace

CategoryNameMap read_category_name_map(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    throw CategoryMapFileError(
        fmt::format("The category map {} cannot be opened. Check the path given with "
                    "--category_map.",
                    file.string()));
  }
  CategoryNameMap names;
  try {
    CsvReader reader(input, file.string());
    bool first = true;
    while (reader.read_record()) {
      const auto fields = reader.fields();
      // A record with one blank field is a blank line. It is skipped without clearing first, so a
      // header after blank lines is still recognised.
      const bool blank = fields.size() == 1 && trim(fields[0]).empty();
      if (blank) continue;
      if (fields.size() != 2 || trim(fields[0]).empty() || trim(fields[1]).empty()) {
        throw CategoryMapFileError(fmt::format(
            "{}, line {}: each row needs two names: a proposed category and your ledger's "
            "category",
            file.string(), reader.line_number()));
      }
      const std::string proposed(trim(fields[0]));
      const std::string ledger(trim(fields[1]));
      // Only the first non-blank row may be the header, "proposed,ledger" in any case. A proposed
      // name that appears again replaces its earlier mapping.
      if (!(first && is_header(proposed, ledger))) names[proposed] = ledger;
      first = false;
    }
  } catch (const CategoryMapFileError&) {
    // The file's own errors pass unchanged; any other exception from the reader becomes a
    // CategoryMapFileError with the same message.
    throw;
  } catch (const std::exception& failure) {
    throw CategoryMapFileError(failure.what());
  }
  return names;
}

LedgerCategories::LedgerCategories(CategoryMap ledger_categories, CategoryNameMap name_map,
                                   bool takes_any_category)
    : categories_(std::move(ledger_categories)),
      name_map_(std::move(name_map)),
      takes_any_category_(takes_any_category) {
  const auto& entries = categories_.entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    // try_emplace keeps the first entry among names that differ only in case, so a
    // case-insensitive match finds the earliest.
    lower_case_index_.try_emplace(to_lower_ascii(entries[i].first), i);
  }
}

std::optional<CategoryMap::Entry> LedgerCategories::find(std::string_view proposed) const {
  const auto in_ledger = [this](std::string_view name) -> std::optional<CategoryMap::Entry> {
    if (const LedgerId* id = categories_.find(name))
      return CategoryMap::Entry{std::string(name), *id};
    // A case-insensitive match returns the ledger's spelling of the name, not the proposed one.
    const auto folded = lower_case_index_.find(to_lower_ascii(name));
    if (folded == lower_case_index_.end()) return std::nullopt;
    return categories_.entries()[folded->second];
  };
  if (auto found = in_ledger(proposed)) return found;
  if (const auto mapped = name_map_.find(std::string(proposed)); mapped != name_map_.end()) {
    if (auto found = in_ledger(mapped->second)) return found;
    // With takes_any_category, a mapped name that the ledger lacks is used as it stands, ahead of
    // the proposed name.
    if (takes_any_category_) return CategoryMap::Entry{mapped->second, mapped->second};
  }
  if (takes_any_category_) return CategoryMap::Entry{std::string(proposed), std::string(proposed)};
  return std::nullopt;
}

}  // namespace brellow
