/*
 * Generates a seeded, reproducible test history of online shopping and the banking that goes with
 * it: orders with items, shipments and refunds, plus the card charges and credits that pay for
 * them, and everyday spending, monthly bills, paychecks and Amazon service charges.
 * generate_history validates the options and runs HistoryBuilder::build. build creates all orders
 * in date order, then adds each order's refunds and charges, then the other transaction streams,
 * and finally numbers every transaction. Every random choice draws from one Random stream seeded
 * from the options, so adding, removing or reordering any draw changes every later value for a
 * seed. Products come from a static table turned once into Product records with cumulative
 * weights. Transactions are collected as drafts with optional split lines and get ids and category
 * ids only at the end, where split drafts become child transactions.
 */
#include "support/history_generator.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "brellow/build_settings.h"

namespace brellow {
namespace {

// ---------------------------------------------------------------------------------------
// Randomness

// Uniform draws on top of mt19937_64, whose output the standard fixes, so that a seed
// gives the same history with every standard library.
class Random {
 public:
  // Seeding the engine straight from the option seed makes the whole sequence, and so the history,
  // a function of that seed.
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // 0 <= result < n, for n > 0. Draws under the limit are rejected: they would favour
  // small results.
  std::uint64_t below(std::uint64_t n) {
    // Unsigned wraparound makes 0 - n equal 2^64 - n, so limit is 2^64 mod n: the count of raw
    // values left over after the last full run of n. For n = 10 that is 6, so raws 0 to 5 are
    // redrawn and the remaining 2^64 - 6 values split evenly over 0..9. n must be nonzero, because
    // the modulo divides by it.
    const std::uint64_t limit = (0 - n) % n;
    // A redraw needs a raw value below limit, and limit is smaller than n. For the small n used
    // here that almost never happens, so the loop nearly always ends on the first draw.
    for (;;) {
      const std::uint64_t r = engine_();
      // Raw values at or above limit cover each residue equally often, so r % n is uniform.
      if (r >= limit) return r % n;
    }
  }

  // low <= result <= high.
  long long between(long long low, long long high) {
    // Both ends are included and low must not exceed high. between(4, 40) calls below(37), which
    // returns 0..36, and the result is 4..40.
    return low + static_cast<long long>(below(static_cast<std::uint64_t>(high - low) + 1));
  }

  // 0 <= result < 1, from the top 53 bits.
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  // unit() is always below 1, so a probability of 1 or more is always true and 0 or less is never
  // true. Each call costs one engine draw.
  bool chance(double probability) { return unit() < probability; }

  // Each character is an independent uniform digit and leading zeros stay, so the result is text
  // of exactly count characters, not a number.
  std::string digits(int count) {
    std::string text(static_cast<size_t>(count), '0');
    for (char& c : text) c = static_cast<char>('0' + below(10));
    return text;
  }

  // Upper-case letters and digits, as in payment references and parcel numbers.
  std::string code(int count) {
    // 36 symbols, so each character costs one below(36) draw.
    static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(static_cast<size_t>(count), '0');
    for (char& c : text) c = alphabet[below(alphabet.size())];
    return text;
  }

  // Fisher–Yates from the back: position i-1 swaps with a uniform index in 0..i-1. A vector of
  // size k always costs k-1 draws, so the draw count depends only on the size.
  template <typename T>
  void shuffle(std::vector<T>& values) {
    for (size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[below(i)]);
  }

