#include "brellow/engine/tagging/matching.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "brellow/engine/tagging/order_id_text.h"

namespace brellow {
namespace {

// Amounts are compared exactly: every amount that matching sees is a whole number of
// micro-dollars, so rounding only strips the double's representation.
using AmountKey = std::int64_t;

AmountKey amount_key(MicroUsd amount) {
  return std::llround(amount);
}

// A group is any range of AmazonRecordPtr; a group list is a range of groups. Pass one
// hands over vectors, pass two lightweight views into its packed table.

// Whole days between the transaction and the group's first dated member; the other
// members' dates do not count.
template <typename Group>
std::optional<long long> days_apart(const Transaction& transaction, const Group& group) {
  for (const AmazonRecordPtr& member : group) {
    if (const auto date = member->transact_date()) {
      return std::llabs(days_between(transaction.original_date, *date));
    }
  }
  return std::nullopt;
}

template <typename Group>
bool any_member_matched(const Group& group) {
  return std::ranges::any_of(group, [](const AmazonRecordPtr& member) { return member->matched; });
}

template <typename Group>
void record_match(Transaction& transaction, const Group& group, ProgressSink* progress) {
  CandidateGroup members;
  for (const AmazonRecordPtr& member : group) {
    member->match();
    members.push_back(member);
  }
  transaction.matched = true;
  transaction.orders = std::move(members);
  if (progress != nullptr) progress->next(static_cast<int>(transaction.orders.size()));
}

// A transaction that names an order in its text was charged for that order only.
template <typename Group>
bool is_of_named_order(const Group& group, const std::optional<std::string>& named) {
  if (!named) return true;
  return std::ranges::all_of(group, [&named](const AmazonRecordPtr& member) {
    return is_named_order(member->order_id, *named);
  });
}

template <typename GroupList>
void match_closest_group(Transaction& transaction, const GroupList& groups, int max_days,
                         ProgressSink* progress) {
  const std::optional<std::string> named = order_id_named_by(transaction);
  auto best = std::ranges::end(groups);
  // Anything a qualifying group can have beats this.
  long long best_distance = static_cast<long long>(max_days) + 365;
  for (auto group = std::ranges::begin(groups); group != std::ranges::end(groups); ++group) {
    const auto distance = days_apart(transaction, *group);
    if (distance && *distance <= max_days && *distance < best_distance &&
        !any_member_matched(*group) && is_of_named_order(*group, named)) {
      best = group;
      best_distance = *distance;
    }
  }
  if (best != std::ranges::end(groups)) record_match(transaction, *best, progress);
}

void match_single_candidates(const std::vector<TransactionPtr>& transactions,
                             const std::vector<AmazonRecordPtr>& candidates, int max_days,
                             ProgressSink* progress) {
  std::unordered_map<AmountKey, std::vector<CandidateGroup>> groups_by_amount;
  for (const AmazonRecordPtr& candidate : candidates) {
    groups_by_amount[amount_key(candidate->transact_amount())].push_back({candidate});
  }
  for (const TransactionPtr& transaction : transactions) {
    if (transaction->matched) continue;
    const auto groups = groups_by_amount.find(amount_key(transaction->amount));
    if (groups != groups_by_amount.end()) {
      mark_best_as_matched(*transaction, groups->second, max_days, progress);
    }
  }
}

// Positions of the candidates grouped by order id: groups in the order each order id is
// first seen, positions ascending.
std::vector<std::vector<std::uint32_t>> positions_by_order_id(
    const std::vector<AmazonRecordPtr>& candidates) {
  std::vector<std::vector<std::uint32_t>> groups;
  std::unordered_map<std::string, std::size_t> group_of_order_id;
  for (std::uint32_t position = 0; position < candidates.size(); ++position) {
    const auto [entry, added] =
        group_of_order_id.try_emplace(candidates[position]->order_id, groups.size());
    if (added) groups.emplace_back();
    groups[entry->second].push_back(position);
  }
  return groups;
}

// The amount table for groups: for each amount, the combinations of two or more candidates
// of one order id that add up to it, in the order they are enumerated (order ids as first
// seen, sizes ascending, combinations in lexicographic order of positions).
//
// Only the amounts that some transaction asks for are kept; no other list is ever looked
// at, so matching finds what a table of every combination would give. Each combination is stored as
// a slice of one pool of candidate positions, which keeps a million combinations within tens of
// megabytes; deques let the pool and the lists grow without copying what they hold.
class CombinationTable {
 public:
  CombinationTable(std::vector<AmazonRecordPtr> candidates,
                   const std::vector<TransactionPtr>& transactions)
      : candidates_(std::move(candidates)) {
    for (const TransactionPtr& transaction : transactions) {
      combinations_by_amount_.try_emplace(amount_key(transaction->amount));
    }
    for (const auto& members : positions_by_order_id(candidates_)) add_order_id(members);
  }

