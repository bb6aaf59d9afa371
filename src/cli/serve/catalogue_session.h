// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What one catalogue thread of the web view owns: its own reading of the
// catalogue (a Catalogue_Follower: no lock taken, other processes' changes
// followed) and a search engine over it. Nothing here is shared with another
// thread.

#include <cstdint>
#include <memory>
#include <string>

#include "core/catalogue/catalogue_follower.h"
#include "core/search/engine.h"

namespace tessary::serve {

struct Session_Options {
  std::string database_folder;
  const Texts* texts = nullptr;
  catalogue::Follower_Options follower;
  bool search_folders_along_with_files = false;  // the setting of the search panel
  std::size_t kept_disks = 256;  // disks whose search listing and index stay between searches
};

class Catalogue_Session {
 public:
  explicit Catalogue_Session(const Session_Options& options);

  // Makes the catalogue current (read at the first call, read again when
  // another process changed it); false with the reason when it cannot be
  // read at all.
  bool Ready(std::string& error);
  catalogue::Catalogue_Follower& follower() { return follower_; }
  catalogue::TDM& dm() { return follower_.dm(); }
  // The search engine over the current reading.
  search::Search_Engine& engine();
  const Session_Options& options() const { return options_; }

 private:
  Session_Options options_;
  catalogue::Catalogue_Follower follower_;
  bool opened_ = false;
  std::uint64_t engine_generation_ = 0;
  std::unique_ptr<search::Search_Engine> engine_;
};

}  // namespace tessary::serve