 private:
  // The only source of randomness in the builder. Every helper above advances it.
  std::mt19937_64 engine_;
};

// A value with its relative weight. Weights in one array need not sum to 1, because choose divides
// by their total.
template <typename T>
struct Weighted {
  T value;
  double weight;
};

template <typename T, size_t N>
const T& choose(Random& random, const std::array<Weighted<T>, N>& choices) {
  double total = 0;
  for (const auto& choice : choices) total += choice.weight;
  double point = random.unit() * total;
  for (const auto& choice : choices) {
    if (point < choice.weight) return choice.value;
    point -= choice.weight;
  }
  // Reached only when floating-point rounding leaves the point at or past the last weight. It
  // returns the last value instead of reading past the array.
  return choices.back().value;
}

// ---------------------------------------------------------------------------------------
// Money and dates

MicroUsd from_cents(long long cents) {
  // Casts before multiplying so the product is formed in MicroUsd, the unit every stored amount
  // uses.
  return static_cast<MicroUsd>(cents) * CENT_MICRO_USD;
}
long long to_cents(MicroUsd amount) {
  // Inverse of from_cents: any amount built by from_cents returns to the same cent count.
  return std::llround(amount / CENT_MICRO_USD);
}

// Sales tax on an amount, half a cent rounding up.
long long tax_cents(long long cents, int basis_points) {
  // Adding 5000 before the integer division rounds half a cent up. Example: 1999 cents at 1025
  // basis points is 2048975, plus 5000 is 2053975, and dividing by 10000 gives 205 cents.
  return (cents * basis_points + 5000) / 10000;
}

// A price as shops write it: mostly ending in .99 or .49.
long long shelf_price(Random& random, long long low, long long high) {
  // The starting draw is uniform over the product's range. The checks below then move it to a
  // shop-style ending.
  const long long cents = random.between(low, high);
  const long long dollars = cents / 100;
  // Example: a draw of 1750 has 17 dollars, so 60% of the time it becomes 1699. The dollars > 0
  // guard keeps a sub-dollar draw from turning into -1 cents.
  if (dollars > 0 && random.chance(0.6)) return dollars * 100 - 1;
  // Reached when the .99 rule did not fire. In the example above this gives 1749 with 40% chance,
  // and otherwise the raw 1750 stays.
  if (random.chance(0.4)) return dollars * 100 + 49;
  return cents;
}

Date history_start(const Date& today, int years) {
  // 29 February of a year that has none becomes 1 March.
  const Date same_day = Date(today.year() - std::chrono::years(years), today.month(), today.day());
  // A year_month_day for 29 February in a common year is not ok(). Going through sys_days counts
  // the overflowing day forward, and that produces 1 March.
  return Date(std::chrono::sys_days(same_day));
}

// ---------------------------------------------------------------------------------------
// What the person buys, where it goes, how they pay

struct ProductRow {
  // Product title as the report shows it. make_catalogue may put a line break into it.
  std::string_view title;
  // Category text copied unchanged into the Product.
  std::string_view amazon_category;
  // May be empty. Some rows have no code.
  std::string_view unspsc_code;
  std::string_view seller;
  // Finance-service category that a tagged charge's split line uses. It must appear in
  // kCategoryIds, or category_id throws while the transactions are numbered.
  std::string_view mint_category;
  // Empty means none. When set, tagged_category picks it over mint_category 70% of the time, so it
  // must also appear in kCategoryIds.
  std::string_view personal_category;
  // Inclusive cent bounds of the draw that shelf_price starts from.
  long long min_price_cents;
  long long max_price_cents;
  // Summed into cumulative_weights, so a weight of 3 is picked three times as often as a weight of
  // 1.
  double weight;  // how often it is bought, relative to the others
  // Books get an ISBN-10 instead of an ASIN and a release date before the order.
  bool is_book = false;
};

// The finance-service categories follow each UNSPSC code through the category tree.
// clang-format off
constexpr ProductRow kProductRows[] = {
    {"Voltek 20W USB-C Wall Charger, Fast Charging Power Adapter", "Electronics", "26111700", "Voltek Direct", "Electronics & Software", "", 1299, 1999, 1},
    {"Braided USB-C to USB-C Cable 6 ft, 2-Pack", "Electronics", "26121600", "Voltek Direct", "Electronics & Software", "", 899, 1399, 1.5},
    {"Wireless Optical Mouse, 2.4GHz with USB Receiver, Black", "Personal Computers", "43211708", "Amazon.com", "Electronics & Software", "", 1199, 2499, 1},
    {"Kestrel 15.6\" Laptop Sleeve, Water Resistant", "Electronics", "43211612", "Kestrel Gear", "Electronics & Software", "", 1599, 2899, 0.5},
    {"Noise Cancelling Over-Ear Headphones, Bluetooth 5.3", "Electronics", "52161500", "Amazon.com", "Electronics & Software", "", 5999, 9999, 0.4},
    {"32GB microSD Memory Card with Adapter", "Electronics", "43202005", "Amazon.com", "Electronics & Software", "", 699, 1299, 0.8},
    {"AA Alkaline Batteries, 24 Count", "Health and Household", "26111702", "Amazon.com", "Electronics & Software", "", 1249, 1799, 2.5},
    {"HDMI Cable 10 ft, High Speed 4K", "Electronics", "26121609", "Amazon.com", "Electronics & Software", "", 799, 1499, 0.8},
    {"Smart Plug Mini, Works with Voice Assistants, 4-Pack", "Electronics", "39121521", "Amazon.com", "Home Improvement", "", 2499, 3499, 0.5},
    {"Notebook Computer 14\" FHD, 8GB RAM, 256GB SSD", "Personal Computers", "43211503", "Amazon.com", "Electronics & Software", "", 32999, 44999, 0.15},
    {"Gaming Laptop 16\" QHD, 32GB RAM, 1TB SSD", "Personal Computers", "43211503", "Amazon.com", "Electronics & Software", "", 119999, 149999, 0.05},
    {"12\" Pre-Seasoned Cast Iron Skillet", "Kitchen", "52151600", "Amazon.com", "Home Supplies", "Kitchen", 1999, 3499, 0.6},
    {"Stainless Steel Measuring Cups and Spoons Set, 10-Piece", "Kitchen", "52151600", "HomeCraft Goods", "Home Supplies", "Kitchen", 1299, 2199, 0.6},
    {"Digital Kitchen Scale, 11 lb / 5 kg, Tempered Glass", "Kitchen", "52141500", "HomeCraft Goods", "Home Supplies", "Kitchen", 999, 1899, 0.6},
    {"French Press Coffee Maker, 34 oz", "Kitchen", "52141526", "Amazon.com", "Home Supplies", "Kitchen", 2199, 3499, 0.5},
    {"Silicone Baking Mats, Set of 3", "Kitchen", "52151700", "HomeCraft Goods", "Home Supplies", "Kitchen", 1099, 1699, 0.6},
    {"Paper Towels, 12 Double Rolls", "Health and Household", "14111700", "Amazon.com", "Home Supplies", "", 2299, 3299, 3},
    {"Laundry Detergent Pods, 81 Count", "Health and Household", "47131800", "Amazon.com", "Home Supplies", "", 1899, 2699, 3},
    {"Trash Bags 13 Gallon, 120 Count", "Home", "47121701", "Amazon.com", "Home Supplies", "", 1599, 2499, 2},
    {"Microfiber Cleaning Cloths, 24-Pack", "Home", "47131500", "Amazon.com", "Home Supplies", "", 1199, 1799, 1},
    {"LED Light Bulbs 60W Equivalent, Soft White, 16-Pack", "Tools & Home Improvement", "39101600", "Amazon.com", "Home Improvement", "", 1599, 2799, 1},
    {"Cordless Drill Driver Kit, 20V with 2 Batteries", "Tools & Home Improvement", "27112700", "Amazon.com", "Home Supplies", "", 5999, 9999, 0.2},
    {"Bath Towel Set, 100% Cotton, 6-Piece, Gray", "Home", "52121700", "Amazon.com", "Home Supplies", "", 2999, 4999, 0.4},
    {"Queen Sheet Set, Microfiber, 4-Piece", "Home", "52121500", "Amazon.com", "Home Supplies", "", 2499, 3999, 0.4},
    {"Memory Foam Pillow, Standard Size", "Home", "56101500", "Amazon.com", "Home Supplies", "", 2599, 4599, 0.4},
    {"Furnace Air Filter 20x25x1, MERV 11, 6-Pack", "Tools & Home Improvement", "40161505", "FilterWorks", "Service & Parts", "", 3999, 5999, 0.8},
    {"Gel Pens, 0.7mm Black Ink, 12-Pack", "Office Product", "44121704", "Amazon.com", "Office Supplies", "", 899, 1499, 0.8},
    {"Copy Paper, 8.5 x 11, 500 Sheets", "Office Product", "14111507", "Amazon.com", "Office Supplies", "", 699, 1099, 1},
    {"Spiral Notebook, College Ruled, 5-Pack", "Office Product", "14111514", "Amazon.com", "Office Supplies", "", 799, 1299, 0.6},
    {"Inkjet Printer Ink Cartridge, Black, XL", "Office Product", "44103105", "Amazon.com", "Office Supplies", "", 2499, 3999, 0.8},
    {"Electric Toothbrush Replacement Heads, 8 Count", "Health and Beauty", "53131503", "Amazon.com", "Personal Care", "", 1999, 2999, 1.5},
    {"Fluoride Toothpaste, 4-Pack", "Health and Beauty", "53131502", "Amazon.com", "Personal Care", "", 899, 1399, 2},
    {"Sunscreen Lotion SPF 50, 8 fl oz", "Beauty", "53131609", "Amazon.com", "Personal Care", "", 899, 1599, 1},
    {"Vitamin D3 2000 IU, 360 Softgels", "Health and Household", "51191905", "Amazon.com", "Personal Care", "Pharmacy", 1299, 1999, 1.5},
    {"Digital Thermometer for Adults and Kids", "Health and Household", "42182201", "Amazon.com", "Personal Care", "", 999, 1999, 0.3},
    {"Adhesive Bandages, Assorted Sizes, 100 Count", "Health and Household", "42311505", "Amazon.com", "Personal Care", "", 599, 999, 1},
    {"Dry Dog Food, Chicken and Rice, 30 lb", "Pet Products", "10121500", "Amazon.com", "Pet Food & Supplies", "", 4999, 6499, 3},
    {"Clumping Cat Litter, Unscented, 40 lb", "Pet Products", "10121800", "Amazon.com", "Pet Food & Supplies", "", 1999, 2899, 2},
    {"Dog Chew Toys, 5-Pack", "Pet Products", "10111300", "Pawsome Pets", "Pet Food & Supplies", "", 1299, 2199, 0.8},
    {"Men's Crew Neck T-Shirts, Cotton, 5-Pack", "Apparel", "53101600", "Amazon.com", "Clothing", "", 2499, 3499, 0.8},
    {"Athletic Ankle Socks, 6 Pairs", "Apparel", "53102100", "Amazon.com", "Clothing", "", 1399, 1999, 1},
    {"Women's Lightweight Rain Jacket, Packable", "Apparel", "53101800", "Northtrail Outfitters", "Clothing", "", 4599, 7999, 0.4},
    {"Running Shoes, Breathable Mesh", "Shoes", "53111600", "Amazon.com", "Clothing", "", 5999, 8999, 0.4},
    {"The Quiet Orchard: A Novel", "Paperback", "55101509", "Amazon.com", "Books", "", 1099, 1799, 0.8, true},
    {"Practical Sourdough: Bread Baking at Home", "Hardcover", "55101500", "Amazon.com", "Books", "", 1999, 2999, 0.4, true},
    {"Field Guide to Pacific Northwest Birds", "Paperback", "55101500", "Amazon.com", "Books", "", 1499, 2299, 0.4, true},
    {"Patterns of Small Software, 2nd Edition", "Paperback", "55101500", "Amazon.com", "Books", "", 3499, 4999, 0.3, true},
    {"Bedtime Stories for Curious Kids", "Hardcover", "", "Amazon.com", "Shopping", "", 899, 1599, 0.4, true},
    {"Night Drive (Vinyl LP)", "Vinyl", "55111512", "Amazon.com", "Music", "", 2299, 3299, 0.3},
    {"Mountain Documentary Collection (Blu-ray)", "Blu-ray", "55111514", "Amazon.com", "Movies & DVDs", "", 1499, 2499, 0.3},
    {"Building Blocks Classic Set, 900 Pieces", "Toy", "60141000", "Amazon.com", "Toys", "", 3999, 5999, 0.4},
    {"Jigsaw Puzzle 1000 Pieces, Coastal Village", "Toy", "60141100", "Amazon.com", "Toys", "", 1499, 2199, 0.5},
    {"Watercolor Paint Set, 36 Colors", "Arts, Crafts & Sewing", "60121000", "Amazon.com", "Arts", "Hobbies", 1599, 2599, 0.6},
    {"Acrylic Paint Brushes, 15-Piece", "Arts, Crafts & Sewing", "60121100", "Amazon.com", "Arts", "Hobbies", 899, 1399, 0.6},
    {"Yoga Mat, 1/4 Inch Thick, Non-Slip", "Sports", "49161500", "Amazon.com", "Sporting Goods", "", 1999, 2999, 0.4},
    {"Insulated Water Bottle, 32 oz", "Sports", "49121500", "Amazon.com", "Sporting Goods", "", 1999, 3499, 0.6},
    {"Adjustable Dumbbells, 25 lb Pair", "Sports", "49201500", "Amazon.com", "Sporting Goods", "", 7999, 12999, 0.15},
    {"Vegetable Seed Variety Pack, 20 Types", "Lawn & Patio", "10151500", "GreenRow Seeds", "Lawn & Garden", "", 1199, 1899, 0.4},
    {"All Purpose Plant Food, 5 lb", "Lawn & Patio", "10171500", "Amazon.com", "Lawn & Garden", "", 1299, 1999, 0.5},
    {"Baby Play Yard with Bassinet", "Baby Product", "56101804", "Amazon.com", "Baby Supplies", "", 8999, 12999, 0.1},
    {"Baby Wipes, Unscented, 720 Count", "Baby Product", "53131624", "Amazon.com", "Personal Care", "", 1899, 2699, 1},
    {"Windshield Wiper Blades 22\" + 20\", 2-Pack", "Automotive", "25172504", "Amazon.com", "Service & Parts", "", 1999, 3299, 0.4},
    {"Car Phone Mount, Dashboard and Windshield", "Automotive", "25172900", "Amazon.com", "Service & Parts", "", 1499, 2499, 0.4},
    {"Ground Coffee, Medium Roast, 32 oz", "Grocery", "50201706", "Amazon.com", "Personal Care", "Groceries", 1599, 2299, 2.5},
    {"Mixed Nuts, Lightly Salted, 40 oz", "Grocery", "50101700", "Amazon.com", "Personal Care", "Groceries", 1399, 1999, 1.5},
    {"Sparkling Water, Lime, 24-Pack", "Grocery", "", "Amazon.com", "Shopping", "Groceries", 999, 1499, 1.5},
    {"Replacement Vacuum Bags, 5-Pack", "Home", "", "Amazon.com", "Shopping", "", 1099, 1699, 0.5},
    {"Phone Case Clear Slim", "Wireless", "", "Amazon.com", "Shopping", "", 899, 1599, 0.8},
};
// clang-format on

std::uint64_t splitmix64(std::uint64_t x) {
  // The well-known splitmix64 finalizer. It spreads an integer's bits with no state, so the same
  // index always maps to the same 64 bits, independent of the history's seed.
  x += 0x9e3779b97f4a7c15;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9;
  x = (x ^ (x >> 27)) * 0x94d049bb133111eb;
  return x ^ (x >> 31);
}

// Fixed identifiers per product, the same in every history.
std::string product_asin(size_t index) {
  // Same 36-symbol set as Random::code.
  static constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Depends only on the row index, so a product keeps its ASIN in every history and under both
  // title variants.
  std::uint64_t bits = splitmix64(index);
  std::string asin = "B0";
  // Takes base-36 digits from the low end of the mixed bits, least significant first, to give "B0"
  // plus eight characters.
  for (int i = 0; i < 8; ++i, bits /= alphabet.size()) asin += alphabet[bits % alphabet.size()];
  return asin;
}

std::string product_isbn10(size_t index) {
  // The offset of 1000 keeps these bits apart from those product_asin mixes for the same index.
  std::uint64_t bits = splitmix64(index + 1000);
  std::string isbn = "1";
  // Eight decimal digits after the leading "1", least significant first, making the nine digits
  // the check digit covers.
  for (int i = 0; i < 8; ++i, bits /= 10) isbn += static_cast<char>('0' + bits % 10);
  int sum = 0;
  // ISBN-10 weights run from 10 on the first digit down to 2 on the ninth.
  for (int i = 0; i < 9; ++i) sum += (10 - i) * (isbn[static_cast<size_t>(i)] - '0');
  // Chooses the check digit so that the weighted sum, with the check counted once, is divisible by
  // 11. A sum of 130 leaves 9, so check = 2. A sum of 132 leaves 0, and (11 - 0) % 11 gives 0.
  const int check = (11 - sum % 11) % 11;
  // A check value of 10 is written as X, as ISBN-10 requires.
  isbn += check == 10 ? 'X' : static_cast<char>('0' + check);
  return isbn;
}

// Built once per title variant and never changed afterwards.
struct Catalogue {
  // Same order as kProductRows, so index i in both vectors is the same row.
  std::vector<Product> products;
  // Entry i holds the sum of the weights of rows 0..i. The values never decrease, and the last one
  // is the total weight that choose_product scales by.
  std::vector<double> cumulative_weights;
};

// Turns the static rows into owned Product records, with fixed ids and the running weight sums.
Catalogue make_catalogue(bool line_break_titles) {
  Catalogue c;
  double total = 0;
  for (size_t i = 0; i < std::size(kProductRows); ++i) {
    const ProductRow& row = kProductRows[i];
    std::string title(row.title);
    // Amazon's reports carry some titles over two lines; every third one here.
    if (const size_t comma = title.find(", ");
        line_break_titles && i % 3 == 0 && comma != std::string::npos) {
      // Replaces the space after the first ", " and keeps the comma, so "A, B" becomes "A,\nB".
      // Only rows whose index is a multiple of 3 and that contain ", " change.
      title[comma + 1] = '\n';
    }
    // Argument order must match Product's member order, since this is aggregate initialisation.
    c.products.push_back(Product{std::move(title), std::string(row.amazon_category),
                                 row.is_book ? product_isbn10(i) : product_asin(i),
                                 std::string(row.unspsc_code), std::string(row.seller),
                                 std::string(row.mint_category), std::string(row.personal_category),
                                 row.min_price_cents, row.max_price_cents, row.is_book});
    total += row.weight;
    // Pushed in step with products, so the two vectors stay the same length.
    c.cumulative_weights.push_back(total);
  }
  return c;
}

// Each catalogue is built on first use and lives until the program ends. That is why items can
// keep plain Product pointers into it.
const Catalogue& catalogue(bool line_break_titles) {
  static const Catalogue plain = make_catalogue(false);
  static const Catalogue broken = make_catalogue(true);
  return line_break_titles ? broken : plain;
}

const Product& choose_product(Random& random, bool line_break_titles) {
  const Catalogue& c = catalogue(line_break_titles);
  // One unit draw scaled to the total weight. Row i owns the interval from the previous cumulative
  // value up to cumulative_weights[i].
  const double point = random.unit() * c.cumulative_weights.back();
  // upper_bound finds the first sum strictly greater than the point. With cumulative sums 1, 2.5
  // and 3.5, a point of 2.5 lands on index 2, because a point equal to a boundary belongs to the
  // next row.
  const auto found =
      std::upper_bound(c.cumulative_weights.begin(), c.cumulative_weights.end(), point);
  // Clamps the index for a point that rounding puts at or past the last sum, so it never equals
  // products.size().
  const size_t index =
      std::min(static_cast<size_t>(found - c.cumulative_weights.begin()), c.products.size() - 1);
  return c.products[index];
}

// Buyer identity copied into every history and into the notes written on tagged transactions.
constexpr std::string_view kBuyerName = "Jordan Avery";
constexpr std::string_view kBuyerEmail = "jordan.avery@example.com";
// Stored in the history's website field.
constexpr std::string_view kWebsite = "Amazon.com";

// Namespace-scope constant, so the ship_to pointers that orders hold stay valid. Its
// tax_basis_points set every item's tax.
const ShippingAddress kHome{
    "Jordan Avery", "1427 Maple Ridge Dr", "", "Tacoma", "WA", "98406", 1025};
// Used for 10% of orders, each of the two picked uniformly. Their own tax rates then apply.
const std::array<ShippingAddress, 2> kGiftAddresses = {
    ShippingAddress{"Casey Avery", "88 Harbor View Ln", "Apt 3B", "Portland", "ME", "04101", 550},
    ShippingAddress{"Morgan Lee", "2210 Elm St", "", "Austin", "TX", "78704", 825}};

// Name and fi are copied onto every transaction that the account pays.
struct Account {
  std::string_view name;
  std::string_view fi;
};

constexpr Account kVisa{"Visa Signature", "Chase"};
constexpr Account kMastercard{"Cash Rewards Mastercard", "Cascade Bank"};
constexpr Account kAmex{"Blue Cash Everyday", "American Express"};
// Pays rent, some bills, payroll and a few merchants. account_paying never returns it, so no order
// charge or refund credit lands here.
constexpr Account kChecking{"Everyday Checking", "Cascade Credit Union"};

// An order paid only this way gets no charge at all. The same text as a suffix marks orders that
// are paid partly this way.
constexpr std::string_view kGiftCard = "Gift Certificate/Card";

// Weights sum to 1. account_paying later maps the chosen text to a card account by its prefix.
const std::array<Weighted<std::string_view>, 5> kPaymentInstruments = {{
    {"Visa - 4417", 0.62},
    {"Mastercard - 2290", 0.20},
    {"American Express - 1005", 0.08},
    {kGiftCard, 0.05},
    {"Visa - 4417 and Gift Certificate/Card", 0.05},
}};

// Matches on prefix. Any other text, including the gift-card forms, falls to the Visa account.
const Account& account_paying(std::string_view payment_instrument) {
  if (payment_instrument.starts_with("Mastercard")) return kMastercard;
  if (payment_instrument.starts_with("American Express")) return kAmex;
  return kVisa;
}

// Finance-service category ids, for the categories this history uses.
constexpr std::pair<std::string_view, long long> kCategoryIds[] = {
    {"Alcohol & Bars", 708},
    {"Amusement", 102},
    {"Arts", 101},
    {"Auto Insurance", 1405},
    {"Baby Supplies", 611},
    {"Books", 202},
    {"Clothing", 201},
    {"Coffee Shops", 704},
    {"Credit Card Payment", 2101},
    {"Dentist", 501},
    {"Electronics & Software", 204},
    {"Fast Food", 706},
    {"Gas & Fuel", 1401},
    {"Groceries", 701},
    {"Gym", 507},
    {"Hair", 403},
    {"Hobbies", 206},
    {"Home Improvement", 1203},
    {"Home Supplies", 1208},
    {"Internet", 1303},
    {"Kitchen", 1562103},
    {"Lawn & Garden", 1202},
    {"Mobile Phone", 1304},
    {"Mortgage & Rent", 1207},
    {"Movies & DVDs", 104},
    {"Music", 103},
    {"Office Supplies", 1702},
    {"Paycheck", 3001},
    {"Personal Care", 4},
    {"Pet Food & Supplies", 901},
    {"Pharmacy", 505},
    {"Rental Car & Taxi", 1503},
    {"Restaurants", 707},
    {"Returned Purchase", 3003},
    {"Service & Parts", 1403},
    {"Shipping", 1704},
    {"Shopping", 2},
    {"Sporting Goods", 207},
    {"Television", 1301},
    {"Toys", 606},
    {"Utilities", 1306},
};

// Linear search by exact name. Every category a transaction or split line carries must be listed.
// An unknown one throws logic_error from number_transactions, which ends the whole generation.
long long category_id(std::string_view category) {
  for (const auto& [name, id] : kCategoryIds) {
    if (name == category) return id;
  }
  // Thrown, for example, if a new product row names a category missing from kCategoryIds.
  throw std::logic_error(fmt::format("no category id for \"{}\"", category));
}

// ---------------------------------------------------------------------------------------
// Shapes of orders, shipments and refunds

const std::array<Weighted<int>, 8> kItemLinesPerOrder = {
    {{1, 0.37}, {2, 0.26}, {3, 0.15}, {4, 0.09}, {5, 0.05}, {6, 0.04}, {8, 0.025}, {10, 0.015}}};
// Item quantities: 1 for most lines, rarely 2 or 3.
const std::array<Weighted<int>, 3> kQuantities = {{{1, 0.86}, {2, 0.10}, {3, 0.04}}};
// Days from the order date to the first shipment. Later shipments add 0 to 2 days each.
const std::array<Weighted<int>, 5> kDaysToShip = {
    {{0, 0.10}, {1, 0.35}, {2, 0.30}, {3, 0.15}, {4, 0.10}}};
// Days from a shipment or refund to the transaction that pays or credits it.
const std::array<Weighted<int>, 4> kDaysToPost = {{{0, 0.30}, {1, 0.40}, {2, 0.20}, {3, 0.10}}};
// Cents charged when a shipment has a shipping fee.
const std::array<Weighted<long long>, 4> kShippingCharges = {
    {{399, 0.2}, {599, 0.4}, {699, 0.3}, {999, 0.1}}};
// The chosen text is copied into every refund line of that item.
const std::array<Weighted<std::string_view>, 5> kRefundReasons = {{
    {"Customer Return", 0.5},
    {"Customer Return - Item defective or doesn't work", 0.15},
    {"Customer Return - No longer needed", 0.15},
    {"Customer Return - Item arrived damaged", 0.1},
    {"Merchant Refund", 0.1},
}};

// Scaled by years and order_scale: 2 years at scale 0.5 gives llround(520 × 2 × 0.5) = 520 orders.
constexpr int kOrdersPerYear = 520;
// Tried only for orders of two or more lines, and it cancels at most one line.
constexpr double kCancelledItemChance = 0.06;
// Tried only when at least two items are still live after cancellation.
constexpr double kSplitShipmentChance = 0.25;
// Applied only to orders with more than one shipment, and it clears tracking_in_report on every
// item of the order.
constexpr double kUnreportedTrackingChance = 0.05;
// Tried only for orders placed fewer than 60 days before today. A preorder leaves every shipment
// unshipped.
constexpr double kPreorderChance = 0.02;
// Tried only for shipments of two or more items. It moves the tax one cent away from the items'
// total.
constexpr double kTaxCentOffChance = 0.06;
constexpr double kShippingChargeChance = 0.15;
// Share of shipping fees that an equal promotion cancels out.
constexpr double kFreeShippingChance = 0.6;
// A coupon is capped at half the shipment subtotal.
constexpr double kCouponChance = 0.06;
// Checked once for each item that has a shipment.
constexpr double kRefundChance = 0.14;

// ---------------------------------------------------------------------------------------
// Transactions that are not Amazon's

struct Merchant {
  // Stored as the transaction's merchant and ledger_merchant.
  std::string_view name;       // the service's clean name
  // Stored as original_merchant. Amazon service charges get a random code appended to it.
  std::string_view bank_text;  // what the bank sent
  // Must appear in kCategoryIds. "Paycheck" also makes the amount negative.
  std::string_view category;
  // The amount is drawn uniformly in cents over min_cents..max_cents, both ends included. Equal
  // bounds give a fixed amount.
  long long min_cents;
  long long max_cents;
  // Points at one of the namespace-scope accounts, so it never dangles.
  const Account* account;
};

// clang-format off
const std::array<Weighted<Merchant>, 18> kEverydayMerchants = {{
    {{"Whole Foods Market", "WHOLEFDS TAC 10234", "Groceries", 1800, 16500, &kVisa}, 10},
    {{"Trader Joe's", "TRADER JOE S #131 QPS", "Groceries", 1500, 12000, &kVisa}, 8},
    {{"Safeway", "SAFEWAY #1532", "Groceries", 1000, 14000, &kMastercard}, 8},
    {{"Costco", "COSTCO WHSE #0102", "Groceries", 6000, 32000, &kVisa}, 4},
    {{"Shell", "SHELL OIL 57444529907", "Gas & Fuel", 2500, 7000, &kVisa}, 6},
    {{"Chevron", "CHEVRON 0209871", "Gas & Fuel", 2500, 7500, &kMastercard}, 4},
    {{"Starbucks", "STARBUCKS STORE 05532", "Coffee Shops", 400, 1400, &kVisa}, 10},
    {{"Chipotle", "CHIPOTLE 1234", "Fast Food", 900, 2800, &kVisa}, 6},
    {{"Olive Garden", "OLIVE GARDEN 0021", "Restaurants", 3500, 11000, &kAmex}, 3},
    {{"Blue Heron Bistro", "SQ *BLUE HERON BISTRO", "Restaurants", 2500, 14000, &kAmex}, 3},
    {{"Walgreens", "WALGREENS #4451", "Pharmacy", 600, 6000, &kVisa}, 4},
    {{"Home Depot", "THE HOME DEPOT #4702", "Home Improvement", 1200, 26000, &kMastercard}, 3},
    {{"Target", "TARGET 00012345", "Shopping", 1200, 18000, &kVisa}, 5},
    {{"Great Clips", "GREAT CLIPS #8812", "Hair", 2200, 3500, &kChecking}, 1},
    {{"Cinema 8", "CINEMA 8 TACOMA", "Amusement", 1200, 4800, &kVisa}, 1},
    {{"Lyft", "LYFT *RIDE SUN 4PM", "Rental Car & Taxi", 900, 4500, &kVisa}, 2},
    {{"Pacific Dental", "PACIFIC DENTAL GROUP", "Dentist", 4000, 24000, &kChecking}, 0.3},
    {{"The Alehouse", "SQ *THE ALEHOUSE", "Alcohol & Bars", 1500, 7000, &kAmex}, 2},
}};
// clang-format on
constexpr std::string_view kWarehouseClub = "Costco";
// Only non-pending trips to kWarehouseClub can be split.
constexpr double kWarehouseSplitChance = 0.15;
// Scaled like kOrdersPerYear, using other_transaction_scale.
constexpr int kEverydayTransactionsPerYear = 1250;

struct MonthlyBill {
  Merchant merchant;
  // Day of the month the bill posts. All are 25 or less, so month / day is a valid date in every
  // month.
  unsigned day;
};

// clang-format off
const std::array<MonthlyBill, 8> kMonthlyBills = {{
    {{"Cedar Point Apartments", "CEDAR POINT APTS ACH", "Mortgage & Rent", 185000, 185000, &kChecking}, 1},
    {{"Summit Fitness", "SUMMIT FITNESS CLUB", "Gym", 3900, 3900, &kVisa}, 3},
    {{"StreamFlix", "STREAMFLIX.COM", "Television", 1549, 1549, &kVisa}, 8},
    {{"Puget Power", "PUGET POWER BILLPAY", "Utilities", 5500, 14000, &kChecking}, 12},
    {{"Evergreen Auto Insurance", "EVERGREEN AUTO INS", "Auto Insurance", 11820, 11820, &kChecking}, 17},
    {{"Riverstream Internet", "RIVERSTREAM INTERNET", "Internet", 6999, 6999, &kVisa}, 20},
    {{"Northwind Wireless", "NORTHWIND WIRELESS", "Mobile Phone", 8540, 8540, &kVisa}, 22},
    {{"Chase Card Payment", "CHASE CREDIT CRD AUTOPAY", "Credit Card Payment", 80000, 250000, &kChecking}, 25},
}};
// clang-format on

const Merchant kPayroll{"Acme Robotics", "ACME ROBOTICS PAYROLL PPD", "Paycheck", 284512, 284512,
                        &kChecking};
// Paydays fall every 14 days, starting at a random offset from the history start.
constexpr int kPaydayInterval = 14;

// Amazon charges that no order explains: they pass a filter on "amazon" and stay unmatched.
const Merchant kPrimeMembership{"Amazon Prime", "Amazon Prime*", "Shopping", 13900, 13900, &kVisa};
// Charged on random days, kDigitalPurchasesPerYear times per year at scale 1.
const Merchant kDigitalPurchase{
    "Amazon Digital Services", "Amazon Digital Svcs*", "Movies & DVDs", 99, 1499, &kVisa};
constexpr int kDigitalPurchasesPerYear = 12;

// Merchant and ledger_merchant of every order charge and refund credit until tagging renames the
// merchant.
constexpr std::string_view kAmazonMerchant = "Amazon";
// A tagged charge's merchant, or each of its split lines, starts with this text.
constexpr std::string_view kTagPrefix = "Amazon.com: ";
// A tagged single-line credit's merchant starts with this text.
constexpr std::string_view kRefundTagPrefix = "Amazon.com refund: ";
constexpr double kUnseenChargeChance = 0.02;   // paid with a card the service does not see
constexpr double kOneChargeChance = 0.5;       // a shipped-in-parts order paid at once
constexpr double kRenamedByBankChance = 0.05;  // "Debit card payment" instead of the shop
constexpr double kOneCreditChance = 0.5;       // refund lines of one day credited at once
constexpr double kUnseenCreditChance = 0.05;   // refunded to a gift card
// Applies only to non-pending transactions older than kTaggedAfterDays.
constexpr double kTaggedChance = 0.1;
constexpr int kTaggedAfterDays = 60;  // earlier runs tagged only what is older
constexpr double kPersonalCategoryChance = 0.7;
// Applies only to transactions dated within kPendingDays of today.
constexpr double kPendingChance = 0.7;
// Inclusive: a transaction exactly two days old can still be pending.
constexpr int kPendingDays = 2;

// ---------------------------------------------------------------------------------------
// Building a history

struct SplitLine {
  // Signed: a promotion line is negative. A draft's lines sum to its transaction amount.
  long long cents;
  // Becomes the child transaction's merchant.
  std::string merchant;
  std::string category;
};

// A transaction before the service numbered it; with split lines it appears as their
// children.
struct TransactionDraft {
  // Holds the account, date and amount that every child copies when the draft is split.
  GeneratedTransaction transaction;
  // Empty means the transaction is listed as it is. Otherwise only its children are listed.
  std::vector<SplitLine> split;
};

std::string title_with_quantity(const std::string& title, int quantity) {
  // Example: quantity 2 of "Gel Pens" gives "2x Gel Pens". A single unit keeps the title
  // unchanged.
  return quantity > 1 ? fmt::format("{}x {}", quantity, title) : title;
}

std::string invoice_url(const std::string& order_id) {
  // Built on the root URL from build_settings, so notes follow that setting.
  return fmt::format("{}/gp/css/summary/print.html?ie=UTF8&orderID={}",
                     build_settings::kAmazonRootUrl, order_id);
}

// The note an earlier run wrote on the transactions it tagged.
std::string tagged_order_note(const GeneratedOrder& order, const GeneratedShipment& first) {
  // Uses the first paid shipment's date and tracking, even when the charge covers several
  // shipments. An unshipped date prints through to_iso_string_or_none.
  return fmt::format(
      "Amazon order id: {}\nBuyer: {} ({})\nOrder date: {}\nShip date: {}\nTracking: {}\nInvoice "
      "url: {}",
      order.order_id, kBuyerName, kBuyerEmail, to_iso_string(order.order_date),
      to_iso_string_or_none(first.shipment_date), first.tracking, invoice_url(order.order_id));
}

std::string tagged_refund_note(const GeneratedOrder& order, const GeneratedRefund& refund) {
  // Uses the refund line's own date and reason.
  return fmt::format(
      "Amazon refund for order id: {}\nBuyer: {}\nOrder date: {}\nRefund date: {}\nRefund reason: "
      "{}\nInvoice url: {}",
      order.order_id, kBuyerName, to_iso_string(order.order_date),
      to_iso_string(refund.refund_date), refund.refund_reason, invoice_url(order.order_id));
}

// Single use: build moves the history out. The options reference must outlive the builder, which
// generate_history ensures by keeping both in one expression.
class HistoryBuilder {
 public:
  explicit HistoryBuilder(const HistoryOptions& options)
      : options_(options), random_(options.seed) {
    history_.today = options.today;
    // The history runs from the same calendar day `years` earlier up to today, both included.
    history_.start = history_start(options.today, options.years);
    history_.buyer_name = kBuyerName;
    history_.buyer_email = kBuyerEmail;
    history_.website = kWebsite;
  }

