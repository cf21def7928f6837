#pragma once

// A bank or card statement as read from its file: the lines in file order, each with the
// amount from the engine's side (positive for a purchase), and what the file says of its
// account. Readers of every format produce this; writers take it with the updates.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

// A statement file that cannot be read. The message names the file and, where there is
// one, the line.
class StatementReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The statement's account: a card's (purchases raise what is owed) or a bank account's.
enum class StatementKind { kCard, kBank };

// How the statement file is written; reading one gives the same lines as another.
enum class StatementFileFormat { kOfxSgml, kOfxXml, kQif, kCsv };

// One line of a split that a QIF statement already holds (an enriched file read back).
struct StatementSplit {
  std::string category;
  std::string memo;
  MicroUsd amount = 0;  // positive for a purchase
};

struct StatementLine {
  // The file's own id (OFX FITID); empty when it has none.
  std::string fitid;
  Date date{};
  MicroUsd amount = 0;  // positive for a purchase, negative for a payment or refund
  std::string description;
  std::string memo;
  std::string number;   // check or reference number, kept as given
  std::string cleared;  // QIF's cleared mark, kept as given
  std::string category;
  std::vector<StatementSplit> splits;
  // Where the line begins in the file, for messages.
  std::size_t source_line = 0;
};

struct Statement {
  std::string path;
  StatementFileFormat format = StatementFileFormat::kCsv;
  StatementKind kind = StatementKind::kCard;
  std::vector<StatementLine> lines;  // in file order
  // The ISO code the file states its amounts in (OFX CURDEF); empty where it does not.
  std::string currency;
};

// "statement.ofx line 12: <message>", or without the line when it is 0.
std::string statement_error_text(const std::string& path, std::size_t line,
                                 const std::string& message);

}  // namespace brellow
