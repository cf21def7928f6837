/*
 * Builds the single view of a statement that every writer reads: each line keeps a pointer to its
 * StatementLine and its id, and an accepted update becomes proposed lines in whole cents that add
 * up exactly to the line's amount. enrich_statement drives this: it calls cents_adding_up_to for
 * each matched update and rethrows any failure with the file and line attached. postings_of,
 * description_of and note_of then answer what a writer needs from an EnrichedLine, and one_line
 * flattens text for one-line outputs. The result points into the Statement passed in, so that
 * Statement must outlive it.
 */
#include "brellow/ledgers/statement/enriched_statement.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "brellow/ledgers/statement/statement_values.h"

namespace brellow {

// Each amount is rounded to a cent on its own, then the gap to total is closed one cent at a time.
// Example: 10.00 split into three amounts of 3.333333 each rounds to 333 three times. That gives
// 999, so left is 1. All three lost 0.333, and the stable sort keeps them in order, so the result
// is 334, 333, 333.
std::vector<long long> cents_adding_up_to(const std::vector<MicroUsd>& amounts, long long total) {
  std::vector<long long> cents;
  std::vector<double> exact;
  for (const MicroUsd amount : amounts) {
    exact.push_back(amount / minor_unit_micro());
    cents.push_back(
        static_cast<long long>(std::llround(round_micro_usd_to_cent(amount) / minor_unit_micro())));
  }
  // At most one cent per amount may be moved. A larger gap means the proposal really disagrees
  // with the line, not that rounding drifted. With no amounts, any nonzero total fails here.
  long long left = total - std::accumulate(cents.begin(), cents.end(), 0LL);
  if (std::llabs(left) > static_cast<long long>(amounts.size())) {
    throw StatementUpdateError(fmt::format(
        "the proposed lines come to {} but the statement line is {}",
        cents_text(std::accumulate(cents.begin(), cents.end(), 0LL)), cents_text(total)));
  }
  std::vector<std::size_t> order(amounts.size());
  std::iota(order.begin(), order.end(), 0);
  // A cent more goes where rounding took the most away, a cent less where it added most.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Positive when rounding went down. That makes the line a candidate for an added cent.
    const double lost_a = exact[a] - static_cast<double>(cents[a]);
    const double lost_b = exact[b] - static_cast<double>(cents[b]);
    return left > 0 ? lost_a > lost_b : lost_a < lost_b;
  });
  // Because |left| never exceeds the count of amounts, k stays below it and each amount moves by
  // at most one cent. With no amounts, left is already 0, so the modulo never divides by zero.
  for (std::size_t k = 0; left != 0; ++k) {
    const long long step = left > 0 ? 1 : -1;
    cents[order[k % order.size()]] += step;
    left -= step;
  }
  return cents;
}

// A CRLF pair counts as one break, so "a\r\nb" becomes "a | b" rather than two separators.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " | ";
    } else if (c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Precedence is proposed lines, then the splits read from the file, then the line itself. A split
// whose amount is not whole cents posts 0.
std::vector<LinePosting> postings_of(const EnrichedLine& line) {
  std::vector<LinePosting> postings;
  if (!line.proposed.empty()) {
    for (const auto& p : line.proposed) postings.push_back({p.category, p.description, p.cents});
  } else if (!line.line->splits.empty()) {
    for (const auto& split : line.line->splits) {
      postings.push_back({split.category, split.memo, whole_cents(split.amount).value_or(0)});
    }
  } else {
    postings.push_back({line.line->category, "", line.cents});
  }
  return postings;
}

// A split (several proposed lines) keeps the statement's description. The reference lives only as
// long as the line or its proposals.
const std::string& description_of(const EnrichedLine& line) {
  return line.proposed.size() == 1 ? line.proposed.front().description : line.line->description;
}

// Once an update exists the memo is dropped, even when no proposed line has a note. Repeated notes
// are found by linear search and kept once. The newline joins are later turned into " | " by
// one_line where a format needs one line.
std::string note_of(const EnrichedLine& line) {
  if (line.proposed.empty()) return line.line->memo;
  std::vector<std::string_view> notes;
  for (const auto& p : line.proposed) {
    if (!p.note.empty() && std::find(notes.begin(), notes.end(), p.note) == notes.end()) {
      notes.push_back(p.note);
    }
  }
  std::string joined;
  for (const auto note : notes) {
    if (!joined.empty()) joined += '\n';
    joined += note;
  }
  return joined;
}

namespace {

// Only the first order of the update's original is used. There is no order id without an original.
std::string order_id_of(const Update& update) {
  if (!update.original || update.original->orders.empty()) return {};
  return update.original->orders.front()->order_id;
}

}  // namespace

// ids must run parallel to statement.lines; ids[i] is read with no bounds check. used counts the
// updates that matched a line, so a shortfall means some update named an id that no line holds.
EnrichedStatement enrich_statement(const Statement& statement, const std::vector<std::string>& ids,
                                   const std::map<std::string, Update>& updates_by_id) {
  EnrichedStatement enriched;
  enriched.statement = &statement;
  enriched.lines.reserve(statement.lines.size());
  std::size_t used = 0;
  for (std::size_t i = 0; i < statement.lines.size(); ++i) {
    const StatementLine& line = statement.lines[i];
    EnrichedLine out;
    out.line = &line;
    out.id = ids[i];
    // Writers work in whole cents, so a line with a fraction of a cent is rejected rather than
    // rounded.
    const auto total = whole_cents(line.amount);
    if (!total) {
      throw StatementUpdateError(statement_error_text(statement.path, line.source_line,
                                                      "the amount is not a whole number of cents"));
    }
    out.cents = *total;
    if (const auto it = updates_by_id.find(ids[i]); it != updates_by_id.end()) {
      ++used;
      const Update& update = it->second;
      std::vector<MicroUsd> amounts;
      for (const auto& t : update.new_transactions) amounts.push_back(t->amount);
      std::vector<long long> cents;
      // cents_adding_up_to knows neither the file nor the line, so its message is wrapped with
      // both here.
      try {
        cents = cents_adding_up_to(amounts, out.cents);
      } catch (const StatementUpdateError& error) {
        throw StatementUpdateError(
            statement_error_text(statement.path, line.source_line, error.what()));
      }
      for (std::size_t k = 0; k < update.new_transactions.size(); ++k) {
        const auto& t = *update.new_transactions[k];
        out.proposed.push_back({t.merchant, t.category, t.note, cents[k]});
      }
      out.order_id = order_id_of(update);
    }
    enriched.lines.push_back(std::move(out));
  }
  if (used != updates_by_id.size()) {
    throw StatementUpdateError(
        fmt::format("{}: {} update(s) are for transactions this statement does not hold",
                    statement.path, updates_by_id.size() - used));
  }
  return enriched;
}

}  // namespace brellow
