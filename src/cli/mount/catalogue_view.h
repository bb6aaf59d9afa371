// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue as a read-only tree of folders and files, for the mount
// command: groups are folders (sub-groups nested), each holding its disks
// (a disk in extra groups shows there too), each disk its catalogued folders
// and files; archive contents are folders. Everything a file system needs
// is answered here by node number (attributes, lookups by name, folder
// contents, file bodies, extended attributes) with errno values, so the
// mapping is tested without the kernel. The FUSE glue (fuse_mount.cpp) only
// forwards.
//
// Node numbers are computed, not stored: the top two bits say what a node
// is; a disk's nodes carry the number of the disk's appearance (the pair of
// group and disk, given out as the tree is walked) and the folder or file
// id. A disk shown in two groups thus has two separate trees, as the kernel
// wants for directories.
//
// The view reads the catalogue without its lock and follows other
// processes' changes through the core's Catalogue_Follower, which also holds
// the few listings in use.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/catalogue_follower.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/group_tree.h"
#include "core/catalogue/listing.h"

namespace tessary::mount {

using Node = std::uint64_t;
inline constexpr Node kRoot_Node = 1;

// What stat shows of a node.
struct Node_Attr {
  Node node = 0;
  bool is_folder = false;
  std::int64_t size = 0;    // catalogued bytes; 0 for folders
  std::int64_t blocks = 0;  // 512-byte blocks the catalogued size takes
  std::int64_t mtime = 0;   // seconds since 1970 (UTC)
  std::uint32_t mode = 0;   // S_IFDIR/S_IFREG and permission bits
};

struct Dir_Entry {
  std::string name;  // as shown: see Safe_Name and the collision rule
  Node_Attr attr;
};

// One folder's contents as shown, in the catalogue's order.
struct Folder_Contents {
  std::vector<Dir_Entry> entries;
  std::unordered_map<std::string_view, std::size_t> by_name;  // views into entries
};

// A stored body to read: the body store file and where the body lies in it.
struct Body_Location {
  std::string store_path;
  std::int64_t offset = 0;
  std::int64_t size = 0;
};

// A catalogued name as a file name: "/" becomes U+2215 DIVISION SLASH "∕",
// "\" becomes U+29F5 REVERSE SOLIDUS OPERATOR "⧵", "." and ".." become
// U+2024 ONE DOT LEADER ("․", "․․") and an empty name "_".
std::string Safe_Name(std::string_view name);
// The name a later entry of a folder gets when its shown name is taken:
// "name (2)", before the last extension of a file ("photo (2).jpg").
std::string Numbered_Name(std::string_view name, int n, bool is_file);

// Seconds since 1970 (UTC) of a catalogue date-time (local wall-clock time),
// in the local zone as it was last read (Check_Time_Zone).
std::int64_t Unix_Time(Stamp stamp);
// Reads the local zone again when TZ or /etc/localtime changed since the
// last call; true when it did (times converted before are then stale). The
// view calls it when it looks for changes of the catalogue.
bool Check_Time_Zone();

// Extended attributes a node may carry.
inline constexpr char kXattr_Disk_Id[] = "user.tessary.disk_id";
inline constexpr char kXattr_Crc32[] = "user.tessary.crc32";
inline constexpr char kXattr_Alt_Name[] = "user.tessary.alt_name";
inline constexpr char kXattr_Location[] = "user.tessary.location";

struct View_Options {
  std::size_t max_listings = 16;         // listings kept in memory
  std::size_t max_listing_rows = 2'000'000;  // and their folder and file rows together
  std::size_t max_folder_contents = 64;  // folders' shown contents kept
  // How often at most the catalogue files are looked at for changes.
  std::chrono::milliseconds refresh_interval{200};
  // Where problems go (a damaged file, a listing that cannot be read).
  std::function<void(const std::string&)> log;
  // Asked now and then during long work (a folder of many entries): true
  // when the program is to stop, and the request then ends with EINTR.
  std::function<bool()> stop_requested;
};

class Catalogue_View {
 public:
  Catalogue_View(std::string database_folder, const Texts& texts, View_Options options = {});
  ~Catalogue_View();
  Catalogue_View(const Catalogue_View&) = delete;
  Catalogue_View& operator=(const Catalogue_View&) = delete;

