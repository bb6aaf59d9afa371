// SPDX-License-Identifier: GPL-3.0-or-later
// The five report writers: their exact bytes for a small report, the edge
// cases (empty body, long cells, quoting, line breaks, RTF shading and font
// table), the spreadsheet's records, the atomic save, and the files read back
// by other programs: names in five scripts, and one table of hostile names
// (markup, quotes, formula starts, control characters, invalid UTF-8,
// overlong sequences) run through every writer.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/file_system.h"
#include "core/report/report_writers.h"
#include "readers.h"
#include "support/hostile_names.h"
#include "test_support.h"

namespace tessary::report {
namespace {

using testing::Json;
using testing::Read_Report;

// Name (width 8), a hidden column, Descr (multi-line, width 11).
Report Small_Report() {
  // A heading is width, caption, visible, multi-line. The hidden column sits between two visible
  // ones, so a writer that counts columns without skipping it puts Descr in the wrong place.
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
  // Only the first cell is set. The other two stay empty, which gives the tests a row that ends in
  // an empty visible cell.
  b[0].Text = "q\"x";
  r.data.Append(b);
  return r;
}

// Renders into memory with the default font, so the tests compare a writer's bytes without the
// save path. The Save_Report tests use the same bytes as their expected file content.
std::string Write(Report_Format format, const Report& r, Print_Options print = {}) {
  String_Sink sink;
  Write_Report(format, r, print, Rtf_Font{}, sink);
  return sink.Bytes();
}

TEST(Report_Writers, Text_Csv_And_Html_Bytes_Of_A_Small_Report) {
  const Report r = Small_Report();
  // Each line starts with four blanks, and a column is padded to its width plus a gap of four:
  // Name takes 8 + 4 = 12 characters. The last column gets no gap, only its own 11. The line break
  // in "one\r\ntwo" becomes one blank, so the row stays on one line.
  EXPECT_EQ(Write(Report_Format::Text, r),
            "Disks\r\n\r\n"
            "    Name        Descr      \r\n"
            "    a,b         one two    \r\n"
            "    q\"x                    \r\n");
  // A comma follows every field, the last one and the title too, so the empty Descr of the second
  // row shows as two commas. The doubled quote is inside a quoted field.
  EXPECT_EQ(Write(Report_Format::Csv, r),
            "Disks,\r\n\r\n"
            "Name,Descr,\r\n"
            "\"a,b\",one two,\r\n"
            "\"q\"\"x\",,\r\n");
  // The captions stand directly in the table, without a row element around them, and carry two
  // blanks at the end. The reader test further down expects those blanks in "Size  ". The empty
  // cell still gets its td pair, so the columns stay in step.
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

// The first flag of Print_Options is the title, the second the column headers. Without headers,
// the title still keeps the blank line after it.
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
      {Report_Format::Csv, {false, false}, "\"a,b\",one two,\r\n\"q\"\"x\",,\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Write(c.format, r, c.print), c.expected);
}

// The cells of a report's spreadsheet as xlrd reads them.
testing::Found Xls_Cells(const Report& r, Print_Options print = {}) {
  // The workbook goes through a real file because xlrd runs as another process. The result holds
  // its texts by value, so it needs neither the file nor the directory afterwards.
  tessary::testing::Temp_Dir dir;
  const std::string path = dir.File("r.xls");
  Save_Report(platform::Real_File_System(), path, r, print);
  return Read_Report("xls", path);
}

// Reads the records of a workbook stream: (type, data).
std::vector<std::pair<std::uint16_t, std::string>> Records(const std::string& bytes) {
  // A record is a two-byte type, a two-byte length and that many bytes of data. The loop stops
  // when fewer than four bytes are left, so a header is never read past the end.
  std::vector<std::pair<std::uint16_t, std::string>> out;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    const auto type = Load_Fixed<std::uint16_t>(bytes.data() + at);
    const auto length = Load_Fixed<std::uint16_t>(bytes.data() + at + 2);
    out.emplace_back(type, bytes.substr(at + 4, length));
    // Steps by the length the record states, not by the bytes substr could deliver. A last record
    // cut short therefore moves the position past the end, and the check below fails. One to three
    // stray bytes at the end fail it as well.
    at += 4 + length;
  }
  EXPECT_EQ(at, bytes.size()) << "the last record runs past the end";
  return out;
}

// These two helpers build expected bytes with the same Put_Fixed coding, two or four bytes wide,
// so a record can be written as a sum of its fields.
std::string U16(std::uint16_t v) {
  std::string s;
  Put_Fixed(s, v);
  return s;
}
std::string U32(std::uint32_t v) {
  std::string s;
  Put_Fixed(s, v);
  return s;
}

TEST(Xls_Workbook, Records_Of_The_Stream) {
  Xls_Workbook xls("CD_T");
  // The calls take the column before the row, while a cell record stores the row first. The label
  // written at (1, 0) is expected below as row 0, column 1.
  xls.Write_Label("Grüße", 0, 0);       // fits one byte per character
  xls.Write_Label("Мелодия", 1, 0);     // UTF-16
  xls.Write_Label("Grüße", 0, 1);       // the same string again: one entry
  xls.Write_Number(1, 1, 1.5);
  const std::string stream = xls.Workbook_Stream();
  const auto records = Records(stream);
  // Guards the fixed indexes below: going on with too few records would read outside the vector.
  ASSERT_GT(records.size(), 10u);
  EXPECT_EQ(records[0].first, 0x0809);
  EXPECT_EQ(records[0].second.substr(0, 4), U16(0x0600) + U16(0x0005));  // BIFF8 globals
  EXPECT_EQ(records[1], std::make_pair(std::uint16_t{0x0042}, U16(1200)));  // UTF-16
  // Zero means that no BOUNDSHEET has been seen yet. It can't be a real sheet position, as the
  // globals' BOF record stands at offset 0.
  std::size_t sheet_bof = 0;
  std::string sst;
  std::vector<std::pair<std::uint16_t, std::string>> sheet;
  std::size_t offset = 0;
  for (const auto& [type, data] : records) {
    if (type == 0x0085) {  // BOUNDSHEET: position, visible worksheet, name
      sheet_bof = Load_Fixed<std::uint32_t>(data.data());
      // The length 8 is given because the literal holds zero bytes, where a plain C string would
      // end. The bytes are two for state and kind, the name's length 4, a flags byte 0 for one
      // byte per character, and the name.
      EXPECT_EQ(data.substr(4), std::string("\0\0\4\0CD_T", 8));
    }
    if (type == 0x00FC) sst = data;
    // Here offset is still the position of this record's own header, since it is advanced only
    // afterwards. The sheet's list thus begins with its BOF exactly when the position in
    // BOUNDSHEET is right. A wrong one changes the count or the first record checked below.
    if (sheet_bof != 0 && offset >= sheet_bof) sheet.emplace_back(type, data);
    offset += 4 + data.size();
  }
  // Three references to two strings, the first in one byte per character,
  // the second in UTF-16LE.
  const std::string first = U16(5) + std::string("\0Gr\xFC\xDF" "e", 6);
  std::string second = U16(7) + std::string("\1", 1);
  for (const char16_t u : std::u16string(u"Мелодия")) second += U16(static_cast<std::uint16_t>(u));
  // The table starts with the number of references, 3, and then the number of different strings,
  // 2. Writing "Grüße" twice raises only the first.
  EXPECT_EQ(sst, U32(3) + U32(2) + first + second);
  ASSERT_EQ(sheet.size(), 8u);  // BOF, DIMENSIONS, four cells, WINDOW2, EOF
  EXPECT_EQ(sheet[0].first, 0x0809);
  EXPECT_EQ(sheet[0].second.substr(0, 4), U16(0x0600) + U16(0x0010));  // a worksheet
  // DIMENSIONS holds the first row and the row after the last, then the same for columns. Cells in
  // rows 0 to 1 and columns 0 to 1 give 0, 2, 0, 2.
  EXPECT_EQ(sheet[1], std::make_pair(std::uint16_t{0x0200},
                                     U32(0) + U32(2) + U16(0) + U16(2) + U16(0)));
  // The last field is an index into the string table. The first and third cell both hold 0, which
  // shows that the repeated string is shared and not stored again.
  const std::pair<std::uint16_t, std::string> cells[] = {
      {0x00FD, U16(0) + U16(0) + U16(15) + U32(0)},
      {0x00FD, U16(0) + U16(1) + U16(15) + U32(1)},
      {0x00FD, U16(1) + U16(0) + U16(15) + U32(0)},
  };
  for (std::size_t i = 0; i < std::size(cells); ++i) EXPECT_EQ(sheet[2 + i], cells[i]) << i;
  // A number cell starts with the same three fields as a label, but ends with the value itself as
  // an eight-byte double instead of a string index.
  std::string number = U16(1) + U16(1) + U16(15);
  Put_F64(number, 1.5);
  EXPECT_EQ(sheet[5], std::make_pair(std::uint16_t{0x0203}, number));
  EXPECT_EQ(sheet.back().first, 0x000A);
}

TEST(Xls_Workbook, A_Long_String_Goes_On_In_A_Continue_Record_With_Its_Flags) {
  // 5000 Cyrillic letters: 10,003 bytes in the table, more than one record
  // holds; the characters that go on in the CONTINUE record are preceded by
  // the flags byte (1: UTF-16) again.
  Xls_Workbook xls("S");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "Ж";
  xls.Write_Label(text, 0, 0);
  const auto records = Records(xls.Workbook_Stream());
  // Looks for the string table (SST). CONTINUE has no link to its owner but its place, so it must
  // be the very next record.
  std::size_t k = 0;
  while (records[k].first != 0x00FC) ++k;
  ASSERT_EQ(records[k + 1].first, 0x003C);
  // 8224 is the most data a BIFF8 record holds. The table's two counts take 8 bytes and the
  // string's length and flags 3, which leaves 8213: room for 4106 UTF-16 units and one byte over.
  // That byte stays unused, as a unit is not split between records, so the first record has 8223
  // bytes.
  const std::size_t first_units = (8224 - 8 - 3) / 2;
  EXPECT_EQ(records[k].second.size(), 8 + 3 + first_units * 2);
  // The length in front is that of the whole string, 5000, not of the part that fits into this
  // record.
  EXPECT_EQ(records[k].second.substr(8, 3), U16(5000) + std::string("\1", 1));
  // The remaining 894 units take 1788 bytes, and the repeated flags byte makes 1789. The character
  // count is not written again.
  EXPECT_EQ(records[k + 1].second.size(), 1 + (5000 - first_units) * 2);
  EXPECT_EQ(records[k + 1].second.substr(0, 3), std::string("\1", 1) + U16(0x0416));
  EXPECT_EQ(records[k + 2].first, 0x00FF);  // EXTSST
}

TEST(Report_Writers, Empty_Body_Still_Makes_A_Complete_Document) {
  Report r = Small_Report();
  r.data.Clear();
  EXPECT_EQ(Write(Report_Format::Csv, r), "Disks,\r\n\r\nName,Descr,\r\n");
  EXPECT_EQ(Write(Report_Format::Text, r), "Disks\r\n\r\n    Name        Descr      \r\n");
  const std::string html = Write(Report_Format::Html, r);
  // The last caption is followed directly by the end of the table, so no empty row is written for
  // a report without data.
  EXPECT_NE(html.find("  <th>Descr  </th>\r\n</table>\r\n</body></html>\r\n"), std::string::npos)
      << html;
  const auto cells = Xls_Cells(r);
  ASSERT_EQ(cells.status, 0) << cells.out;
  EXPECT_EQ(cells.texts.size(), 3u) << cells.out;  // title and two captions
  EXPECT_EQ(cells.At(0, 0), Json("Disks"));
  // Descr is the third heading but is found in column 1: a hidden column takes no column in the
  // sheet. Row 1 between title and captions is empty.
  EXPECT_EQ(cells.At(2, 1), Json("Descr"));
  const std::string rtf = Write(Report_Format::Rtf, r);
  // The two braces close the last paragraph's group and the document's own. Without them the RTF
  // would be incomplete.
  EXPECT_EQ(rtf.substr(rtf.size() - 4), "\r\n}}");
  EXPECT_NE(rtf.find("Name\\cell Descr\\cell }"), std::string::npos);
}

TEST(Report_Writers, Long_Texts_Are_Written_Whole_Up_To_The_Cell_Limit) {
  // Every writer writes 300 characters whole, the spreadsheet too; it cuts
  // a text at the 32767 UTF-16 units a cell holds, and one unit earlier
  // when the cut would split a character beyond the BMP.
  Report r;
  r.Reset(1);
  r.headings[0] = {300, "Long", true, false};
  // 300 characters but 301 bytes, since the last letter takes two in UTF-8. A limit counted in
  // bytes would cut it.
  const std::string three_hundred = std::string(299, 'x') + "Ю";
  const std::string too_long = std::string(40000, 'y');
  // The emoji needs units 32767 and 32768. A cut at 32767 would keep only half of its surrogate
  // pair, so the text ends after the 32766 letters.
  const std::string pair_at_cut = std::string(32766, 'z') + "\xF0\x9F\x98\x80" + "tail";
  for (const auto& text : {three_hundred, too_long, pair_at_cut}) {
    TReport_Rec rec;
    rec[0].Text = text;
    r.data.Append(rec);
  }
  const Print_Options none{false, false};
  for (auto f : {Report_Format::Text, Report_Format::Csv, Report_Format::Html})
    EXPECT_NE(Write(f, r, none).find(three_hundred), std::string::npos);
  // The report rows start at row 3 even with title and headers left out: the sheet keeps their
  // place empty. The same holds in the line break test below.
  const auto cells = Xls_Cells(r, none);
  // The output holds cells of tens of thousands of characters, so a failure message shows only its
  // beginning.
  ASSERT_EQ(cells.status, 0) << cells.out.substr(0, 500);
  EXPECT_EQ(cells.At(3, 0), Json(three_hundred));
  EXPECT_EQ(cells.At(4, 0), Json(std::string(32767, 'y')));
  EXPECT_EQ(cells.At(5, 0), Json(std::string(32766, 'z')));
}

TEST(Report_Writers, Csv_Quoting_And_Formula_Starts) {
  struct Case {
    std::string field, written;
  };
  // The apostrophe is put in front first, then the field is quoted if it holds a comma, quote or
  // line break: the HYPERLINK case gets both, a leading tab only the apostrophe. Only the first
  // character counts as a formula start, so "a=b" is left alone. A number here is an optional
  // minus, digits, and a point only with digits after it. That is why "+1", "-1." and "-1e5" get
  // the apostrophe while "-12.50" does not.
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"\"quoted\" start.txt", "\"\"\"quoted\"\" start.txt\""},  // a quote: quoted
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"a\",\"b\")", "\"'=HYPERLINK(\"\"a\"\",\"\"b\"\")\""},
      {"a=b", "a=b"},
      // Numbers are no formulas: written as they are.
      {"-5", "-5"},
      {"-12.50", "-12.50"},
      {"2048", "2048"},
      {"-", "'-"},
      {"-1.", "'-1."},
      {"-1e5", "'-1e5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Csv_Field(c.field), c.written) << c.field;
}

TEST(Report_Writers, Line_Breaks_Of_A_Multi_Line_Column_Per_Writer) {
  Report r;
  r.Reset(1);
  r.headings[0] = {5, "D", true, true};
  TReport_Rec rec;
  // Holds both kinds of break. CR LF must count as one, or the expected texts would have two
  // blanks between "a" and "b". HTML is the one format here that keeps the breaks.
  rec[0].Text = "a\r\nb\nc";
  r.data.Append(rec);
  const Print_Options none{false, false};
  EXPECT_EQ(Write(Report_Format::Text, r, none), "    a b c\r\n");
  EXPECT_EQ(Write(Report_Format::Csv, r, none), "a b c,\r\n");
  EXPECT_NE(Write(Report_Format::Html, r, none).find("<td>a<br>b<br>c</td>"), std::string::npos);
  EXPECT_NE(Write(Report_Format::Rtf, r, none).find("a b c\\cell "), std::string::npos);
  EXPECT_EQ(Xls_Cells(r, none).At(3, 0), Json("a b c"));
}

TEST(Report_Writers, Rtf_Header_Fonts_And_Shading) {
  Report r = Small_Report();
  // Title on, headers off, so the first row definition found below belongs to data and not to the
  // captions.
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
  // One check covers both searches: if no row were found at all, npos + 1 wraps to 0, and the
  // second search would fail too.
  ASSERT_NE(row2, std::string::npos);
  // The cell definitions of a row run from its \trowd to the next \pard. Cutting them out keeps a
  // match from coming out of the other row.
  const std::string defs1 = rtf.substr(row1, rtf.find("\\pard", row1) - row1);
  const std::string defs2 = rtf.substr(row2, rtf.find("\\pard", row2) - row2);
  EXPECT_NE(defs1.find(borders + "\\clcbpat8\\cltxlrtb\\cellx1068"), std::string::npos) << defs1;
  EXPECT_NE(defs1.find(borders + "\\clcbpat8\\cltxlrtb\\cellx2028"), std::string::npos) << defs1;
  EXPECT_NE(defs2.find(borders + "\\clcbpat8\\cltxlrtb\\cellx1068"), std::string::npos) << defs2;
  // The shading word would stand between the border and \cltxlrtb. Finding the two side by side
  // proves that this cell has none.
  EXPECT_NE(defs2.find(borders + "\\cltxlrtb\\cellx2028"), std::string::npos) << defs2;
  EXPECT_NE(rtf.find("\\pard\\ri-123\\nowidctlpar\\widctlpar\\intbl\\adjustright "
                     "{\\f0\\fs20\\cgrid0 a,b\\cell one two\\cell }"
                     "\\pard \\nowidctlpar\\widctlpar\\intbl\\adjustright {\\row}"),
            std::string::npos);
  const std::string end = "{\\row}\\pard\\nowidctlpar\\widctlpar\\adjustright {\r\n}}";
  EXPECT_EQ(rtf.substr(rtf.size() - end.size()), end);
}

// The defaults give \fmodern and \fcharset0, as the case with 49 and 0 below shows, so a test
// names only what it changes.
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
  // The family is in the high four bits of the first number: 34 is 0x22, family 2, hence \fswiss.
  // 120 is 0x78, family 7, which has no word of its own and gives \froman. For an unknown charset
  // the word is left out altogether.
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
    // A new writer for each case, so the entry is number 0 every time. The writer below is shared
    // on purpose, to show that numbers follow the order of adding and that a repeated font adds
    // nothing.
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
  // RTF counts font sizes in half points, so 12 points become \fs24. The colour is written as its
  // index in the colour table.
  EXPECT_EQ(rtf.Font_Words(styled), "\\f1\\fs24\\b\\i\\ul\\strike\\cf9");
  styled.colour = 0x123456;  // not in the colour table
  // A font that was never added falls back to number 0 but keeps its own size, 8 points as \fs16.
  EXPECT_EQ(rtf.Font_Words(Font("Unknown", 8)), "\\f0\\fs16");
  // A colour outside the table drops only the \cf word; the font and style words stay.
  EXPECT_EQ(rtf.Font_Words(styled), "\\f1\\fs24\\b\\i\\ul\\strike");
}

