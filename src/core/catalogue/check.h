// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Checking a catalogue and repairing it: every table, listing, tag file,
// body store and cover is read, and what the tables name of each other is
// checked (disks without listings, listings without disks, group totals,
// additional groups, specimens and loans pointing at missing rows, folder
// parent chains). The repair salvages the readable rows of a damaged file
// into a new one (keeping the damaged original beside it), gives disks whose
// rows were lost back their rows from their listing files, removes dangling
// references and recounts the totals, each step reported.

#include <functional>
#include <string>
#include <vector>

namespace tessary {
class Texts;
class Prompter;
}  // namespace tessary

namespace tessary::platform {
class File_System;
class Clock;
}  // namespace tessary::platform

namespace tessary::catalogue {

class TDM;
class TDm_Disk;
class Body_Store;

struct Check_Problem {
  std::string file;  // the file it is about ("cd.dat", "files_12.dat"), or empty
  std::string text;  // one line
  std::string Line() const { return file.empty() ? text : file + ": " + text; }
};

struct Check_Options {
  std::string folder;  // the database folder, ending in "/"
  platform::File_System* fs = nullptr;
  const platform::Clock* clock = nullptr;
  const Texts* texts = nullptr;
  Prompter* prompter = nullptr;
  // Called once per problem found and once per repair step, as it happens.
  std::function<void(const Check_Problem&)> on_problem;
  std::function<void(const std::string&)> on_repair;
  // Every listing read whole into its tables, as a repair reads them. By
  // default a listing whose files read whole is checked in one pass over
  // each file instead (the same problems, found without building the
  // tables); only one that shows damage is read whole.
  bool whole_listings = false;
};

struct Check_Result {
  std::vector<Check_Problem> problems;
  std::vector<std::string> repairs;
  bool opened = true;       // false: not a catalogue of this version, or unreadable
  std::string open_error;   // why it could not be opened
};

// Reads everything and reports what is wrong; changes no file. The caller
// holds the catalogue's lock (shared is enough).
Check_Result Check_Catalogue(const Check_Options& options);

// The checks Check_Catalogue makes of one disk's listing once its tables
// are read (a listing being brought into the catalogue `dm`, say): what
// reading them left unread (`listing.Damage`), folder ids used twice, folders
// that do not lead to the root, files in folders the listing lacks, and,
// when the disk claims stored bodies, that `bodies` (nullptr: the body store
// cannot be opened) holds every body its files name. Problems name the
// files by `listing.Disk_Id()`; their texts begin with `disk` ("disk 12").
std::vector<Check_Problem> Check_Disk_Listing(TDM& dm, TDm_Disk& listing, bool has_bodies,
                                              const Body_Store* bodies, const std::string& disk);

// Checks, repairs what it found, and checks again: `problems` are those that
// remain after the repair. The caller holds the catalogue's lock alone.
Check_Result Repair_Catalogue(const Check_Options& options);

}  // namespace tessary::catalogue