  // The steps run in a fixed order because they share one random stream. Refunds come before
  // charges for each order, and number_transactions runs last because it needs every draft.
  GeneratedHistory build() {
    add_orders();
    for (size_t i = 0; i < history_.orders.size(); ++i) {
      // Refunds for order i are appended before order i+1's, so each order's refund lines form one
      // contiguous run in history_.refunds.
      add_refunds(i);
      add_charges(i);
    }
    add_everyday_spending();
    add_monthly_bills();
    add_paychecks();
    add_amazon_services();
    number_transactions();
    // Leaves the builder's history empty. The drafts were already consumed by numbering.
    return std::move(history_);
  }

 private:
  // Inclusive span: from start to today is days_between days, and random_day can return either
  // end.
  int span_days() const { return days_between(history_.start, history_.today); }
  Date random_day() {
    // Uniform over every day from start to today, both ends included.
    return add_days(history_.start, static_cast<int>(random_.between(0, span_days())));
  }
  long long scaled(double per_year, double scale) const {
    // Example: 12 per year over 3 years at scale 1 gives llround(36.0) = 36.
    return std::llround(per_year * options_.years * scale);
  }

  // Orders ------------------------------------------------------------------------------

  void add_orders() {
    // All dates are drawn before any order content, then sorted, so orders are listed
    // chronologically.
    std::vector<Date> dates;
    const long long count = scaled(kOrdersPerYear, options_.order_scale);
    for (long long i = 0; i < count; ++i) dates.push_back(random_day());
    std::sort(dates.begin(), dates.end());
    history_.orders.reserve(dates.size());
    // make_order runs in date order, so order ids and item draws follow the same sequence.
    for (const Date& date : dates) history_.orders.push_back(make_order(date));
  }