  // Reads the catalogue. False (with the reason) when it cannot be read at
  // all; a damaged one opens with what could be read, and says so in the log.
  bool Open(std::string& error);
  // Shows only this group's contents at the top (nullopt: every group).
  void Set_Root_Group(std::optional<std::int32_t> group) {
    root_group_ = group;
    Forget_Contents();
  }
  // The catalogue read last (for resolving --group).
  catalogue::TDM& dm() { return *dm_; }

  // Reads the catalogue again when another process changed its files since
  // the last look (at most once per refresh interval unless `force`).
  // Returns true when it did.
  bool Refresh(bool force = false);
  // Counts the rereads; nodes stay valid across them when what they name
  // still exists.
  std::uint64_t Generation() const { return follower_.Generation(); }
  // Changes whenever what a folder shows may have changed since (the
  // catalogue read again, another time zone, another group at the top):
  // a listing handed out under the same value is still what the folder
  // shows.
  std::uint64_t Shown_Version() const { return shown_version_; }

  // Each returns 0 or an errno value (EINTR when stop_requested said so).
  int Get_Attr(Node node, Node_Attr& out);
  int Lookup(Node parent, std::string_view name, Node_Attr& out);
  // The folder's contents; the pointer stays valid as long as it is held.
  int List(Node folder, std::shared_ptr<const Folder_Contents>& out);
  // Where the file's stored body is; ENODATA when it has none, EISDIR for a
  // folder.
  int Open_Body(Node file, Body_Location& out);
  int Get_Xattr(Node node, std::string_view name, std::string& out);
  int List_Xattr(Node node, std::vector<std::string>& names);
  // Bytes and entries of what is shown (for statfs).
  void Totals(std::int64_t& bytes, std::int64_t& entries);

  // How many listings are held now (memory stays bounded by them).
  std::size_t Listings_Held() const { return follower_.Listings_Held(); }

 private:
  struct Decoded;

  // After each reading of the catalogue: what was shown of the one before
  // goes.
  void Catalogue_Read();
  void Forget_Contents() {
    contents_.clear();
    ++shown_version_;
  }
  void Index_Catalogue();
  void Log(const std::string& text);

  bool Decode(Node node, Decoded& out) const;
  std::uint32_t Appearance(std::int32_t group, std::int32_t disk);
  bool Group_Shown(std::int32_t group) const;
  catalogue::TDm_Disk* Listing(std::int32_t disk);
  std::shared_ptr<const Folder_Contents> Contents(Node folder, int& error);
  std::shared_ptr<Folder_Contents> Build_Contents(const Decoded& d, int& error);
  Node_Attr Group_Attr(std::int32_t group);
  Node_Attr Disk_Attr(std::uint32_t appearance, std::int32_t disk);
  Node_Attr Folder_Attr(std::uint32_t appearance, catalogue::TDm_Disk& l, std::size_t row);
  Node_Attr File_Attr(std::uint32_t appearance, catalogue::TDm_Disk& l, std::size_t row);

  View_Options options_;
  catalogue::Catalogue_Follower follower_;
  std::chrono::steady_clock::time_point zone_look_{};  // when the zone was last looked at
  // The follower's catalogue and listing cache of its last reading.
  catalogue::TDM* dm_ = nullptr;
  catalogue::Listing_Cache* cache_ = nullptr;
  std::optional<std::int32_t> root_group_;

  // Per reading of the catalogue: the groups and their disks, and which
  // disk is shown in which group.
  std::optional<catalogue::Group_Tree> tree_;
  std::unordered_set<std::uint64_t> memberships_;  // group << 32 | disk
  std::unordered_map<std::int32_t, std::string> location_names_;

  // Appearances of disks, given out for the life of the view.
  std::vector<std::pair<std::int32_t, std::int32_t>> appearances_;  // index + 1
  std::unordered_map<std::uint64_t, std::uint32_t> appearance_of_;

  std::unordered_set<std::int32_t> damage_logged_;
  // Folders' shown contents, most recent first.
  std::list<std::pair<Node, std::shared_ptr<Folder_Contents>>> contents_;
  std::uint64_t shown_version_ = 0;
};

}  // namespace tessary::mount
