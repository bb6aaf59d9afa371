// SPDX-License-Identifier: GPL-3.0-or-later
// The five report writers: their exact bytes for a small report, the edge
// cases (empty body, long cells, commas, line breaks, RTF shading and font
// table), the atomic save, and the files read back by other programs.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/platform/file_system.h"
#include "core/report/report_writers.h"
#include "readers.h"
#include "test_support.h"

namespace tessary::report {
namespace {

using testing::Read_Html;
using testing::Read_Rtf;
using testing::Read_Xls;

// Name (width 8), a hidden column, Descr (multi-line, width 11).
Report Small_Report() {
  Report r;
  r.Reset(1);
  r.title = "Disks";
  r.headings[0] = {8, "Name", true, false};
  r.headings[1] = {3, "Hidden", false, false};
  r.headings[2] = {11, "Descr", true, true};
  TReport_Rec a;
  a[0].Text = "a,b";
  a[1].Text = "hid";
  a[2].Text = "one\r\ntwo";
  r.data.Append(a);
  TReport_Rec b;
  b[0].Text = "q\"x";
  r.data.Append(b);
  return r;
}

std::string Write(Report_Format format, const Report& r, Print_Options print = {}) {
  String_Sink sink;
  Write_Report(format, r, print, Rtf_Font{}, sink);
  return sink.Bytes();
}

TEST(Report_Writers, Text_Csv_And_Html_Bytes_Of_A_Small_Report) {
  const Report r = Small_Report();
  EXPECT_EQ(Write(Report_Format::Text, r),
            "Disks\r\n\r\n"
            "    Name        Descr      \r\n"
            "    a,b         one two    \r\n"
            "    q\"x                    \r\n");
  EXPECT_EQ(Write(Report_Format::Csv, r),
            "Disks,\r\n\r\n"
            "Name,Descr,\r\n"
            "\"a,b\",one two,\r\n"
            "q\"x,,\r\n");
  EXPECT_EQ(Write(Report_Format::Html, r),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><html><head>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=utf-8\">\t<title>Disks</title>"
            "</head><body>\r\n"
            "<H1>Disks</H1>\r\n"
            "<table cellspacing=\"2\" cellpadding=\"2\" border=\"1\">\r\n"
            "  <th>Name  </th>\r\n"
            "  <th>Descr  </th>\r\n"
            "  <tr>\r\n"
            "    <td>a,b</td>\r\n"
            "    <td>one<br>two</td>\r\n"
            "  </tr>\r\n"
            "  <tr>\r\n"
            "    <td>q&quot;x</td>\r\n"
            "    <td></td>\r\n"
            "  </tr>\r\n"
            "</table>\r\n"
            "</body></html>\r\n");
}

TEST(Report_Writers, Print_Options_Leave_Out_Title_And_Headers) {
  const Report r = Small_Report();
  struct Case {
    Report_Format format;
    Print_Options print;
    std::string expected;
  };
  const Case cases[] = {
      {Report_Format::Text,
       {false, true},
       "    Name        Descr      \r\n"
       "    a,b         one two    \r\n"
       "    q\"x                    \r\n"},
      {Report_Format::Text,
       {true, false},
       "Disks\r\n\r\n"
       "    a,b         one two    \r\n"
       "    q\"x                    \r\n"},
      {Report_Format::Csv, {false, false}, "\"a,b\",one two,\r\nq\"x,,\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Write(c.format, r, c.print), c.expected);
}

// Reads the records of a spreadsheet file: (type, data).
std::vector<std::pair<std::uint16_t, std::string>> Records(const std::string& bytes) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const auto type = Load_Fixed<std::uint16_t>(bytes.data() + at);
    const auto length = Load_Fixed<std::uint16_t>(bytes.data() + at + 2);
    out.emplace_back(type, bytes.substr(at + 4, length));
    at += 4 + length;
  }
  EXPECT_EQ(at, bytes.size()) << "the last record runs past the end";
  return out;
}

TEST(Report_Writers, Spreadsheet_Records_Of_A_Small_Report) {
  const std::string bytes = Write(Report_Format::Xls, Small_Report());
  const auto records = Records(bytes);
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(records[0].first, 0x0809);
  EXPECT_EQ(records[0].second, std::string("\x00\x00\x10\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(records[1].first, 0x0042);
  EXPECT_EQ(records[1].second, std::string("\xE4\x04", 2));  // 1252
  // Title at (0, 0), captions in row 2, report rows from row 3, hidden
  // column left out without a gap.
  auto label = [](int row, int col, const std::string& text) {
    std::string d;
    Put_Fixed<std::uint16_t>(d, static_cast<std::uint16_t>(row));
    Put_Fixed<std::uint16_t>(d, static_cast<std::uint16_t>(col));
    Put_Fixed<std::uint16_t>(d, 0);
    Put_Fixed<std::uint16_t>(d, static_cast<std::uint16_t>(text.size()));
    return d + text;
  };
  const std::pair<std::uint16_t, std::string> expected[] = {
      {0x0204, label(0, 0, "Disks")},   {0x0204, label(2, 0, "Name")},
      {0x0204, label(2, 1, "Descr")},   {0x0204, label(3, 0, "a,b")},
      {0x0204, label(3, 1, "one two")}, {0x0204, label(4, 0, "q\"x")},
      {0x0204, label(4, 1, "")},        {0x000A, ""}};
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(records[i + 2], expected[i]) << i;
}

TEST(Report_Writers, Number_Record) {
  String_Sink sink;
  Biff_Writer xls(sink);
  xls.Write_Number(2, 7, 1.5);
  std::string expected("\x03\x02\x0E\x00\x07\x00\x02\x00\x00\x00", 10);
  Put_F64(expected, 1.5);
  EXPECT_EQ(sink.Bytes(), expected);
}

TEST(Report_Writers, Empty_Body_Still_Makes_A_Complete_Document) {
  Report r = Small_Report();
  r.data.Clear();
  EXPECT_EQ(Write(Report_Format::Csv, r), "Disks,\r\n\r\nName,Descr,\r\n");
  EXPECT_EQ(Write(Report_Format::Text, r), "Disks\r\n\r\n    Name        Descr      \r\n");
  const std::string html = Write(Report_Format::Html, r);
  EXPECT_NE(html.find("  <th>Descr  </th>\r\n</table>\r\n</body></html>\r\n"), std::string::npos)
      << html;
  const auto records = Records(Write(Report_Format::Xls, r));
  ASSERT_EQ(records.size(), 6u);  // BOF, CODEPAGE, title, two captions, EOF
  EXPECT_EQ(records.back().first, 0x000A);
  const std::string rtf = Write(Report_Format::Rtf, r);
  EXPECT_EQ(rtf.substr(rtf.size() - 4), "\r\n}}");
  EXPECT_NE(rtf.find("Name\\cell Descr\\cell }"), std::string::npos);
}

TEST(Report_Writers, A_300_Character_Cell_Is_Cut_Only_In_The_Spreadsheet) {
  Report r;
  r.Reset(1);
  r.headings[0] = {300, "Long", true, false};
  TReport_Rec rec;
  rec[0].Text = std::string(299, 'x') + "Y";
  r.data.Append(rec);
  const Print_Options none{false, false};
  const auto records = Records(Write(Report_Format::Xls, r, none));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].second.size(), 8u + 255u);
  EXPECT_EQ(records[2].second.substr(8), std::string(255, 'x'));
  for (auto f : {Report_Format::Text, Report_Format::Csv, Report_Format::Html, Report_Format::Rtf})
    EXPECT_NE(Write(f, r, none).find(std::string(299, 'x') + "Y"), std::string::npos);
  // The cut counts characters of the code page: 254 letters and "ä" (two
  // bytes in UTF-8, one in Windows-1252) make 255.
  rec[0].Text = std::string(254, 'x') + "\xC3\xA4" + "tail";
  r.data.Clear();
  r.data.Append(rec);
  EXPECT_EQ(Records(Write(Report_Format::Xls, r, none))[2].second.substr(8),
            std::string(254, 'x') + "\xE4");
}

TEST(Report_Writers, Csv_Quoting) {
  struct Case {
    std::string field, written;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "say \"hi\""},      // a quote without comma stays as it is
      {"a,\"b\"", "\"a,\"\"b\"\"\""},    // quoted: the inner quotes doubled
      {"two\nlines", "\"two\nlines\""},  // a line break outside a multi-line column
  };
  for (const auto& c : cases) EXPECT_EQ(Csv_Field(c.field), c.written) << c.field;
}

TEST(Report_Writers, Line_Breaks_Of_A_Multi_Line_Column_Per_Writer) {
  Report r;
  r.Reset(1);
  r.headings[0] = {5, "D", true, true};
  TReport_Rec rec;
  rec[0].Text = "a\r\nb\nc";
  r.data.Append(rec);
  const Print_Options none{false, false};
  EXPECT_EQ(Write(Report_Format::Text, r, none), "    a b c\r\n");
  EXPECT_EQ(Write(Report_Format::Csv, r, none), "a b c,\r\n");
  EXPECT_NE(Write(Report_Format::Html, r, none).find("<td>a<br>b<br>c</td>"), std::string::npos);
  EXPECT_NE(Write(Report_Format::Rtf, r, none).find("a b c\\cell "), std::string::npos);
  EXPECT_EQ(Records(Write(Report_Format::Xls, r, none))[2].second.substr(8), "a b c");
}

TEST(Report_Writers, Rtf_Header_Fonts_And_Shading) {
  Report r = Small_Report();
  const std::string rtf = Write(Report_Format::Rtf, r, {true, false});
  // One font entry: the bold copy of the same font adds none.
  const std::string header =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab720{\\fonttbl{\\f0\\fmodern\\fcharset0 Courier "
      "New;}}"
      "{\\colortbl\\red0\\green0\\blue0;\\red128\\green0\\blue0;";
  EXPECT_EQ(rtf.substr(0, header.size()), header);
  EXPECT_NE(rtf.find("\\red255\\green255\\blue255;}\\par \\pard\\plain\\f0\\fs20\\b Disks\\par "
                     "\\pard\\plain\\cgrid{\\stylesheet"),
            std::string::npos);
  // Without headers the first data row is the fixed row: all its cells are
  // shaded; in the next row only the first column is.
  const std::string borders = "\\clbrdrr\\brdrs\\brdrw10";
  const std::string first_row = "\\trowd";
  const auto row1 = rtf.find(first_row);
  const auto row2 = rtf.find(first_row, row1 + 1);
  ASSERT_NE(row2, std::string::npos);
  const std::string defs1 = rtf.substr(row1, rtf.find("\\pard", row1) - row1);
  const std::string defs2 = rtf.substr(row2, rtf.find("\\pard", row2) - row2);
  EXPECT_NE(defs1.find(borders + "\\clcbpat8\\cltxlrtb\\cellx1068"), std::string::npos) << defs1;
  EXPECT_NE(defs1.find(borders + "\\clcbpat8\\cltxlrtb\\cellx2028"), std::string::npos) << defs1;
  EXPECT_NE(defs2.find(borders + "\\clcbpat8\\cltxlrtb\\cellx1068"), std::string::npos) << defs2;
  EXPECT_NE(defs2.find(borders + "\\cltxlrtb\\cellx2028"), std::string::npos) << defs2;
  EXPECT_NE(rtf.find("\\pard\\ri-123\\nowidctlpar\\widctlpar\\intbl\\adjustright "
                     "{\\f0\\fs20\\cgrid0 a,b\\cell one two\\cell }"
                     "\\pard \\nowidctlpar\\widctlpar\\intbl\\adjustright {\\row}"),
            std::string::npos);
  const std::string end = "{\\row}\\pard\\nowidctlpar\\widctlpar\\adjustright {\r\n}}";
  EXPECT_EQ(rtf.substr(rtf.size() - end.size()), end);
}

Rtf_Font Font(std::string name, int points = 10, int pitch_and_family = 49, int charset = 0) {
  Rtf_Font f;
  f.name = std::move(name);
  f.points = points;
  f.pitch_and_family = pitch_and_family;
  f.charset = charset;
  return f;
}

TEST(Report_Writers, Rtf_Font_Table_Entries) {
  struct Case {
    int pitch_and_family, charset;
    std::string entry;
  };
  const Case cases[] = {
      {0, 0, "{\\f0\\fdontcare\\fcharset0 F;}"},
      {17, 1, "{\\f0\\froman\\fcharset1 F;}"},
      {34, 2, "{\\f0\\fswiss\\fcharset2 F;}"},
      {49, 128, "{\\f0\\fmodern\\fcharset128 F;}"},
      {66, 255, "{\\f0\\fscript\\fcharset255 F;}"},
      {80, 204, "{\\f0\\fdecorative F;}"},  // unknown charset
      {120, 238, "{\\f0\\froman F;}"},
  };
  for (const auto& c : cases) {
    String_Sink sink;
    Rtf_Writer rtf(sink);
    rtf.Add_Font(Font("F", 10, c.pitch_and_family, c.charset));
    ASSERT_EQ(rtf.Font_Table().size(), 1u);
    EXPECT_EQ(rtf.Font_Table()[0], c.entry);
  }
  String_Sink sink;
  Rtf_Writer rtf(sink);
  rtf.Add_Font(Font("Arial"));
  rtf.Add_Font(Font("Courier"));
  rtf.Add_Font(Font("Arial"));
  ASSERT_EQ(rtf.Font_Table().size(), 2u);
  EXPECT_EQ(rtf.Font_Table()[1], "{\\f1\\fmodern\\fcharset0 Courier;}");
  Rtf_Font styled = Font("Courier", 12);
  styled.bold = styled.italic = styled.underline = styled.strike_out = true;
  styled.colour = 0x0000FF;
  EXPECT_EQ(rtf.Font_Words(styled), "\\f1\\fs24\\b\\i\\ul\\strike\\cf9");
  styled.colour = 0x123456;  // not in the colour table
  EXPECT_EQ(rtf.Font_Words(Font("Unknown", 8)), "\\f0\\fs16");
  EXPECT_EQ(rtf.Font_Words(styled), "\\f1\\fs24\\b\\i\\ul\\strike");
}

TEST(Report_Writers, Special_Characters_Are_Escaped_In_Html_And_Rtf) {
  EXPECT_EQ(Html_Escape("Tom & <Jerry>"), "Tom &amp; &lt;Jerry&gt;");
  EXPECT_EQ(Rtf_Escape("a\\b{c}"), "a\\\\b\\{c\\}");
  EXPECT_EQ(Rtf_Escape("\xC3\xA4\xD0\x96"), "{\\u228?}{\\u1046?}");
  EXPECT_EQ(Rtf_Escape("\xF0\x9F\x8E\xB5"),
            "{\\u-10180?\\u-8267?}");  // U+1F3B5 as a surrogate pair
}

TEST(Report_Writers, Extension_Chooses_The_Writer_Exactly) {
  struct Case {
    std::string name;
    Report_Format format;
  };
  const Case cases[] = {
      {"r.csv", Report_Format::Csv},      {"r.xls", Report_Format::Xls},
      {"r.htm", Report_Format::Html},     {"r.rtf", Report_Format::Rtf},
      {"r.txt", Report_Format::Text},     {"r.HTM", Report_Format::Text},
      {"r.html", Report_Format::Text},    {"r", Report_Format::Text},
      {"dir.csv/r", Report_Format::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(Format_For_File_Name(c.name), c.format) << c.name;
}

TEST(Report_Writers, Too_Many_Rows_For_A_Spreadsheet_Are_Refused) {
  Report r;
  r.Reset(1);
  r.headings[0] = {1, "N", true, false};
  for (std::size_t i = 0; i < kXls_Max_Report_Rows; ++i) r.data.Append_Empty();
  EXPECT_NO_THROW(Write(Report_Format::Xls, r));
  r.data.Append_Empty();
  try {
    Write(Report_Format::Xls, r);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("65533"), std::string::npos) << e.what();
  }
}

// ---- Saving ----

class Failing_Stream_File_System : public platform::Posix_File_System {
 public:
  std::size_t fail_after = 0;  // bytes accepted before the disk is full
  std::unique_ptr<platform::Write_Stream> Create_Stream(const std::string& path) override {
    created.push_back(path);
    return std::make_unique<Stream>(Posix_File_System::Create_Stream(path), fail_after);
  }
  std::vector<std::string> created;

 private:
  class Stream : public platform::Write_Stream {
   public:
    Stream(std::unique_ptr<platform::Write_Stream> inner, std::size_t budget)
        : inner_(std::move(inner)), budget_(budget) {}
    platform::Fs_Status Append(std::string_view data) override {
      if (data.size() > budget_) return {ENOSPC};
      budget_ -= data.size();
      return inner_->Append(data);
    }
    platform::Fs_Status Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    platform::Fs_Status Sync() override { return inner_->Sync(); }
    platform::Fs_Status Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<platform::Write_Stream> inner_;
    std::size_t budget_;
  };
};

TEST(Report_Save, A_Full_Disk_Leaves_The_Old_File_And_No_Temporary_File) {
  tessary::testing::Temp_Dir dir;
  const std::string path = dir.File("report.csv");
  tessary::testing::Write_All(path, "old");
  Failing_Stream_File_System fs;
  fs.fail_after = 10;
  try {
    Save_Report(fs, path, Small_Report(), {});
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tessary::testing::Read_All(path), "old");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
  fs.fail_after = 1 << 20;
  Save_Report(fs, path, Small_Report(), {});
  EXPECT_EQ(tessary::testing::Read_All(path), Write(Report_Format::Csv, Small_Report()));
}

TEST(Report_Save, Unwritable_Targets_Give_A_Message_Naming_Them) {
  tessary::testing::Temp_Dir dir;
  auto& fs = platform::Real_File_System();
  const std::string cases[] = {dir.File("missing/r.txt"), dir.path()};
  for (const auto& path : cases) {
    try {
      Save_Report(fs, path, Small_Report(), {});
      ADD_FAILURE() << "no error for " << path;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

// ---- Read back by other programs ----

// A report with a German and a Cyrillic name, characters that mean something
// in HTML and RTF, a comma, a two-line description and a 300-byte cell.
Report Mixed_Report() {
  Report r;
  r.Reset(1);
  r.title = "Report by disks. Report generated at 15.12.2026 by Tessary";
  r.headings[0] = {10, "Disk name", true, false};
  r.headings[1] = {10, "Description", true, true};
  r.headings[2] = {10, "Size", true, false};
  const std::vector<std::array<std::string, 3>> rows = {
      {"Grüße", "line one\r\nline two", "1.50 MB"},
      {"Мелодия", "Tom & <Jerry> {x} \\y", "12,5"},
      {std::string(300, 'z'), "", "0 bytes"},
  };
  for (const auto& row : rows) {
    TReport_Rec rec;
    for (std::size_t c = 0; c < 3; ++c) rec[c].Text = row[c];
    r.data.Append(rec);
  }
  return r;
}

class Report_Readers : public ::testing::Test {
 protected:
  std::string Save(const std::string& name) {
    const std::string path = dir.File(name);
    Save_Report(platform::Real_File_System(), path, Mixed_Report(), {});
    return path;
  }
  tessary::testing::Temp_Dir dir;
};

TEST_F(Report_Readers, Xlrd_Reads_The_Cells_With_Their_Characters) {
  const auto read = Read_Xls(Save("r.xls"));
  ASSERT_EQ(read.status, 0) << read.out;
  // Both scripts cannot share one code page: the Cyrillic page is chosen (it
  // loses two letters, the Western page seven) and "ü", "ß" show as "?".
  EXPECT_EQ(read.out,
            "0\t0\tReport by disks. Report generated at 15.12.2026 by Tessary\n"
            "2\t0\tDisk name\n2\t1\tDescription\n2\t2\tSize\n"
            "3\t0\tGr??e\n3\t1\tline one line two\n3\t2\t1.50 MB\n"
            "4\t0\tМелодия\n4\t1\tTom & <Jerry> {x} \\y\n4\t2\t12,5\n"
            "5\t0\t" +
                std::string(255, 'z') + "\n5\t2\t0 bytes\n");
}

TEST_F(Report_Readers, Xlrd_Reads_German_And_Cyrillic_Names_In_Their_Code_Pages) {
  struct Case {
    std::string name, code_page;
  };
  const Case cases[] = {{"Grüße aus Köln", std::string("\xE4\x04", 2)},
                        {"Мелодия и Ёлка", std::string("\xE3\x04", 2)}};
  for (const auto& c : cases) {
    Report r;
    r.Reset(1);
    r.headings[0] = {5, "Name", true, false};
    TReport_Rec rec;
    rec[0].Text = c.name;
    r.data.Append(rec);
    const std::string path = dir.File("one.xls");
    Save_Report(platform::Real_File_System(), path, r, {false, false});
    EXPECT_EQ(Records(tessary::testing::Read_All(path))[1].second, c.code_page) << c.name;
    const auto read = Read_Xls(path);
    ASSERT_EQ(read.status, 0) << read.out;
    EXPECT_EQ(read.out, "3\t0\t" + c.name + "\n");
  }
}

TEST_F(Report_Readers, Html_Parser_Finds_The_Same_Table) {
  const auto read = Read_Html(Save("r.htm"));
  ASSERT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(read.out,
            "tables\t1\n"
            "h\t0\tDisk name  \nh\t1\tDescription  \nh\t2\tSize  \n"
            "0\t0\tGrüße\n0\t1\tline one<BR>line two\n0\t2\t1.50 MB\n"
            "1\t0\tМелодия\n1\t1\tTom & <Jerry> {x} \\y\n1\t2\t12,5\n"
            "2\t0\t" +
                std::string(300, 'z') + "\n2\t1\t\n2\t2\t0 bytes\n");
}

TEST_F(Report_Readers, Unrtf_Renders_The_Title_And_Every_Cell) {
  const auto read = Read_Rtf(Save("r.rtf"));
  ASSERT_EQ(read.status, 0) << read.out;
  const std::vector<std::string> cells = {
      "Report by disks. Report generated at 15.12.2026 by Tessary",
      "Disk name",
      "Description",
      "Grüße",
      "line one line two",
      "Мелодия",
      "Tom & <Jerry> {x} \\y",
      "12,5",
      std::string(300, 'z'),
      "0 bytes"};
  for (const auto& cell : cells) {
    EXPECT_NE(read.out.find(cell), std::string::npos) << cell << "\n" << read.out;
  }
  // Cells come in row order.
  EXPECT_LT(read.out.find("Grüße"), read.out.find("Мелодия"));
}

}  // namespace
}  // namespace tessary::report
