/*
 * Tests CsvReader by reading each input through read_record with several block sizes and checking
 * that every size gives the same records and starting line numbers. The same line numbers must
 * come out of skip_record. Further tests check that text which is not UTF-8 throws ReportReadError
 * naming the file and the line, that a quoted field still open at the end throws
 * ReportFormatError, and that a failing stream becomes a ReportReadError.
 */
#include "brellow/engine/amazon/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "brellow/engine/amazon/report_errors.h"

namespace brellow {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using Records = std::vector<std::vector<std::string>>;

// Tiny blocks make records, quotes, CR LF pairs and multi-byte characters straddle reads.
const std::vector<std::size_t> BLOCK_SIZES = {1, 2, 3, 5, CsvReader::DEFAULT_BLOCK_SIZE};

// line_number() is read right after each read_record call, so it records the line on which that
// record begins.
struct ReadResult {
  Records records;
  std::vector<std::size_t> lines;  // where each record begins
};

// Copies each record's fields into owned strings before reading the next one, and notes the
// record's starting line.
ReadResult read_all(const std::string& text, std::size_t block_size) {
  std::istringstream input(text);
  CsvReader reader(input, "orders.csv", block_size);
  ReadResult result;
  while (reader.read_record()) {
    result.records.emplace_back(reader.fields().begin(), reader.fields().end());
    result.lines.push_back(reader.line_number());
  }
  return result;
}

// Gives only the line numbers; comparing them with read_all's shows that skipping advances through
// the input exactly as reading does.
std::vector<std::size_t> skip_all(const std::string& text, std::size_t block_size) {
  std::istringstream input(text);
  CsvReader reader(input, "orders.csv", block_size);
  std::vector<std::size_t> lines;
  while (reader.skip_record()) lines.push_back(reader.line_number());
  return lines;
}

struct DialectCase {
  std::string name;
  std::string text;
  Records records;
};

class DialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectTest, ReadsTheSameRecordsWhateverTheBlockSize) {
  for (const std::size_t block_size : BLOCK_SIZES) {
    SCOPED_TRACE(block_size);
    const ReadResult result = read_all(GetParam().text, block_size);
    EXPECT_EQ(result.records, GetParam().records);
    EXPECT_EQ(skip_all(GetParam().text, block_size), result.lines);
  }
}

