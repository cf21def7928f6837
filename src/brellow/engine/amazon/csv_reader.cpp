/*
 * Parses report text one record at a time. refill reads the stream in blocks, checks their UTF-8
 * and carries a character cut by the block's end into the next read. scan_record walks the checked
 * bytes with a state machine whose state survives refills. read_record and skip_record share that
 * scan, and only read_record copies field text into record_. The line counter advances on every
 * consumed line break, quoted ones included, so record line numbers follow the file.
 */
#include "brellow/engine/amazon/csv_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

constexpr std::size_t MAX_UTF8_LENGTH = 4;

constexpr std::array<bool, 256> ENDS_UNQUOTED_FIELD = [] {
  std::array<bool, 256> table{};
  table[static_cast<unsigned char>(',')] = true;
  table[static_cast<unsigned char>('\n')] = true;
  table[static_cast<unsigned char>('\r')] = true;
  return table;
}();

bool ends_unquoted_field(char c) {
  return ENDS_UNQUOTED_FIELD[static_cast<unsigned char>(c)];
}

// The first comma, CR or LF in [p, end), or end. Sixteen bytes at a time where the
// processor allows: most of a report is unquoted fields.
const char* find_unquoted_field_end(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, lf)),
                     _mm_cmpeq_epi8(chunk, cr));
    // Bit i of the mask is set when byte i matched any of the three bytes, so the lowest set bit
    // marks the first delimiter: for a chunk starting with ab,c and an LF it is bit 2, giving p +
    // 2. A tail shorter than 16 bytes goes to the loop below.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + __builtin_ctz(mask);
  }
#endif
  while (p != end && !ends_unquoted_field(*p)) ++p;
  return p;
}

bool starts_with_byte_order_mark(const char* p, std::size_t n) {
  return n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0;
}

}  // namespace

enum class CsvReader::ScanState { record_start, field_start, unquoted, quoted, quote_in_quoted };

// A block size of 0 is raised to 1, because with 0 each read gets nothing, got < block_size_ never
// holds, and refill would loop forever. The extra MAX_UTF8_LENGTH - 1 bytes hold a carried partial
// character ahead of a full read.
CsvReader::CsvReader(std::istream& input, std::string source_name, std::size_t block_size)
    : input_(input),
      source_name_(std::move(source_name)),
      block_size_(std::max<std::size_t>(block_size, 1)),
      block_(new char[block_size_ + MAX_UTF8_LENGTH - 1]) {}

bool CsvReader::read_record() {
  return scan_record<true>();
}

bool CsvReader::skip_record() {
  return scan_record<false>();
}

// One pass over the block with a small state machine; the state lives across refills so a
// record may span any number of blocks.
template <bool KeepFields>
bool CsvReader::scan_record() {
  if constexpr (KeepFields) {
    record_.clear();
    field_ends_.clear();
  }
  ScanState state = ScanState::record_start;
  for (;;) {
    if (pos_ == end_ && !refill()) return finish_record_at_end<KeepFields>(state);
    char* const base = block_.get();
    const char* p = base + pos_;
    const char* const end = base + end_;
    switch (state) {
      case ScanState::record_start:
        // Leading line breaks are skipped, so empty lines and the LF of a CR LF that ended the
        // previous record make no record.
        p = skip_line_breaks(p, end);
        if (p == end) break;
        record_line_ = line_;
        after_cr_ = false;
        state = ScanState::field_start;
        [[fallthrough]];
      case ScanState::field_start:
        if (*p == '"') {
          ++p;
          state = ScanState::quoted;
          break;
        }
        state = ScanState::unquoted;
        [[fallthrough]];
      case ScanState::unquoted: {
        const char* const start = p;
        p = find_unquoted_field_end(p, end);
        if constexpr (KeepFields) record_.append(start, p);
        if (p == end) break;
        const char delimiter = *p++;
        if constexpr (KeepFields) end_field();
        if (delimiter == ',') {
          state = ScanState::field_start;
          break;
        }
        // A CR or LF ends the record. after_cr_ remembers a CR so that an LF right after it, even
        // one in the next block, is skipped at the next record_start without counting a line.
        ++line_;
        after_cr_ = delimiter == '\r';
        pos_ = static_cast<std::size_t>(p - base);
        // Views are built only once the record is complete, since appending to record_ may
        // reallocate it.
        if constexpr (KeepFields) make_field_views();
        return true;
      }
      case ScanState::quoted: {
        const auto* quote =
            static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        const char* const stop = quote != nullptr ? quote : end;
        count_line_breaks(p, stop);
        if constexpr (KeepFields) record_.append(p, stop);
        p = stop;
        if (quote == nullptr) break;
        ++p;
        after_cr_ = false;
        state = ScanState::quote_in_quoted;
        break;
      }
      case ScanState::quote_in_quoted:
        // Two quotes in a row stand for one literal quote. Any other byte means the field was
        // closed, and the rest up to the delimiter is appended as unquoted text, so "ab"cd, reads
        // as abcd.
        if (*p == '"') {
          if constexpr (KeepFields) record_.push_back('"');
          ++p;
          state = ScanState::quoted;
        } else {
          state = ScanState::unquoted;  // text after the closing quote is kept as data
        }
        break;
    }
    pos_ = static_cast<std::size_t>(p - base);
  }
}

