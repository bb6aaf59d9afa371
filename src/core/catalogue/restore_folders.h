// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder a restore of the catalogue works in, and what opening the
// catalogue does with one that an interrupted restore left.
//
// A restore of the catalogue folder D works in a folder it makes beside D,
// "<D>Temp." + six random characters, with a name no one else holds (made
// exclusively, mode 0700). It holds:
//   "restore.txt"  what the folder is and the name of the catalogue folder;
//   "catalogue/"   the archive's files, unpacked and checked whole;
//   "previous/"    the previous catalogue, once moved out of D's place (only
//                  where two folders cannot trade names in one step).
// The restore's commit is the step that puts "catalogue/" in D's place.
//
// Finish_Interrupted_Restore, run before the catalogue folder is opened or
// made:
//  - D missing and "catalogue/" there: the restore stopped between its two
//    renames, after the archive had been checked; it is finished.
//  - D missing and only "previous/" there: it is put back.
//  - D there: what is left is the unfinished work of a restore that never
//    replaced the catalogue, or the previous catalogue of one that did;
//    either way the work folder is deleted.
// A folder that is a link, is not this user's alone, lacks the marker or
// names another catalogue is never touched, nor is one that a running
// restore holds locked.
//
// Earlier versions worked in "<D>Temp" and "<D>Temp1": only where D is
// missing and "<D>Temp1", a folder of this user's, holds a catalogue is it
// put back; those names are otherwise left alone, whatever they hold.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/status.h"
namespace tessary {
class Texts;
}  // namespace tessary

namespace tessary::platform {
class File_System;
}  // namespace tessary::platform

namespace tessary::catalogue::restore_folders {

inline constexpr char kWork_Infix[] = "Temp.";
inline constexpr char kMarker[] = "restore.txt";
inline constexpr char kUnpacked[] = "catalogue";
inline constexpr char kPrevious[] = "previous";

// The marker's text for the catalogue folder named `catalogue_name`.
std::string Marker_Text(std::string_view catalogue_name);

// The catalogue folder `database_folder` with its links resolved, without a
// final "/": the folder a restore replaces.
std::string Catalogue_Folder(platform::File_System& fs, const std::string& database_folder);

struct Recovery {
  // What was done, one line each, for the user and the error log.
  std::vector<std::string> notes;
  // Set when the catalogue folder is missing and could not be put back:
  // nothing may make a new catalogue in its place.
  std::string error;
  // True when a restore was finished or the previous catalogue put back.
  bool catalogue_changed = false;
};

// The notes and the error are the "[Archive]" texts of `texts` (built-in
// English without).
Recovery Finish_Interrupted_Restore(platform::File_System& fs, const std::string& database_folder,
                                    const Texts* texts = nullptr);

// Deletes a work folder, following no link: what it holds first, its marker
// last, so that a work folder is known as one until it is gone.
Status Remove_Work_Folder(platform::File_System& fs, const std::string& work);

}  // namespace tessary::catalogue::restore_folders
