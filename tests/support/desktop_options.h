#pragma once

// The options of the desktop program, by their flags without "--", in the order the
// program defines them (and its help lists them): one list for the tests of the option
// table and of the program's own --help.

#include <string>
#include <vector>

namespace test_support {

inline const std::vector<std::string> DESKTOP_OPTION_FLAGS = {
    "amazon_email",
    "amazon_password",
    "order_history_start_date",
    "order_history_end_date",
    "report_download_location",
    "items_csv",
    "orders_csv",
    "refunds_csv",
    "mint_email",
    "mint_password",
    "mint_mfa_method",
    "mint_wait_for_sync",
    "session-path",
    "headless",
    "description_prefix_override",
    "description_return_prefix_override",
    "amazon_domains",
    "verbose_itemize",
    "no_itemize",
    "num_updates",
    "retag_changed",
    "no_tag_categories",
    "do_not_predict_categories",
    "no_partial_payments",
    "max_days_between_payment_and_shipping",
    "mint_input_merchant_filter",
    "mint_input_include_mmerchant",
    "mint_input_include_merchant",
    "mint_input_categories_filter",
    "save_pickle_backup",
    "pickled_epoch",
    "mint_pickle_location",
    "prompt_retag",
    "ledger",
    "category_map",
    "statement",
    "statement_output",
    "statement_format",
    "statement_account",
    "statement_columns",
    "statement_date_format",
    "statement_sign",
    "overwrite",
    "actual_server_url",
    "actual_budget",
    "actual_accounts",
    "ynab_budget",
    "ynab_accounts",
    "monarch_accounts",
    "amazon_export",
    "currency",
    "version",
};

}  // namespace test_support
