/*
 * These tests check that an Amazon data export gives the same used files and the same orders,
 * items and refunds whether it is read from a zip or from its unpacked folder. The files come from
 * a generated history and are laid out in a temporary directory, both as a folder and as a zip
 * written with libzip. Other tests check that a missing path, a file that is neither folder nor
 * zip, and a zip entry failing its check each raise ReportFormatError naming what failed. The last
 * test covers how make_export_order_source reacts to run settings with the export unset, empty or
 * set.
 */
#include "brellow/sources/amazon/amazon_export_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brellow/engine/amazon/report_errors.h"
#include "brellow/session/args.h"
#include "brellow/session/order_source_registry.h"
#include "brellow/sources/amazon/export_order_source.h"
#include "support/history_generator.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using test_support::TempDir;
using testing::HasSubstr;

// Files of a real export that the reader does not use.
const std::vector<ExportFile> kUnusedFiles = {
    {"Your Orders Part 1/Your Amazon Orders/Cart History.csv", "ASIN,Quantity\nB0,1\n"},
    {"Your Orders Part 1/Retail.CartItems.1/Retail.CartItems.1.csv", "x\n"},
    {"Your Orders Part 2/README.txt", "Your data\n"}};

// The fixed date and the scales determine the generated history, and the first test expects 58
// orders from it. Changing any of these options changes that count.
std::vector<ExportFile> generated_export() {
  HistoryOptions options;
  options.today = std::chrono::year(2024) / 6 / 30;
  options.order_scale = 0.1;
  options.other_transaction_scale = 0.01;
  return export_files(generate_history(options), {ExportLayout::current, 2, "USD", ""});
}

