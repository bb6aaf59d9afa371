// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The journal that makes a change of several catalogue files one step. A
// change writes every new file beside its target as NAME.new (synced, not
// renamed), then writes "commit.jrn" atomically: that rename is the commit.
// Then each NAME.new is renamed over NAME, the deleted files go, the folder
// is synced and the journal removed. A journal found when the catalogue is
// opened is replayed, which is safe to repeat. Layout:
// docs/formats/commit_journal.md.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::platform {
class File_System;
}

namespace tessary::catalogue::journal {

inline constexpr char kJournal_Name[] = "commit.jrn";
inline constexpr char kStaged_Suffix[] = ".new";
inline constexpr char kMagic[] = "TSYJ";
inline constexpr std::uint32_t kVersion = 1;
// Staged files up to this size are checked against their checksum before a
// replay; larger ones (body stores) by their size.
inline constexpr std::int64_t kMax_Checked_Size = 256ll << 20;

struct Entry {
  enum class Kind : std::uint8_t { Replace = 1, Delete = 2 };
  Kind kind = Kind::Replace;
  std::string name;       // a file of the database folder, no folder part
  std::int64_t size = 0;  // Replace: the size of NAME.new
  std::uint32_t crc = 0;  // Replace: the CRC-32 of NAME.new
};

std::string Encode(const std::vector<Entry>& entries);
// False (with the reason in `error`) when the bytes are not a whole journal.
bool Decode(std::string_view bytes, std::vector<Entry>& entries, std::string& error);

// A file name a journal may carry: not empty, no "/", not "." or "..".
bool Is_Plain_Name(std::string_view name);

// What opening the folder found and did about unfinished changes.
struct Recovery {
  bool journal_found = false;
  bool replayed = false;
  // Notes for the log ("finished an interrupted change of 4 files").
  std::vector<std::string> notes;
  // What kept the journal from being replayed: the catalogue must then not
  // be written until the journal is dealt with.
  std::string error;
  // Set when the journal could not be applied (a read-only folder): where
  // a file is read from instead, for reading the catalogue as committed.
  std::vector<std::pair<std::string, std::string>> read_instead;  // name -> name.new
  std::vector<std::string> read_as_deleted;
};

// At open, under the catalogue's lock: replays a valid journal, else removes
// staged ".new" files and the temporary files an interrupted atomic write
// left, of files that `is_catalogue_file` claims (nothing else in the
// folder is touched). With `may_write` false nothing is changed: a valid
// journal is only described in `read_instead` / `read_as_deleted`.
Recovery Recover(platform::File_System& fs, const std::string& folder, bool may_write,
                 const std::function<bool(std::string_view name)>& is_catalogue_file);

// Whether `name` is a temporary file of an atomic write ("x.dat.<16 hex>.tmp").
bool Is_Atomic_Write_Temp(std::string_view name);

}  // namespace tessary::catalogue::journal
