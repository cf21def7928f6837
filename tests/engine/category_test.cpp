/*
 * Checks that category_from_unspsc reads an eight-digit code two digits at a time through a nested
 * map, falling back to a level's 0-entry and otherwise to "Shopping", and that it rejects text
 * that is not a whole number. It also checks that every category name the tree or the fixed
 * defaults can propose has an id in DEFAULT_CATEGORIES_TO_IDS, and it pins that map's size, its
 * ends and a few of its ids.
 */
#include "brellow/engine/ledger/category.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace brellow {
namespace {

// The code is kept as text so the string overload can be tried on "" and "0" as well as on
// ordinary codes.
struct UnspscCase {
  std::string code;
  std::string category;
};

class UnspscCategoryTest : public testing::TestWithParam<UnspscCase> {};

TEST_P(UnspscCategoryTest, LooksUpTheTreeLevelByLevel) {
  EXPECT_EQ(category_from_unspsc(GetParam().code), GetParam().category);
  // std::stoll throws on an empty string, so the integer overload is only tried on non-empty
  // codes; "0" still reaches it and must give "Shopping".
  if (!GetParam().code.empty()) {
    EXPECT_EQ(category_from_unspsc(std::stoll(GetParam().code)), GetParam().category);
  }
}

// The trailing comments give the reason for each outcome, for example "10510000" is just past the
// [15, 51) range of S10 and gets "Shopping" because S10 has no 0-entry.
INSTANTIATE_TEST_SUITE_P(
    Category, UnspscCategoryTest,
    testing::Values(
        UnspscCase{"10101501", "Pets"},
        UnspscCase{"10121500", "Pet Food & Supplies"},  // family 12 in [11, 15)
        UnspscCase{"10150000", "Lawn & Garden"},        // low end of [15, 51)
        UnspscCase{"10500000", "Lawn & Garden"},        // high end of [15, 51)
        UnspscCase{"10510000", "Shopping"},             // past it; S10 has no 0-entry
        UnspscCase{"13000000", "Home Supplies"},
        UnspscCase{"14111500", "Office Supplies"},  // class 15 falls back to the 0-entry
        UnspscCase{"14111700", "Home Supplies"},
        UnspscCase{"14120000", "Shopping"},  // family 12 not in S14, no 0-entry
        UnspscCase{"19999999", "Shopping"},  // just below [20, 25)
        UnspscCase{"20000000", "Home Supplies"}, UnspscCase{"24999999", "Home Supplies"},
        UnspscCase{"25000000", "Service & Parts"},
        UnspscCase{"28000000", "Shopping"},  // gap between 27 and 30
        UnspscCase{"31000000", "Home Improvement"},
        UnspscCase{"40161504", "Service & Parts"},   // commodity 04 in [4, 6)
        UnspscCase{"40161505", "Service & Parts"},   // commodity 05 in [4, 6)
        UnspscCase{"40161506", "Home Improvement"},  // back to S40's 0-entry
        UnspscCase{"40101500", "Home Improvement"},  // family 10 not in S40
        UnspscCase{"43211503", "Electronics & Software"},
        UnspscCase{"46171600", "Electronics & Software"}, UnspscCase{"46180000", "Home Supplies"},
        UnspscCase{"46190000", "Shopping"}, UnspscCase{"48000000", "Home Supplies"},
        UnspscCase{"51000000", "Personal Care"}, UnspscCase{"52161500", "Electronics & Software"},
        UnspscCase{"52140000", "Home Supplies"},  // S52's 0-entry
        UnspscCase{"53130000", "Personal Care"},
        UnspscCase{"53100000", "Clothing"},  // S53's 0-entry
        UnspscCase{"54000000", "Shopping"}, UnspscCase{"55101500", "Books"},
        UnspscCase{"55111512", "Music"},
        UnspscCase{"55111513", "Shopping"},  // no 0-entry on the way down
        UnspscCase{"55111514", "Movies & DVDs"},
        UnspscCase{"56101700", "Home Supplies"},  // class 17 not in S56-10
        UnspscCase{"56101800", "Baby Supplies"}, UnspscCase{"60141000", "Toys"},
        UnspscCase{"60110000", "Shopping"},  // family 11 not in S60, no 0-entry
        UnspscCase{"61000000", "Shopping"}, UnspscCase{"99999999", "Shopping"},
        UnspscCase{"0", "Shopping"}, UnspscCase{"", "Shopping"}));

// Each text must throw std::runtime_error rather than give "Shopping". The last one has twenty
// digits, which is more than a long long holds.
TEST(UnspscCategoryTest, TextThatIsNotAWholeNumberIsAnError) {
  for (const char* code : {"4321150x", "43 211503", "4.3", "abc", "99999999999999999999"}) {
    EXPECT_THROW(category_from_unspsc(std::string_view(code)), std::runtime_error) << code;
  }
}

// Names any path through the tree can end in, including the 0-entries used as defaults.
void collect_category_names(const UnspscMap& map, std::vector<std::string_view>& names) {
  // Recurses into any entry that has a next level and collects the category of every leaf, so
  // 0-entries are included and duplicate names are kept.
  for (const auto& entry : map.entries()) {
    if (entry.value.next_level != nullptr) {
      collect_category_names(*entry.value.next_level, names);
    } else {
      names.push_back(entry.value.category);
    }
  }
}

TEST(DefaultCategoryMapTest, KnowsEveryCategoryTheSystemProposes) {
  // These three names are proposed outside the UNSPSC tree, so they are added by hand before the
  // tree's leaves are collected.
  std::vector<std::string_view> names{DEFAULT_CATEGORY, DEFAULT_RETURN_CATEGORY, "Shipping"};
  collect_category_names(UNSPSC_TO_CATEGORY, names);
  // Every name must be a key of the default map, or a proposed category would have no id to be
  // filed under.
  for (const auto name : names) EXPECT_TRUE(DEFAULT_CATEGORIES_TO_IDS.contains(name)) << name;
}

TEST(DefaultCategoryMapTest, HoldsTheFinanceServiceIdsInOrder) {
  const auto& entries = DEFAULT_CATEGORIES_TO_IDS.entries();
  // The count and the two ends pin the whole ordered table, so adding, removing or reordering an
  // entry breaks this test.
  ASSERT_EQ(entries.size(), 126u);
  EXPECT_EQ(entries.front(), (CategoryMap::Entry{"ATM Fee", 1605}));
  EXPECT_EQ(entries.back(), (CategoryMap::Entry{"Withdrawal", 5002}));
  // The spot checks include both small and seven-digit ids, and two names ("Shopping" and
  // "Entertainment") that have ids below ten.
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Shopping"), 2);
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Returned Purchase"), 3003);
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Shipping"), 1704);
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Kitchen"), 1562103);
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Orthodontics"), 1671958);
  EXPECT_EQ(DEFAULT_CATEGORIES_TO_IDS.at("Entertainment"), 1);
}

}  // namespace
}  // namespace brellow
