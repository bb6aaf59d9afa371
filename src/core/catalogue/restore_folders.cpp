// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/restore_folders.h"

#include <algorithm>

#include "core/platform/file_system.h"

namespace tessary::catalogue::restore_folders {
namespace {

using platform::File_System;
using Kind = File_System::Node_Kind;

constexpr std::size_t kRandom_Part = 6;
constexpr std::int64_t kMax_Marker_Size = 4096;

std::string Join(const std::string& folder, std::string_view name) {
  return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

enum class Work_Kind {
  Not_Ours,  // left alone
  Empty,     // a work folder that never got further than its marker
  Work,      // a work folder with its marker
};

// What the folder `work`, named like a work folder of `catalogue_name`, is.
Work_Kind Look_At(File_System& fs, const std::string& work, std::string_view catalogue_name) {
  // A restore makes its folder for this user alone: one of another user's,
  // or one others may enter, was not made by it.
  if (!fs.Is_Own_Folder(work, true)) return Work_Kind::Not_Ours;
  std::vector<std::string> names;
  if (!fs.List_Folder(work, names).Ok()) return Work_Kind::Not_Ours;
  if (names.empty()) return Work_Kind::Empty;
  const std::string marker = Join(work, kMarker);
  if (fs.Kind_Of(marker) != Kind::File || fs.File_Size(marker) > kMax_Marker_Size) {
    return Work_Kind::Not_Ours;
  }
  std::string text;
  if (fs.Read_File(marker, text) != platform::Io_Result::Ok) return Work_Kind::Not_Ours;
  const std::string expected = Marker_Text(catalogue_name);
  if (text == expected) return Work_Kind::Work;
  // A marker cut short by a crash while it was written, alone in its folder.
  if (names.size() == 1 && expected.compare(0, text.size(), text) == 0) return Work_Kind::Empty;
  return Work_Kind::Not_Ours;
}

}  // namespace

std::string Marker_Text(std::string_view catalogue_name) {
  return "Tessary restore work folder\ncatalogue: " + std::string(catalogue_name) + "\n";
}

platform::Fs_Status Remove_Work_Folder(File_System& fs, const std::string& work) {
  platform::Fs_Status first;
  for (const char* part : {kUnpacked, kPrevious}) {
    const platform::Fs_Status s = fs.Remove_Tree(Join(work, part));
    if (first.Ok()) first = s;
  }
  const platform::Fs_Status s = fs.Remove_Tree(work);
  return first.Ok() ? s : first;
}

std::string Catalogue_Folder(File_System& fs, const std::string& database_folder) {
  return fs.Resolved_Path(database_folder);
}

Recovery Finish_Interrupted_Restore(File_System& fs, const std::string& database_folder) {
  Recovery r;
  const std::string db = Catalogue_Folder(fs, database_folder);
  const std::string parent = platform::Folder_Of(db);
  const std::string name = platform::Name_Of(db);
  if (name.empty()) return r;
  std::vector<std::string> names;
  if (!fs.List_Folder(parent, names).Ok()) return r;
  std::sort(names.begin(), names.end());

  const std::string prefix = name + kWork_Infix;
  for (const std::string& n : names) {
    if (n.size() != prefix.size() + kRandom_Part || n.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string work = Join(parent, n);
    const Work_Kind kind = Look_At(fs, work, name);
    if (kind == Work_Kind::Not_Ours || fs.Folder_In_Use(work)) continue;
    if (kind == Work_Kind::Empty) {
      // Nothing in it but, at most, its own marker cut short.
      fs.Delete_File(Join(work, kMarker));
      const platform::Fs_Status s = fs.Remove_Folder(work);
      r.notes.push_back(s.Ok() ? "deleted the empty work folder " + Quoted(work) +
                                     " of an interrupted restore"
                               : "cannot delete the work folder " + Quoted(work) + ": " + s.Text());
      continue;
    }
    const std::string unpacked = Join(work, kUnpacked);
    const std::string previous = Join(work, kPrevious);
    const bool has_unpacked = fs.Kind_Of(unpacked) == Kind::Folder;
    const bool has_previous = fs.Kind_Of(previous) == Kind::Folder;
    const Kind db_kind = fs.Kind_Of(db);
    if (db_kind == Kind::Missing) {
      if (has_unpacked || has_previous) {
        const std::string& from = has_unpacked ? unpacked : previous;
        const platform::Fs_Status s = fs.Rename(from, db);
        if (!s.Ok()) {
          r.error = "a restore of the catalogue was interrupted and the catalogue folder " +
                    Quoted(db) + " is missing; it cannot be put back from " + Quoted(from) + " (" +
                    s.Text() + "): move that folder to " + Quoted(db) + " by hand";
          return r;
        }
        fs.Sync_Directory(parent);
        r.catalogue_changed = true;
        r.notes.push_back(
            has_unpacked ? "a restore of the catalogue from an archive was interrupted after the "
                           "archive had been checked and the previous catalogue moved away; the "
                           "restore was finished: " +
                               Quoted(db) + " holds the archive's catalogue"
                         : "a restore of the catalogue from an archive was interrupted after the "
                           "previous catalogue had been moved away; it was put back in " +
                               Quoted(db) + " (the archive was not restored)");
      }
    } else if (db_kind != Kind::Folder || (has_unpacked && has_previous)) {
      // The catalogue folder is no folder, or it was made again while the
      // restore had both catalogues aside: nothing here is deleted.
      r.notes.push_back(
          "the work folder " + Quoted(work) + " of an interrupted restore was left as it is: " +
          (has_previous ? Quoted(previous) + " holds the previous catalogue" : std::string("it")) +
          (has_unpacked ? ", " + Quoted(unpacked) + " the archive's" : std::string()) +
          "; move the one to keep to " + Quoted(db) + " by hand");
      continue;
    }
    // What is left is of no more use: the unfinished work of a restore that
    // never replaced the catalogue, or the catalogue a finished one replaced.
    const platform::Fs_Status s = Remove_Work_Folder(fs, work);
    r.notes.push_back(s.Ok() ? "deleted " + Quoted(work) + ", left by an interrupted restore"
                             : "cannot delete " + Quoted(work) +
                                   ", left by an interrupted restore: " + s.Text());
  }

  // The layout of earlier versions: the previous catalogue in "<D>Temp1".
  if (fs.Kind_Of(db) == Kind::Missing) {
    const std::string old_previous = db + "Temp1";
    if (fs.Is_Own_Folder(old_previous, false) &&
        (fs.Kind_Of(Join(old_previous, "cd.dat")) == Kind::File ||
         fs.Kind_Of(Join(old_previous, "group.dat")) == Kind::File)) {
      const platform::Fs_Status s = fs.Rename(old_previous, db);
      if (!s.Ok()) {
        r.error = "the catalogue folder " + Quoted(db) +
                  " is missing and an interrupted restore left a catalogue in " +
                  Quoted(old_previous) + ", which cannot be put back (" + s.Text() +
                  "): move it to " + Quoted(db) + " by hand";
        return r;
      }
      fs.Sync_Directory(parent);
      r.catalogue_changed = true;
      r.notes.push_back(
          "a restore of the catalogue was interrupted after the catalogue had been moved to " +
          Quoted(old_previous) + "; it was put back in " + Quoted(db) +
          " (the archive was not restored" +
          (fs.Kind_Of(db + "Temp") == Kind::Folder
               ? "; " + Quoted(db + "Temp") + " was left as it is: it may hold the archive's files"
               : std::string()) +
          ")");
    }
  }
  return r;
}

}  // namespace tessary::catalogue::restore_folders
