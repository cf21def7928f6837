#pragma once

// Reading Amazon's data export driven by arbitrary bytes, shared by the fuzz target and the
// test that replays its seeds and the inputs it once failed on.

#include <string_view>

namespace brellow {

// The input is cut at NUL bytes into up to four files. The first byte steers: two bits per
// file pick its path among the export's files (two of them are parts of one order
// history, so that rows repeated across parts are met), and bit 0 of the second byte puts
// the current order history's header in front of the first file. The files are read and
// converted into records. Reading may fail only with ReportFormatError; a record with an
// amount that is not a finite number, or an item whose total is not its subtotal plus its
// tax, aborts.
void exercise_export_reading(std::string_view data);

}  // namespace brellow