// A quote is special only at the start of a field; text after a closing quote is joined to the
// field. Empty lines are skipped, but a line holding "" is a record with one empty field. A byte
// order mark is dropped only at the very start of the input, so the second one stays as a field.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialectTest,
    ::testing::Values(
        DialectCase{
            "plain", "Order ID,Title\n112-1,Pens\n", {{"Order ID", "Title"}, {"112-1", "Pens"}}},
        DialectCase{"quoted_comma", "\"Pens, blue\",2\n", {{"Pens, blue", "2"}}},
        DialectCase{"quoted_line_breaks",
                    "\"one\ntwo\r\nthree\rfour\",x\n",
                    {{"one\ntwo\r\nthree\rfour", "x"}}},
        DialectCase{"doubled_quotes", "\"say \"\"hi\"\"\",\"\"\"\"\n", {{"say \"hi\"", "\""}}},
        DialectCase{"quote_inside_unquoted_field",
                    "Monitor 27\" wide,a\"b\"\"c\n",
                    {{"Monitor 27\" wide", "a\"b\"\"c"}}},
        DialectCase{"text_after_closing_quote", "\"ab\"cd,e\n", {{"abcd", "e"}}},
        DialectCase{"lf", "a\nb\n", {{"a"}, {"b"}}},
        DialectCase{"crlf", "a\r\nb\r\n", {{"a"}, {"b"}}},
        DialectCase{"cr", "a\rb\r", {{"a"}, {"b"}}},
        DialectCase{"no_final_line_break", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        DialectCase{"empty_lines_skipped", "\n\r\na\n\n\r\r\nb\r\n\n", {{"a"}, {"b"}}},
        DialectCase{"empty_fields", ",\na,,\n,b", {{"", ""}, {"a", "", ""}, {"", "b"}}},
        DialectCase{"quoted_empty_field_is_a_record", "\"\"\n\"\",\"\"\n", {{""}, {"", ""}}},
        DialectCase{"blanks_kept", " a , b \n", {{" a ", " b "}}},
        DialectCase{"short_and_long_records",
                    "a,b,c\n1\n1,2,3,4\n",
                    {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
        DialectCase{"quoted_field_at_end", "a,\"b\"", {{"a", "b"}}},
        DialectCase{"comma_at_end", "a,", {{"a", ""}}},
        DialectCase{"multibyte_text", "Café,€5,\"😀\"\n", {{"Café", "€5", "😀"}}},
        DialectCase{"byte_order_mark_dropped",
                    "\xEF\xBB\xBFOrder ID\n\xEF\xBB\xBF\n",
                    {{"Order ID"}, {"\xEF\xBB\xBF"}}},
        DialectCase{"empty_input", "", {}}, DialectCase{"only_line_breaks", "\r\n\n\r", {}}),
    [](const auto& info) { return info.param.name; });

TEST(CsvReaderTest, NumbersLinesAsAnEditorDoes) {
  // Record 2 holds a line break; line 4 is empty; CR alone ends line 5.
  const std::string text = "h\n\"a\r\nb\",c\r\n\r\nd\re\n";
  for (const std::size_t block_size : BLOCK_SIZES) {
    SCOPED_TRACE(block_size);
    EXPECT_EQ(read_all(text, block_size).lines, (std::vector<std::size_t>{1, 2, 5, 6}));
  }
}

struct BadTextCase {
  std::string name;
  std::string text;
  std::string where;
};

class NotUtf8Test : public ::testing::TestWithParam<BadTextCase> {};

TEST_P(NotUtf8Test, IsAReadErrorNamingTheFileAndLine) {
  for (const std::size_t block_size : BLOCK_SIZES) {
    SCOPED_TRACE(block_size);
    // The message must name the file, mention UTF-8 and give the line holding the bad bytes, for
    // every block size.
    EXPECT_THAT([&] { read_all(GetParam().text, block_size); },
                ::testing::ThrowsMessage<ReportReadError>(AllOf(
                    HasSubstr("orders.csv"), HasSubstr("UTF-8"), HasSubstr(GetParam().where))));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotUtf8Test,
    ::testing::Values(BadTextCase{"latin1", "Title\nCaf\xE9\n", "line 2"},
                      BadTextCase{"stray_continuation_byte", "a,\x80\n", "line 1"},
                      BadTextCase{"overlong_slash", "\xC0\xAF", "line 1"},
                      BadTextCase{"surrogate", "a\nb\n\"\xED\xA0\x80\"", "line 3"},
                      BadTextCase{"past_last_code_point", "\xF4\x90\x80\x80", "line 1"},
                      BadTextCase{"cut_at_end", "a\n\xE2\x82", "line 2"},
                      BadTextCase{"cut_before_comma", "\xE2\x82,x\n", "line 1"}),
    [](const auto& info) { return info.param.name; });

TEST(CsvReaderTest, QuotedFieldOpenAtTheEndIsAFormatError) {
  for (const std::size_t block_size : BLOCK_SIZES) {
    SCOPED_TRACE(block_size);
    EXPECT_THAT([&] { read_all("Title\n\"Pens, blue\nx,y\n", block_size); },
                ::testing::ThrowsMessage<ReportFormatError>(
                    AllOf(HasSubstr("orders.csv"), HasSubstr("line 2"), HasSubstr("quoted"))));
  }
}

// A stream whose source fails after the first bytes, as a disk read error would.
class FailingBuffer : public std::streambuf {
 public:
  // The get area holds the two characters "a,". The next refill throws, so the failure comes in
  // the middle of the first record.
  FailingBuffer() { setg(text_, text_, text_ + 2); }

 protected:
  int_type underflow() override { throw std::ios_base::failure("device error"); }

 private:
  char text_[2] = {'a', ','};
};

TEST(CsvReaderTest, InputThatFailsIsAReadError) {
  FailingBuffer buffer;
  std::istream input(&buffer);
  CsvReader reader(input, "orders.csv");
  // The reader must report the failure as a ReportReadError that names the file.
  EXPECT_THAT([&] { reader.read_record(); },
              ::testing::ThrowsMessage<ReportReadError>(HasSubstr("orders.csv")));
}

}  // namespace
}  // namespace brellow
