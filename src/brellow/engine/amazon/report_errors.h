#pragma once

// The two ways reading an order-history report can fail. The tagging run tells them
// apart: a malformed report ends the run with a report-parsing message, anything else
// that goes wrong while reading is an internal error.

#include <stdexcept>

namespace brellow {

// The report's layout is wrong: a record with more fields than the header, a quoted
// field never closed, an Items report without a subtotal-tax column.
class ReportFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every other failure while reading a report: text that is not UTF-8, an unreadable date
// or quantity, a column the record needs, a file that cannot be opened or read.
class ReportReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brellow
