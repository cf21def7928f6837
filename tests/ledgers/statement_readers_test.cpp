// Statement files of every supported format read into the same lines, and bad files are
// refused with the file, the line and what to do.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brellow/ledgers/statement/statement_reader.h"
#include "brellow/ledgers/statement/statement_values.h"

namespace brellow {
namespace {

using ::testing::HasSubstr;

// One card statement: purchases, a payment, a refund, a name beyond ASCII and an amount
// with a thousands separator.
struct ExpectedLine {
  // The expected date is the ISO text that to_iso_string gives.
  std::string date;
  std::string amount;  // positive for a purchase
  // The description as read, with entities and character sets already decoded.
  std::string description;
};
const std::vector<ExpectedLine> EXPECTED = {
    {"2024-02-05", "14.03", "AMZN Mktp US*RT4KL92B1"},
    {"2024-02-12", "1234.50", "Caf\xC3\xA9 & Co"},
    {"2024-03-14", "-300.00", "PAYMENT THANK YOU"},
    {"2024-03-21", "-16.73", "AMAZON.COM*RF9LC20H2"},
};

// closed_leaves adds end tags, as XML needs while SGML leaves them off; cafe carries the non-ASCII
// name in the encoding of the file that embeds it.
std::string ofx_transactions(bool closed_leaves, const std::string& cafe) {
  const auto leaf = [&](const std::string& tag, const std::string& value) {
    return "<" + tag + ">" + value + (closed_leaves ? "</" + tag + ">" : "") + "\n";
  };
  // The rows mix date forms, with a time and zone, a plain date and fractional seconds, an amount
  // with a plus sign and an &amp; entity, all of which must read the same as the other formats.
  const std::vector<std::vector<std::string>> rows = {
      {"DEBIT", "20240205120000[-5:EST]", "-14.03", "A1", "AMZN Mktp US*RT4KL92B1"},
      {"DEBIT", "20240212", "-1234.50", "A2", cafe + " &amp; Co"},
      {"PAYMENT", "20240314", "300.00", "A3", "PAYMENT THANK YOU"},
      {"CREDIT", "20240321000000.000", "+16.73", "A4", "AMAZON.COM*RF9LC20H2"}};
  std::string out;
  for (const auto& row : rows) {
    out += "<STMTTRN>\n" + leaf("TRNTYPE", row[0]) + leaf("DTPOSTED", row[1]) +
           leaf("TRNAMT", row[2]) + leaf("FITID", row[3]) + leaf("NAME", row[4]) + "</STMTTRN>\n";
  }
  return out;
}

// Headers end in CRLF, and extra_signon goes inside SONRS, where the QFX case adds its INTU
// fields.
std::string ofx_sgml(const std::string& extra_signon = "") {
  return "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\nSECURITY:NONE\r\nENCODING:USASCII\r\n"
         "CHARSET:1252\r\nCOMPRESSION:NONE\r\nOLDFILEUID:NONE\r\nNEWFILEUID:NONE\r\n\r\n"
         "<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n" +
         extra_signon +
         "</SONRS>\n</SIGNONMSGSRSV1>\n<CREDITCARDMSGSRSV1>\n<CCSTMTTRNRS>\n<CCSTMTRS>\n"
         "<CURDEF>USD\n<CCACCTFROM>\n<ACCTID>4111\n</CCACCTFROM>\n<BANKTRANLIST>\n" +
         ofx_transactions(false, "Caf\xE9") +
         "</BANKTRANLIST>\n</CCSTMTRS>\n</CCSTMTTRNRS>\n</CREDITCARDMSGSRSV1>\n</OFX>\n";
}

// The XML form declares UTF-8 and so passes the name's UTF-8 bytes.
std::string ofx_xml() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?OFX OFXHEADER=\"200\" VERSION=\"211\" "
         "SECURITY=\"NONE\" OLDFILEUID=\"NONE\" NEWFILEUID=\"NONE\"?>\n<OFX><CREDITCARDMSGSRSV1>"
         "<CCSTMTTRNRS><CCSTMTRS><CURDEF>USD</CURDEF><BANKTRANLIST>\n" +
         ofx_transactions(true, "Caf\xC3\xA9") +
         "</BANKTRANLIST></CCSTMTRS></CCSTMTTRNRS></CREDITCARDMSGSRSV1></OFX>\n";
}

// The second record uses an apostrophe year and a thousands separator, and the fourth has a U line
// before its T line with the same amount.
const std::string QIF =
    "!Type:CCard\nD02/05/2024\nT-14.03\nPAMZN Mktp US*RT4KL92B1\n^\nD2/12'24\nT-1,234.50\n"
    "PCaf\xC3\xA9 & Co\n^\nD03/14/2024\nT300.00\nPPAYMENT THANK YOU\n^\nD03/21/2024\nU16.73\n"
    "T16.73\nPAMAZON.COM*RF9LC20H2\n^\n";

struct SameStatementCase {
  std::string label;
  std::string text;
  StatementReadOptions options = {};
};

class SameStatement : public ::testing::TestWithParam<SameStatementCase> {};

// The expected kind is kBank for labels that contain "bank" and kCard for all others, so a case's
// label decides which kind it must read as.
TEST_P(SameStatement, GivesTheSameLines) {
  const Statement statement =
      read_statement_bytes(GetParam().text, "statement", GetParam().options);
  ASSERT_EQ(statement.lines.size(), EXPECTED.size());
  EXPECT_EQ(statement.kind, GetParam().label.find("bank") != std::string::npos
                                ? StatementKind::kBank
                                : StatementKind::kCard);
  for (std::size_t i = 0; i < EXPECTED.size(); ++i) {
    const StatementLine& line = statement.lines[i];
    SCOPED_TRACE(EXPECTED[i].description);
    EXPECT_EQ(to_iso_string(line.date), EXPECTED[i].date);
    // whole_cents is dereferenced, so every amount here must come out in whole cents.
    EXPECT_EQ(cents_text(*whole_cents(line.amount)), EXPECTED[i].amount);
    EXPECT_EQ(line.description, EXPECTED[i].description);
  }
}

// QIF.substr(12) drops the 12-character "!Type:CCard\n" so a byte-order-mark and CRLF header can
// go in its place; the summary block's beginning-balance row has no amount and must yield no line;
// the named-columns case skips a line before its header, reads (300.00) as negative and, with
// positive purchases, keeps 14.03 as it is; the numbered columns count from 1.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, SameStatement,
    ::testing::Values(
        SameStatementCase{"ofx_sgml_windows1252", ofx_sgml()},
        SameStatementCase{"ofx_xml", ofx_xml()},
        SameStatementCase{"qfx", ofx_sgml("<INTU.BID>3000\n<INTU.USERID>robin\n")},
        SameStatementCase{"qif", QIF},
        SameStatementCase{"qif_bom_crlf",
                          "\xEF\xBB\xBF" + std::string("!Type:CCard\r\n") + QIF.substr(12)},
        SameStatementCase{"csv_card_issuer",
                          "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n"
                          "02/05/2024,02/06/2024,AMZN Mktp US*RT4KL92B1,Shopping,Sale,-14.03,\n"
                          "02/12/2024,02/13/2024,Caf\xE9 & Co,Food,Sale,\"-1,234.50\",\n"
                          "03/14/2024,03/14/2024,PAYMENT THANK YOU,,Payment,300.00,\n"
                          "03/21/2024,03/22/2024,AMAZON.COM*RF9LC20H2,Shopping,Return,16.73,\n"},
        SameStatementCase{
            "csv_bank_with_summary_block",
            "Description,,Summary Amt.\nBeginning balance as of 02/01/2024,,\"2,000.00\"\n\n"
            "Date,Description,Amount,Running Bal.\n"
            "02/01/2024,Beginning balance as of 02/01/2024,,\"2,000.00\"\n"
            "2024-02-05,AMZN Mktp US*RT4KL92B1,-14.03,\"1,985.97\"\n"
            "2024-02-12,\"Caf\xC3\xA9 & Co\",\"-1,234.50\",751.47\n"
            "2024-03-14,PAYMENT THANK YOU,300.00,1051.47\n"
            "2024-03-21,AMAZON.COM*RF9LC20H2,16.73,1068.20\n"},
        SameStatementCase{"csv_bank_checking_with_details",
                          "Details,Posting Date,Description,Amount,Type,Balance,Check or Slip #\n"
                          "DEBIT,02/05/2024,\"AMZN Mktp US*RT4KL92B1\",-14.03,DEBIT_CARD,985.97,,\n"
                          "DEBIT,02/12/2024,\"Caf\xC3\xA9 & Co\",-1234.50,DEBIT_CARD,-248.53,,\n"
                          "CREDIT,03/14/2024,\"PAYMENT THANK YOU\",300.00,ACH_CREDIT,51.47,,\n"
                          "CREDIT,03/21/2024,\"AMAZON.COM*RF9LC20H2\",16.73,ACH_CREDIT,68.20,,\n"},
        SameStatementCase{"csv_bank_without_header",
                          "\"02/05/2024\",\"-14.03\",\"*\",\"\",\"AMZN Mktp US*RT4KL92B1\"\n"
                          "\"02/12/2024\",\"-1234.50\",\"*\",\"\",\"Caf\xC3\xA9 & Co\"\n"
                          "\"03/14/2024\",\"300.00\",\"*\",\"\",\"PAYMENT THANK YOU\"\n"
                          "\"03/21/2024\",\"16.73\",\"*\",\"\",\"AMAZON.COM*RF9LC20H2\"\n"},
        SameStatementCase{"csv_outflow_inflow",
                          "Date,Payee,Category,Memo,Outflow,Inflow\n"
                          "02/05/2024,AMZN Mktp US*RT4KL92B1,,,$14.03,\n"
                          "02/12/2024,Caf\xC3\xA9 & Co,,,\"$1,234.50\",\n"
                          "03/14/2024,PAYMENT THANK YOU,,,,$300.00\n"
                          "03/21/2024,AMAZON.COM*RF9LC20H2,,,,$16.73\n"},
        SameStatementCase{
            "csv_named_columns_positive_purchases",
            "When;What\nDay,Shop,Sum\n"
            "05.02.2024,AMZN Mktp US*RT4KL92B1,14.03\n"
            "12.02.2024,Caf\xC3\xA9 & Co,\"1,234.50\"\n"
            "14.03.2024,PAYMENT THANK YOU,(300.00)\n"
            "21.03.2024,AMAZON.COM*RF9LC20H2,-16.73\n",
            {"date=Day,description=Shop,amount=Sum", "DD.MM.YYYY", PurchaseSign::kPositive}},
        SameStatementCase{"csv_numbered_columns",
                          "2024-02-05,-14.03,AMZN Mktp US*RT4KL92B1\n"
                          "2024-02-12,-1234.50,Caf\xC3\xA9 & Co\n"
                          "2024-03-14,300,PAYMENT THANK YOU\n"
                          "2024-03-21,16.73,AMAZON.COM*RF9LC20H2\n",
                          {"date=1,amount=2,description=3", "", PurchaseSign::kNegative}}),
    [](const auto& info) { return info.param.label; });