// A failed ASSERT here returns only from this helper, not from the calling test. The folder entry
// "Your Orders Part 1" is added explicitly before the files, and all names are stored as UTF-8.
void write_zip(const std::filesystem::path& path, const std::vector<ExportFile>& files) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_GE(zip_dir_add(archive, "Your Orders Part 1", ZIP_FL_ENC_UTF_8), 0);
  for (const ExportFile& file : files) {
    zip_source_t* source =
        zip_source_buffer(archive, file.contents.data(), file.contents.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(archive, file.path.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);  // copies the buffers while they still live
}

// The helper keeps the files' order, so comparisons also check the order of paths.
std::vector<std::string> paths_of(const std::vector<ExportFile>& files) {
  std::vector<std::string> paths;
  for (const ExportFile& file : files) paths.push_back(file.path);
  return paths;
}

// Both copies also hold kUnusedFiles. The reader must drop those and return the rest sorted by
// path, which is why the generated files are sorted before comparing.
TEST(AmazonExportArchiveTest, AZipAndItsFolderGiveTheSameFilesAndRecords) {
  const TempDir temp;
  std::vector<ExportFile> files = generated_export();
  std::vector<ExportFile> everything = files;
  everything.insert(everything.end(), kUnusedFiles.begin(), kUnusedFiles.end());
  write_export_folder(everything, temp.path() / "Your Orders");
  write_zip(temp.path() / "Your Orders.zip", everything);

  const auto from_zip = read_export_archive(temp.path() / "Your Orders.zip");
  const auto from_folder = read_export_archive(temp.path() / "Your Orders");
  std::sort(files.begin(), files.end(),
            [](const ExportFile& a, const ExportFile& b) { return a.path < b.path; });
  EXPECT_EQ(paths_of(from_zip), paths_of(files));  // the used ones only, by path
  EXPECT_EQ(paths_of(from_folder), paths_of(files));
  // Bounding the loop by all three sizes keeps a size mismatch, already reported above, from
  // indexing past the end.
  for (std::size_t i = 0; i < files.size() && i < from_zip.size() && i < from_folder.size(); ++i) {
    EXPECT_EQ(from_zip[i].contents, files[i].contents) << files[i].path;
    EXPECT_EQ(from_folder[i].contents, files[i].contents) << files[i].path;
  }

  // Both sources get the same domains, so any difference in what they read comes from zip versus
  // folder alone.
  ExportOrderSource zip_source({{"", temp.path() / "Your Orders.zip"}},
                               std::string(DEFAULT_AMAZON_DOMAINS));
  ExportOrderSource folder_source({{"", temp.path() / "Your Orders"}},
                                  std::string(DEFAULT_AMAZON_DOMAINS));
  const AmazonHistory a = zip_source.read({});
  const AmazonHistory b = folder_source.read({});
  ASSERT_EQ(a.orders.size(), 58u);
  ASSERT_EQ(a.orders.size(), b.orders.size());
  ASSERT_EQ(a.items.size(), b.items.size());
  ASSERT_EQ(a.refunds.size(), b.refunds.size());
  for (std::size_t i = 0; i < a.orders.size(); ++i) {
    EXPECT_EQ(a.orders[i]->order_id, b.orders[i]->order_id);
    EXPECT_EQ(a.orders[i]->shipment_date, b.orders[i]->shipment_date);
    EXPECT_EQ(a.orders[i]->total_charged, b.orders[i]->total_charged);
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) EXPECT_EQ(a.items[i]->title, b.items[i]->title);
  for (std::size_t i = 0; i < a.refunds.size(); ++i) {
    EXPECT_EQ(a.refunds[i]->total_refund_amount, b.refunds[i]->total_refund_amount);
  }
  // The export was generated in USD, so no row should be skipped for another currency.
  ASSERT_TRUE(a.skipped_rows);
  EXPECT_EQ(a.skipped_rows->other_currency, 0);
  EXPECT_EQ(zip_source.orders_origin(), (temp.path() / "Your Orders.zip").string());
}

// The first two messages name the file given. For a damaged entry, the message names the entry and
// then the archive it is in.
TEST(AmazonExportArchiveTest, WhatCannotBeReadIsAFormatErrorNamingIt) {
  const TempDir temp;
  const auto expect_error = [](const std::filesystem::path& path, const std::string& said) {
    try {
      read_export_archive(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ReportFormatError& error) {
      EXPECT_THAT(error.what(), HasSubstr(said)) << path;
    }
  };
  expect_error(temp.path() / "missing.zip", "missing.zip does not exist");
  expect_error(temp.write("notes.zip", "just text"),
               "notes.zip is neither a folder nor a zip file that can be read");

  // A damaged entry: the stored CRC no longer fits the data.
  const std::string csv(20000, 'x');
  write_zip(temp.path() / "damaged.zip",
            {{"Your Amazon Orders/Order History.csv", "Order ID\n" + csv}});
  // The bytes are changed in a copy read back from disk and then written over the same file.
  std::string bytes = test_support::read_file(temp.path() / "damaged.zip");
  const auto data = bytes.find("Order History.csv") + 40;
  for (std::size_t i = data; i < data + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  temp.write("damaged.zip", bytes);
  expect_error(temp.path() / "damaged.zip", "Your Amazon Orders/Order History.csv (in ");
}

// Before amazon_export is set, making a source is a logic error. An empty value gives a source
// that asks for the export. A path that does not exist still meets the requirement and fails only
// when read.
TEST(AmazonExportArchiveTest, TheSourceIsMadeFromTheSettings) {
  RunSettings settings(std::chrono::year(2024) / 6 / 30);
  EXPECT_THROW(make_export_order_source(settings), std::logic_error);
  settings.amazon_export = "";  // the window's field left empty
  EXPECT_THAT(make_export_order_source(settings)->unmet_requirement(),
              HasSubstr("Choose the Amazon data export"));
  settings.amazon_export = "/no/such/export.zip";
  const auto source = make_export_order_source(settings);
  EXPECT_EQ(source->unmet_requirement(), "");
  EXPECT_THROW(source->read({}), ReportFormatError);
}

}  // namespace
}  // namespace brellow