TEST(Report_Writers, Special_Characters_Are_Escaped_In_Html_And_Rtf) {
  struct Case {
    std::string text, html, rtf;
  };
  const Case cases[] = {
      {"Tom & <Jerry> \"x\"", "Tom &amp; &lt;Jerry&gt; &quot;x&quot;", "Tom & <Jerry> \"x\""},
      {"a\\b{c}", "a\\b{c}", "a\\\\b\\{c\\}"},
      {"\xC3\xA4\xD0\x96", "\xC3\xA4\xD0\x96", "{\\u228?}{\\u1046?}"},
      // U+1F3B5 as a surrogate pair.
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5", "{\\u-10180?\\u-8267?}"},
      {"a\tb\r\nc\nd\re", "a\tb\r\nc\nd\re", "a\\tab b\\line c\\line d\\line e"},
      {"\x01\x7F", "\x01\x7F", "{\\u1?}{\\u127?}"},
      // Not UTF-8: U+FFFD for each byte; an overlong "A" is no "A".
      {"x\xFFy\xC1\x81", "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD", "x{\\u-3?}y{\\u-3?}{\\u-3?}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Html_Escape(c.text), c.html) << c.text;
    EXPECT_EQ(Rtf_Escape(c.text), c.rtf) << c.text;
  }
}

TEST(Report_Writers, One_Decoder_Refuses_Malformed_Sequences) {
  struct Case {
    std::string bytes;
    std::int32_t code_point;
    std::size_t length;
  };
  // A refused sequence reports -1 and length 1, whatever length its first byte announced. A caller
  // thus goes on at the very next byte, and a good character after a bad byte is not swallowed.
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA4", 0xE4, 2},
      {"\xE6\x97\xA5", 0x65E5, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC1\x81", -1, 1},          // overlong "A"
      {"\xC0\xAF", -1, 1},          // overlong "/"
      {"\xE0\x80\xAF", -1, 1},      // overlong "/" in three bytes
      {"\xF0\x80\x80\x80", -1, 1},  // overlong in four bytes
      {"\xED\xA0\x80", -1, 1},      // a surrogate
      {"\xF4\x90\x80\x80", -1, 1},  // above U+10FFFF
      {"\x80", -1, 1},              // a stray continuation byte
      {"\xE6\x97", -1, 1},          // cut short
  };
  for (const auto& c : cases) {
    const Utf8_Unit u = Decode_Utf8(c.bytes, 0);
    EXPECT_EQ(u.code_point, c.code_point) << Json(c.bytes);
    EXPECT_EQ(u.length, c.length) << Json(c.bytes);
  }
  std::string valid;
  // Four bad bytes give four replacement characters: two of an overlong form and two of a sequence
  // cut short. The "b" after them survives.
  Append_Valid_Utf8(valid, "a\xC1\x81\xE6\x97" "b");
  EXPECT_EQ(valid, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

TEST(Report_Writers, Text_Layout_Shows_Control_Characters_As_The_Command_Line_Does) {
  struct Case {
    std::string text;
    Line_Breaks breaks;
    std::string shown;
  };
  // A backslash is not doubled, so a shown "\t" can be a tab or those two characters. Blank turns
  // CR LF into one blank but still escapes the tab. U+0085 is a control character too and is shown
  // by its two bytes.
  const Case cases[] = {
      {"plain \xC3\xA4 \\ path\\", Line_Breaks::Escape, "plain \xC3\xA4 \\ path\\"},
      {"a\tb\r\nc\nd", Line_Breaks::Escape, "a\\tb\\r\\nc\\nd"},
      {"a\tb\r\nc\nd", Line_Breaks::Blank, "a\\tb c d"},
      {"a\r\nb", Line_Breaks::Keep, "a\r\nb"},
      {"\x01\x7F\xC2\x85", Line_Breaks::Escape, "\\x01\\x7f\\xc2\\x85"},
      {"x\xFF\xC1\x81", Line_Breaks::Escape, "x\\xff\\xc1\\x81"},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(Layout_Text(c.text, c.breaks, scratch), c.shown) << Json(c.text);
  }
  // Widths count what is shown, so the columns stay aligned.
  Report r;
  r.Reset(1);
  r.headings[0] = {1, "N", true, false};
  r.headings[1] = {1, "M", true, false};
  const std::string names[] = {"tab\there", "x"};
  for (const auto& name : names) {
    TReport_Rec rec;
    rec[0].Text = name;
    rec[1].Text = "|";
    r.data.Append(rec);
    // The name has 8 characters but shows as 9, since the tab becomes "\t". With the gap of 4 the
    // second column starts 13 characters after the margin, so "x" is followed by 12 blanks.
    r.Grow_Width(0, name);
  }
  EXPECT_EQ(Write(Report_Format::Text, r, {false, false}),
            "    tab\\there    |\r\n"
            "    x            |\r\n");
}

TEST(Report_Writers, Extension_Chooses_The_Writer_Exactly) {
  struct Case {
    std::string name;
    Report_Format format;
  };
  // The comparison is exact, in case and length, and whatever doesn't match becomes text: "r.HTM"
  // and "r.html" are both text files. A dot in a directory name is not an extension.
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
  // Fills the sheet to exactly the limit, which must still work; one row more must not. An .xls
  // sheet has 65536 rows, and the three above the report rows leave the 65533 that the message
  // names.
  for (std::size_t i = 0; i < kXls_Max_Report_Rows; ++i) r.data.Append_Empty();
  EXPECT_NO_THROW(Write(Report_Format::Xls, r));
  r.data.Append_Empty();
  try {
    Write(Report_Format::Xls, r);
    // FAIL records the failure and returns from the test. It doesn't throw, so the handler below
    // can't take it for the expected error.
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("65533"), std::string::npos) << e.what();
  }
}

// ---- Saving ----

class Failing_Stream_File_System : public platform::Posix_File_System {
 public:
  // Read when a stream is created: each stream gets the full budget for itself, and a change
  // applies from the next stream on.
  std::size_t fail_after = 0;  // bytes accepted before the disk is full
  std::unique_ptr<platform::Write_Stream> Create_Stream(const std::string& path) override {
    created.push_back(path);
    // The inner stream is a real one, so a failed save leaves a real file behind unless
    // Save_Report removes it.
    return std::make_unique<Stream>(Posix_File_System::Create_Stream(path), fail_after);
  }
  std::vector<std::string> created;

 private:
  class Stream : public platform::Write_Stream {
   public:
    Stream(std::unique_ptr<platform::Write_Stream> inner, std::size_t budget)
        : inner_(std::move(inner)), budget_(budget) {}
    Status Append(std::string_view data) override {
      // All or nothing: data that doesn't fit is refused whole, nothing of it reaches the file and
      // the budget stays as it was.
      if (data.size() > budget_) return {ENOSPC};
      budget_ -= data.size();
      return inner_->Append(data);
    }
    Status Truncate(std::int64_t size) override { return inner_->Truncate(size); }
    Status Sync() override { return inner_->Sync(); }
    Status Close() override { return inner_->Close(); }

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
  // The CSV of the small report is 49 bytes, so 10 are too few whether it is written in one piece
  // or in several.
  fs.fail_after = 10;
  try {
    Save_Report(fs, path, Small_Report(), {});
    FAIL() << "no error";
  } catch (const Error& e) {
    // The message must name the file the user asked for; the name of a temporary file would not
    // contain this path.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No space left"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tessary::testing::Read_All(path), "old");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // The one file left is the old report, so the temporary file is gone.
  EXPECT_EQ(files, 1u);
  // Enough for the whole report. The second save shows that the failed one left nothing that
  // blocks the next, and that an existing file is replaced completely.
  fs.fail_after = 1 << 20;
  Save_Report(fs, path, Small_Report(), {});
  EXPECT_EQ(tessary::testing::Read_All(path), Write(Report_Format::Csv, Small_Report()));
}

TEST(Report_Save, Unwritable_Targets_Give_A_Message_Naming_Them) {
  tessary::testing::Temp_Dir dir;
  auto& fs = platform::Real_File_System();
  // One target lies in a directory that doesn't exist, the other is itself a directory.
  const std::string cases[] = {dir.File("missing/r.txt"), dir.path()};
  for (const auto& path : cases) {
    try {
      Save_Report(fs, path, Small_Report(), {});
      // Unlike FAIL this doesn't return, so the second target is still tried when the first gives
      // no error.
      ADD_FAILURE() << "no error for " << path;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

// ---- Read back by other programs ----

// Names in five scripts and beyond the BMP, characters that mean something
// in HTML, RTF and CSV, a comma, a two-line description and a 300-byte cell.
const std::vector<std::array<std::string, 3>>& Mixed_Rows() {
  static const std::vector<std::array<std::string, 3>> rows = {
      {"Grüße aus Köln", "line one\r\nline two", "1.50 MB"},
      {"Ελληνικά δεδομένα", "Tom & <Jerry> {x} \\y", "12,5"},
      {"Мелодия и Ёлка", "\"quoted\" text", "-5"},
      {"日本語のファイル", "ملف عربي", "0 bytes"},
      {"קובץ עברי", "\xF0\x9F\x8E\xB5 song \xF0\x9F\x98\x80", "2048"},
      {std::string(300, 'z'), "", "7"},
  };
  return rows;
}

Report Mixed_Report() {
  Report r;
  r.Reset(1);
  r.title = "Report by disks. Report generated at 15.12.2026 by Tessary";
  // The widths stay at 10 although one cell has 300 letters. The readers must find that cell
  // whole, so a width may not cut a text.
  r.headings[0] = {10, "Disk name", true, false};
  r.headings[1] = {10, "Description", true, true};
  r.headings[2] = {10, "Size", true, false};
  for (const auto& row : Mixed_Rows()) {
    TReport_Rec rec;
    for (std::size_t c = 0; c < 3; ++c) rec[c].Text = row[c];
    r.data.Append(rec);
  }
  return r;
}

class Report_Readers : public ::testing::Test {
 protected:
  // The extension in the name chooses the writer. The default print options write title and
  // headers, which the row numbers in the tests below count on.
  std::string Save(const std::string& name, const Report& r = Mixed_Report()) {
    const std::string path = dir.File(name);
    Save_Report(platform::Real_File_System(), path, r, {});
    return path;
  }
  tessary::testing::Temp_Dir dir;
};

TEST_F(Report_Readers, Every_Reader_Finds_Every_Character_Of_Every_Script) {
  const std::string title = "Report by disks. Report generated at 15.12.2026 by Tessary";
  // Per format: where the reader finds the title and the caption "Size",
  // the row of the first report row, how the description's line break
  // shows, and whether the reader lists empty cells.
  struct Format_Case {
    std::string kind, file, title_key, title, size_key, size;
    int first_row;
    std::string line_break;
    bool lists_empty;
  };
  // In xls and csv the title is row 0, row 1 is blank, the captions are row 2 and the data starts
  // at 3. RTF has the title outside the grid, so its captions are row 0. HTML captions have keys
  // of their own and the data starts at 0.
  const Format_Case formats[] = {
      {"xls", "r.xls", "0\t0", title, "2\t2", "Size", 3, " ", false},
      {"html", "r.htm", "title", title, "h\t2", "Size  ", 0, "\n", true},
      // The title is a paragraph of its own before the grid.
      {"rtf", "r.rtf", "p", title + "\n", "0\t2", "Size", 1, " ", true},
      {"csv", "r.csv", "0\t0", title, "2\t2", "Size", 3, " ", false},
  };
  const auto& rows = Mixed_Rows();
  for (const auto& f : formats) {
    const auto read = Read_Report(f.kind, Save(f.file));
    ASSERT_EQ(read.status, 0) << f.kind << "\n" << read.out;
    EXPECT_EQ(read.At(f.title_key), Json(f.title)) << f.kind;
    EXPECT_EQ(read.At(f.size_key), Json(f.size)) << f.kind;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < 3; ++c) {
        const std::string& text = rows[r][c];
        // Only the description is a multi-line column, so only its breaks are replaced, by what
        // this format's reader returns for them.
        const std::string shown = c == 1 ? Replace_Line_Breaks(text, f.line_break) : text;
        EXPECT_EQ(read.At(static_cast<int>(r) + f.first_row, static_cast<int>(c)),
                  text.empty() && !f.lists_empty ? "(none)" : Json(shown))
            << f.kind << " " << r << " " << c;
      }
    }
  }
}

// ---- Hostile names through every writer ----

// What each reader finds of a hostile name (Hostile_Names, in its order)
// in a single-line column: the text layout's bytes, the field python's csv
// module reads, the text xlrd reads (bytes that are not UTF-8 as U+FFFD),
// what html.parser reads (the same, but HTML reads every CR as a line feed)
// and what unrtf renders (a line break as a line break). An empty
// expectation means the one before it: text and csv the name, html and rtf
// the xlrd text.
struct Hostile_Case {
  std::string name, text, csv, valid, html, rtf;
};

const std::vector<Hostile_Case>& Hostile_Cases() {
  const std::string fffd = "\xEF\xBF\xBD";
  // Built once, at the first call, so the check inside the lambda also runs just once.
  static const std::vector<Hostile_Case> cases = [&] {
    const std::vector<std::vector<std::string>> expected = {
        {"", "", "", "", ""},
        {"", "", "", "", ""},
        {"", "", "", "", ""},
        {"", "", "", "", ""},
        {"", "'=1+1", "", "", ""},
        {"", "'+1+2", "", "", ""},
        {"", "'-2+3", "", "", ""},
        {"", "'@SUM(A1:A2)", "", "", ""},
        {"\\tTab start", "'\tTab start", "", "", ""},
        {"\\rCR start", "'\rCR start", "", "\nCR start", "\nCR start"},
        {"line\\nbreak", "", "", "", ""},
        {"cr\\r\\nlf", "", "", "cr\nlf", "cr\nlf"},
        {"tab\\tinside", "", "", "", ""},
        {"bell\\x07 del\\x7f", "", "", "", ""},
        {"next line\\xc2\\x85", "", "", "", ""},
        {"bad\\xff" "byte", "", "bad" + fffd + "byte", "", ""},
        {"\\x80lone", "", fffd + "lone", "", ""},
        {"over\\xc1\\x81long", "", "over" + fffd + fffd + "long", "", ""},
        {"\\xe0\\x80\\xafslash", "", fffd + fffd + fffd + "slash", "", ""},
        {"sur\\xed\\xa0\\x80", "", "sur" + fffd + fffd + fffd, "", ""},
        {"", "", "", "", ""},
    };
    const auto& names = tessary::testing::Hostile_Names();
    std::vector<Hostile_Case> out;
    // Stops at the end of the shorter list, so neither is indexed past its end. The check after
    // the loop then reports a name that has no expectation.
    for (std::size_t i = 0; i < names.size() && i < expected.size(); ++i) {
      const auto& e = expected[i];
      out.push_back({names[i], e[0], e[1], e[2], e[3], e[4]});
    }
    EXPECT_EQ(out.size(), names.size()) << "an expectation for every hostile name";
    return out;
  }();
  return cases;
}

// An empty string stands for "same as the fallback", so an expectation of really empty text can't
// be written this way. The result refers to one of the arguments and lives no longer than it.
const std::string& Or(const std::string& expected, const std::string& name) {
  return expected.empty() ? name : expected;
}

TEST_F(Report_Readers, Hostile_Names_Through_Every_Writer) {
  Report r;
  r.Reset(1);
  r.title = "Hostile";
  r.headings[0] = {4, "Name", true, false};
  r.headings[1] = {4, "Size", true, false};
  const auto& cases = Hostile_Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TReport_Rec rec;
    rec[0].Text = cases[i].name;
    // Even rows get negative numbers, odd ones multiples of 1024: "-1", "1024", "-3", "3072". The
    // negative ones begin like a formula, and the CSV must still leave them without an apostrophe.
    rec[1].Text = i % 2 == 0 ? "-" + std::to_string(i + 1) : std::to_string(i * 1024);
    r.data.Append(rec);
    // Widens the column to the longest shown name, so at least four blanks follow every name in
    // the text layout. The comparison at the end finds the end of the name by them.
    r.Grow_Width(0, rec[0].Text);
  }
  // Used for the text layout alone, whose first line is then the first name. The saved files keep
  // title and headers, hence the row offsets 3, 0, 1 and 3 below.
  const Print_Options none{false, false};
  const auto xls = Read_Report("xls", Save("h.xls", r));
  const auto html = Read_Report("html", Save("h.htm", r));
  const auto rtf = Read_Report("rtf", Save("h.rtf", r));
  const auto csv = Read_Report("csv", Save("h.csv", r));
  for (const auto* read : {&xls, &html, &rtf, &csv}) EXPECT_EQ(read->status, 0) << read->out;
  // Can be read line by line because the layout escapes the line breaks inside names, so each
  // report row is one line.
  std::istringstream text(Write(Report_Format::Text, r, none));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const int row = static_cast<int>(i);
    const std::string valid = Or(c.valid, c.name);
    EXPECT_EQ(xls.At(row + 3, 0), Json(valid)) << "xls " << Json(c.name);
    // Falls back in two steps: an empty html expectation means the xlrd text, and that in turn
    // means the name itself.
    EXPECT_EQ(html.At(row, 0), Json(Or(c.html, valid))) << "html " << Json(c.name);
    EXPECT_EQ(rtf.At(row + 1, 0), Json(Or(c.rtf, valid))) << "rtf " << Json(c.name);
    EXPECT_EQ(csv.At(row + 3, 0), Json(Or(c.csv, c.name))) << "csv " << Json(c.name);
    // The numbers beside the names are numbers, not formulas: as they are.
    EXPECT_EQ(csv.At(row + 3, 1), Json(r.data.Cell(i, 1))) << "csv number " << i;
    std::string line;
    ASSERT_TRUE(std::getline(text, line)) << i;
    // The search starts at 4 to skip the margin and stops at the first run of four blanks, the gap
    // after the name. A hostile name with four blanks in a row would be cut short here.
    EXPECT_EQ(line.substr(0, line.find("    ", 4)), "    " + Or(c.text, c.name))
        << "text " << Json(c.name);
  }
}

}  // namespace
}  // namespace tessary::report
