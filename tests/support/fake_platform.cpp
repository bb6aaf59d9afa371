// SPDX-License-Identifier: GPL-3.0-or-later
#include "fake_platform.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/platform/file_crc32.h"

namespace tessary::testing {

using platform::Directory_Entry;
using platform::List_Result;

// Serves folders, files and drives from memory, so code written against the platform interfaces
// can be tested without real disks. Memory_Tree keeps its entries in one map by relative path, and
// each folder also lists the names of its children; the adding methods keep the two in step and
// the walker methods answer from them. Fault_Injecting_Walker forwards to another walker and turns
// chosen results into errors. Fake_Volumes finds the drive for a path by its root and opens that
// drive's tree or the real folders.
Memory_Tree::Memory_Tree(std::string root) : root_(std::move(root)) {
  if (root_.empty() || root_.back() != '/') root_ += '/';
  Node& r = nodes_[""];
  r.entry.is_folder = true;
  r.entry.attr = platform::kAttr_Folder;
}

// Turns an absolute or relative path into the map key, which has no slash at either end. With the
// root "/fake/", the paths "/fake/A/B/", "A/B" and "/A/B" all give "A/B", and "/fake" gives the
// empty key of the root.
std::string Memory_Tree::Key(const std::string& path) const {
  std::string key = path;
  const std::string bare_root = root_.substr(0, root_.size() - 1);
  if (key.compare(0, root_.size(), root_) == 0) {
    key = key.substr(root_.size());
  } else if (key == bare_root) {
    key.clear();
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  while (!key.empty() && key.front() == '/') key.erase(0, 1);
  return key;
}

// Calls Add for a missing folder, and Add calls back for the parent. For "A/B/c.txt" this makes
// "A" and then "A/B"; the recursion ends at the root, which the constructor has put in the map.
Memory_Tree::Node& Memory_Tree::Ensure_Folder(const std::string& relative) {
  auto it = nodes_.find(relative);
  if (it != nodes_.end()) {
    // A file in the middle of a path is a mistake in the test's fixture, so it throws instead of
    // giving an errno.
    if (!it->second.entry.is_folder) throw std::logic_error(relative + " is a file");
    return it->second;
  }
  Directory_Entry e;
  e.is_folder = true;
  e.attr = platform::kAttr_Folder;
  e.dos_time = kTime;
  return Add(relative, e);
}

Memory_Tree::Node& Memory_Tree::Add(const std::string& relative, const Directory_Entry& entry) {
  const auto slash = relative.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  // The reference stays valid when the new node is inserted below, because a std::map does not
  // move its nodes.
  Node& p = Ensure_Folder(parent);
  if (nodes_.count(relative)) throw std::logic_error(relative + " added twice");
  p.children.push_back(name);
  Node& n = nodes_[relative];
  n.entry = entry;
  // The name is always the last part of the key, whatever the caller put in the entry, because
  // Read_Folder builds the keys of the children from these names.
  n.entry.name = name;
  return n;
}

Memory_Tree& Memory_Tree::Add_Folder(const std::string& path, platform::Dos_Date_Time time,
                                     std::uint32_t extra_attr) {
  Directory_Entry e;
  e.is_folder = true;
  e.attr = platform::kAttr_Folder | extra_attr;
  e.dos_time = time;
  const std::string key = Key(path);
  // Only the entry is replaced, so the children already listed in the folder stay. If a file holds
  // the name, Add throws.
  if (auto it = nodes_.find(key); it != nodes_.end() && it->second.entry.is_folder) {
    e.name = it->second.entry.name;  // made on the way to an earlier entry
    it->second.entry = e;
  } else {
    Add(key, e);
  }
  return *this;
}

Memory_Tree& Memory_Tree::Add_File(const std::string& path, const std::string& content,
                                   platform::Dos_Date_Time time, std::uint32_t extra_attr) {
  Directory_Entry e;
  e.size = static_cast<std::int64_t>(content.size());
  e.attr = platform::kAttr_Archive | extra_attr;
  e.dos_time = time;
  // Setting the content, even to an empty string, marks the file as one with stored bytes.
  // Add_Sized_File leaves it unset, and the readers then supply zeros.
  Add(Key(path), e).content = content;
  return *this;
}

Memory_Tree& Memory_Tree::Add_Sized_File(const std::string& path, std::int64_t size,
                                         platform::Dos_Date_Time time) {
  Directory_Entry e;
  e.size = size;
  e.attr = platform::kAttr_Archive;
  e.dos_time = time;
  Add(Key(path), e);
  return *this;
}

Memory_Tree& Memory_Tree::Add_Entry(const std::string& folder, const Directory_Entry& entry) {
  const std::string parent = Key(folder);
  // An entry in the root gets its bare name as key; a leading slash would put it out of reach of
  // Find.
  Add(parent.empty() ? entry.name : parent + "/" + entry.name, entry);
  return *this;
}

const Memory_Tree::Node* Memory_Tree::Find(const std::string& path) const {
  const auto it = nodes_.find(Key(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

platform::Folder_Open Memory_Tree::Open_Root(const std::string& path) {
  const Node* n = Find(path);
  if (!n) return {nullptr, ENOENT};
  if (!n->entry.is_folder) return {nullptr, ENOTDIR};
  // The folder handle is made from the path alone, and later calls look that path up in the map
  // again.
  return {std::make_unique<platform::Folder>(path), 0};
}

platform::Folder_Open Memory_Tree::Open_Folder(platform::Folder& parent, const std::string& name) {
  const std::string path = platform::Join_Path(parent.Path(), name);
  const Node* n = Find(path);
  if (!n) return {nullptr, ENOENT};
  // Tested before is_folder, so an entry marked as both link and folder gives ELOOP.
  if (n->entry.is_link) return {nullptr, ELOOP};
  if (!n->entry.is_folder) return {nullptr, ENOTDIR};
  if (n->entry.is_mount_point) return {nullptr, EXDEV};
  return {std::make_unique<platform::Folder>(path), 0};
}

platform::List_Status Memory_Tree::Read_Folder(platform::Folder& folder,
                                               std::vector<Directory_Entry>& entries) {
  entries.clear();
  const auto it = nodes_.find(Key(folder.Path()));
  if (it == nodes_.end() || !it->second.entry.is_folder) return {List_Result::Unreadable, ENOENT};
  // The keys of entries in the root have no slash in front, so the root needs an empty prefix.
  const std::string prefix = it->first.empty() ? "" : it->first + "/";
  for (const std::string& name : it->second.children)
    entries.push_back(nodes_.at(prefix + name).entry);
  return {};
}

platform::Crc_Result Memory_Tree::File_CRC32(platform::Folder& folder, const std::string& name) {
  const Node* n = Find(platform::Join_Path(folder.Path(), name));
  if (!n) return {std::nullopt, ENOENT};
  if (!n->entry.Readable_Content()) return {std::nullopt, EINVAL};
  if (n->content) return {platform::Crc32(*n->content), 0};
  // Zero bytes of the declared size, in blocks.
  const std::string zeros(1 << 20, '\0');
  // The checksum is carried from block to block. A size of 2.5 MiB takes three rounds, of 1, 1 and
  // 0.5 MiB; a size of 0 takes none and gives 0, the CRC of no bytes.
  std::uint32_t crc = 0;
  for (std::int64_t left = n->entry.size; left > 0;) {
    const std::size_t chunk = left < static_cast<std::int64_t>(zeros.size())
                                  ? static_cast<std::size_t>(left)
                                  : zeros.size();
    crc = platform::Crc32(std::string_view(zeros.data(), chunk), crc);
    left -= static_cast<std::int64_t>(chunk);
  }
  return {crc, 0};
}

platform::Opened_File Memory_Tree::Open_File(platform::Folder& folder, const std::string& name) {
  const Node* n = Find(platform::Join_Path(folder.Path(), name));
  if (!n) return {-1, ENOENT};
  if (n->entry.is_link) return {-1, ELOOP};
  if (!n->entry.Readable_Content()) return {-1, EINVAL};
  // A file without stored content starts out empty and is then stretched to its declared size.
  platform::Opened_File file = platform::Memory_File(n->content ? *n->content : std::string());
  // A sized file: a hole of that size reads as zeros and takes no memory.
  if (file.Ok() && !n->content && ::ftruncate(file.fd, n->entry.size) != 0) {
    ::close(file.fd);
    return {-1, errno};
  }
  return file;
}

// The inner walker opens the folder first, so a missing folder keeps its own error and only one
// that did open is turned into EACCES. Both sides of the comparison have been through Strip, so a
// trailing slash makes no difference.
platform::Folder_Open Fault_Injecting_Walker::Checked(platform::Folder_Open opened) {
  if (opened.folder && unreadable_.count(Strip(opened.folder->Path()))) return {nullptr, EACCES};
  return opened;
}

platform::Folder_Open Fault_Injecting_Walker::Open_Root(const std::string& path) {
  return Checked(inner_.Open_Root(path));
}

platform::Folder_Open Fault_Injecting_Walker::Open_Folder(platform::Folder& parent,
                                                          const std::string& name) {
  return Checked(inner_.Open_Folder(parent, name));
}

platform::List_Status Fault_Injecting_Walker::Read_Folder(platform::Folder& folder,
                                                          std::vector<Directory_Entry>& entries) {
  // The listing is read in full and then shortened. A cut of 2 in a folder of 5 leaves the first 2
  // entries; a cut of 9 leaves all 5, but the result is still Cut_Short with EIO.
  const platform::List_Status status = inner_.Read_Folder(folder, entries);
  const auto cut = cut_.find(Strip(folder.Path()));
  if (cut == cut_.end()) return status;
  if (entries.size() > static_cast<std::size_t>(cut->second))
    entries.resize(static_cast<std::size_t>(cut->second));
  return {List_Result::Cut_Short, EIO};
}

platform::Crc_Result Fault_Injecting_Walker::File_CRC32(platform::Folder& folder,
                                                        const std::string& name) {
  // Counted before the fault is looked up, so failed reads count too.
  ++crc_calls;
  // The path given to Fail_Read is stored as it stands, so it must equal the joined folder path
  // and name exactly, root included.
  if (unreadable_files_.count(platform::Join_Path(folder.Path(), name))) return {std::nullopt, EIO};
  return inner_.File_CRC32(folder, name);
}

platform::Opened_File Fault_Injecting_Walker::Open_File(platform::Folder& folder,
                                                        const std::string& name) {
  if (unreadable_files_.count(platform::Join_Path(folder.Path(), name))) return {-1, EIO};
  return inner_.Open_File(folder, name);
}

std::string Fault_Injecting_Walker::Open_Path(platform::Folder& folder, const std::string& name) {
  return inner_.Open_Path(folder, name);
}

// The returned reference points into the drives vector, so the next Add_Drive may invalidate it.
// Finish changing a drive before adding another.
Fake_Drive& Fake_Volumes::Add_Drive(const std::string& root, platform::Drive_Kind kind,
                                    const std::string& label, std::uint32_t serial,
                                    const std::string& file_system, std::int64_t total,
                                    std::int64_t free, platform::Directory_Walker* tree) {
  Fake_Drive d;
  // The slash at the end keeps "/media/usb/" from matching a path under "/media/usb2/".
  d.drive.root = root.ends_with('/') ? root : root + "/";
  d.drive.kind = kind;
  d.drive.display = d.drive.root;
  platform::Volume_Info info;
  info.label = label;
  info.serial = serial;
  info.file_system = file_system;
  info.media_kind = platform::Media_Kind_Of(kind);
  d.info = info;
  d.space = {total, free};
  d.tree = tree;
  drives.push_back(d);
  return drives.back();
}

// Returns the drive with the longest matching scan root, or null. With scan roots "/data/" and
// "/data/photos/", the path "/data/photos" belongs to the second: the added slash lets a root
// match itself. On equal length the drive added first wins.
Fake_Drive* Fake_Volumes::Drive_Of(const std::string& path) {
  Fake_Drive* best = nullptr;
  const std::string p = path.ends_with('/') ? path : path + "/";
  for (Fake_Drive& d : drives) {
    const std::string root = d.drive.Scan_Root();
    if (!root.empty() && p.compare(0, root.size(), root) == 0 &&
        (!best || root.size() > best->drive.Scan_Root().size())) {
      best = &d;
    }
  }
  return best;
}

std::vector<platform::Drive> Fake_Volumes::List_Drives(bool scan_hard_drives) {
  std::vector<platform::Drive> list;
  for (const Fake_Drive& d : drives) {
    // Fixed and network drives count as hard drives. An empty drive is still listed, since info
    // plays no part here.
    const bool hard = d.drive.kind == platform::Drive_Kind::Fixed ||
                      d.drive.kind == platform::Drive_Kind::Network;
    if (!hard || scan_hard_drives) list.push_back(d.drive);
  }
  return list;
}

std::optional<platform::Volume_Info> Fake_Volumes::Read_Volume_Info(const std::string& path) {
  ++volume_reads;
  Fake_Drive* d = Drive_Of(path);
  if (!d) return std::nullopt;
  // Also empty when the drive has no disk, so callers cannot tell that from a path on no drive.
  return d->info;
}

std::optional<platform::Disk_Space> Fake_Volumes::Read_Disk_Space(const std::string& path) {
  Fake_Drive* d = Drive_Of(path);
  if (!d || !d->info) return std::nullopt;
  return d->space;
}

std::unique_ptr<platform::Directory_Walker> Fake_Volumes::Open_Tree(const std::string& path) {
  Fake_Drive* d = Drive_Of(path);
  // The caller owns the walker it gets, while the tree stays with the test, so a wrapper is
  // returned rather than the tree itself.
  if (d && d->tree) return std::make_unique<platform::Forwarding_Walker>(*d->tree);
  return std::make_unique<platform::Posix_Directory_Walker>();
}

}  // namespace tessary::testing
