// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/commit_journal.h"

#include <algorithm>
#include <cstring>

#include "core/base/coding.h"
#include "core/platform/file_crc32.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue::journal {
namespace {

// Turns a list of file replacements and deletions into checksummed journal bytes and back, and
// finishes or clears up a change that was cut off. Recovery decodes the journal, checks the staged
// files against it, then renames, deletes, syncs and drops the journal, in that order. Until the
// journal is gone a rerun can pick up where the last one stopped. Only then, or when there was no
// journal, are leftover staged and temporary files swept away, since no commit needs them any
// more.
bool Ends_With(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Besides path parts it refuses a NUL byte, which would cut the path short wherever it is passed
// on as a C string.
bool Is_Plain_Name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool Is_Atomic_Write_Temp(std::string_view name) {
  // "<name>.<16 hex digits>.tmp", as Write_File_Atomic names them.
  if (!Ends_With(name, ".tmp") || name.size() < 4 + 17 + 1) return false;
  // In "a.0123456789abcdef.tmp", 22 characters and the shortest name accepted, the digits start at
  // 22 - 20 = 2 and the dot before them is at 1. Upper-case digits do not match.
  const std::string_view hex = name.substr(name.size() - 4 - 16, 16);
  if (name[name.size() - 4 - 17] != '.') return false;
  return std::all_of(hex.begin(), hex.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// The name's length is stored in 16 bits, so a name must stay within 65535 bytes. An entry for
// "cd.dat" takes 1 + 2 + 6 + 8 + 4 = 21 bytes.
std::string Encode(const std::vector<Entry>& entries) {
  std::string out(kMagic, 4);
  Put_U32(out, kVersion);
  Put_U32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    Put_U8(out, static_cast<std::uint8_t>(e.kind));
    Put_Fixed<std::uint16_t>(out, static_cast<std::uint16_t>(e.name.size()));
    out += e.name;
    Put_I64(out, e.size);
    Put_U32(out, e.crc);
  }
  // The checksum covers everything before it, magic and count included, so it has to be appended
  // last.
  Put_U32(out, platform::Crc32(out));
  return out;
}

// On failure `entries` may still hold those decoded before the bad one; use it only when this
// returns true.
bool Decode(std::string_view bytes, std::vector<Entry>& entries, std::string& error) {
  entries.clear();
  // 16 bytes is a journal without entries: magic, version, count and checksum, 4 each. The test
  // also keeps the subtraction below from wrapping.
  if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    error = "not a journal";
    return false;
  }
  const std::string_view body = bytes.substr(0, bytes.size() - 4);
  if (Load_Fixed<std::uint32_t>(bytes.data() + body.size()) != platform::Crc32(body)) {
    error = "its checksum does not match";
    return false;
  }
  Byte_Reader in(body);
  in.Skip(4);
  std::uint32_t version = 0, count = 0;
  if (!in.Get_U32(version) || version != kVersion || !in.Get_U32(count)) {
    error = "unknown journal version";
    return false;
  }
  // Nothing is reserved from `count`, so one that is too large just ends at the first entry cut
  // short.
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    std::uint8_t kind = 0;
    std::uint16_t length = 0;
    std::string_view name;
    if (!in.Get_U8(kind) || !in.Get_U16(length) || !in.Get_Bytes(length, name) ||
        !in.Get_I64(e.size) || !in.Get_U32(e.crc)) {
      error = "entry " + std::to_string(i + 1) + " is cut short";
      return false;
    }
    if (kind != 1 && kind != 2) {
      error = "entry " + std::to_string(i + 1) + " has an unknown kind";
      return false;
    }
    if (!Is_Plain_Name(name)) {
      // A journal only ever names files of its own folder.
      error = "entry " + std::to_string(i + 1) + " names a file outside the catalogue folder";
      return false;
    }
    e.kind = static_cast<Entry::Kind>(kind);
    e.name = std::string(name);
    entries.push_back(std::move(e));
  }
  if (!in.At_End()) {
    error = "it has bytes after its last entry";
    return false;
  }
  return true;
}

Recovery Recover(platform::File_System& fs, const std::string& folder, bool may_write,
                 const std::function<bool(std::string_view name)>& is_catalogue_file) {
  Recovery r;
  const std::string journal_path = folder + kJournal_Name;
  std::vector<Entry> entries;
  std::vector<std::string> committed_new;  // staged files the journal still needs
  if (fs.Exists(journal_path)) {
    r.journal_found = true;
    std::string bytes, error;
    // This and the other error returns leave before the sweep at the end, so staged files the
    // journal may still need are kept.
    if (!fs.Read_File(journal_path, bytes).Ok()) {
      r.error = std::string(kJournal_Name) + " cannot be read";
      return r;
    }
    if (!Decode(bytes, entries, error)) {
      r.error = std::string(kJournal_Name) + " is damaged: " + error;
      return r;
    }
    // Every staged file must be there as committed, or already renamed.
    for (const Entry& e : entries) {
      if (e.kind != Entry::Kind::Replace) continue;
      const std::string staged = folder + e.name + kStaged_Suffix;
      if (!fs.Exists(staged)) continue;  // renamed by the run that was interrupted
      // The size always; the checksum of files small enough to read whole
      // (every table; a large body store is checked by its size).
      bool same = fs.File_Size(staged) == e.size;
      if (same && e.size <= kMax_Checked_Size) {
        std::string content;
        same = fs.Read_File(staged, content).Ok() &&
               static_cast<std::int64_t>(content.size()) == e.size && platform::Crc32(content) == e.crc;
      }
      // All entries are checked before the first rename, so a mismatch leaves every target as it
      // was.
      if (!same) {
        r.error = std::string(kJournal_Name) + ": " + e.name + kStaged_Suffix +
                  " does not hold what was committed";
        return r;
      }
      committed_new.push_back(e.name + kStaged_Suffix);
    }
    if (!may_write) {
      for (const Entry& e : entries) {
        if (e.kind == Entry::Kind::Delete) {
          // A Replace entry whose staged file is gone gets no mapping: its target already holds
          // the new content.
          r.read_as_deleted.push_back(e.name);
        } else if (std::find(committed_new.begin(), committed_new.end(), e.name + kStaged_Suffix) !=
                   committed_new.end()) {
          r.read_instead.emplace_back(e.name, e.name + kStaged_Suffix);
        }
      }
      r.notes.push_back("an interrupted change is waiting in " + std::string(kJournal_Name) +
                        "; it is finished when the catalogue is next opened for writing");
      return r;
    }
    for (const std::string& staged : committed_new) {
      const std::string target = staged.substr(0, staged.size() - std::strlen(kStaged_Suffix));
      // A failed rename keeps the journal; on the next run the files already renamed are skipped
      // by the existence test above.
      const Status s = fs.Replace_With(folder + staged, folder + target);
      if (!s.Ok()) {
        r.error = "cannot finish the interrupted change: renaming " + staged + ": " + s.Text();
        return r;
      }
    }
    for (const Entry& e : entries) {
      if (e.kind != Entry::Kind::Delete) continue;
      const Status s = fs.Delete_File(folder + e.name);
      // Only noted: the journal is still removed below, so this deletion is not tried again from
      // it.
      if (!s.Ok()) r.notes.push_back("cannot delete " + e.name + ": " + s.Text());
    }
    // The renames must be on disk before the journal goes, or a crash could lose both. The second
    // sync makes the journal's removal last.
    Status s = fs.Sync_Directory(folder);
    if (s.Ok()) s = fs.Delete_File(journal_path);
    if (s.Ok()) s = fs.Sync_Directory(folder);
    if (!s.Ok()) {
      r.error = "cannot finish the interrupted change: " + s.Text();
      return r;
    }
    r.replayed = true;
    r.notes.push_back("finished an interrupted change of " + std::to_string(entries.size()) +
                      (entries.size() == 1 ? " file" : " files"));
  }
  if (!may_write) return r;

  // Leftovers of changes that never reached their commit point.
  std::vector<std::string> names;
  if (!fs.List_Folder(folder, names).Ok()) return r;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string_view base;
    if (Ends_With(name, kStaged_Suffix)) {
      base = std::string_view(name).substr(0, name.size() - std::strlen(kStaged_Suffix));
    } else if (Is_Atomic_Write_Temp(name)) {
      // Cuts ".tmp" and the dot with its 16 digits: "cd.dat.0123456789abcdef.tmp" gives "cd.dat".
      base = std::string_view(name).substr(0, name.size() - 4 - 17);
    } else {
      continue;
    }
    // The journal's own name is let through here because a commit cut off while writing it leaves
    // such a temporary file, whatever the callback claims.
    if (base != kJournal_Name && !is_catalogue_file(base)) continue;
    const Status s = fs.Delete_File(folder + name);
    r.notes.push_back(s.Ok() ? "removed " + name + ", left by an interrupted write"
                             : "cannot remove " + name + ": " + s.Text());
  }
  return r;
}

}  // namespace tessary::catalogue::journal
