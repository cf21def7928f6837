#pragma once

// The record of one finance-service (Mint) transaction. Proposed lines are Transaction
// records too, made from the original with split().

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brellow/engine/amazon.h"
#include "brellow/engine/calendar.h"
#include "brellow/engine/category_map.h"
#include "brellow/engine/currency.h"
#include "brellow/engine/progress.h"

namespace brellow {

struct Transaction;
using TransactionPtr = std::shared_ptr<Transaction>;

struct Transaction {
  // Identifiers keep the JSON type the service gave them; they are only copied,
  // compared and written back as text.
  nlohmann::json id;
  std::optional<nlohmann::json> pid;
  Date date;
  Date odate;
  MicroUsd amount = 0;  // positive for a debit
  bool is_debit = true;
  bool is_pending = false;
  bool is_child = false;
  std::string merchant;
  std::string omerchant;
  std::string mmerchant;
  std::string category;
  long long category_id = 0;
  std::string note;

  bool matched = false;
  // The shipments (Order) or refunds (Refund) this transaction paid for, in match order.
  std::vector<AmazonRecordPtr> orders;
  // On a parent rebuilt by unsplit: its children, in reading order.
  std::vector<TransactionPtr> children;
};

}  // namespace brellow
