#pragma once

// The settings the update computation reads, a part of the run settings. Texts that are
// empty count as not set.

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

inline constexpr std::string_view DEFAULT_AMAZON_DOMAINS =
    "amazon.com,amazon.cn,amazon.in,amazon.co.jp,amazon.com.sg,amazon.com.tr,amazon.fr,"
    "amazon.de,amazon.it,amazon.nl,amazon.es,amazon.co.uk,amazon.ca,amazon.com.mx,"
    "amazon.com.au,amazon.com.br";

struct UpdateOptions {
  // Case-insensitive, comma-separated; a transaction passes when one entry occurs in one of
  // its names. An empty entry lets every transaction through.
  std::string mint_input_merchant_filter = "amazon,amzn";
  bool mint_input_include_mmerchant = false;
  bool mint_input_include_merchant = false;
  // Case-insensitive, comma-separated category names; empty: every category.
  std::optional<std::string> mint_input_categories_filter{};
  int max_days_between_payment_and_shipping = 3;
  // Replace "<website>: " and "<website> refund: " before the titles.
  std::optional<std::string> description_prefix_override{};
  std::optional<std::string> description_return_prefix_override{};
  // Storefront domains as the reports' website column names them; a description starting
  // with one was written by this program.
  std::string amazon_domains{DEFAULT_AMAZON_DOMAINS};
  // Itemize single-item orders too, with free shipping shown.
  bool verbose_itemize = false;
  // Never split: one summary per transaction.
  bool no_itemize = false;
  // Compare without categories, so a category the person changed is not proposed back.
  bool no_tag_categories = false;
  bool do_not_predict_categories = false;
  // Propose again for transactions this program already tagged.
  bool retag_changed = false;
  // Descriptions are a card issuer's own text (a statement file), which may well start with
  // a storefront's domain ("AMAZON.COM*2K4LM8XY2"): only a transaction whose note is one
  // this program writes for an order or a refund counts as tagged before.
  bool tagged_only_by_own_note = false;
  // Match only whole orders: no card charge smaller than an order paid partly by gift card.
  bool no_partial_payments = false;
  // Keep only the first this many updates; 0: all.
  int num_updates = 0;
};

}  // namespace brellow
