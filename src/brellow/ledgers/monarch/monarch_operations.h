#pragma once

// The GraphQL operations this program sends, under the web app's own names. Each asks
// only for the fields it needs: Monarch answers an unknown field with 400 for the whole
// request.

#include "brellow/ledgers/monarch/monarch_api.h"

namespace brellow::monarch::operations {

inline constexpr Operation kWhoami{"Whoami", "the signed-in person", "query Whoami { me { id } }"};

inline constexpr Operation kGetAccounts{
    "GetAccounts", "the accounts",
    "query GetAccounts { accounts { id displayName isHidden deactivatedAt } }"};

inline constexpr Operation kGetCategories{
    "GetCategories", "the categories",
    "query GetCategories { categories { id name isDisabled group { id name type } } }"};

inline constexpr Operation kGetTransactionsList{
    "GetTransactionsList", "the transactions",
    "query GetTransactionsList($offset: Int, $limit: Int, $filters: TransactionFilterInput, "
    "$orderBy: TransactionOrdering) { allTransactions(filters: $filters) { totalCount "
    "results(offset: $offset, limit: $limit, orderBy: $orderBy) { id amount pending date "
    "hideFromReports plaidName notes isSplitTransaction category { id name } merchant { id name "
    "} account { id displayName } } } }"};

// A split line's parent, and whether Monarch's Retail Sync arranged it.
inline constexpr Operation kGetTransactionDrawer{
    "GetTransactionDrawer", "a split transaction's parent",
    "query GetTransactionDrawer($id: UUID!, $redirectPosted: Boolean) { getTransaction(id: $id, "
    "redirectPosted: $redirectPosted) { id updatedByRetailSync originalTransaction { id } } }"};

// A transaction with its split lines: the lines' parent and the read-back after a write.
inline constexpr Operation kTransactionSplitQuery{
    "TransactionSplitQuery", "a transaction and its split lines",
    "query TransactionSplitQuery($id: UUID!) { getTransaction(id: $id) { id amount notes "
    "updatedByRetailSync category { id name } merchant { id name } splitTransactions { id amount "
    "notes merchant { id name } category { id name } } } }"};

inline constexpr Operation kUpdateTransaction{
    "Web_TransactionDrawerUpdateTransaction", "a transaction's notes and category",
    "mutation Web_TransactionDrawerUpdateTransaction($input: UpdateTransactionMutationInput!) { "
    "updateTransaction(input: $input) { transaction { id notes category { id } } errors { "
    "fieldErrors { field messages } message code } } }"};

inline constexpr Operation kUpdateTransactionSplit{
    "Common_SplitTransactionMutation", "a transaction's split",
    "mutation Common_SplitTransactionMutation($input: UpdateTransactionSplitMutationInput!) { "
    "updateTransactionSplit(input: $input) { errors { fieldErrors { field messages } message "
    "code } transaction { id hasSplitTransactions splitTransactions { id amount notes merchant { "
    "id name } category { id name } } } } }"};

}  // namespace brellow::monarch::operations
