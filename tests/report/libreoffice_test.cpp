// SPDX-License-Identifier: GPL-3.0-or-later
// The files a spreadsheet program opens, read back by LibreOffice: a report
// saved as .xls, the catalogue tables exported as .xls, and a report saved
// as .csv, each converted to CSV by headless LibreOffice and read with
// python's csv module. LibreOffice starts twice, once for all spreadsheet
// files and once for the CSV file (its CSV import options would apply to
// every file of a call), with a profile and a home of the test's own. The
// test skips, saying why, where soffice is not installed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "catalogue/operations_fixture.h"
#include "core/platform/file_system.h"
#include "core/report/report_writers.h"
#include "core/report/table_export.h"
#include "core/settings/messages.h"
#include "readers.h"

namespace tessary::report {
namespace {

using testing::Json;
using testing::Quote_Arg;
using testing::Read_Report;
using testing::Run_Reader;

// soffice on the PATH, or "".
std::string Find_Soffice() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/soffice";
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = {
      "Grüße aus Köln",      "Ελληνικά δεδομένα", "Мелодия и Ёлка",
      "日本語のファイル",    "קובץ עברי ملف",     "\xF0\x9F\x8E\xB5 song \xF0\x9F\x98\x80",
      "=1+1",                "-2+3",              "@SUM(A1:A2)",
      "\"quoted\" start.txt"};
  return names;
}

class LibreOffice_Test : public catalogue::Operations_Test {};

TEST_F(LibreOffice_Test, Reads_Every_Script_And_Runs_No_Name_As_A_Formula) {
  const std::string soffice = Find_Soffice();
  if (soffice.empty())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; scripts/setup installs it "
                    "(package libreoffice-calc-nogui)";
  const std::string in = dir.path() + "/in", csv_in = dir.path() + "/csv",
                    out = dir.path() + "/out";
  for (const auto& d : {in, csv_in, out}) std::filesystem::create_directories(d);

  Report r;
  r.Reset(1);
  r.title = "Report by disks";
  r.headings[0] = {4, "Disk name", true, false};
  r.headings[1] = {4, "Size", true, false};
  const auto& names = Names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    TReport_Rec rec;
    rec[0].Text = names[i];
    rec[1].Text = i % 2 == 0 ? "-" + std::to_string(i + 1) : std::to_string(i * 1024);
    r.data.Append(rec);
  }
  auto& real = platform::Real_File_System();
  Save_Report(real, in + "/report_xls.xls", r, {});
  Save_Report(real, csv_in + "/report_csv.csv", r, {});
  const auto group = catalogue::Create_Group(*dm, "Music", 0);
  for (std::size_t i = 0; i < names.size(); ++i) Add_Scanned_Disk(names[i], group, 1000);
  settings::Message_Catalogue messages;
  ASSERT_TRUE(Export_Tables(*dm, messages, in));

  const std::string environment = "HOME=" + Quote_Arg(dir.path() + "/home") + " timeout 300 " +
                                  Quote_Arg(soffice) + " --headless --norestore " +
                                  Quote_Arg("-env:UserInstallation=file://" + dir.path() +
                                            "/profile") +
                                  " --convert-to " +
                                  Quote_Arg("csv:Text - txt - csv (StarCalc):44,34,76,1") +
                                  " --outdir " + Quote_Arg(out);
  std::string spreadsheets;
  for (const auto& e : std::filesystem::directory_iterator(in))
    spreadsheets += " " + Quote_Arg(e.path().string());
  const auto converted = Run_Reader(environment + spreadsheets);
  ASSERT_EQ(converted.status, 0) << converted.out;
  // The CSV read as UTF-8, comma-separated, formulas evaluated (as the
  // import dialog offers by default).
  const auto converted_csv = Run_Reader(
      environment + " " +
      Quote_Arg("--infilter=Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,"
                "false,-1,true") +
      " " + Quote_Arg(csv_in + "/report_csv.csv"));
  ASSERT_EQ(converted_csv.status, 0) << converted_csv.out;

  const auto report_xls = Read_Report("csv", out + "/report_xls.csv");
  const auto report_csv = Read_Report("csv", out + "/report_csv.csv");
  const auto disks = Read_Report("csv", out + "/CD_T.csv");
  for (const auto* read : {&report_xls, &report_csv, &disks}) {
    ASSERT_EQ(read->status, 0) << read->out;
  }
  EXPECT_EQ(report_xls.At(0, 0), Json("Report by disks"));
  EXPECT_EQ(report_xls.At(2, 0), Json("Disk name"));
  int name_column = -1;
  for (int c = 0; c < 40 && name_column < 0; ++c) {
    if (disks.At(0, c) == Json("Name")) name_column = c;
  }
  ASSERT_GE(name_column, 0) << disks.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int row = static_cast<int>(i);
    // A spreadsheet's text cell is never a formula: the name as it is.
    EXPECT_EQ(report_xls.At(row + 3, 0), Json(names[i])) << names[i];
    // The disk table holds these disks only, in the order they were added.
    EXPECT_EQ(disks.At(row + 1, name_column), Json(names[i])) << names[i];
    // CSV: what a spreadsheet would run gets its apostrophe and stays text.
    const bool formula = names[i][0] == '=' || names[i][0] == '-' || names[i][0] == '@';
    EXPECT_EQ(report_csv.At(row + 3, 0), Json(formula ? "'" + names[i] : names[i])) << names[i];
    // The sizes are numbers, read as numbers.
    EXPECT_EQ(report_csv.At(row + 3, 1), Json(std::string(r.data.Cell(i, 1)))) << i;
  }
}

}  // namespace
}  // namespace tessary::report
