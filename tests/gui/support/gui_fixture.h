// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A catalogue in a temporary folder for the desktop program's suites: the
// settings file, the shipped message catalogue and language files, a
// scripted prompter, a fixed clock, and helpers that build groups and disks
// with folders and files through the core.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"
#include "gui/support/gui_context.h"
#include "test_support.h"

namespace tessary::gui::testing {

// Points HOME, the XDG folders and a 0700 XDG_RUNTIME_DIR at folders made
// inside `folder`, so a suite run by hand writes nothing into the user's own.
void Use_Own_Home(const std::string& folder);

// An entry of a disk: "A/B/name" (folders are made as needed), a size, and
// for files an alternative name.
struct Entry {
  Entry(std::string p, std::int64_t s = 0, bool is_folder = false, std::string alt = {}, std::string media = {})
      : path(std::move(p)), size(s), folder(is_folder), alt_name(std::move(alt)), media_info(std::move(media)) {}
  std::string path;
  std::int64_t size = 0;
  bool folder = false;
  std::string alt_name;
  std::string media_info;  // "display-n-n-n"
};

class Gui_Catalogue {
 public:
  // `ini` is written into the settings file before it is read.
  explicit Gui_Catalogue(const std::string& ini = "[View]\nDontShowStartUp=1\n");
  ~Gui_Catalogue();

  std::int32_t Add_Group(const std::string& name, std::int32_t parent = 0);
  // A disk as the scanner leaves it; returns its id.
  std::int32_t Add_Disk(const std::string& name, std::int32_t group, const std::vector<Entry>& entries = {});
  // Reopens the catalogue from its files (what another process would see).
  void Reopen();
  std::int32_t First_Group() const;

  tessary::testing::Temp_Dir dir;
  std::string db;
  std::unique_ptr<settings::Settings> settings;
  std::unique_ptr<settings::Message_Catalogue> messages;
  tessary::testing::Scripted_Prompter prompter;
  platform::Fixed_Clock clock;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  Gui_Context context;
};

// The program folder of the build (its Lng/, Ico/, help/).
std::string Program_Folder();

}  // namespace tessary::gui::testing