  GeneratedOrder make_order(const Date& order_date) {
    GeneratedOrder order;
    order.order_id = new_order_id();
    order.order_date = order_date;
    order.payment_instrument_type = choose(random_, kPaymentInstruments);
    // 90% ship to home, otherwise a uniformly chosen gift address.
    order.ship_to =
        random_.chance(0.9) ? &kHome : &kGiftAddresses[random_.below(kGiftAddresses.size())];
    const int lines = choose(random_, kItemLinesPerOrder);
    for (int i = 0; i < lines; ++i) order.items.push_back(make_item(order));
    // At least one live item always remains, so plan_shipments has something to ship.
    if (lines >= 2 && random_.chance(kCancelledItemChance)) {
      cancel(order.items[random_.below(order.items.size())]);
    }
    // Shipments are planned after cancellation, so a cancelled item never belongs to one. Pricing
    // needs the final item-to-shipment mapping.
    plan_shipments(order);
    for (size_t s = 0; s < order.shipments.size(); ++s) price_shipment(order, s);
    return order;
  }

  std::string new_order_id() {
    for (;;) {
      // Produces "11", a digit from 1 to 4, and two groups of seven digits, such as
      // 113-0482913-5520174.
      std::string id =
          fmt::format("11{}-{}-{}", random_.between(1, 4), random_.digits(7), random_.digits(7));
      // order_ids_ spans the whole history. A duplicate is redrawn rather than reused.
      if (order_ids_.insert(id).second) return id;
    }
  }

