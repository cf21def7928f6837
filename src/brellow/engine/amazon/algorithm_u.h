#pragma once

// The groupings of a sequence of n items into m non-empty blocks, one at a time, in a
// Gray-code order: each grouping differs from the one before it in the block of a single
// item. The item-to-shipment search keeps the first grouping that fits, so this order is
// part of the program's results and must not change.
//
// A grouping is described by a block assignment `a` of n + 1 entries: a[j] (1 <= j <= n)
// is the block of the j-th item; a[0] is unused. Block 0 always holds the first item.
//
// Special cases: m = 0 has no grouping; m = 1 has one (every item in block 0, or one
// empty block when there are no items); 2 <= m with n < m has one, in which blocks 0 to
// m-n-1 are empty and the j-th item is alone in block m-n-1+j.

#include <concepts>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace brellow {

enum class GroupingStep { next, stop };

using BlockAssignment = std::span<const int>;

// visit(a) sees each grouping, valid during the call; move(item, from, to) hears of every
// change of a[item] before the next visit, so a visitor can keep per-block state (such as
// block sums) up to date without rebuilding it. Before the first move every item counts
// as being in block 0.
template <typename Visitor>
concept GroupingVisitor = requires(Visitor visitor, BlockAssignment a, int item) {
  { visitor.visit(a) } -> std::same_as<GroupingStep>;
  visitor.move(item, item, item);
};

namespace detail {

template <GroupingVisitor Visitor>
class GrayCodeGroupings {
 public:
  GrayCodeGroupings(int n, int m, Visitor& visitor)
      : n_(n), m_(m), a_(n + 1, 0), visitor_(visitor) {}

  // True when every grouping was visited, false when the visitor stopped.
  bool run() {
    if (m_ <= 0) return true;
    if (m_ == 1) return !visit_stops();
    if (n_ < m_) {
      for (int j = 1; j <= n_; ++j) set(j, m_ - n_ - 1 + j);
      return !visit_stops();
    }
    for (int j = 1; j <= m_; ++j) set(n_ - m_ + j, j - 1);
    return !forward(m_, n_, 0);
  }

 private:
  static bool odd(int value) { return (value & 1) != 0; }

  void set(int j, int block) {
    if (a_[j] == block) return;
    visitor_.move(j, a_[j], block);
    a_[j] = block;
  }

  bool visit_stops() { return visitor_.visit(BlockAssignment(a_)) == GroupingStep::stop; }

  // Descends into the forward or backward routine, as the parity of a[nu] + sigma says.
  bool next_level_stops(int mu, int nu, int sigma, bool backward_when_odd) {
    const bool go_backward = odd(a_[nu] + sigma) == backward_when_odd;
    return go_backward ? backward(mu, nu - 1, 0) : forward(mu, nu - 1, 0);
  }

  // The routines return true once the visitor has stopped; every caller then returns at
  // once, so a stop costs no further work.
  bool forward(int mu, int nu, int sigma) {
    if (mu == 2) {
      if (visit_stops()) return true;
    } else if (forward(mu - 1, nu - 1, (mu + sigma) % 2)) {
      return true;
    }
    if (nu == mu + 1) {
      set(mu, mu - 1);
      if (visit_stops()) return true;
      while (a_[nu] > 0) {
        set(nu, a_[nu] - 1);
        if (visit_stops()) return true;
      }
    } else if (nu > mu + 1) {
      if (odd(mu + sigma)) {
        set(nu - 1, mu - 1);
      } else {
        set(mu, mu - 1);
      }
      if (next_level_stops(mu, nu, sigma, true)) return true;
      while (a_[nu] > 0) {
        set(nu, a_[nu] - 1);
        if (next_level_stops(mu, nu, sigma, true)) return true;
      }
    }
    return false;
  }

  bool backward(int mu, int nu, int sigma) {
    if (nu == mu + 1) {
      while (a_[nu] < mu - 1) {
        if (visit_stops()) return true;
        set(nu, a_[nu] + 1);
      }
      if (visit_stops()) return true;
      set(mu, 0);
    } else if (nu > mu + 1) {
      if (next_level_stops(mu, nu, sigma, false)) return true;
      while (a_[nu] < mu - 1) {
        set(nu, a_[nu] + 1);
        if (next_level_stops(mu, nu, sigma, false)) return true;
      }
      if (odd(mu + sigma)) {
        set(nu - 1, 0);
      } else {
        set(mu, 0);
      }
    }
    if (mu == 2) return visit_stops();
    return backward(mu - 1, nu - 1, (mu + sigma) % 2);
  }

  const int n_;
  const int m_;
  std::vector<int> a_;
  Visitor& visitor_;
};

template <typename Visit>
struct VisitOnly {
  Visit& visit_grouping;
  GroupingStep visit(BlockAssignment a) { return visit_grouping(a); }
  void move(int, int, int) {}
};

}  // namespace detail

// Hands every grouping of n items into m blocks to the visitor, in order, until it says
// stop. Returns true when the enumeration ran to its end.
template <GroupingVisitor Visitor>
bool for_each_grouping(int n, int m, Visitor& visitor) {
  return detail::GrayCodeGroupings<Visitor>(n, m, visitor).run();
}

// The same for a visitor that only looks at each assignment.
template <typename Visit>
requires std::is_invocable_r_v<GroupingStep, Visit&, BlockAssignment>
bool for_each_grouping(int n, int m, Visit&& visit) {
  detail::VisitOnly<std::remove_reference_t<Visit>> visitor{visit};
  return for_each_grouping(n, m, visitor);
}

// The groupings of items into m blocks as blocks of items: each grouping is a fresh value
// (block 0 first, items in input order within a block) handed to consume, which answers
// whether to go on. Costs O(n) per grouping on top of the enumeration.
template <typename T, typename Consume>
requires std::is_invocable_r_v<GroupingStep, Consume&, std::vector<std::vector<T>>>
bool algorithm_u(const std::vector<T>& items, int m, Consume&& consume) {
  return for_each_grouping(static_cast<int>(items.size()), m, [&](BlockAssignment a) {
    std::vector<std::vector<T>> blocks(static_cast<size_t>(m));
    for (size_t j = 1; j < a.size(); ++j) blocks[static_cast<size_t>(a[j])].push_back(items[j - 1]);
    return consume(std::move(blocks));
  });
}

}  // namespace brellow
