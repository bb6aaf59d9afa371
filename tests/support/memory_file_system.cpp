// SPDX-License-Identifier: GPL-3.0-or-later
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "core/base/error.h"

namespace tessary::testing {

namespace {

// Keeps a whole file system in memory as files by path and a set of folder paths. Operations check
// their conditions first and then make their changes through Change, where a derived class decides
// whether each one is applied, silently dropped or failed. A refused call therefore uses up no
// change, and whatever one Change call does happens wholly or not at all. Crashing_File_System
// uses this to stop the world after a chosen number of changes.
std::string Parent_Of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

[[noreturn]] void Throw_Write(const std::string& path, int err) {
  throw Error(Error::Kind::Io, "Cannot write \"" + path + "\": " + Status{err}.Text());
}

}  // namespace

// Holds the path and not the file's bytes, so each write goes to whatever the file system has
// under that path at that moment. The file system must outlive the stream.
class Memory_Write_Stream final : public platform::Write_Stream {
 public:
  Memory_Write_Stream(Memory_File_System& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  Status Append(std::string_view data) override {
    return {fs_.Change([&] { fs_.files[path_].append(data); })};
  }
  Status Truncate(std::int64_t size) override {
    return {fs_.Change([&] { fs_.files[path_].resize(static_cast<std::size_t>(size)); })};
  }
  // Append has already put the bytes in the map, so there is nothing to flush, and neither Sync
  // nor Close counts as a change.
  Status Sync() override { return {}; }
  Status Close() override { return {}; }

 private:
  Memory_File_System& fs_;
  std::string path_;
};

std::string Memory_File_System::Strip(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Returns 0 or an errno value. A dropped change also returns 0, so the caller carries on as if it
// had been made.
int Memory_File_System::Change(const std::function<void()>& apply) {
  switch (Before_Change()) {
    case Fate::Apply:
      apply();
      return 0;
    case Fate::Drop:
      return 0;
    case Fate::Fail:
      return EIO;
  }
  return 0;
}

// Writes past Change, so setting up a test uses up no changes. "/a/b/c.txt" also adds the folders
// "/a/b" and "/a".
void Memory_File_System::Put(const std::string& path, std::string data) {
  files[path] = std::move(data);
  for (std::string p = Parent_Of(path); p != "/"; p = Parent_Of(p)) folders.insert(p);
}

std::vector<std::string> Memory_File_System::Names_In(const std::string& folder) const {
  std::vector<std::string> out;
  const std::string prefix = Strip(folder) + "/";
  for (const auto& [path, data] : files) {
    // The second test drops deeper files: in "/a", "/a/b.txt" is listed but "/a/b/c.txt" is not.
    if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos) {
      out.push_back(path.substr(prefix.size()));
    }
  }
  return out;
}

Status Memory_File_System::Read_File(const std::string& path, std::string& out) {
  const auto it = files.find(path);
  if (it == files.end()) return Status(ENOENT);
  out = it->second;
  return {};
}

Status Memory_File_System::Read_Prefix(const std::string& path, std::size_t max_bytes,
                                                    std::string& out) {
  const auto r = Read_File(path, out);
  if (r.Ok() && out.size() > max_bytes) out.resize(max_bytes);
  return r;
}

// Takes two changes, one for the temporary file and one for putting it in place. If only the first
// is applied, the old file is whole and the temporary file lies beside it, the state a crash
// between the two steps leaves.
void Memory_File_System::Write_File_Atomic(const std::string& path, std::string_view data) {
  if (!Is_Directory(Parent_Of(path))) Throw_Write(path, ENOENT);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(++temp_counter_));
  const std::string temp = path + suffix;
  if (const int err = Change([&] { files[temp] = std::string(data); })) Throw_Write(path, err);
  if (const int err = Change([&] {
        files[path] = files[temp];
        files.erase(temp);
      })) {
    // Erased directly, because a cleanup through Change would be counted and could fail in turn.
    files.erase(temp);
    Throw_Write(path, err);
  }
}

void Memory_File_System::Write_File_Synced(const std::string& path, std::string_view data) {
  if (!Is_Directory(Parent_Of(path))) Throw_Write(path, ENOENT);
  // One change without a temporary file: a failure leaves the old contents.
  if (const int err = Change([&] { files[path] = std::string(data); })) Throw_Write(path, err);
}

std::unique_ptr<platform::Write_Stream> Memory_File_System::Create_Stream(const std::string& path) {
  if (!Is_Directory(Parent_Of(path))) Throw_Write(path, ENOENT);
  // Makes the file or empties an existing one, which counts as a change before the first Append.
  if (const int err = Change([&] { files[path].clear(); })) Throw_Write(path, err);
  return std::make_unique<Memory_Write_Stream>(*this, path);
}

bool Memory_File_System::Exists(const std::string& path) {
  return files.count(path) > 0 || Is_Directory(path);
}

bool Memory_File_System::Is_Directory(const std::string& path) {
  const std::string p = Strip(path);
  // The root counts as a folder without being in the set.
  return p == "/" || folders.count(p) > 0;
}

std::int64_t Memory_File_System::File_Size(const std::string& path) {
  const auto it = files.find(path);
  // A folder gives -1 as well, since only files are looked up.
  return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
}

Status Memory_File_System::Delete_File(const std::string& path) {
  // Deleting a file that is not there succeeds and counts as no change.
  if (!files.count(path)) return {};
  return {Change([&] { files.erase(path); })};
}

void Memory_File_System::Create_Directories(const std::string& path) {
  const std::string p = Strip(path);
  if (Is_Directory(p)) return;
  // All missing parents are added in one change, so no crash point falls between them.
  if (const int err = Change([&] {
        for (std::string f = p; f != "/"; f = Parent_Of(f)) folders.insert(f);
      })) {
    throw Error(Error::Kind::Io, "Cannot create folder \"" + path + "\": " + Status{err}.Text());
  }
}

namespace {

// The folder itself is not below itself, and the slash test keeps "/ab" from counting as below
// "/a".
bool Is_Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// `path` with the folder `from` at its start replaced by `to`.
std::string Moved(const std::string& path, const std::string& from, const std::string& to) {
  return to + path.substr(from.size());
}

}  // namespace

// Moves everything below a folder, and the folder itself, to a new path: from "/a" to "/b",
// "/a/x/y.txt" becomes "/b/x/y.txt". Callers run it inside Change. The moved entries are collected
// apart, so the loops cannot meet them again under their new names. merge leaves an entry alone if
// its path is already taken, so the target must be clear beforehand.
void Memory_File_System::Move_Tree(const std::string& from, const std::string& to) {
  std::map<std::string, std::string> moved_files;
  for (auto it = files.begin(); it != files.end();) {
    if (Is_Below(it->first, from)) {
      moved_files[Moved(it->first, from, to)] = std::move(it->second);
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  std::set<std::string> moved_folders;
  for (auto it = folders.begin(); it != folders.end();) {
    if (*it == from || Is_Below(*it, from)) {
      moved_folders.insert(Moved(*it, from, to));
      it = folders.erase(it);
    } else {
      ++it;
    }
  }
  files.merge(moved_files);
  folders.merge(moved_folders);
}

Status Memory_File_System::Rename(const std::string& from, const std::string& to) {
  const std::string f = Strip(from), t = Strip(to);
  if (folders.count(f)) {
    // A folder cannot take the place of a file, go into a missing parent or move into itself, as
    // "/a" to "/a/b" would.
    if (files.count(t) || !Is_Directory(Parent_Of(t)) || Is_Below(t, f)) return {EINVAL};
    if (folders.count(t) && !Names_Of_Folder(t).empty()) return {ENOTEMPTY};
    return {Change([&] {
      folders.erase(t);
      Move_Tree(f, t);
    })};
  }
  if (!files.count(from)) return {ENOENT};
  if (!Is_Directory(Parent_Of(to))) return {ENOENT};
  return {Change([&] {
    files[to] = files[from];
    files.erase(from);
  })};
}

std::vector<std::string> Memory_File_System::Names_Of_Folder(const std::string& folder) {
  std::vector<std::string> names;
  // The status is dropped, so a missing folder looks like an empty one; callers check for
  // existence themselves.
  List_Folder(folder, names);
  return names;
}

Status Memory_File_System::Remove_Folder(const std::string& folder) {
  const std::string f = Strip(folder);
  if (!folders.count(f)) return {ENOENT};
  if (!Names_Of_Folder(f).empty()) return {ENOTEMPTY};
  return {Change([&] { folders.erase(f); })};
}

Status Memory_File_System::Exchange_Folders(const std::string& a,
                                                         const std::string& b) {
  // Acts as a file system that cannot swap two folders in one step.
  if (no_exchange) return {EINVAL};
  const std::string x = Strip(a), y = Strip(b);
  if (!folders.count(x) || !folders.count(y)) return {ENOENT};
  // If one folder lay inside the other, moving the first would carry the second along.
  if (Is_Below(x, y) || Is_Below(y, x)) return {EINVAL};
  return {Change([&] {
    // A holding name without a leading slash, so it cannot clash with an absolute path. All three
    // moves are one change, so no half-made swap can be seen.
    const std::string swap = "\x01swap";
    Move_Tree(x, swap);
    Move_Tree(y, x);
    Move_Tree(swap, y);
  })};
}

Status Memory_File_System::Create_Unique_Folder(const std::string& prefix,
                                                             std::string& made) {
  if (!Is_Directory(Parent_Of(prefix + "x"))) return {ENOENT};
  char suffix[8];
  std::string name;
  do {
    // The remainder keeps the number to six digits, which fit the buffer with the dot-free suffix
    // and its end mark; after 999999 comes 000000. Names already taken are skipped by the loop.
    std::snprintf(suffix, sizeof suffix, "%06llu",
                  static_cast<unsigned long long>(++folder_counter_ % 1000000));
    name = prefix + suffix;
  } while (Exists(name));
  if (const int err = Change([&] { folders.insert(name); })) return {err};
  // Set only on success, so a failed call leaves the caller's string alone.
  made = name;
  return {};
}

std::int64_t Memory_File_System::Free_Bytes(const std::string&) {
  return free_bytes;
}

bool Memory_File_System::Lock_Folder(const std::string&, platform::Database_Lock&, std::string&) {
  // Every lock is granted, and neither the lock nor the message is touched.
  return true;
}

Status Memory_File_System::Sync_Directory(const std::string& folder) {
  return {Is_Directory(folder) ? 0 : ENOENT};
}

Status Memory_File_System::List_Folder(const std::string& folder,
                                                    std::vector<std::string>& names) {
  names.clear();
  if (!Is_Directory(folder)) return {ENOENT};
  // Files come first and the folders after them, so the result is not in one common order.
  names = Names_In(folder);
  const std::string prefix = Strip(folder) == "/" ? "/" : Strip(folder) + "/";
  for (const std::string& f : folders) {
    if (f.size() > prefix.size() && f.compare(0, prefix.size(), prefix) == 0 &&
        f.find('/', prefix.size()) == std::string::npos) {
      names.push_back(f.substr(prefix.size()));
    }
  }
  return {};
}

// Changes are counted from 1. With crash_after 2, the first two are applied and all later ones
// dropped; 0 drops every change and a negative value turns the crash off. fail_at fails that one
// change only, and the crash is tested first, so a failure due after it is dropped instead.
Memory_File_System::Fate Crashing_File_System::Before_Change() {
  ++changes;
  if (crash_after >= 0 && changes > crash_after) return Fate::Drop;
  if (changes == fail_at) return Fate::Fail;
  return Fate::Apply;
}

}  // namespace tessary::testing