  GeneratedItem make_item(const GeneratedOrder& order) {
    const Product& product = choose_product(random_, options_.line_break_titles);
    GeneratedItem item;
    item.product = &product;
    item.quantity = choose(random_, kQuantities);
    // Unit price in cents. The subtotal and tax are derived from it.
    const long long unit_cents =
        shelf_price(random_, product.min_price_cents, product.max_price_cents);
    item.purchase_price_per_unit = from_cents(unit_cents);
    // May be zero, which means the report has no list price.
    item.list_price_per_unit = from_cents(list_price(unit_cents));
    const long long subtotal = unit_cents * item.quantity;
    item.item_subtotal = from_cents(subtotal);
    // Tax is taken on the line subtotal with the ship-to rate, not per unit. 2 × 1299 = 2598 at
    // 1025 basis points is 2662950, plus 5000, divided by 10000, giving 266 cents.
    item.item_subtotal_tax = from_cents(tax_cents(subtotal, order.ship_to->tax_basis_points));
    item.order_status = "Shipped";
    if (product.is_book) {
      // A book's release date is 30 to 3000 days before the order date.
      item.release_date = add_days(order.order_date, -static_cast<int>(random_.between(30, 3000)));
    }
    return item;
  }

  // The report often has no list price, or one above what was paid.
  long long list_price(long long unit_cents) {
    // 20% no list price. Of the rest, half equal the price paid.
    if (random_.chance(0.2)) return 0;
    if (random_.chance(0.5)) return unit_cents;
    // Marks up by 10 to 40%, truncates to whole dollars and ends in .99. For 1999 at 125%:
    // 249875/100 = 2498, then 24 × 100 + 99 = 2499.
    return (unit_cents * random_.between(110, 140) / 100) / 100 * 100 + 99;
  }

