// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file body store of one disk ("fs_" n ".dat"): the bodies stored for
// files while the disk was scanned, one after the other, then a table of
// 32-byte headers and the count. Layout: docs/formats/body_store.md.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file_system.h"


namespace tessary::catalogue {

namespace body_store {
inline constexpr std::size_t kHeader_Size = 32;
inline constexpr std::size_t kMax_Extension = 8;
// How a body was produced.
inline constexpr std::uint8_t kKind_Whole_File = 0;
inline constexpr std::uint8_t kKind_Part_Of_File = 1;
inline constexpr std::uint8_t kKind_Converter_Text = 2;
}  // namespace body_store

struct Body_Header {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::uint8_t kind = 0;
  bool has_extension = false;
  std::string extension;  // without the dot, at most 8 bytes
};

class Body_Store {
 public:
  enum class Mode { None, Writing, Reading };

  Body_Store();
  ~Body_Store();
  Body_Store(const Body_Store&) = delete;
  Body_Store& operator=(const Body_Store&) = delete;

  Mode Current_Mode() const { return mode_; }
  const std::string& Path() const { return path_; }

  // ---- Writing (during a scan) ----
  // The file system a store is written through (the machine's by default).
  void Set_File_System(platform::File_System& fs) { fs_ = &fs; }
  // Creates the file empty. Throws tessary::Error when it cannot be created.
  void Open_For_Writing(const std::string& path);
  // Appends the first `size` bytes of a file as a new body; returns the body
  // number (1-based), or 0 when the store is not open for writing or the
  // source cannot be read. A source shorter than `size` stores what it has.
  // A failed write to the store itself throws tessary::Error naming it.
  std::int32_t Add_Body_From_File(const std::string& source, std::int64_t size, std::uint8_t kind,
                                  std::string_view extension);
  // Appends bytes held in memory (a converter's text) as a new body.
  std::int32_t Add_Body_Bytes(std::string_view bytes, std::uint8_t kind, std::string_view extension);
  // Writes the header table and the count, syncs and closes the file.
  // Throws tessary::Error naming the file when that fails.
  void Close_Writing();
  // After Close_Writing: the whole file's size and CRC-32 (a store that was
  // never opened for writing has size -1).
  std::int64_t Written_Size() const { return written_size_; }
  std::uint32_t Written_Crc() const { return written_crc_; }
  // Closes the file in any mode; a store being written is finished first.
  void Close();
  std::int32_t Count() const { return static_cast<std::int32_t>(headers_.size()); }

  // ---- Reading ----
  // Opens the store for queries; false when the file cannot be opened or its
  // count and header table do not fit in it. Entries whose offset and size
  // point outside the body area are left out (they answer "no body").
  bool Open_For_Reading(const std::string& path);
  // The header of a body; nothing for a number outside 1..count or a bad entry.
  std::optional<Body_Header> Header(std::int32_t body) const;
  // The body's bytes; false when there is no such body or reading failed.
  bool Read_Body(std::int32_t body, std::string& out) const;
  // The body's first `max_bytes` bytes (all of a shorter body).
  bool Read_Body_Prefix(std::int32_t body, std::size_t max_bytes, std::string& out) const;
  // A body counts as text when it has no extension, or its extension is
  // exactly "txt".
  static bool Is_Text(const Body_Header& h);
  std::optional<std::string> Read_Body_Text(std::int32_t body) const;
  // Whether the text body contains `lower_text` without regard to case.
  bool Body_Contains(std::int32_t body, std::string_view lower_text) const;
  // Copies the body to `target` (plus "." and the extension when it has one).
  // Returns the path written, or empty on failure.
  std::string Extract_Body(std::int32_t body, const std::string& target) const;

 private:
  bool Write_All(const char* data, std::size_t size);
  // Cuts a body that failed half-way back off the file.
  void Undo_Partial_Body();
  [[noreturn]] void Fail_Write();

  Mode mode_ = Mode::None;
  std::string path_;
  int fd_ = -1;  // reading
  platform::File_System* fs_;
  std::unique_ptr<platform::Write_Stream> out_;  // writing
  std::uint32_t crc_ = 0;        // of the bytes written so far
  std::uint32_t crc_before_ = 0;  // at the start of the body being added
  std::int64_t written_size_ = -1;
  Status last_write_error_;
  std::uint32_t written_crc_ = 0;
  std::int64_t running_offset_ = 0;
  std::vector<std::optional<Body_Header>> headers_;
};

}  // namespace tessary::catalogue
