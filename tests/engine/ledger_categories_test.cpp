// Placing proposed category names in a ledger's own categories: by name, through the
// person's category map, or not at all (the line keeps its category and the run lists the
// name); and reading the map file.

#include "brellow/engine/ledger/ledger_categories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "brellow/engine/tagging/dry_run_report.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/engine/tagging/review_text.h"
#include "support/amazon_fixtures.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;

// One lookup: the proposed name, whether the ledger takes any category name, and the entry find()
// should give, or nullopt when the name has no place.
struct FindCase {
  std::string name;
  std::string proposed;
  bool takes_any;
  std::optional<CategoryMap::Entry> expected;
};

class LedgerCategoriesFindTest : public testing::TestWithParam<FindCase> {};

TEST_P(LedgerCategoriesFindTest, PlacesTheProposedName) {
  const FindCase& c = GetParam();
  // The ledger knows Books and Home & Garden. The name map sends Electronics & Software to a
  // lower-case spelling of Home & Garden, and Toys to Kids, which the ledger lacks.
  const LedgerCategories categories(CategoryMap{{"Books", "cat-1"}, {"Home & Garden", "cat-2"}},
                                    {{"Electronics & Software", "home & garden"}, {"Toys", "Kids"}},
                                    c.takes_any);
  EXPECT_EQ(categories.find(c.proposed), c.expected);
}

// Names match without regard to case, and the ledger's spelling and id are returned. A ledger that
// takes any name returns the name as both name and id, after the map is applied, so Toys becomes
// Kids.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedgerCategoriesFindTest,
    testing::Values(FindCase{"exact", "Books", false, CategoryMap::Entry{"Books", "cat-1"}},
                    FindCase{"other_case_takes_the_ledgers_spelling", "BOOKS", false,
                             CategoryMap::Entry{"Books", "cat-1"}},
                    FindCase{"mapped_by_the_file", "Electronics & Software", false,
                             CategoryMap::Entry{"Home & Garden", "cat-2"}},
                    FindCase{"mapped_to_a_name_the_ledger_lacks", "Toys", false, std::nullopt},
                    FindCase{"missing", "Groceries", false, std::nullopt},
                    FindCase{"any_name_ledger_keeps_the_name", "Groceries", true,
                             CategoryMap::Entry{"Groceries", "Groceries"}},
                    FindCase{"any_name_ledger_takes_the_maps_target", "Toys", true,
                             CategoryMap::Entry{"Kids", "Kids"}}),
    [](const auto& info) { return info.param.name; });

// A two-item order in a ledger without "Books": mapped by the file, or kept and counted.
TEST(LedgerCategoriesRunTest, AMissingNameIsMappedOrKeptAndListed) {
  // Proposes updates for a $10 novel and a $25 lamp paid by one $35 transaction, against a ledger
  // that has only Shopping and Reading. The assertions below expect the novel's proposed category
  // to be Books and the lamp's to be Shopping.
  const auto run = [](const CategoryNameMap& name_map) {
    const auto novel =
        make_item({.title = "Novel", .unit_price = usd(10), .unspsc_code = "55101500"});
    const auto lamp = make_item({.title = "Lamp", .unit_price = usd(25)});
    std::vector<OrderPtr> orders = {make_shipment_of({novel, lamp})};
    std::vector<ItemPtr> items = {novel, lamp};
    std::vector<TransactionPtr> transactions = {make_transaction({.amount = usd(35)})};
    // The transaction's own category, which a line keeps when its proposed name finds no place.
    transactions[0]->category = "Uncategorized";
    transactions[0]->category_id = "u-0";
    UpdatesResult result;
    result.success = true;
    const LedgerCategories ledger(CategoryMap{{"Shopping", "s-1"}, {"Reading", "r-1"}}, name_map);
    // Counts are written into result.stats while the proposal runs, so the returned result carries
    // both the updates and the counts.
    ProposedUpdates computed =
        propose_updates(orders, items, {}, transactions, UpdateOptions{}, result.stats, ledger);
    result.updates = std::move(computed.updates);
    return result;
  };

  // With Books mapped to Reading, the split lines get Reading and Shopping with their ledger ids,
  // in any order, and nothing is counted as missing.
  const UpdatesResult mapped = run({{"Books", "Reading"}});
  ASSERT_EQ(mapped.updates.size(), 1U);
  std::vector<std::pair<std::string, LedgerId>> placed;
  for (const auto& line : mapped.updates[0].new_transactions) {
    placed.emplace_back(line->category, line->category_id);
  }
  EXPECT_THAT(placed,
              testing::UnorderedElementsAre(std::pair<std::string, LedgerId>{"Reading", "r-1"},
                                            std::pair<std::string, LedgerId>{"Shopping", "s-1"}));
  EXPECT_EQ(mapped.stats.category_not_in_ledger, 0);

  // With an empty map, Books has no place in this ledger.
  const UpdatesResult kept = run({});
  const auto& lines = kept.updates.at(0).new_transactions;
  // The novel's line is found by its title inside the merchant text.
  const auto book = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
    return line->merchant.find("Novel") != std::string::npos;
  });
  ASSERT_NE(book, lines.end());
  EXPECT_EQ((*book)->category, "Uncategorized");
  EXPECT_EQ((*book)->category_id, "u-0");
  // The missing name is counted and listed, and both the count and the list reach the stats text
  // and the dry-run JSON.
  EXPECT_EQ(kept.stats.category_not_in_ledger, 1);
  EXPECT_THAT(kept.stats.categories_not_in_ledger, ElementsAre("Books"));
  EXPECT_THAT(tagger_stats_text(kept.stats), HasSubstr("Categories not in the ledger: 1 (Books)"));

  std::ostringstream json;
  write_dry_run_json(json, kept);
  const auto document = nlohmann::json::parse(json.str());
  EXPECT_EQ(document["stats"]["categories_not_in_ledger"], 1);
  EXPECT_EQ(document["stats"]["missing_category_names"], nlohmann::json::array({"Books"}));
  // With every name found, the texts read as they always have.
  EXPECT_THAT(tagger_stats_text(mapped.stats), testing::Not(HasSubstr("Categories not in")));
}

// Reads the name map file with a temporary folder.
TEST(CategoryMapFileTest, ReadsRowsSkipsAHeaderAndBlankLinesAndNamesABadLine) {
  test_support::TempDir dir;
  // The header row and the blank line are skipped, the space after the comma is dropped, and a
  // quoted field keeps its comma.
  const auto good =
      dir.write("map.csv", "proposed,ledger\nBooks, Reading\n\n\"Home, Garden\",House\n");
  EXPECT_EQ(read_category_name_map(good),
            (CategoryNameMap{{"Books", "Reading"}, {"Home, Garden", "House"}}));

  const auto bad = dir.write("bad.csv", "Books,Reading\nToys\n");
  EXPECT_THAT([&] { read_category_name_map(bad); },
              testing::ThrowsMessage<CategoryMapFileError>(HasSubstr("bad.csv, line 2")));
  // A file that does not exist gives an error that names the --category_map option.
  EXPECT_THAT([&] { read_category_name_map(dir.path() / "none.csv"); },
              testing::ThrowsMessage<CategoryMapFileError>(HasSubstr("--category_map")));
}

}  // namespace
}  // namespace brellow