  // Clearing the shipment removes the item from pricing, charges and refunds, since each of these
  // checks item.shipment.
  static void cancel(GeneratedItem& item) {
    item.order_status = "Cancelled";
    item.shipment.reset();
  }

  void plan_shipments(GeneratedOrder& order) {
    // Indices of items that were not cancelled.
    std::vector<size_t> live;
    for (size_t i = 0; i < order.items.size(); ++i) {
      if (order.items[i].order_status != "Cancelled") live.push_back(i);
    }
    const size_t count = shipment_count(live.size());
    // Shuffled so that which items share a shipment is random.
    random_.shuffle(live);
    for (size_t n = 0; n < live.size(); ++n) {
      // The first count shuffled items take shipments 0..count-1 in turn, so no shipment is left
      // empty. The rest join a random one.
      order.items[live[n]].shipment = static_cast<int>(n < count ? n : random_.below(count));
    }
    const bool preorder =
        days_between(order.order_date, history_.today) < 60 && random_.chance(kPreorderChance);
    // The first shipment ships 0 to 4 days after the order.
    Date date = add_days(order.order_date, choose(random_, kDaysToShip));
    for (size_t s = 0; s < count; ++s) {
      if (s > 0) date = add_days(date, static_cast<int>(random_.between(0, 2)));
      // A shipment dated after today, or any shipment of a preorder, stays unshipped: no date and
      // no tracking.
      order.shipments.push_back(make_shipment(
          order, preorder || date > history_.today ? std::nullopt : std::optional(date)));
    }
    if (count > 1 && random_.chance(kUnreportedTrackingChance)) {
      for (GeneratedItem& item : order.items) item.tracking_in_report = false;
    }
    for (GeneratedItem& item : order.items) {
      // Items of an unshipped shipment report "Not Yet Shipped". Cancelled items have no shipment
      // and keep "Cancelled".
      if (item.shipment && !order.shipments[static_cast<size_t>(*item.shipment)].shipment_date) {
        item.order_status = "Not Yet Shipped";
      }
    }
  }

  size_t shipment_count(size_t live_items) {
    // One shipment unless at least two items are live and the 25% split draw succeeds.
    if (live_items < 2 || !random_.chance(kSplitShipmentChance)) return 1;
    // Three shipments only for three or more live items, with a further 25% chance. Otherwise two.
    return live_items >= 3 && random_.chance(0.25) ? 3 : 2;
  }

  GeneratedShipment make_shipment(const GeneratedOrder& order, std::optional<Date> shipment_date) {
    GeneratedShipment shipment;
    shipment.shipment_date = shipment_date;
    // The status follows the date, so unshipped shipments are also "Not Yet Shipped".
    shipment.order_status = shipment_date ? "Shipped" : "Not Yet Shipped";
    if (shipment_date) shipment.tracking = new_tracking(order);
    return shipment;
  }

  // A tracking text no other shipment of the order has: two shipments sharing one would
  // make their items ambiguous.
  std::string new_tracking(const GeneratedOrder& order) {
    for (;;) {
      // Compared only with shipments already pushed for this order, which plan_shipments adds one
      // at a time.
      std::string tracking = random_tracking();
      const bool taken =
          std::any_of(order.shipments.begin(), order.shipments.end(),
                      [&](const GeneratedShipment& s) { return s.tracking == tracking; });
      if (!taken) return tracking;
    }
  }

  std::string random_tracking() {
    // One draw picks the carrier: 70% Amazon's own, 15% UPS, 10% USPS, 5% FedEx.
    const double carrier = random_.unit();
    if (carrier < 0.70) return fmt::format("AMZN_US(TBA{})", random_.digits(12));
    if (carrier < 0.85) return fmt::format("UPS(1Z{}{})", random_.code(6), random_.digits(10));
    if (carrier < 0.95) return fmt::format("USPS(9400{})", random_.digits(18));
    return fmt::format("FEDEX({})", random_.digits(12));
  }

  void price_shipment(GeneratedOrder& order, size_t index) {
    long long subtotal = 0;
    long long item_tax = 0;
    int items = 0;
    for (const GeneratedItem& item : order.items) {
      // Cancelled items have no shipment, and an empty optional never equals an index, so they are
      // skipped.
      if (item.shipment != static_cast<int>(index)) continue;
      subtotal += to_cents(item.item_subtotal);
      item_tax += to_cents(item.item_subtotal_tax);
      ++items;
    }
    long long tax = item_tax;
    // Tax computed on the shipment's sum instead of per item lands a cent away.
    if (items >= 2 && random_.chance(kTaxCentOffChance)) {
      // Moves the tax down a cent only when it is positive, so zero tax becomes 1 and is never
      // negative.
      tax += (tax > 0 && random_.chance(0.5)) ? -1 : 1;
    }
    // 15% of shipments carry a fee from kShippingCharges. The rest ship free.
    const long long shipping =
        random_.chance(kShippingChargeChance) ? choose(random_, kShippingCharges) : 0;
    // A free-shipping promotion equals the fee exactly. tag_charge relies on this to label the
    // promotion "Shipping".
    long long promotions = shipping > 0 && random_.chance(kFreeShippingChance) ? shipping : 0;
    long long tax_before_promotions = tax;
    if (random_.chance(kCouponChance)) {
      // Capped at half the subtotal, so the coupon never exceeds what the items cost.
      const long long coupon = std::min(random_.between(100, 1000), subtotal / 2);
      promotions += coupon;
      // The pre-promotion tax includes tax on the coupon, while tax_charged stays on the actual
      // items.
      tax_before_promotions += tax_cents(coupon, order.ship_to->tax_basis_points);
    }
    GeneratedShipment& shipment = order.shipments[index];
    shipment.subtotal = from_cents(subtotal);
    shipment.shipping_charge = from_cents(shipping);
    shipment.tax_before_promotions = from_cents(tax_before_promotions);
    shipment.total_promotions = from_cents(promotions);
    shipment.tax_charged = from_cents(tax);
    // Example: subtotal 2598, tax 266, shipping 599 and a 599 free-shipping promotion charge 2864
    // cents.
    shipment.total_charged = from_cents(subtotal + tax + shipping - promotions);
  }

  // Refunds -----------------------------------------------------------------------------

  void add_refunds(size_t order_index) {
    const GeneratedOrder& order = history_.orders[order_index];
    // Marks where this order's refunds start, so add_credits groups only lines of this order.
    const size_t first_refund = history_.refunds.size();
    for (size_t i = 0; i < order.items.size(); ++i) {
      const GeneratedItem& item = order.items[i];
      // The refund chance is drawn before the shipped check, so unshipped items still consume a
      // draw.
      if (!item.shipment || !random_.chance(kRefundChance)) continue;
      const auto& shipped = order.shipments[static_cast<size_t>(*item.shipment)].shipment_date;
      if (!shipped) continue;
      // A refund falls 4 to 40 days after the item's shipment. Any that would fall after today is
      // dropped.
      const Date refund_date = add_days(*shipped, static_cast<int>(random_.between(4, 40)));
      if (refund_date > history_.today) continue;
      add_refund_lines(order_index, i, refund_date);
    }
    // Runs even when no refund was added. The loop there then has nothing to do.
    add_credits(order_index, first_refund);
  }

