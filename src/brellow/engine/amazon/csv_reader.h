#pragma once

// Reader of the comma-separated dialect that Amazon's order-history reports are written in.
//
// Fields are separated by commas. A field that begins with a double quote is quoted: up to
// the closing quote, commas and line breaks are data and "" stands for one quote; text
// after the closing quote is data up to the next comma or line break. A quote inside a
// field that does not begin with one is data. Records end at CR, LF or CR LF outside
// quotes; completely empty lines are no records. A leading UTF-8 byte-order mark is
// dropped, and text that is not UTF-8 is an error.
//
// The input is read in large blocks and each record is assembled in a buffer that is
// reused, so memory holds one block and the longest record, whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brellow {

// Cell text for a message: cut at a character boundary after 40 bytes, and quoted.
std::string quoted_cell(std::string_view text);

class CsvReader {
 public:
  static constexpr std::size_t DEFAULT_BLOCK_SIZE = 64 * 1024;

  // source_name names the input in error messages (a report's path). block_size is how
  // many bytes are read from input at a time.
  CsvReader(std::istream& input, std::string source_name,
            std::size_t block_size = DEFAULT_BLOCK_SIZE);

  // Reads the next record; false at the end of the input. Throws ReportReadError for
  // text that is not UTF-8 or an input that fails, ReportFormatError for a quoted field
  // that the input ends in.
  bool read_record();

  // Like read_record, without keeping the fields: for counting records.
  bool skip_record();

  // The fields of the record last read; valid until the next read or skip.
  std::span<const std::string_view> fields() const { return fields_; }

  // The line, counting from 1, on which the record last read or skipped begins.
  std::size_t line_number() const { return record_line_; }

  const std::string& source_name() const { return source_name_; }

 private:
  enum class ScanState;

  template <bool KeepFields>
  bool scan_record();
  template <bool KeepFields>
  bool finish_record_at_end(ScanState state);
  bool refill();
  // Counts c when it ends a line (an LF right after a CR does not); false for other bytes.
  bool take_line_break(char c);
  const char* skip_line_breaks(const char* p, const char* end);
  void count_line_breaks(const char* p, const char* end);
  void end_field();
  void make_field_views();
  [[noreturn]] void throw_not_utf8() const;

  std::istream& input_;
  std::string source_name_;
  std::size_t block_size_;

  // block_[pos_, end_) is checked UTF-8 not yet parsed; block_[end_, filled_) is the start
  // of a character whose remaining bytes have not been read yet.
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t block_offset_ = 0;  // of block_[0] in the input
  bool input_ended_ = false;
  bool invalid_utf8_at_end_ = false;  // block_[end_] is the first byte that is not UTF-8
  bool start_checked_ = false;

  std::size_t line_ = 1;
  bool after_cr_ = false;  // the last byte consumed was a CR, so an LF now ends no line
  std::size_t record_line_ = 0;

  std::string record_;  // the fields of the current record, one after another
  std::vector<std::size_t> field_ends_;
  std::vector<std::string_view> fields_;
};

}  // namespace brellow