  // The groups under an amount that some transaction given to the constructor has.
  auto groups_for(MicroUsd amount) const;

 private:
  struct Combination {
    std::size_t first;  // into positions_
    std::uint32_t size;
  };

  // By index rather than as a subrange of deque iterators, which clang 14 cannot
  // instantiate with GCC 12's library (the fuzz build).
  auto members_of(const Combination& combination) const {
    return std::views::iota(combination.first, combination.first + combination.size) |
           std::views::transform([this](std::size_t index) -> const AmazonRecordPtr& {
             return candidates_[positions_[index]];
           });
  }

  void add_order_id(const std::vector<std::uint32_t>& members) {
    const int largest = largest_combination_size(members.size());
    if (largest < static_cast<int>(members.size())) {
      spdlog::warn(
          "Order {} has {} unmatched charges; groups of more than {} of them are not matched to "
          "a transaction",
          candidates_[members.front()]->order_id, members.size(), largest);
    }
    std::vector<AmountKey> amounts;
    for (const std::uint32_t position : members) {
      amounts.push_back(amount_key(candidates_[position]->transact_amount()));
    }
    for (int size = 2; size <= largest; ++size) add_combinations(members, amounts, size);
  }

  // Visits the combinations of one size in lexicographic order, carrying the running sum
  // down the recursion so that each combination costs one addition.
  void add_combinations(const std::vector<std::uint32_t>& members,
                        const std::vector<AmountKey>& amounts, int size) {
    std::vector<std::uint32_t> chosen(size);
    const auto choose = [&](const auto& self, int depth, std::size_t start, AmountKey sum) {
      const std::size_t last = members.size() - (size - depth);
      if (depth + 1 == size) {
        for (std::size_t i = start; i <= last; ++i) {
          chosen[depth] = members[i];
          add_if_wanted(chosen, sum + amounts[i]);
        }
        return;
      }
      for (std::size_t i = start; i <= last; ++i) {
        chosen[depth] = members[i];
        self(self, depth + 1, i + 1, sum + amounts[i]);
      }
    };
    choose(choose, 0, 0, 0);
  }

  void add_if_wanted(const std::vector<std::uint32_t>& chosen, AmountKey sum) {
    const auto wanted = combinations_by_amount_.find(sum);
    if (wanted == combinations_by_amount_.end()) return;
    wanted->second.push_back({positions_.size(), static_cast<std::uint32_t>(chosen.size())});
    positions_.insert(positions_.end(), chosen.begin(), chosen.end());
  }

