// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A reader of the catalogue that follows other processes' changes without
// taking the catalogue's lock, as a second reader does, and never writes:
// for front ends that stay up while the desktop program or the command line
// change the catalogue (the read-only file system, the web view).
//
// Each table file is replaced whole by a rename, so a read sees a whole
// file; a change of several files goes through the commit journal. A read
// during which any of the watched files was replaced (their identities,
// sizes or times differ before and after it) may mix old and new and is made
// again. Refresh looks at the files at most once per interval and reads the
// catalogue again when they moved; the reading before is kept when the new
// one fails.
//
// Listings are read through the follower's listing cache and held for reuse,
// the most recently used first, bounded by their number and by their rows
// (folders and files together), so memory stays bounded by the listings in
// use, not by the catalogue.
//
// One thread uses a follower at a time, as with every core object.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "core/base/expected.h"
#include "core/base/texts.h"

namespace tessary {
class Prompter;
}  // namespace tessary

namespace tessary::catalogue {

class TDM;
class TDm_Disk;
class Listing_Cache;

struct Follower_Options {
  std::size_t max_listings = 16;             // listings held
  std::size_t max_listing_rows = 2'000'000;  // their folder and file rows together
  // How often at most the catalogue files are looked at for changes.
  std::chrono::milliseconds refresh_interval{200};
  // Where problems go (a damaged catalogue file, a reading that failed).
  std::function<void(const std::string&)> log;
};

class Catalogue_Follower {
 public:
  Catalogue_Follower(std::string database_folder, const Texts& texts,
                     Follower_Options options = {});
  ~Catalogue_Follower();
  Catalogue_Follower(const Catalogue_Follower&) = delete;
  Catalogue_Follower& operator=(const Catalogue_Follower&) = delete;

  // Reads the catalogue. False (with the reason) when it cannot be read at
  // all; a damaged one opens with what could be read, and says so in the log.
  bool Open(std::string& error);
  // Reads the catalogue again when another process changed its files since
  // the last look (at most once per refresh interval unless `force`).
  // Returns true when it did: every listing and pointer into the catalogue
  // taken before is then gone.
  bool Refresh(bool force = false);
  // Counts the readings.
  std::uint64_t Generation() const { return generation_; }

  // The folder, ending in "/".
  const std::string& Folder() const { return folder_; }
  // The catalogue read last (valid after a successful Open).
  TDM& dm() { return *dm_; }
  Listing_Cache& cache() { return *cache_; }
  // Seconds since 1970 of the disk table's last change ("cd.dat"); 0 unknown.
  std::int64_t Disk_Table_Time() const;

  // The disk's listing, held for reuse: the least recently used ones are
  // released when the bounds are passed (the one just read always stays).
  // Without one, why (as Listing_Cache::Get_Listing says it).
  Expected<TDm_Disk&> Listing(std::int32_t disk_id);
  std::size_t Listings_Held() const { return held_.size(); }

 private:
  struct Signature_Entry {
    bool exists = false;
    std::uint64_t ino = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Signature_Entry&) const = default;
  };
  using Signature = std::vector<Signature_Entry>;

  Signature Read_Signature() const;
  bool Read_Catalogue(std::string& error);
  void Log(const std::string& text) const;

  std::string folder_;
  const Texts& texts_;
  Follower_Options options_;
  std::unique_ptr<Prompter> prompter_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<Listing_Cache> cache_;
  std::uint64_t generation_ = 0;
  Signature signature_;
  std::chrono::steady_clock::time_point last_look_{};
  std::list<std::int32_t> held_;  // disk ids, most recent first
};

}  // namespace tessary::catalogue
