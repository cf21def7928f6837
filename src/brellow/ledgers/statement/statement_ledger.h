#pragma once

// The statement ledger: a bank or card statement file in (OFX/QFX, QIF or CSV), an
// enriched copy of the whole statement out (QIF, hledger/Ledger journal, Beancount or
// CSV) in which the accepted updates are applied.
//
// The statement is read once, when the run first asks (unmet_requirement reads it, so a
// file that cannot be read stops the run with a message naming the file and line). apply()
// takes the updates in order up to the first that cannot be written (a line the statement
// lacks, proposed lines that do not come to the line's amount) and then writes the whole
// output file before it returns, so the count it gives means written: with such an update,
// the file holds the ones before it and a LedgerApplyError says how many; when the file
// itself cannot be written, nothing is (the old file stays) and the error says 0. Applying
// again in the same session rewrites the file with every update taken so far. close() has
// nothing to write or release.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/ledgers/statement/statement.h"
#include "brellow/ledgers/statement/statement_read_options.h"
#include "brellow/engine/base/session_hooks.h"

namespace brellow {

struct StatementLedgerOptions {
  std::string input;   // the statement file
  std::string output;  // the enriched file; empty: nothing is written
  // qif, hledger, beancount or csv; empty: from the output's extension.
  std::string format;
  std::string account = "Liabilities:Credit Card";  // the statement's account in journals
  bool overwrite = false;  // an existing output file may be replaced
  StatementReadOptions read;
};

class StatementLedger : public Ledger {
 public:
  StatementLedger(StatementLedgerOptions options, const SessionHooks& hooks);

  const LedgerTraits& traits() const override { return traits_; }
  std::string unmet_requirement() const override;
  std::optional<std::string> stated_currency() override;
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override {}

  // The statement as read; reads it on first use (a StatementReadError when it cannot).
  const Statement& statement() const;

 private:
  std::string output_problem() const;
  // Why the update cannot be written into the statement; empty when it can.
  std::string update_problem(const Update& update) const;
  void write_output() const;

  LedgerTraits traits_;
  std::string input_;
  std::string output_;
  std::string format_name_;
  std::string account_;
  bool overwrite_ = false;
  StatementReadOptions read_options_;
  ProgressFactory progress_;

  mutable std::optional<Statement> statement_;
  mutable std::vector<std::string> ids_;
  mutable std::unordered_map<std::string, std::size_t> line_of_id_;
  std::map<std::string, Update> accepted_;
  // This session wrote the output, so writing it again replaces its own file.
  bool wrote_output_ = false;
};

std::unique_ptr<Ledger> make_statement_ledger(StatementLedgerOptions options,
                                              const SessionHooks& hooks);

}  // namespace brellow
