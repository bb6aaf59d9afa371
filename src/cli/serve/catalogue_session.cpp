// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/catalogue_session.h"

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"

namespace tessary::serve {

Catalogue_Session::Catalogue_Session(const Session_Options& options)
    : options_(options), follower_(options.database_folder, *options.texts, options.follower) {}

bool Catalogue_Session::Ready(std::string& error) {
  if (!opened_) {
    if (!follower_.Open(error)) return false;
    opened_ = true;
    return true;
  }
  follower_.Refresh();
  return true;
}

search::Search_Engine& Catalogue_Session::engine() {
  // The engine holds the catalogue and cache of one reading.
  if (!engine_ || engine_generation_ != follower_.Generation()) {
    engine_ = std::make_unique<search::Search_Engine>(follower_.dm(), follower_.cache(),
                                                      platform::Real_Clock());
    engine_->Set_Use_Name_Index(true);
    // The other catalogue threads run searches beside this one.
    engine_->Set_Lookahead(false);
    // A disk's folders and index are read once, not at every search.
    engine_->Set_Kept_Disks(options_.kept_disks);
    engine_generation_ = follower_.Generation();
  }
  return *engine_;
}

}  // namespace tessary::serve
