// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every window of the desktop program works with: the settings, the
// message catalogue, the prompter, the clock and, while one is open, the
// catalogue and its listing cache. Created in a known order at start-up
// (src/gui/main/program.cpp) and handed to each window; tests build one over
// a catalogue in a temporary folder.

#include <string>

#include "core/base/prompter.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/database_lock.h"
#include "core/platform/drive_tray.h"
#include "core/platform/volumes.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"

namespace tessary::extensions {
class Add_On_Host;
}

namespace tessary::gui {

struct Gui_Context {
  settings::Settings* settings = nullptr;
  settings::Message_Catalogue* messages = nullptr;
  Prompter* prompter = nullptr;
  const platform::Clock* clock = nullptr;
  std::string program_folder;  // ends in "/"
  std::string log_path;        // the error log
  // Null while no catalogue is open.
  catalogue::TDM* dm = nullptr;
  catalogue::Listing_Cache* cache = nullptr;
  // The open catalogue's lock; a restore hands it the restored folder.
  platform::Database_Lock* lock = nullptr;
  // The drives and the tray commands; null: the machine's own. Tests give
  // fake drives.
  platform::Volumes* volumes = nullptr;
  platform::Drive_Tray* drive_tray = nullptr;
  // The add-ons, while the main window lives; null: none can be asked.
  extensions::Add_On_Host* add_ons = nullptr;

  // True when the catalogue may be changed: open, and neither damaged nor
  // opened for reading.
  bool Writable() const { return dm != nullptr && !dm->Read_Only(); }
  std::string Text(std::string_view key) const { return messages->Text(key); }
};

}  // namespace tessary::gui
