// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Opening the catalogue for the desktop program as the command-line tool
// does: the folder made when missing, its lock taken (alone for writing;
// shared on a read-only medium, which opens for reading), the version mark,
// the open itself. A damaged catalogue opens read-only with a warning naming
// each damaged file; what the open repaired or found goes to the error log;
// a catalogue that cannot be opened asks the database-path question, and on
// yes another folder can be chosen.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/database_lock.h"
#include "gui/support/gui_context.h"

namespace tessary::gui {

class Catalogue_Opener {
 public:
  explicit Catalogue_Opener(Gui_Context& context);

  // Opens the catalogue in `folder` (empty: the settings' database folder).
  // `choose_folder` is asked for another folder after a yes to the
  // database-path question (nothing: give up). False when the program
  // cannot go on; the user has been told why.
  bool Open(std::string folder,
            const std::function<std::optional<std::string>()>& choose_folder = {});

  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  std::string folder;
  // The catalogue's lock (a restore hands it the restored folder's).
  platform::Database_Lock& lock() { return lock_; }

 private:
  enum class Attempt { Opened, Retry, Give_Up };
  Attempt Try_Open(const std::string& folder);
  void Show(const char* caption_key, const std::string& text, bool error);

  Gui_Context& context_;
  platform::Database_Lock lock_;
};

// The database folder of the settings (Database_Path, else the default).
std::string Settings_Database_Folder(const settings::Settings& settings);

}  // namespace tessary::gui
