// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/search_output.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string_view>

#include "cli/cli_support.h"
#include "core/base/date_time.h"

namespace tessary::cli {
namespace {

// Written out once this much waits; the buffer keeps twice the room.
constexpr std::size_t kWrite_At = 64 * 1024;
// A line waits at most this long for more to come before it is written.
constexpr long long kWait_Ms = 20;

long long Now_Ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::string_view Kind_Text(const search::Found_Row& r) {
  return r.Is_Disk() ? "disk" : r.Is_Folder() ? "folder" : "file";
}

// "%08X" of the value.
void Append_Hex8(std::string& out, std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  char text[8];
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = kDigits[value & 15];
  out.append(text, sizeof text);
}

std::string Price_Text(double price) {
  if (price < 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", price);
  return buf;
}

// `,"name":value` for --json.
void Append_Json_Field(std::string& out, std::string_view name, std::string_view value) {
  out += ',';
  Append_Json_String(out, name);
  out += ':';
  Line_Writer::Value_Text(out, name, value, true, false);
}

}  // namespace

Search_Output::Search_Output(bool json, bool terminal, std::FILE* to,
                             std::function<void()> before_write)
    : json_(json), terminal_(terminal), to_(to), before_write_(std::move(before_write)) {
  buffer_.reserve(2 * kWrite_At);
}

Search_Output::~Search_Output() = default;

void Search_Output::Put(const search::Found_Page& page, const search::Found_Row& r) {
  Line_Writer w(buffer_, json_, terminal_);
  w.Text("kind", Kind_Text(r)).Number("disk_id", r.Disk_ID);
  if (r.Path_Text != path_ || !path_) {
    // Held, so that the text cannot be freed and another one take its place.
    path_ = r.Path_Text;
    path_field_.clear();
    Line_Writer::Value_Text(path_field_, "path", path_ ? std::string_view(*path_) : std::string_view(),
                            json_, terminal_);
  }
  w.Formatted("path", path_field_);
  w.Text("name", page.Name(r)).Number("size", r.Size);
  char date[kStamp_Iso_Max];
  w.Text("date", std::string_view(date, Format_Stamp_Iso(r.Date, date)));
  if (json_) {
    w.Number("id", r.ID).Number("group_id", r.Group_ID).Text("alt_name", page.Alt_Name(r));
    w.Number("sub_folders", r.Sub_Folders()).Number("sub_files", r.Sub_Files());
    if (r.Disk != disk_ || !disk_) {
      disk_ = r.Disk;
      static const search::Found_Disk_Texts kNone;
      const search::Found_Disk_Texts& d = disk_ ? *disk_ : kNone;
      disk_fields_.clear();
      Append_Json_Field(disk_fields_, "location", d.Location);
      Append_Json_Field(disk_fields_, "specimens", d.Specimens);
      Append_Json_Field(disk_fields_, "barcode", d.Barcode);
      Append_Json_Field(disk_fields_, "price", Price_Text(d.Price));
      Append_Json_Field(disk_fields_, "loans", d.Loans);
      Append_Json_Field(disk_fields_, "disk_type", d.Disk_Type);
      Append_Json_Field(disk_fields_, "disk_code", d.Disk_Code);
    }
    w.Formatted_Run(disk_fields_, 7);
    w.Number("body", r.Id_in_FS()).Text("properties", page.Properties(r));
    std::string crc;
    if (r.CRC32() != 0) {
      // Eight characters: within the room a string keeps without allocating.
      Append_Hex8(crc, static_cast<std::uint32_t>(r.CRC32()));
    }
    w.Text("crc32", crc);
  }
  w.End();
  ++lines_;
  ++lines_waiting_;
  if (lines_ == 1 || buffer_.size() >= kWrite_At) {
    Write();
  } else if (pending_since_ms_ < 0) {
    pending_since_ms_ = Now_Ms();
  } else if ((lines_ & 255) == 0) {
    Tick();
  }
}

void Search_Output::Tick() {
  if (!buffer_.empty() && pending_since_ms_ >= 0 && Now_Ms() - pending_since_ms_ >= kWait_Ms) {
    Write();
  }
}

void Search_Output::Flush() {
  if (!buffer_.empty()) Write();
  std::fflush(to_);
}

void Search_Output::Write() {
  if (printing_stopped_) {
    buffer_.clear();
    return;
  }
  if (before_write_) before_write_();
  std::fflush(to_);
  const int fd = ::fileno(to_);
  if (fd < 0) {
    // Not a file (a stream in memory): through the C library.
    std::fwrite(buffer_.data(), 1, buffer_.size(), to_);
    std::fflush(to_);
  } else {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // Ctrl+C while lines are written (a write waiting for the reader ends
      // with the signal), or output that failed: nothing more is written,
      // and the lines written whole are counted.
      ssize_t n = -1;
      if (!Interrupted()) n = ::write(fd, buffer_.data() + done, buffer_.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR && !Interrupted()) continue;
      printing_stopped_ = true;
      const auto whole = std::count(buffer_.data(), buffer_.data() + done, '\n');
      lines_written_ += static_cast<std::int64_t>(whole);
      buffer_.clear();
      lines_waiting_ = 0;
      pending_since_ms_ = -1;
      return;
    }
  }
  lines_written_ += lines_waiting_;
  lines_waiting_ = 0;
  buffer_.clear();
  pending_since_ms_ = -1;
}

}  // namespace tessary::cli
