// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/restore_folders.h"

#include <algorithm>
#include <initializer_list>

#include "core/base/texts.h"
#include "core/platform/file_system.h"
#include "core/settings/messages.h"

namespace tessary::catalogue::restore_folders {
namespace {

using platform::File_System;
using Kind = File_System::Node_Kind;

// Finish_Interrupted_Restore takes a name as a work folder only when exactly this many characters
// follow the prefix, so the code that makes the folders must use the same number or its leftovers
// are passed over.
constexpr std::size_t kRandom_Part = 6;
// Bounds what Look_At reads into memory. A genuine marker is 40 bytes plus the catalogue's name,
// far below this.
constexpr std::int64_t kMax_Marker_Size = 4096;

// The root is the one folder that already ends in "/": "/" and "x" give "/x", "/a" and "x" give
// "/a/x".
std::string Join(const std::string& folder, std::string_view name) {
  return (folder == "/" ? std::string() : folder) + "/" + std::string(name);
}

// A note or error of the "[Archive]" texts, its placeholders filled; the
// built-in English without `texts`.
std::string Say(const Texts* texts, std::string_view key, std::string_view english,
                std::initializer_list<std::string_view> args) {
  return settings::Format_Text(texts != nullptr ? texts->Section_Text("Archive", key, english)
                                                : Texts::With_Line_Breaks(english),
                               args);
}

// The answer decides how much may be done to a folder: Not_Ours is skipped, Empty loses only its
// marker and itself, and Work may have a catalogue moved out of it or be deleted with all it
// holds.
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
  // A folder that cannot be listed or whose marker cannot be read counts as Not_Ours, so a failure
  // here leads to no deletion.
  if (!fs.List_Folder(work, names).Ok()) return Work_Kind::Not_Ours;
  // The restore stopped after making the folder and before its marker was there.
  if (names.empty()) return Work_Kind::Empty;
  const std::string marker = Join(work, kMarker);
  // File_Size is asked only once the marker is known to be a file.
  if (fs.Kind_Of(marker) != Kind::File || fs.File_Size(marker) > kMax_Marker_Size) {
    return Work_Kind::Not_Ours;
  }
  std::string text;
  if (!fs.Read_File(marker, text).Ok()) return Work_Kind::Not_Ours;
  const std::string expected = Marker_Text(catalogue_name);
  // The whole text must match, the catalogue's name included: a marker saying "catalogue: B" does
  // not pass when the catalogue is "A". A text that is only a beginning, such as "Tessary rest" or
  // nothing, is judged by the next test.
  if (text == expected) return Work_Kind::Work;
  // A marker cut short by a crash while it was written, alone in its folder.
  if (names.size() == 1 && expected.compare(0, text.size(), text) == 0) return Work_Kind::Empty;
  // A cut marker with anything beside it ends here too, so half a marker is never enough to delete
  // other content.
  return Work_Kind::Not_Ours;
}

}  // namespace

// Look_At compares this byte for byte. Changing the wording makes folders left with the former
// text Not_Ours, and a catalogue inside them would no longer be put back.
std::string Marker_Text(std::string_view catalogue_name) {
  return "Tessary restore work folder\ncatalogue: " + std::string(catalogue_name) + "\n";
}

Status Remove_Work_Folder(File_System& fs, const std::string& work) {
  Status first;
  // The two catalogues go before the tree that holds the marker. If the program stops between
  // these steps, the next run still finds the marker and takes the work up again.
  for (const char* part : {kUnpacked, kPrevious}) {
    const Status s = fs.Remove_Tree(Join(work, part));
    if (first.Ok()) first = s;
  }
  const Status s = fs.Remove_Tree(work);
  return first.Ok() ? s : first;
}

std::string Catalogue_Folder(File_System& fs, const std::string& database_folder) {
  return fs.Resolved_Path(database_folder);
}

