#pragma once

// Report reading driven by arbitrary bytes, shared by the fuzz target and the test that
// replays the inputs the fuzzer once failed on.

#include <string_view>

namespace brellow {

// The first byte steers: its low bits pick a small block size for a second reading that
// must agree with the first; its bits 4-5 may put a real report header in front of the
// rest (none, Items, Orders and Shipments, Refunds) and pick the kind of report it is read
// as (bits 6-7 pick when there is no header). The rest is read by the dialect reader, then
// as a report of that kind. Reading may fail only with ReportFormatError or
// ReportReadError; any broken invariant aborts.
void exercise_report_reading(std::string_view data);

}  // namespace brellow
