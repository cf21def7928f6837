/*
 * Maps a department name from Amazon's export to a default category name through a fixed table of
 * lower-case department spellings, searched in order. Several spellings of one department lead to
 * the same category.
 */
#include "brellow/engine/amazon/department_category.h"

#include <utility>

#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// Department (lower case) -> default category name. Departments as Amazon's storefront
// and its export spell them, old and new names alike; every name on the right is one of
// the default categories.
constexpr std::pair<std::string_view, std::string_view> DEPARTMENT_CATEGORIES[] = {
    {"appliances", "Home Supplies"},
    {"apparel", "Clothing"},
    {"arts, crafts & sewing", "Arts"},
    {"automotive", "Service & Parts"},
    {"automotive parts & accessories", "Service & Parts"},
    {"baby", "Baby Supplies"},
    {"baby product", "Baby Supplies"},
    {"baby products", "Baby Supplies"},
    {"beauty", "Personal Care"},
    {"beauty & personal care", "Personal Care"},
    {"blu-ray", "Movies & DVDs"},
    {"book", "Books"},
    {"books", "Books"},
    {"cds & vinyl", "Music"},
    {"cell phones & accessories", "Electronics & Software"},
    {"clothing, shoes & jewelry", "Clothing"},
    {"computers", "Electronics & Software"},
    {"digital music", "Music"},
    {"dvd", "Movies & DVDs"},
    {"electronics", "Electronics & Software"},
    {"garden", "Lawn & Garden"},
    {"garden & outdoor", "Lawn & Garden"},
    {"grocery", "Groceries"},
    {"grocery & gourmet food", "Groceries"},
    {"health & household", "Personal Care"},
    {"health & personal care", "Personal Care"},
    {"health and beauty", "Personal Care"},
    {"health and household", "Personal Care"},
    {"hardcover", "Books"},
    {"home", "Home Supplies"},
    {"home & kitchen", "Home Supplies"},
    {"home improvement", "Home Improvement"},
    {"kindle store", "Books"},
    {"kitchen", "Home Supplies"},
    {"lawn & patio", "Lawn & Garden"},
    {"lighting", "Home Improvement"},
    {"movies & tv", "Movies & DVDs"},
    {"music", "Music"},
    {"musical instruments", "Hobbies"},
    {"office product", "Office Supplies"},
    {"office products", "Office Supplies"},
    {"paperback", "Books"},
    {"patio, lawn & garden", "Lawn & Garden"},
    {"personal computers", "Electronics & Software"},
    {"pet products", "Pet Food & Supplies"},
    {"pet supplies", "Pet Food & Supplies"},
    {"shoes", "Clothing"},
    {"software", "Electronics & Software"},
    {"sports", "Sporting Goods"},
    {"sports & outdoors", "Sporting Goods"},
    {"tools & home improvement", "Home Improvement"},
    {"toy", "Toys"},
    {"toys & games", "Toys"},
    {"video games", "Electronics & Software"},
    {"vinyl", "Music"},
    {"wireless", "Electronics & Software"},
};

}  // namespace

std::optional<std::string_view> category_for_department(std::string_view department) {
  // The table's keys are all lower case, so lowering the department makes the comparison ignore
  // case: "Grocery" becomes grocery and maps to Groceries.
  const std::string key = to_lower_ascii(department);
  // Linear search with exact matching after lowering, so extra spaces or an unlisted spelling find
  // nothing. Each key appears once in the table, so the first match is the only one.
  for (const auto& [name, category] : DEPARTMENT_CATEGORIES) {
    if (name == key) return category;
  }
  // An empty department also ends here, since no key is empty.
  return std::nullopt;
}

}  // namespace brellow
