// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/report/report_data.h"

#include <algorithm>

#include "core/base/coding.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/texts.h"
#include "core/settings/messages.h"

namespace tessary::report {

// Row encoding in the arena, per non-empty cell in column order: the column
// (one byte), the text length as a base-128 varint, the text bytes.

void TReport_Data::Clear() {
  // clear() alone keeps the capacity, so shrink_to_fit asks for the memory of a large report to be
  // given back. Views handed out by Read_Row or Cell are invalid from here on.
  arena_.clear();
  arena_.shrink_to_fit();
  rows_.clear();
  rows_.shrink_to_fit();
}

void TReport_Data::Reserve(std::size_t rows, std::size_t bytes) {
  rows_.reserve(rows);
  arena_.reserve(bytes);
}

void TReport_Data::Make_Room(std::size_t bytes) {
  // Growth by half, not by double: the model of a million-row report stays
  // within twice its texts' size.
  if (arena_.size() + bytes > arena_.capacity())
    arena_.reserve(
        std::max(arena_.size() + bytes, arena_.capacity() + arena_.capacity() / 2 + 4096));
  // The row index grows by the same rule, asking for 256, then 640, then 1216 entries. Both
  // callers add one Row_Ref after this, so their push_back finds room and the vector's own growth
  // never sets in.
  if (rows_.size() == rows_.capacity())
    rows_.reserve(rows_.capacity() + rows_.capacity() / 2 + 256);
}

// The low seven bits of the length go first, and a set high bit says that another byte follows. A
// length of 300 becomes 0xAC (44 with the high bit) and then 0x02; a length below 128 takes a
// single byte. The column must be below kReport_Columns, because Read_Row uses the byte as an
// index without a check.
void TReport_Data::Encode_Cell(int column, std::string_view text) {
  arena_.push_back(static_cast<char>(column));
  std::uint64_t n = text.size();
  while (n >= 0x80) {
    arena_.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  arena_.push_back(static_cast<char>(n));
  arena_.append(text);
}

void TReport_Data::Append_Empty() {
  // Size 0 keeps the loop of Read_Row from running, so all cells of the row read as empty.
  rows_.push_back({arena_.size(), 0});
}

void TReport_Data::Append(const TReport_Rec& rec) {
  std::size_t bytes = 0;
  // Eleven is the most a cell costs beside its text: one column byte and up to ten varint bytes
  // for a 64-bit length at seven bits each. Empty cells are not stored and cost nothing.
  for (const auto& cell : rec) bytes += cell.Text.empty() ? 0 : cell.Text.size() + 11;
  Make_Room(bytes);
  // Rows are found by offset and not by pointer, so the arena may move when it grows without
  // spoiling earlier entries.
  const std::uint64_t start = arena_.size();
  for (int c = 0; c < kReport_Columns; ++c) {
    if (!rec[static_cast<std::size_t>(c)].Text.empty())
      Encode_Cell(c, rec[static_cast<std::size_t>(c)].Text);
  }
  rows_.push_back({start, static_cast<std::uint32_t>(arena_.size() - start)});
}

// The count is checked before anything is stored, so a refused row leaves the model as it was.
// Columns from count on read as empty. The cells must not be views into this model, since
// Make_Room may move the arena under them.
void TReport_Data::Append_Cells(const std::string_view* cells, std::size_t count) {
  if (count > static_cast<std::size_t>(kReport_Columns))
    throw Error(Error::Kind::Invalid, "a report row has at most 51 cells");
  std::size_t bytes = 0;
  for (std::size_t c = 0; c < count; ++c) bytes += cells[c].empty() ? 0 : cells[c].size() + 11;
  Make_Room(bytes);
  const std::uint64_t start = arena_.size();
  for (std::size_t c = 0; c < count; ++c) {
    if (!cells[c].empty()) Encode_Cell(static_cast<int>(c), cells[c]);
  }
  rows_.push_back({start, static_cast<std::uint32_t>(arena_.size() - start)});
}

void TReport_Data::Read_Row(std::size_t row, Row_View& out) const {
  // Only non-empty cells are stored, so whatever a reused view still holds from the row before
  // must be wiped first.
  out.fill({});
  // at() throws std::out_of_range for a row that does not exist.
  const Row_Ref& ref = rows_.at(row);
  const char* p = arena_.data() + ref.offset;
  const char* end = p + ref.size;
  while (p < end) {
    const auto column = static_cast<unsigned char>(*p++);
    std::uint64_t n = 0;
    int shift = 0;
    while (true) {
      const auto b = static_cast<unsigned char>(*p++);
      // The reverse of Encode_Cell: 0xAC, 0x02 gives 44 + (2 << 7) = 300.
      n |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
      shift += 7;
    }
    out[column] = std::string_view(p, n);
    p += n;
  }
}

std::string_view TReport_Data::Cell(std::size_t row, int column) const {
  // The row has to be walked from its start to find one cell, so a caller that needs several cells
  // is better served by one Read_Row. A column outside 0 to 50, negative ones included, throws
  // from at().
  Row_View view;
  Read_Row(row, view);
  return view.at(static_cast<std::size_t>(column));
}

TReport_Rec TReport_Data::Read(std::size_t row) const {
  Row_View view;
  Read_Row(row, view);
  TReport_Rec rec;
  // The texts are copied, so unlike a Row_View the result outlives changes to the model.
  for (std::size_t c = 0; c < rec.size(); ++c) rec[c].Text = std::string(view[c]);
  return rec;
}

void TReport_Data::Replace(std::size_t row, const TReport_Rec& rec) {
  if (row >= rows_.size())
    throw Error(Error::Kind::Invalid, "no report row " + std::to_string(row));
  // The new cells go to the end of the arena; the old bytes stay unused
  // (rows are replaced rarely, while a report is being built).
  const std::uint64_t start = arena_.size();
  for (int c = 0; c < kReport_Columns; ++c) {
    if (!rec[static_cast<std::size_t>(c)].Text.empty())
      Encode_Cell(c, rec[static_cast<std::size_t>(c)].Text);
  }
  rows_[row] = {start, static_cast<std::uint32_t>(arena_.size() - start)};
}

std::size_t TReport_Data::Memory_Bytes() const {
  return arena_.capacity() + rows_.capacity() * sizeof(Row_Ref);
}

void Report::Reset(std::int32_t width) {
  for (auto& h : headings) h = TReport_Heading{width, {}, false, false};
  data.Clear();
  title.clear();
}

std::vector<int> Report::Visible_Columns() const {
  std::vector<int> columns;
  for (int c = 0; c < kReport_Columns; ++c) {
    if (headings[static_cast<std::size_t>(c)].Visible) columns.push_back(c);
  }
  return columns;
}

void Report::Grow_Width(int column, std::string_view text) {
  // The width only rises, so one call per cell leaves the longest text's length. A tab counts two,
  // being shown as "\t". A CR LF counts two in a multi-line column and four in another, where it
  // is shown as "\r\n".
  auto& h = headings.at(static_cast<std::size_t>(column));
  std::string scratch;
  const auto n = static_cast<std::int32_t>(
      Text_Length(Layout_Text(text, h.Multi_Line ? Line_Breaks::Keep : Line_Breaks::Escape,
                              scratch)));
  if (n > h.Width) h.Width = n;
}

namespace {

// Whether eight bytes are all printable ASCII (0x20 to 0x7E).
inline bool Printable_Word(std::uint64_t w) {
  // A byte 0x1F minus 0x20 gives 0xFF, whose high bit is caught. The borrow may spoil the next
  // byte's result too, but by then the word is refused anyway.
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  if ((w & kHigh) != 0) return false;
  // With every byte below 0x80: a byte below 0x20 borrows into its high bit,
  // and 0x7F alone reaches it when 1 is added.
  if (((w - 0x2020202020202020ULL) & ~w & kHigh) != 0) return false;
  return ((w + 0x0101010101010101ULL) & kHigh) == 0;
}

}  // namespace

// The result is a view of either text or scratch, so both must stay alive and unchanged while it
// is used. Printable ASCII returns before scratch is touched.
std::string_view Layout_Text(std::string_view text, Line_Breaks breaks, std::string& scratch) {
  static const char kDigits[] = "0123456789abcdef";
  // Nothing to do for printable ASCII, by far the most common text.
  std::size_t i = 0;
  while (i + 8 <= text.size() && Printable_Word(Load_Fixed<std::uint64_t>(text.data() + i))) i += 8;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b >= 0x7F) break;
    ++i;
  }
  if (i == text.size()) return text;
  bool changed = false;
  // The loop below builds the shown text from the first byte that is not printable ASCII, so the
  // part already scanned is copied over first.
  scratch.assign(text.substr(0, i));
  auto hex = [&scratch](std::string_view bytes) {
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      scratch += "\\x";
      scratch += kDigits[b >> 4];
      scratch += kDigits[b & 15];
    }
  };
  while (i < text.size()) {
    const Utf8_Unit u = Decode_Utf8(text, i);
    const std::string_view bytes = text.substr(i, u.length);
    i += u.length;
    const std::int32_t cp = u.code_point;
    if (cp == '\r' || cp == '\n') {
      if (breaks == Line_Breaks::Keep) {
        scratch += bytes;
        // Kept breaks do not set changed; a text with nothing else to replace is returned as
        // itself.
        continue;
      }
      changed = true;
      if (breaks == Line_Breaks::Escape) {
        scratch += cp == '\r' ? "\\r" : "\\n";
      } else {
        // With Blank, CR LF counts as one break, so the LF is skipped here. With Escape both
        // characters are written out.
        if (cp == '\r' && i < text.size() && text[i] == '\n') ++i;
        scratch += ' ';
      }
    } else if (cp == '\t') {
      changed = true;
      // Tested before the control characters below, which would otherwise write the tab as "\x09".
      scratch += "\\t";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      changed = true;
      // Invalid bytes decode to a negative code point and so land here as well. A C1 character
      // shows each of its bytes: U+0085 becomes "\xc2\x85".
      hex(bytes);
    } else {
      scratch += bytes;
    }
  }
  return changed ? std::string_view(scratch) : text;
}

std::size_t Text_Length(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    // Continuation bytes (10xxxxxx) belong to the character before them.
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string Report_Title(std::string_view page_caption, const Texts& texts,
                         std::string_view short_date_pattern, Stamp now) {
  // Only the stored text goes through Format_Text. The caption is joined on afterwards, so nothing
  // in it is taken for a placeholder.
  const std::string date = settings::Format_Date(now, short_date_pattern);
  return std::string(page_caption) + ". " +
         settings::Format_Text(texts.Text("cap_Report_Title"), {date});
}

}  // namespace tessary::report