Recovery Finish_Interrupted_Restore(File_System& fs, const std::string& database_folder,
                                    const Texts* texts) {
  Recovery r;
  // Links are resolved first, because the work folders lie beside the real folder: with a link
  // "/a/D" to "/b/D", it is "/b" that is searched.
  const std::string db = Catalogue_Folder(fs, database_folder);
  const std::string parent = platform::Folder_Of(db);
  const std::string name = platform::Name_Of(db);
  // Without a name the prefix would be just "Temp.", which belongs to no catalogue.
  if (name.empty()) return r;
  std::vector<std::string> names;
  if (!fs.List_Folder(parent, names).Ok()) return r;
  // Sorting makes the result independent of the listing order. When D is missing and several work
  // folders hold a catalogue, the first by name is put in place and the later ones then find D
  // there.
  std::sort(names.begin(), names.end());

  const std::string prefix = name + kWork_Infix;
  for (const std::string& n : names) {
    // For a catalogue "Cat" the prefix "CatTemp." has 8 characters, so only names of 14 such as
    // "CatTemp.a1b2c3" pass; "CatTemp" and "CatTemp1" do not.
    if (n.size() != prefix.size() + kRandom_Part || n.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string work = Join(parent, n);
    const Work_Kind kind = Look_At(fs, work, name);
    // A folder still in use belongs to a running restore, and moving or deleting its parts would
    // break that restore. It is skipped without a note.
    if (kind == Work_Kind::Not_Ours || fs.Folder_In_Use(work)) continue;
    if (kind == Work_Kind::Empty) {
      // Nothing in it but, at most, its own marker cut short.
      fs.Delete_File(Join(work, kMarker));
      // The result of deleting the marker is not looked at, since an empty folder has none; the
      // status of removing the folder decides the note.
      const Status s = fs.Remove_Folder(work);
      r.notes.push_back(
          s.Ok() ? Say(texts, "Empty_Work_Deleted",
                       "deleted the empty work folder \"%s\" of an interrupted restore", {work})
                 : Say(texts, "Work_Not_Deleted", "cannot delete the work folder \"%s\": %s",
                       {work, s.Text()}));
      continue;
    }
    const std::string unpacked = Join(work, kUnpacked);
    const std::string previous = Join(work, kPrevious);
    const bool has_unpacked = fs.Kind_Of(unpacked) == Kind::Folder;
    const bool has_previous = fs.Kind_Of(previous) == Kind::Folder;
    // Asked anew for each work folder, because an earlier pass may have renamed a catalogue into
    // place.
    const Kind db_kind = fs.Kind_Of(db);
    if (db_kind == Kind::Missing) {
      // With neither folder there is nothing to put back, and the work folder goes on to be
      // deleted below.
      if (has_unpacked || has_previous) {
        // The archive's catalogue wins when both are there. The previous one then stays in the
        // work folder and is deleted with it below.
        const std::string& from = has_unpacked ? unpacked : previous;
        const Status s = fs.Rename(from, db);
        if (!s.Ok()) {
          r.error = Say(texts, "Cannot_Put_Back",
                        "a restore of the catalogue was interrupted and the catalogue folder "
                        "\"%s\" is missing; it cannot be put back from \"%s\" (%s): move that "
                        "folder to \"%s\" by hand",
                        {db, from, s.Text(), db});
          // Returning here keeps the work folder, which may hold the only copy of the catalogue,
          // away from the deletion below.
          return r;
        }
        // The rename is synced before the work folder is deleted, so that a crash does not lose
        // both the new place and the old copy.
        fs.Sync_Directory(parent);
        r.catalogue_changed = true;
        r.notes.push_back(
            has_unpacked
                ? Say(texts, "Restore_Finished",
                      "a restore of the catalogue from an archive was interrupted after the "
                      "archive had been checked and the previous catalogue moved away; the "
                      "restore was finished: \"%s\" holds the archive's catalogue",
                      {db})
                : Say(texts, "Previous_Put_Back",
                      "a restore of the catalogue from an archive was interrupted after the "
                      "previous catalogue had been moved away; it was put back in \"%s\" (the "
                      "archive was not restored)",
                      {db}));
      }
    } else if (db_kind != Kind::Folder || (has_unpacked && has_previous)) {
      // The catalogue folder is no folder, or it was made again while the
      // restore had both catalogues aside: nothing here is deleted.
      if (has_previous && has_unpacked) {
        r.notes.push_back(Say(texts, "Work_Left_Both",
                              "the work folder \"%s\" of an interrupted restore was left as it "
                              "is: \"%s\" holds the previous catalogue, \"%s\" the archive's; "
                              "move the one to keep to \"%s\" by hand",
                              {work, previous, unpacked, db}));
      } else if (has_previous || has_unpacked) {
        r.notes.push_back(Say(texts, "Work_Left_One",
                              "the work folder \"%s\" of an interrupted restore was left as it "
                              "is: it holds a catalogue in \"%s\"; move it to \"%s\" by hand "
                              "to keep it",
                              {work, has_previous ? previous : unpacked, db}));
      } else {
        r.notes.push_back(Say(texts, "Work_Left",
                              "the work folder \"%s\" of an interrupted restore was left as it "
                              "is, as \"%s\" is no folder",
                              {work, db}));
      }
      // Skips the deletion below. With D a folder and at most one catalogue in the work folder,
      // this branch is not taken and the work folder is deleted.
      continue;
    }
    // What is left is of no more use: the unfinished work of a restore that
    // never replaced the catalogue, or the catalogue a finished one replaced.
    const Status s = Remove_Work_Folder(fs, work);
    // A failed deletion gives only a note; the error is kept for a catalogue that could not be put
    // back.
    r.notes.push_back(s.Ok() ? Say(texts, "Work_Deleted",
                                   "deleted \"%s\", left by an interrupted restore", {work})
                             : Say(texts, "Left_Work_Not_Deleted",
                                   "cannot delete \"%s\", left by an interrupted restore: %s",
                                   {work, s.Text()}));
  }

  // The layout of earlier versions: the previous catalogue in "<D>Temp1".
  if (fs.Kind_Of(db) == Kind::Missing) {
    // Tried only after the loop, so a catalogue in a marked work folder comes before one in the
    // old layout.
    const std::string old_previous = db + "Temp1";
    // The old layout has no marker, so one of these two files must show that the folder holds a
    // catalogue. The ownership test is the looser one here, not that of Look_At, which also
    // refuses folders others may enter.
    if (fs.Is_Own_Folder(old_previous, false) &&
        (fs.Kind_Of(Join(old_previous, "cd.dat")) == Kind::File ||
         fs.Kind_Of(Join(old_previous, "group.dat")) == Kind::File)) {
      const Status s = fs.Rename(old_previous, db);
      if (!s.Ok()) {
        r.error = Say(texts, "Cannot_Put_Back_Old",
                      "the catalogue folder \"%s\" is missing and an interrupted restore left "
                      "a catalogue in \"%s\", which cannot be put back (%s): move it to \"%s\" "
                      "by hand",
                      {db, old_previous, s.Text(), db});
        return r;
      }
      fs.Sync_Directory(parent);
      r.catalogue_changed = true;
      // "<D>Temp" is only mentioned to the user, neither opened nor deleted.
      r.notes.push_back(
          fs.Kind_Of(db + "Temp") == Kind::Folder
              ? Say(texts, "Old_Put_Back_Work_Left",
                    "a restore of the catalogue was interrupted after the catalogue had been "
                    "moved to \"%s\"; it was put back in \"%s\" (the archive was not restored; "
                    "\"%s\" was left as it is: it may hold the archive's files)",
                    {old_previous, db, db + "Temp"})
              : Say(texts, "Old_Put_Back",
                    "a restore of the catalogue was interrupted after the catalogue had been "
                    "moved to \"%s\"; it was put back in \"%s\" (the archive was not restored)",
                    {old_previous, db}));
    }
  }
  return r;
}

}  // namespace tessary::catalogue::restore_folders