struct BadFileCase {
  std::string label;
  std::string text;
  // The message is matched after the file name, with the line number it gives.
  std::string message;  // what the error says after the file's name
  StatementReadOptions options = {};
};

class BadFile : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFile, IsRefusedNamingFileAndLine) {
  try {
    read_statement_bytes(GetParam().text, "bad.statement", GetParam().options);
    FAIL() << "read without complaint";
  } catch (const StatementReadError& error) {
    // Each error must name "bad.statement" followed by the case's message.
    EXPECT_THAT(error.what(), HasSubstr("bad.statement" + GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFile,
    ::testing::Values(
        BadFileCase{"ofx_cut_inside_a_transaction", ofx_sgml().substr(0, ofx_sgml().find("A3")),
                    " line 42: the file ends inside this transaction"},
        BadFileCase{"ofx_cut_after_a_transaction",
                    ofx_sgml().substr(0, ofx_sgml().find("</BANKTRANLIST>")),
                    " line 27: the file ends before <BANKTRANLIST> is closed"},
        BadFileCase{"ofx_cut_inside_a_tag", ofx_xml().substr(0, ofx_xml().find("TRNAMT") + 3),
                    " line 7: a tag is not finished"},
        BadFileCase{"ofx_amount_not_a_number",
                    "OFXHEADER:100\n<OFX>\n<STMTTRN>\n<DTPOSTED>20240101"
                    "\n<TRNAMT>12.3.4\n</STMTTRN>\n</OFX>\n",
                    " line 5: the amount \"12.3.4\" is not a number"},
        BadFileCase{"csv_amount_not_a_number",
                    "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n"
                    "02/05/2024,02/06/2024,SHOP,,Sale,-14.03,\n"
                    "02/06/2024,02/06/2024,SHOP,,Sale,twelve,\n",
                    " line 3: the amount \"twelve\" is not a number"},
        BadFileCase{"csv_unknown_shape", "a,b,c\n1,2,3\n", " line 1: unknown CSV statement shape"},
        BadFileCase{"csv_sign_unknown", "Date,Description,Amount\n02/05/2024,SHOP,-1.00\n",
                    " line 1: cannot tell whether purchases are negative or positive in the amount "
                    "column; say which with --statement_sign"},
        BadFileCase{"csv_day_first_dates", "Date,Description,Debit,Credit\n25/02/2024,SHOP,1.00,\n",
                    " line 2: the date \"25/02/2024\" is not MM/DD/YYYY or YYYY-MM-DD; give its "
                    "form with --statement_date_format"},
        BadFileCase{"qif_splits_not_adding_up",
                    "!Type:CCard\nD02/05/2024\nT-10.00\nPSHOP\nSA\n$-4.00\nSB\n$-5.00\n^\n",
                    " line 2: the split amounts add up to -9.00, not to the transaction's -10.00"},
        BadFileCase{"qif_cut_short", "!Type:Bank\nD02/05/2024\nT-10.00\nPSHOP\n",
                    " line 2: the last transaction has no closing ^"},
        BadFileCase{"qif_investments", "!Type:Invst\nD02/05/2024\n^\n",
                    " line 1: investment accounts"}),
    [](const auto& info) { return info.param.label; });

// Two identical QIF records must still get distinct ids, and the same bytes read under another
// file name give the same ids; OFX lines take their FITIDs.
TEST(StatementIds, AreTheFitidElseStableAcrossReadsAndDistinctForRepeats) {
  const std::string repeated =
      "!Type:CCard\nD02/05/2024\nT-5.00\nPCOFFEE\n^\n"
      "D02/05/2024\nT-5.00\nPCOFFEE\n^\n";
  const auto ids = statement_line_ids(read_statement_bytes(repeated, "a.qif", {}));
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(statement_line_ids(read_statement_bytes(repeated, "b.qif", {})), ids);
  const auto ofx_ids = statement_line_ids(read_statement_bytes(ofx_sgml(), "a.ofx", {}));
  EXPECT_THAT(ofx_ids, ::testing::ElementsAre("A1", "A2", "A3", "A4"));
}

TEST(StatementValues, AmountsAreReadExactlyOrNotAtAll) {
  const std::vector<std::pair<std::string, std::optional<MicroUsd>>> cases = {
      {"-1,234.56", -1234560000}, {"$12.34", 12340000}, {"-$5.00", -5000000},
      {"$-5.00", -5000000},       {"+5", 5000000},      {"(12.34)", -12340000},
      {"12,5", 12500000},         {"0.000001", 1},      {"0.0000001", std::nullopt},
      {"12.3.4", std::nullopt},   {"", std::nullopt},   {"abc", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_statement_amount(text), expected) << text;
  }
}

TEST(StatementValues, DatesInPatternsAndUsualForms) {
  // A pattern fixes the field order, so "02/25/24" fails because 25 is not a month, and a pattern
  // without a year is refused.
  const auto pattern = DatePattern::parse("DD/MM/YY");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(to_iso_string(*pattern->read("25/02/24")), "2024-02-25");
  EXPECT_FALSE(pattern->read("02/25/24"));
  EXPECT_FALSE(DatePattern::parse("MM/DD"));
  for (const auto& [text, iso] :
       std::vector<std::pair<std::string, std::string>>{{"2024-02-05", "2024-02-05"},
                                                        {"20240205", "2024-02-05"},
                                                        {"2/5/2024", "2024-02-05"},
                                                        {"02/05/24", "2024-02-05"},
                                                        {"2/5'24", "2024-02-05"},
                                                        {"02-05-2024", "2024-02-05"}}) {
    const auto date = parse_usual_date(text);
    ASSERT_TRUE(date) << text;
    EXPECT_EQ(to_iso_string(*date), iso) << text;
  }
  // Usual forms check the calendar: the thirtieth of February and a thirteenth month are rejected
  // rather than read day first.
  EXPECT_FALSE(parse_usual_date("02/30/2024"));
  EXPECT_FALSE(parse_usual_date("13/02/2024"));
}

}  // namespace
}  // namespace brellow