template <bool KeepFields>
bool CsvReader::finish_record_at_end(ScanState state) {
  switch (state) {
    // Only line breaks or nothing remained, so there is no record. Other states end a last record
    // that has no final line break; after a trailing comma the last field is empty.
    case ScanState::record_start:
      return false;
    case ScanState::quoted:
      // Accepting the rest of the file as one field would silently swallow its records.
      throw ReportFormatError(
          fmt::format("{}: line {}: a quoted field is not closed before the end of the file",
                      source_name_, record_line_));
    default:
      if constexpr (KeepFields) {
        end_field();
        make_field_views();
      }
      return true;
  }
}

// Makes block_[pos_, end_) hold unparsed, checked text; false at the end of the input.
bool CsvReader::refill() {
  for (;;) {
    // A bad byte is thrown only when parsing reaches it, after the valid text before it has been
    // returned.
    if (invalid_utf8_at_end_) throw_not_utf8();
    const std::size_t carried = filled_ - end_;
    // Bytes still carried when the input ends are a character that never finishes, and they are
    // reported as invalid on the next pass.
    if (input_ended_) {
      if (carried == 0) return false;
      invalid_utf8_at_end_ = true;  // the input ends inside a character
      continue;
    }
    // The partial character moves to the front for the next read to complete. block_offset_
    // advances by the parsed bytes, so positions in messages count from the input's start.
    std::memmove(block_.get(), block_.get() + end_, carried);
    block_offset_ += end_;
    pos_ = 0;
    end_ = 0;
    filled_ = carried;

    input_.read(block_.get() + carried, static_cast<std::streamsize>(block_size_));
    const auto got = static_cast<std::size_t>(input_.gcount());
    if (input_.bad()) {
      throw ReportReadError(fmt::format("{}: reading failed after byte {}", source_name_,
                                        block_offset_ + filled_ + got));
    }
    filled_ += got;
    input_ended_ = got < block_size_;

    const Utf8Check check =
        check_utf8(reinterpret_cast<const unsigned char*>(block_.get()), filled_);
    end_ = check.valid_end;
    invalid_utf8_at_end_ = check.status == Utf8Status::invalid;
    if (!start_checked_ && end_ > 0) {
      start_checked_ = true;
      // Spreadsheet programs write a byte-order mark; it would become part of the first
      // column's name.
      if (starts_with_byte_order_mark(block_.get(), end_)) pos_ = 3;
    }
    if (pos_ < end_) return true;
  }
}

bool CsvReader::take_line_break(char c) {
  if (c == '\n') {
    if (!after_cr_) ++line_;
    after_cr_ = false;
    return true;
  }
  if (c == '\r') {
    ++line_;
    after_cr_ = true;
    return true;
  }
  after_cr_ = false;
  return false;
}

const char* CsvReader::skip_line_breaks(const char* p, const char* end) {
  while (p != end && take_line_break(*p)) ++p;
  return p;
}

void CsvReader::count_line_breaks(const char* p, const char* end) {
  if (p == end) return;
  const auto n = static_cast<std::size_t>(end - p);
  if (std::memchr(p, '\r', n) != nullptr) {
    for (; p != end; ++p) take_line_break(*p);
    return;
  }
  const auto newlines = static_cast<std::size_t>(std::count(p, end, '\n'));
  // With no CR in the span, every LF ends a line except a first LF that completes a CR LF. With
  // after_cr_ set, the span LF, a, b, LF adds 1.
  line_ += newlines - (after_cr_ && *p == '\n' ? 1 : 0);
  after_cr_ = false;
}

void CsvReader::end_field() {
  field_ends_.push_back(record_.size());
}

void CsvReader::make_field_views() {
  fields_.clear();
  std::size_t start = 0;
  for (const std::size_t field_end : field_ends_) {
    fields_.emplace_back(record_.data() + start, field_end - start);
    start = field_end;
  }
}

void CsvReader::throw_not_utf8() const {
  throw ReportReadError(fmt::format("{}: line {}: the text is not valid UTF-8 (byte {})",
                                    source_name_, line_, block_offset_ + end_ + 1));
}

std::string quoted_cell(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() <= kLongest) return fmt::format("\"{}\"", text);
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("\"{}...\"", text.substr(0, cut));
}

}  // namespace brellow