  // A whole line returned is sometimes reported one unit per line.
  void add_refund_lines(size_t order_index, size_t item_index, const Date& refund_date) {
    const GeneratedItem& item = history_.orders[order_index].items[item_index];
    const std::string reason(choose(random_, kRefundReasons));
    // A line of several units is partly returned 30% of the time, refunding 1 to quantity-1 units.
    const int quantity = item.quantity > 1 && random_.chance(0.3)
                             ? static_cast<int>(random_.between(1, item.quantity - 1))
                             : item.quantity;
    // Only a full return of several units may be reported one unit per line.
    const bool unit_lines = quantity == item.quantity && quantity > 1 && random_.chance(0.3);
    const int lines = unit_lines ? quantity : 1;
    // Either lines is 1, or it equals quantity and each line holds one unit.
    const int line_quantity = quantity / lines;
    // A single line returning everything gets the item's exact tax. Otherwise the tax is split by
    // units, rounding half up: 266 cents over 2 units refunds (266 + 1) / 2 = 133 per unit.
    const long long line_tax =
        quantity == item.quantity && lines == 1
            ? to_cents(item.item_subtotal_tax)
            : (to_cents(item.item_subtotal_tax) * line_quantity + item.quantity / 2) /
                  item.quantity;
    for (int n = 0; n < lines; ++n) {
      history_.refunds.push_back(
          GeneratedRefund{order_index, item_index, refund_date, reason, line_quantity,
                          item.purchase_price_per_unit * line_quantity, from_cents(line_tax)});
    }
  }

  // One credit per refund line, or one for all lines of a day.
  void add_credits(size_t order_index, size_t first_refund) {
    // Walks runs of consecutive lines with the same refund date. Each run gets one credit or one
    // credit per line.
    size_t begin = first_refund;
    while (begin < history_.refunds.size()) {
      size_t end = begin + 1;
      while (end < history_.refunds.size() &&
             history_.refunds[end].refund_date == history_.refunds[begin].refund_date) {
        ++end;
      }
      // Only runs of two or more lines can be merged, with 50% chance.
      if (end - begin >= 2 && random_.chance(kOneCreditChance)) {
        add_credit(order_index, begin, end);
      } else {
        for (size_t r = begin; r < end; ++r) add_credit(order_index, r, r + 1);
      }
      begin = end;
    }
  }

  void add_credit(size_t order_index, size_t begin, size_t end) {
    // A credit refunded to a gift card produces no transaction, so those refund lines stay unpaid.
    if (random_.chance(kUnseenCreditChance)) return;
    // Posts 0 to 3 days after the first line's refund date. A credit that would post after today
    // is dropped.
    const Date date = add_days(history_.refunds[begin].refund_date, choose(random_, kDaysToPost));
    if (date > history_.today) return;
    long long cents = 0;
    for (size_t r = begin; r < end; ++r) {
      // Each line's amount plus tax is rounded to cents, then summed.
      cents += to_cents(history_.refunds[r].refund_amount + history_.refunds[r].refund_tax_amount);
    }
    const GeneratedOrder& order = history_.orders[order_index];
    TransactionDraft draft{
        amazon_transaction(date, -cents, account_paying(order.payment_instrument_type)), {}};
    draft.transaction.category = random_.chance(0.5) ? "Returned Purchase" : "Shopping";
    // Indices into history_.refunds, marking which lines this credit pays.
    for (size_t r = begin; r < end; ++r) draft.transaction.paid_refunds.push_back(r);
    // Only one-line credits can be tagged, since a tagged note describes a single refund.
    if (end - begin == 1 && is_tagged(draft.transaction)) {
      tag_credit(draft.transaction, order, history_.refunds[begin]);
    }
    drafts_.push_back(std::move(draft));
  }

  void tag_credit(GeneratedTransaction& transaction, const GeneratedOrder& order,
                  const GeneratedRefund& refund) {
    const GeneratedItem& item = order.items[refund.item];
    // Names the refunded item with the refund's own quantity, not the order line's.
    transaction.merchant =
        std::string(kRefundTagPrefix) + title_with_quantity(item.product->title, refund.quantity);
    transaction.category = "Returned Purchase";
    transaction.note = tagged_refund_note(order, refund);
  }

  // Charges -----------------------------------------------------------------------------

  void add_charges(size_t order_index) {
    const GeneratedOrder& order = history_.orders[order_index];
    // A purely gift-card order reaches no account, so it has no charges at all.
    if (order.payment_instrument_type == kGiftCard) return;
    std::vector<size_t> shipped;
    for (size_t s = 0; s < order.shipments.size(); ++s) {
      if (order.shipments[s].shipment_date) shipped.push_back(s);
    }
    // One combined charge is possible only when all shipments have shipped. Otherwise each shipped
    // shipment is charged alone.
    if (shipped.size() >= 2 && shipped.size() == order.shipments.size() &&
        random_.chance(kOneChargeChance)) {
      add_charge(order_index, shipped);
      return;
    }
    for (size_t s : shipped) add_charge(order_index, {s});
  }

  void add_charge(size_t order_index, const std::vector<size_t>& shipments) {
    // A card the service does not see gives no transaction, so the shipments stay unpaid.
    if (random_.chance(kUnseenChargeChance)) return;
    const GeneratedOrder& order = history_.orders[order_index];
    const Date date =
        add_days(*order.shipments[shipments.front()].shipment_date, choose(random_, kDaysToPost));
    if (date > history_.today) return;
    long long cents = 0;
    for (size_t s : shipments) cents += to_cents(order.shipments[s].total_charged);
    // The gift card's share never reaches the card, so this charge matches no shipment.
    const bool part_gift_card =
        order.payment_instrument_type.ends_with(" and Gift Certificate/Card");
    if (part_gift_card) {
      // At least 200 cents is needed so between(100, cents - 100) has a valid range.
      if (cents < 200) return;
      // The card pays what is left, between 100 and cents-100. For 2864 that leaves 100 to 2764
      // cents, which matches no shipment total.
      cents -= random_.between(100, cents - 100);
    }
    TransactionDraft draft{
        amazon_transaction(date, cents, account_paying(order.payment_instrument_type)), {}};
    for (size_t s : shipments) draft.transaction.paid_shipments.push_back({order_index, s});
    // Partial gift-card charges are never tagged, since their amount matches no shipment.
    if (!part_gift_card && is_tagged(draft.transaction)) tag_charge(draft, order, shipments);
    drafts_.push_back(std::move(draft));
  }

  GeneratedTransaction amazon_transaction(const Date& date, long long cents,
                                          const Account& account) {
    GeneratedTransaction t = plain_transaction(date, cents, account);
    t.merchant = kAmazonMerchant;
    t.ledger_merchant = kAmazonMerchant;
    t.category = "Shopping";
    // One draw picks the bank text: 5% renamed, then 40% "AMZN Mktp US", 30% "Amazon.com*" and 25%
    // the long form, each with a random nine-character code.
    const double bank = random_.unit();
    if (bank < kRenamedByBankChance) {
      t.merchant = "Debit Card Payment";
      // ledger_merchant stays Amazon even when the bank renames the charge.
      t.original_merchant = "DEBIT CARD PAYMENT";
    } else if (bank < 0.45) {
      t.original_merchant = "AMZN Mktp US*" + random_.code(9);
    } else if (bank < 0.75) {
      t.original_merchant = "Amazon.com*" + random_.code(9);
    } else {
      t.original_merchant = fmt::format("AMAZON.COM*{} AMZN.COM/BILLWA", random_.code(9));
    }
    return t;
  }

  GeneratedTransaction plain_transaction(const Date& date, long long cents,
                                         const Account& account) {
    GeneratedTransaction t;
    t.date = date;
    t.original_date = date;
    // Positive cents are spending and negative cents are income or credits.
    t.amount = from_cents(cents);
    t.account = account.name;
    t.fi = account.fi;
    // Only transactions within kPendingDays of today can be pending. The chance is drawn only
    // then, because && short-circuits.
    t.is_pending =
        days_between(date, history_.today) <= kPendingDays && random_.chance(kPendingChance);
    return t;
  }

  bool is_tagged(const GeneratedTransaction& t) {
    // The tag chance is drawn only for non-pending transactions older than kTaggedAfterDays, so
    // other transactions consume no draw here.
    return !t.is_pending && days_between(t.date, history_.today) > kTaggedAfterDays &&
           random_.chance(kTaggedChance);
  }

  std::string tagged_category(const Product& product) {
    // The chance is drawn only when a personal category exists.
    if (!product.personal_category.empty() && random_.chance(kPersonalCategoryChance)) {
      return product.personal_category;
    }
    return product.mint_category;
  }