  std::vector<AmazonRecordPtr> candidates_;
  std::deque<std::uint32_t> positions_;
  std::unordered_map<AmountKey, std::deque<Combination>> combinations_by_amount_;
};

// Defined after the class so that the type of members_of is known.
auto CombinationTable::groups_for(MicroUsd amount) const {
  return std::views::all(combinations_by_amount_.at(amount_key(amount))) |
         std::views::transform([this](const Combination& c) { return members_of(c); });
}

void match_combinations(const std::vector<TransactionPtr>& transactions,
                        const std::vector<AmazonRecordPtr>& candidates, int max_days,
                        ProgressSink* progress) {
  std::vector<TransactionPtr> unmatched_transactions;
  std::ranges::copy_if(transactions, std::back_inserter(unmatched_transactions),
                       [](const TransactionPtr& t) { return !t->matched; });
  if (unmatched_transactions.empty()) return;
  std::vector<AmazonRecordPtr> unmatched_candidates;
  std::ranges::copy_if(candidates, std::back_inserter(unmatched_candidates),
                       [](const AmazonRecordPtr& c) { return !c->matched; });

  const CombinationTable table(std::move(unmatched_candidates), unmatched_transactions);
  for (const TransactionPtr& transaction : unmatched_transactions) {
    match_closest_group(*transaction, table.groups_for(transaction->amount), max_days, progress);
  }
}

// Each unmatched shipment of an order paid partly by gift card, then, where the order has
// several, all of them together (the gift card applied once to the whole order).
std::vector<CandidateGroup> partial_payment_groups(const std::vector<OrderPtr>& shipments) {
  std::vector<AmazonRecordPtr> eligible;
  for (const OrderPtr& shipment : shipments) {
    if (!shipment->matched && shipment->paid_partly_by_gift_card()) eligible.push_back(shipment);
  }
  std::vector<CandidateGroup> groups;
  for (const auto& positions : positions_by_order_id(eligible)) {
    CandidateGroup whole_order;
    for (const std::uint32_t position : positions) {
      groups.push_back({eligible[position]});
      whole_order.push_back(eligible[position]);
    }
    if (whole_order.size() > 1) groups.push_back(std::move(whole_order));
  }
  return groups;
}

MicroUsd group_total(const CandidateGroup& group) {
  MicroUsd total = 0;
  for (const AmazonRecordPtr& member : group) total += member->transact_amount();
  return total;
}

// A smaller charge that could have paid for a group, the rest by gift card.
struct PartialCandidate {
  long long days = 0;
  MicroUsd rest = 0;
  std::string transaction_id{};
  TransactionPtr transaction{};
  const CandidateGroup* group = nullptr;
};

std::vector<PartialCandidate> partial_candidates(const std::vector<TransactionPtr>& transactions,
                                                 const std::vector<CandidateGroup>& groups,
                                                 int max_days) {
  std::vector<PartialCandidate> found;
  for (const TransactionPtr& transaction : transactions) {
    if (transaction->matched || transaction->amount <= MICRO_USD_EPS) continue;
    const std::optional<std::string> named = order_id_named_by(*transaction);
    for (const CandidateGroup& group : groups) {
      const MicroUsd rest = group_total(group) - transaction->amount;
      const auto distance = days_apart(*transaction, group);
      if (rest <= MICRO_USD_EPS || !distance || *distance > max_days ||
          !is_of_named_order(group, named)) {
        continue;
      }
      found.push_back({*distance, rest, identifier_text(transaction->id), transaction, &group});
    }
  }
  return found;
}

}  // namespace

void match_partial_payments(const std::vector<TransactionPtr>& transactions,
                            const std::vector<OrderPtr>& shipments,
                            int max_days_between_payment_and_shipping) {
  const std::vector<CandidateGroup> groups = partial_payment_groups(shipments);
  if (groups.empty()) return;
  std::vector<PartialCandidate> candidates =
      partial_candidates(transactions, groups, max_days_between_payment_and_shipping);
  // Best pairs first over the whole run, ties by the transaction's id, so the outcome does
  // not depend on the order the ledger lists transactions in (a second run matches as the
  // first did).
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PartialCandidate& a, const PartialCandidate& b) {
                     return std::tie(a.days, a.rest, a.transaction_id) <
                            std::tie(b.days, b.rest, b.transaction_id);
                   });
  for (const PartialCandidate& candidate : candidates) {
    if (candidate.transaction->matched || any_member_matched(*candidate.group)) continue;
    record_match(*candidate.transaction, *candidate.group, nullptr);
    candidate.transaction->gift_card_part = candidate.rest;
  }
}

int largest_combination_size(std::size_t candidate_count) {
  const std::uint64_t n = candidate_count;
  std::uint64_t combinations_of_size = n;  // of size 1
  std::uint64_t counted = 0;
  int largest = 1;
  for (std::uint64_t size = 2; size <= n; ++size) {
    // Exact, and no overflow: the factor before it is n or at most the bound.
    combinations_of_size = combinations_of_size * (n - size + 1) / size;
    counted += combinations_of_size;
    if (counted > MAX_COMBINATIONS_PER_ORDER_ID) break;
    largest = static_cast<int>(size);
  }
  return largest;
}

void match_transactions(const std::vector<TransactionPtr>& transactions,
                        const std::vector<AmazonRecordPtr>& candidates,
                        int max_days_between_payment_and_shipping, ProgressSink* progress) {
  match_single_candidates(transactions, candidates, max_days_between_payment_and_shipping,
                          progress);
  match_combinations(transactions, candidates, max_days_between_payment_and_shipping, progress);
}

void mark_best_as_matched(Transaction& transaction, const std::vector<CandidateGroup>& groups,
                          int max_days_between_payment_and_shipping, ProgressSink* progress) {
  match_closest_group(transaction, groups, max_days_between_payment_and_shipping, progress);
}

}  // namespace brellow
