/*
 * Holds the UNSPSC range tree, the built-in category-name-to-id map, and the walk that turns an
 * item's code into a category name. The walk splits the code into four two-digit levels: segment,
 * family, class and commodity. It descends through nested RangeMaps and stops at the first node
 * that names a category. A submap's entry at 0 sets the fallback returned when a deeper level
 * finds no entry. The text overload parses a decimal whole number and hands it to the numeric one.
 */
#include "brellow/engine/ledger/category.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string>

namespace brellow {
namespace {

// Maps below the top level, named after the digits that lead to them; defined before the
// top level, which points at them.
const UnspscMap S10{{10, 11, "Pets"}, {11, 15, "Pet Food & Supplies"}, {15, 51, "Lawn & Garden"}};
// The entry at 0 makes "Office Supplies" this map's fallback for any class under 14 11 that no
// other entry covers.
const UnspscMap S14_11{{0, 1, "Office Supplies"}, {17, 18, "Home Supplies"}};
// This map has no entry at 0, so a family other than 11 under segment 14 keeps the earlier
// fallback, "Shopping".
const UnspscMap S14{{11, 12, S14_11}};
const UnspscMap S40_16_15{{4, 6, "Service & Parts"}};
const UnspscMap S40_16{{15, 16, S40_16_15}};
const UnspscMap S40{{0, 1, "Home Improvement"}, {16, 17, S40_16}};
const UnspscMap S46{{17, 18, "Electronics & Software"}, {18, 19, "Home Supplies"}};
const UnspscMap S52{{0, 1, "Home Supplies"}, {16, 17, "Electronics & Software"}};
const UnspscMap S53{{0, 1, "Clothing"}, {13, 14, "Personal Care"}};
const UnspscMap S55_11_15{{12, 13, "Music"}, {14, 15, "Movies & DVDs"}};
const UnspscMap S55_11{{15, 16, S55_11_15}};
const UnspscMap S55{{10, 11, "Books"}, {11, 12, S55_11}};
const UnspscMap S56_10{{16, 17, "Lawn & Garden"}, {18, 19, "Baby Supplies"}};
const UnspscMap S56{{0, 1, "Home Supplies"}, {10, 11, S56_10}};
const UnspscMap S60{
    {10, 11, "Electronics & Software"}, {12, 13, "Arts"}, {13, 14, "Music"}, {14, 15, "Toys"}};

}  // namespace

// The top level: a category here ends the walk at the segment, whatever the lower six digits are.
const UnspscMap UNSPSC_TO_CATEGORY{
    {10, 11, S10},
    {13, 14, "Home Supplies"},
    {14, 15, S14},
    {20, 25, "Home Supplies"},
    {25, 26, "Service & Parts"},
    {26, 27, "Electronics & Software"},
    {27, 28, "Home Supplies"},
    {30, 32, "Home Improvement"},
    {32, 33, "Electronics & Software"},
    {39, 40, "Home Improvement"},
    {40, 41, S40},
    {41, 42, "Home Supplies"},
    {42, 43, "Personal Care"},
    {43, 44, "Electronics & Software"},
    {44, 45, "Office Supplies"},
    {45, 46, "Electronics & Software"},
    {46, 47, S46},
    {47, 49, "Home Supplies"},
    {49, 50, "Sporting Goods"},
    {50, 52, "Personal Care"},
    {52, 53, S52},
    {53, 54, S53},
    {55, 56, S55},
    {56, 57, S56},
    {60, 61, S60},
};

// The constructor sets these in the order listed, so this order is the order entries() reports.
const CategoryMap DEFAULT_CATEGORIES_TO_IDS{
    {"ATM Fee", 1605},
    {"Advertising", 1701},
    {"Air Travel", 1501},
    {"Alcohol & Bars", 708},
    {"Allowance", 610},
    {"Amusement", 102},
    {"Arts", 101},
    {"Auto & Transport", 14},
    {"Auto Insurance", 1405},
    {"Auto Payment", 1404},
    {"Baby Supplies", 611},
    {"Babysitter & Daycare", 602},
    {"Bank Fee", 1606},
    {"Bills & Utilities", 13},
    {"Bonus", 3004},
    {"Books", 202},
    {"Books & Supplies", 1003},
    {"Business Services", 17},
    {"Buy", 5004},
    {"Cash & ATM", 2001},
    {"Charity", 802},
    {"Check", 2002},
    {"Child Support", 603},
    {"Clothing", 201},
    {"Coffee Shops", 704},
    {"Credit Card Payment", 2101},
    {"Dentist", 501},
    {"Deposit", 5001},
    {"Dividend & Cap Gains", 5003},
    {"Doctor", 502},
    {"Education", 10},
    {"Electronics & Software", 204},
    {"Entertainment", 1},
    {"Eyecare", 503},
    {"Fast Food", 706},
    {"Federal Tax", 1901},
    {"Fees & Charges", 16},
    {"Finance Charge", 1604},
    {"Financial", 11},
    {"Financial Advisor", 1105},
    {"Food & Dining", 7},
    {"Furnishings", 1201},
    {"Gas & Fuel", 1401},
    {"Gift", 801},
    {"Gifts & Donations", 8},
    {"Groceries", 701},
    {"Gym", 507},
    {"Hair", 403},
    {"Health & Fitness", 5},
    {"Health Insurance", 506},
    {"Hide from Budgets & Trends", 40},
    {"Hobbies", 206},
    {"Home", 12},
    {"Home Improvement", 1203},
    {"Home Insurance", 1206},
    {"Home Phone", 1302},
    {"Home Services", 1204},
    {"Home Supplies", 1208},
    {"Hotel", 1502},
    {"Income", 30},
    {"Interest Income", 3005},
    {"Internet", 1303},
    {"Investments", 50},
    {"Kids", 6},
    {"Kids Activities", 609},
    {"Kitchen", 1562103},
    {"Late Fee", 1602},
    {"Laundry", 406},
    {"Lawn & Garden", 1202},
    {"Legal", 1705},
    {"Life Insurance", 1102},
    {"Loan Fees and Charges", 6005},
    {"Loan Insurance", 6002},
    {"Loan Interest", 6004},
    {"Loan Payment", 6001},
    {"Loan Principal", 6003},
    {"Loans", 60},
    {"Local Tax", 1903},
    {"Misc Expenses", 70},
    {"Mobile Phone", 1304},
    {"Mortgage & Rent", 1207},
    {"Movies & DVDs", 104},
    {"Music", 103},
    {"Newspapers & Magazines", 105},
    {"Office Supplies", 1702},
    {"Orthodontics", 1671958},
    {"Parking", 1402},
    {"Paycheck", 3001},
    {"Personal Care", 4},
    {"Pet Food & Supplies", 901},
    {"Pet Grooming", 902},
    {"Pets", 9},
    {"Pharmacy", 505},
    {"Printing", 1703},
    {"Property Tax", 1905},
    {"Public Transportation", 1406},
    {"Rail", 1562093},
    {"Reimbursement", 3006},
    {"Rental Car & Taxi", 1503},
    {"Rental Income", 3007},
    {"Restaurants", 707},
    {"Returned Purchase", 3003},
    {"Sales Tax", 1904},
    {"Sell", 5005},
    {"Service & Parts", 1403},
    {"Service Fee", 1601},
    {"Shipping", 1704},
    {"Shopping", 2},
    {"Spa & Massage", 404},
    {"Sporting Goods", 207},
    {"Sports", 508},
    {"State Tax", 1902},
    {"Student Loan", 1002},
    {"Taxes", 19},
    {"Television", 1301},
    {"Toys", 606},
    {"Trade Commissions", 1607},
    {"Transfer", 21},
    {"Transfer for Cash Spending", 2102},
    {"Travel", 15},
    {"Tuition", 1001},
    {"Uncategorized", 20},
    {"Utilities", 1306},
    {"Vacation", 1504},
    {"Veterinary", 903},
    {"Withdrawal", 5002},
};

namespace {

// The two decimal digits of code at the given place, dividing with rounding down so that
// the digits are never negative.
long long digits_at(long long code, long long place) {
  // C++ division truncates toward zero, so for negative codes the quotient is lowered by one to
  // round down instead.
  long long quotient = code / place;
  if (code % place != 0 && code < 0) --quotient;
  // For example, 14111701 at place 10000 gives quotient 1411 and digits 11. A code of -1 at place
  // 100 gives quotient -1 and digits 99.
  const long long digits = quotient % 100;
  return digits < 0 ? digits + 100 : digits;
}

}  // namespace

std::string_view category_from_unspsc(long long unspsc_code) {
  // Returns early; the walk would give the same name, because the top map's lowest entry starts at
  // 10.
  if (unspsc_code == 0) return DEFAULT_CATEGORY;
  // Segment, family, class and commodity digits, from the top of the tree down.
  const std::array<long long, 4> levels{digits_at(unspsc_code, 1'000'000),
                                        digits_at(unspsc_code, 10'000), digits_at(unspsc_code, 100),
                                        digits_at(unspsc_code, 1)};
  // The fallback starts as "Shopping" and is replaced only by the category entry at 0 of a submap
  // the walk enters.
  std::string_view fallback = DEFAULT_CATEGORY;
  const UnspscMap* map = &UNSPSC_TO_CATEGORY;
  for (const long long level : levels) {
    const UnspscNode* node = map->find(static_cast<double>(level));
    // An uncovered level returns the fallback gathered so far, not "Shopping". For example,
    // 40161599 enters S40, whose entry at 0 sets "Home Improvement". It then passes through S40_16
    // and S40_16_15, and commodity 99 matches nothing there, so it returns "Home Improvement".
    if (node == nullptr) return fallback;
    if (node->next_level == nullptr) return node->category;
    map = node->next_level;
    // Only an entry at 0 that names a category counts as a fallback; one that points to a further
    // map does not.
    if (const UnspscNode* zero = map->find(0); zero != nullptr && zero->next_level == nullptr) {
      fallback = zero->category;
    }
  }
  // Reached only if all four levels lead to maps, in which case the last fallback is returned.
  return fallback;
}

std::string_view category_from_unspsc(std::string_view unspsc_code) {
  if (unspsc_code.empty()) return DEFAULT_CATEGORY;
  long long code = 0;
  const char* const end = unspsc_code.data() + unspsc_code.size();
  // from_chars accepts a leading minus but no plus sign or blanks. A value too large for long long
  // is reported as an error, not clipped.
  const auto [stop, error] = std::from_chars(unspsc_code.data(), end, code);
  // A stop short of the end rejects trailing characters: "1411 " or "14.5" throws instead of being
  // read as a prefix.
  if (error != std::errc{} || stop != end) {
    throw std::runtime_error("UNSPSC code \"" + std::string(unspsc_code) +
                             "\" is not a whole number");
  }
  return category_from_unspsc(code);
}

}  // namespace brellow