  // An earlier run described a one-item charge, and split the others into their lines.
  void tag_charge(TransactionDraft& draft, const GeneratedOrder& order,
                  const std::vector<size_t>& shipments) {
    GeneratedTransaction& t = draft.transaction;
    std::vector<SplitLine> lines;
    long long shipping = 0;
    long long promotions = 0;
    // Collects one line per item across all covered shipments, plus the shipping and promotion
    // totals.
    for (size_t s : shipments) {
      shipping += to_cents(order.shipments[s].shipping_charge);
      promotions += to_cents(order.shipments[s].total_promotions);
      for (const GeneratedItem& item : order.items) {
        if (item.shipment != static_cast<int>(s)) continue;
        lines.push_back(
            {to_cents(item.item_total()),
             std::string(kTagPrefix) + title_with_quantity(item.product->title, item.quantity),
             tagged_category(*item.product)});
      }
    }
    // The note describes the first shipment, whether or not the charge is split.
    t.note = tagged_order_note(order, order.shipments[shipments.front()]);
    // A single-item charge is renamed and recategorised instead of split. Its shipping and
    // promotions are not shown separately.
    if (lines.size() == 1) {
      t.merchant = lines.front().merchant;
      t.category = lines.front().category;
      return;
    }
    if (shipping > 0) lines.push_back({shipping, std::string(kTagPrefix) + "Shipping", "Shipping"});
    if (promotions > 0) {
      // A promotion equal to the shipping fee is the free-shipping case, so it is filed under
      // "Shipping".
      lines.push_back({-promotions, std::string(kTagPrefix) + "Promotion(s)",
                       promotions == shipping ? "Shipping" : "Shopping"});
    }
    // The lines add up to the charge: a tax cent the items do not show sits on the first.
    long long sum = 0;
    for (const SplitLine& line : lines) sum += line.cents;
    // Puts any difference on the first line, so the children sum exactly to the charge. Lines
    // summing to 2863 against a 2864 charge move the first line up one cent.
    lines.front().cents += to_cents(t.amount) - sum;
    draft.split = std::move(lines);
  }

  // Everything else -----------------------------------------------------------------------

  void add_everyday_spending() {
    // Dates are random and unsorted here. number_transactions sorts every draft by date.
    const long long count = scaled(kEverydayTransactionsPerYear, options_.other_transaction_scale);
    for (long long i = 0; i < count; ++i) {
      const Merchant& merchant = choose(random_, kEverydayMerchants);
      TransactionDraft draft{merchant_transaction(random_day(), merchant), {}};
      // A pending trip is never split, so splits appear only on settled transactions.
      if (merchant.name == kWarehouseClub && !draft.transaction.is_pending &&
          random_.chance(kWarehouseSplitChance)) {
        split_warehouse_trip(draft);
      }
      drafts_.push_back(std::move(draft));
    }
  }

  // Groceries and household goods bought together, split by the person.
  void split_warehouse_trip(TransactionDraft& draft) {
    const long long cents = to_cents(draft.transaction.amount);
    // Groceries take 60 to 80% and home supplies take the rest: 10000 cents at 73 gives 7300 and
    // 2700, which sum to the whole.
    const long long groceries = cents * random_.between(60, 80) / 100;
    draft.split = {{groceries, draft.transaction.merchant, "Groceries"},
                   {cents - groceries, draft.transaction.merchant, "Home Supplies"}};
  }

  GeneratedTransaction merchant_transaction(const Date& date, const Merchant& merchant) {
    const long long cents = random_.between(merchant.min_cents, merchant.max_cents);
    // Income is stored as a negative amount, like refund credits.
    const bool income = merchant.category == "Paycheck";
    GeneratedTransaction t = plain_transaction(date, income ? -cents : cents, *merchant.account);
    t.merchant = merchant.name;
    t.original_merchant = merchant.bank_text;
    t.ledger_merchant = merchant.name;
    t.category = merchant.category;
    return t;
  }

  void add_monthly_bills() {
    const std::chrono::year_month first = history_.start.year() / history_.start.month();
    const std::chrono::year_month last = history_.today.year() / history_.today.month();
    // Steps through calendar months from the start's month to today's, both included.
    for (std::chrono::year_month month = first; month <= last; month += std::chrono::months(1)) {
      for (const MonthlyBill& bill : kMonthlyBills) {
        const Date date = month / std::chrono::day(bill.day);
        // Drops bills in the first or last month that fall before the start or after today.
        if (date < history_.start || date > history_.today) continue;
        drafts_.push_back({merchant_transaction(date, bill.merchant), {}});
      }
    }
  }

  void add_paychecks() {
    // The first payday is 0 to 13 days after the start, then one every kPaydayInterval days up to
    // today.
    for (Date date = add_days(history_.start, static_cast<int>(random_.below(kPaydayInterval)));
         date <= history_.today; date = add_days(date, kPaydayInterval)) {
      drafts_.push_back({merchant_transaction(date, kPayroll), {}});
    }
  }

  void add_amazon_services() {
    // The membership renews on a random day within the first year of the history.
    const Date renewal = add_days(history_.start, static_cast<int>(random_.below(365)));
    // Runs years + 1 times, so a renewal date in the final partial year is still reached.
    for (int year = 0; year <= options_.years; ++year) {
      const Date date =
          Date(renewal.year() + std::chrono::years(year), renewal.month(), renewal.day());
      // Drops a 29 February renewal in a common year, which is not ok(), and any renewal after
      // today.
      if (!date.ok() || date > history_.today) continue;
      add_service_charge(date, kPrimeMembership);
    }
    const long long purchases = scaled(kDigitalPurchasesPerYear, options_.other_transaction_scale);
    for (long long i = 0; i < purchases; ++i) add_service_charge(random_day(), kDigitalPurchase);
  }

  void add_service_charge(const Date& date, const Merchant& merchant) {
    TransactionDraft draft{merchant_transaction(date, merchant), {}};
    // Appends a random nine-character code, so each service charge's bank text differs.
    draft.transaction.original_merchant += random_.code(9);
    drafts_.push_back(std::move(draft));
  }

  // The service numbers transactions as they arrive and lists the newest first; a split
  // transaction shows only its children, which name the parent by pid.
  void number_transactions() {
    // stable_sort keeps same-day drafts in generation order, so the numbering below is fully
    // determined by the seed.
    std::stable_sort(drafts_.begin(), drafts_.end(),
                     [](const TransactionDraft& a, const TransactionDraft& b) {
                       return a.transaction.date < b.transaction.date;
                     });
    // The first id is random within a fixed range, so ids vary by seed.
    long long next_id = 1'300'000'000 + static_cast<long long>(random_.below(100'000'000));
    // Ids grow by 1 to 3 each time, leaving gaps, and never repeat.
    auto new_id = [&] { return next_id += random_.between(1, 3); };
    std::vector<GeneratedTransaction>& out = history_.transactions;
    // Reserves a little extra room for split children.
    out.reserve(drafts_.size() * 11 / 10);
    for (TransactionDraft& draft : drafts_) {
      // A split parent still gets an id and category id, though it is not listed. Its children
      // refer to that id.
      draft.transaction.category_id = category_id(draft.transaction.category);
      draft.transaction.id = new_id();
      if (draft.split.empty()) {
        out.push_back(std::move(draft.transaction));
        continue;
      }
      for (SplitLine& line : draft.split) {
        // A child copies every parent field, including date, account, note and paid shipments or
        // refunds, before its own fields overwrite the copy.
        GeneratedTransaction child = draft.transaction;
        child.id = new_id();
        child.parent_id = draft.transaction.id;
        child.is_child = true;
        child.amount = from_cents(line.cents);
        child.merchant = std::move(line.merchant);
        child.category = std::move(line.category);
        // Throws if a split line's category is missing from kCategoryIds.
        child.category_id = category_id(child.category);
        out.push_back(std::move(child));
      }
    }
    // Transactions were built oldest first. Reversing lists the newest first and the largest ids
    // first, including the order of children within a split.
    std::reverse(out.begin(), out.end());
  }

  // A reference, so the options must outlive the builder.
  const HistoryOptions& options_;
  Random random_;
  GeneratedHistory history_;
  // Ids already issued in this history. new_order_id redraws on a collision.
  std::unordered_set<std::string> order_ids_;
  // All transactions before numbering. Only number_transactions turns them into
  // history_.transactions.
  std::vector<TransactionDraft> drafts_;
};

void check_options(const HistoryOptions& options) {
  // Everything dates from today, so it must be a real date.
  if (!options.today.ok()) throw std::invalid_argument("the history needs a valid \"today\"");
  // Caps the span at 1 to 100 years.
  if (options.years < 1 || options.years > 100) {
    throw std::invalid_argument(fmt::format("years must be 1 to 100, not {}", options.years));
  }
  for (const double scale : {options.order_scale, options.other_transaction_scale}) {
    // Rejects NaN and infinities through isfinite. A scale of 0 is allowed and yields no orders or
    // everyday transactions.
    if (!std::isfinite(scale) || scale < 0 || scale > 1000) {
      throw std::invalid_argument(fmt::format("a scale must be 0 to 1000, not {}", scale));
    }
  }
}

}  // namespace

// The same options, seed included, always give the same history. Invalid options throw
// invalid_argument before anything is built.
GeneratedHistory generate_history(const HistoryOptions& options) {
  check_options(options);
  return HistoryBuilder(options).build();
}

}  // namespace brellow
