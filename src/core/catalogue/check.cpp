// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/base/error.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/catalogue/file_rows.h"

namespace tessary::catalogue {
namespace {

// Checks a catalogue folder for damage and broken references and repairs what it can.
// Check_Catalogue opens the folder for reading and lets a Checker go from the open's own findings
// to stray files, groups, disks with their listings, and cross references, collecting text lines
// in a Check_Result. Repair_Catalogue opens it for writing three times: a Repairer first makes the
// tables whole, then mends references and listings, then the totals are recounted, and a fresh
// check supplies the problems left. Both sides judge folder chains with Trace_Folders, so a repair
// moves just the folders that a check counts as cut off. Open must succeed before either class is
// put to work on a whole catalogue.
constexpr const char* kDamaged_Suffix = ".damaged";

// Table integers come as 64 bits while ids are compared as 32, so both sides of a comparison have
// to pass through here; a value outside the 32-bit range would not keep its number.
std::int32_t As_Id(std::int64_t v) { return static_cast<std::int32_t>(v); }

bool Ends_With(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The disk id of a listing file name ("folders_12.dat" with prefix
// "folders_"), or 0.
std::int32_t Id_After(std::string_view name, std::string_view prefix) {
  // The 4 is the length of ".dat", and `<=` asks for at least one character between prefix and
  // ending: "folders_.dat" has 12 characters, 8 + 4, and gives 0.
  if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix || !Ends_With(name, ".dat")) {
    return 0;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  std::int64_t id = 0;
  for (const char c : digits) {
    // The range test comes before the multiplication, so id is at most INT32_MAX when it is
    // multiplied by ten and the 64-bit value cannot overflow. A number that passes the limit with
    // its last digit, such as 4294967297, is caught by the return below.
    if (c < '0' || c > '9' || id > INT32_MAX) return 0;
    id = id * 10 + (c - '0');
  }
  return id > 0 && id <= INT32_MAX ? static_cast<std::int32_t>(id) : 0;
}

// The folders of a listing as a tree, traced in one pass however deep it
// is: every folder id (by its first row) and whether its chain of parents
// reaches the root.
struct Folder_Tree {
  std::unordered_map<std::int32_t, std::size_t> row_of;  // folder id -> its first row
  std::vector<std::int32_t> used_again;  // ids of later rows with an id taken before
  // Rows whose own parent breaks a chain: a parent the listing lacks, or
  // the link that closes a loop. Each folder that does not reach the root
  // has one of them on its way up.
  std::vector<std::size_t> breaks;
  std::size_t cut_off = 0;  // folders that do not reach the root
};

// Numbers the distinct folders as nodes, then walks each one up its parents. With rows (id 1,
// parent 0), (2, 1), (3, 9), (4, 3), folders 1 and 2 reach the root; 3 names the missing 9, so its
// row 2 goes into breaks; 4 stops at 3, already known as cut off. The result is breaks {2} and
// cut_off 2.
Folder_Tree Trace_Folders(const TDm_Disk& l) {
  Folder_Tree t;
  const MemTable& f = l.Folders_T;
  const std::size_t n = f.Row_Count();
  t.row_of.reserve(n);
  std::vector<std::size_t> row;       // node -> first row
  std::vector<std::int32_t> parent;   // node -> parent id
  for (std::size_t r = 0; r < n; ++r) {
    const std::int32_t id = As_Id(f.Int(l.fo.ID, r));
    // The emplace leaves an id already there alone, so the first row stands for the folder and the
    // parent named by a later row with the same id is not traced. An id used three times is put
    // into used_again twice.
    if (t.row_of.emplace(id, r).second) {
      row.push_back(r);
      parent.push_back(As_Id(f.Int(l.fo.Parent_ID, r)));
    } else {
      t.used_again.push_back(id);
    }
  }
  // Node numbers are not row numbers: they fall behind as soon as a repeated id is skipped. This
  // map leads from a parent's id to its node, where row_of would give the row.
  std::unordered_map<std::int32_t, std::uint32_t> node_of;
  node_of.reserve(row.size());
  for (std::size_t v = 0; v < row.size(); ++v) {
    node_of.emplace(As_Id(f.Int(l.fo.ID, row[v])), static_cast<std::uint32_t>(v));
  }
  // Each folder is walked up once: a walk stops at a folder already known
  // and gives its answer to every folder it passed.
  enum : std::uint8_t { kUnknown, kOn_Walk, kReaches, kCut_Off };
  // Between walks a state is unknown, reaching or cut off; kOn_Walk exists just during the walk
  // that set it. That is why meeting it means a loop in the current walk and not a folder seen
  // earlier.
  std::vector<std::uint8_t> state(row.size(), kUnknown);
  std::vector<std::uint32_t> walk;
  for (std::size_t start = 0; start < row.size(); ++start) {
    if (state[start] != kUnknown) continue;
    walk.clear();
    std::uint32_t v = static_cast<std::uint32_t>(start);
    // Cut off is the answer unless the walk proves otherwise, so the break for a missing parent or
    // a loop can leave without setting it.
    std::uint8_t answer = kCut_Off;
    for (;;) {
      // The mark has to be set before the parent is looked at, or a folder that names itself as
      // its parent would not be seen as a loop.
      state[v] = kOn_Walk;
      walk.push_back(v);
      // Parent 0 is the root itself and is tested before the lookup, so the root needs no row in
      // the folders table.
      if (parent[v] == 0) {
        answer = kReaches;
        break;
      }
      const auto it = node_of.find(parent[v]);
      // For folders 5 and 6 that name each other, the walk from 5 passes 6 and finds 5 still on
      // the walk. The row of 6 becomes the break, and both count as cut off. One break is enough
      // for the loop: with 6 put under the root, 5 reaches it through 6.
      if (it == node_of.end() || state[it->second] == kOn_Walk) {
        t.breaks.push_back(row[v]);  // a missing parent, or the loop closes here
        break;
      }
      // The parent was settled by an earlier walk. If it was cut off, that walk has recorded the
      // break, so none is added here and one fault is not listed again for the folders below it.
      if (state[it->second] != kUnknown) {
        answer = state[it->second];
        break;
      }
      v = it->second;
    }
    // Giving the answer to the whole walk is what keeps the tracing linear: a later walk that
    // meets one of these folders stops there.
    for (const std::uint32_t w : walk) state[w] = answer;
    if (answer == kCut_Off) t.cut_off += walk.size();
  }
  return t;
}

// One run of checks over an opened catalogue.
class Checker {
 public:
  // Keeps references to all three, so they must outlive the Checker. Check_Read_Listing needs no
  // file system from the options, which lets Check_Disk_Listing pass default ones.
  Checker(const Check_Options& o, TDM& dm, Check_Result& result) : o_(o), dm_(dm), r_(result) {}

  void Problem(std::string file, std::string text) {
    // The callback gets the problem before it is moved into the result, since afterwards p would
    // be empty. Listeners hear the problems in the order the result holds them.
    Check_Problem p{std::move(file), std::move(text)};
    if (o_.on_problem) o_.on_problem(p);
    r_.problems.push_back(std::move(p));
  }

  // What the open itself noticed is reported first. Damage, the version mark and the notes can
  // tell of the same trouble, so the notes are filtered by how they begin and it appears once.
  void Run() {
    for (const auto& d : dm_.Damage()) Problem(d.file, d.problem);
    if (!dm_.Version_Mark_Problem().empty()) Problem("v.dat", dm_.Version_Mark_Problem());
    for (const std::string& note : dm_.Open_Notes()) {
      // A search that may match at position 0 alone is a test for how the text starts; these
      // beginnings must stay in step with the wording of the open's notes.
      if (note.rfind("not read whole", 0) == 0) continue;  // the damage above
      if (note.rfind("v.dat: ", 0) == 0 && !dm_.Version_Mark_Problem().empty()) continue;  // named above
      Problem("", note);
    }
    Check_Folder_Files();
    Check_Groups();
    Check_Disks();
    Check_References();
  }

  // A listing read from its files: what reading left unread, its folders
  // and files, and, when the disk claims stored bodies, that its body store
  // (`store`, nullptr when it cannot be opened) holds every body named.
  void Check_Read_Listing(TDm_Disk& l, bool has_bodies, const Body_Store* store, const std::string& disk) {
    const std::string id = std::to_string(l.Disk_Id());
    // Reading may have kept part of the rows, so a damaged listing is reported and still checked
    // below for what was read.
    if (!l.Damage.empty()) Problem(Listing_File_Named_In(l.Damage), disk + ": " + l.Damage);
    Check_Listing(l, disk);
    // Body numbers in the files table are compared with the store just when the disk claims stored
    // bodies; otherwise a missing store is no problem.
    if (!has_bodies) return;
    if (!store) {
      Problem("fs_" + id + ".dat", disk + ": its body store is missing or unreadable");
      return;
    }
    const int in_fs = l.fi.Id_in_FS;
    for (std::size_t f = 0; f < l.Files_T.Row_Count(); ++f) {
      const auto body = As_Id(l.Files_T.Int(in_fs, f));
      // A body number of 0 or less names no body and is passed over; above that, a body counts as
      // held when the store gives a header for it.
      if (body > 0 && !store->Header(body)) {
        Problem("files_" + id + ".dat", disk + ": file " + std::to_string(l.Files_T.Int(l.fi.ID, f)) +
                                            " names body " + std::to_string(body) +
                                            ", which the body store does not hold");
      }
    }
  }

 private:
  // The listing file a reading error starts with ("files_12.dat @ 0x2f: ..."),
  // so the problem line names it; empty when the text names none.
  static std::string Listing_File_Named_In(const std::string& error) {
    for (const char* prefix : {"folders_", "files_", "tags_"}) {
      if (error.rfind(prefix, 0) != 0) continue;
      // Cuts at the first space or colon, so "files_12.dat @ 0x2f: ..." gives "files_12.dat". With
      // neither in the text, find_first_of returns npos and substr yields the whole text.
      const std::size_t end = error.find_first_of(" :");
      return error.substr(0, end);
    }
    return {};
  }

  // Looks for files that should not be there: leftovers of interrupted writes, and listing files
  // whose disk has no row. A folder that cannot be listed ends this check without a problem line.
  void Check_Folder_Files() {
    std::vector<std::string> names;
    if (!o_.fs->List_Folder(o_.folder, names).Ok()) return;
    // Sorting makes the order of the problem lines independent of the order in which the file
    // system lists names.
    std::sort(names.begin(), names.end());
    const bool journal = std::find(names.begin(), names.end(), journal::kJournal_Name) != names.end();
    for (const std::string& name : names) {
      const bool staged = Ends_With(name, journal::kStaged_Suffix);
      // While a journal is present, staged files may still be part of its change and are not
      // called leftovers. Without one nothing refers to them any more.
      if (!journal && (staged || journal::Is_Atomic_Write_Temp(name))) {
        Problem(name, "left by an interrupted write (removed when the catalogue is next opened for writing)");
        continue;
      }
      for (const char* prefix : {"folders_", "files_", "tags_", "fs_"}) {
        const std::int32_t id = Id_After(name, prefix);
        // Id_After gives 0 for a name that does not fit the prefix, so other files pass through
        // all four prefixes without a report.
        if (id > 0 && !dm_.Locate_Disk(id)) Problem(name, "belongs to no disk of cd.dat (disk " + std::to_string(id) + ")");
      }
    }
  }

  void Check_Groups() {
    MemTable& g = dm_.Heading_T;
    const int id = g.Field_Index("Id");
    const int parent = g.Field_Index("Parent");
    std::map<std::int32_t, std::int32_t> parent_of;
    for (std::size_t r = 0; r < g.Row_Count(); ++r) {
      const auto gid = As_Id(g.Int(id, r));
      // For an id used twice the first row's parent is kept and followed below; the later row is
      // reported and otherwise ignored.
      if (!parent_of.emplace(gid, As_Id(g.Int(parent, r))).second) {
        Problem("group.dat", "group id " + std::to_string(gid) + " is used twice");
      }
    }
    for (const auto& [gid, p] : parent_of) {
      if (p > 0 && !parent_of.count(p)) {
        Problem("group.dat", "group " + std::to_string(gid) + " names a missing parent group " + std::to_string(p));
      }
      std::set<std::int32_t> seen{gid};
      // The walk ends at the top or at a parent that is missing, which the test above reports for
      // the group that names it. The count test also keeps parent_of[at] from adding an entry to
      // the map being iterated.
      for (std::int32_t at = p; at > 0 && parent_of.count(at); at = parent_of[at]) {
        // If 2 names 3 and 3 names 2, the walk for 2 starts with seen {2}, adds 3, and fails to
        // add 2 again. Each group whose chain runs into the loop gets its own line.
        if (!seen.insert(at).second) {
          Problem("group.dat", "group " + std::to_string(gid) + " is inside a loop of parent groups");
          break;
        }
      }
    }
  }

  // Checks each row of the disk table and then its listing. The quick pass is tried first; just
  // when it declines, or whole_listings asks for it, is the listing loaded through the cache and
  // checked from its tables.
  void Check_Disks() {
    MemTable& cd = dm_.CD_T;
    const int id_col = cd.Field_Index("Id");
    const int group_col = cd.Field_Index("Heading_ID");
    const int bodies_col = cd.Field_Index("HaveBodies");
    const int cover_col = cd.Field_Index("Cover_Image_FN");
    std::set<std::int32_t> ids;
    Listing_Cache cache(dm_);
    for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
      const std::int32_t id = As_Id(cd.Int(id_col, r));
      const std::string disk = "disk " + std::to_string(id);
      if (!ids.insert(id).second) Problem("cd.dat", "disk id " + std::to_string(id) + " is used twice");
      const std::int32_t group = As_Id(cd.Int(group_col, r));
      if (!dm_.Locate_Group(group)) Problem("cd.dat", disk + " names a missing group " + std::to_string(group));
      const std::string cover(cd.Text(cover_col, r));
      // The column holds what follows the id in the image's name, not a whole name: for disk 12
      // and ".jpg" the file looked for is "ci_12.jpg".
      if (!cover.empty() && Cover_Missing(id, cover)) {
        Problem("ci_" + std::to_string(id) + cover, disk + ": its cover image is missing");
      }
      const std::string folders = dm_.Listing_File("folders_", id);
      const std::string files = dm_.Listing_File("files_", id);
      const bool have_folders = o_.fs->Exists(folders), have_files = o_.fs->Exists(files);
      // Both files are needed to read a listing. Each missing one gets its own line, and the disk
      // is left there, so no reading error for the same cause is added.
      if (!have_folders || !have_files) {
        if (!have_folders) Problem(platform::Name_Of(folders), disk + ": listing file missing");
        if (!have_files) Problem(platform::Name_Of(files), disk + ": listing file missing");
        continue;
      }
      const bool has_bodies = cd.Int(bodies_col, r) == 1;
      // An intact listing is checked in one pass over each of its files;
      // anything amiss there, and the listing is read whole to say what.
      if (!o_.whole_listings && Check_Intact_Listing(cache, id, has_bodies, disk)) continue;
      Expected<TDm_Disk&> l = cache.Get_Listing(id);
      if (!l) {
        const std::string why = Listing_Problem_Text(l.status());
        // The error text is used twice: its beginning gives the file the problem is filed under,
        // and the whole of it is the reason. If it starts with no listing file's name, the file
        // stays empty.
        Problem(Listing_File_Named_In(why), disk + ": " + why);
        continue;
      }
      Check_Read_Listing(*l, has_bodies, has_bodies ? cache.Bodies_For_Reading(*l) : nullptr, disk);
      // Released before the next disk, so a long run does not gather the listings of the whole
      // catalogue in memory.
      cache.Release_Listing(id);
    }
  }

  // The checks of Check_Read_Listing for a listing whose files all read
  // whole and whose folders' rows stand together, each file read once: the
  // folders and tags into tables, the files table walked row by row for
  // its ids alone. False, with nothing reported, when the listing is not
  // such a one (or cannot be read): the caller then reads it whole.
  bool Check_Intact_Listing(Listing_Cache& cache, std::int32_t id, bool has_bodies,
                            const std::string& disk) {
    TDm_Disk* l = cache.Open_Listing_For_Search(id, false, {}).get();
    if (!l) return false;  // read whole by the caller, which says why
    // Gives the listing back on each way out of this method, of which there are many, including
    // one by an exception. Nothing below may keep a pointer into the listing past the return.
    struct Release {
      Listing_Cache& cache;
      TDm_Disk* l;
      ~Release() { cache.Release_Listing(l); }
    } release{cache, l};
    // With its files table empty, this looks at the folders' rows only.
    if (!l->Damage.empty() || !l->Keep_Folder_Rows_Together().empty()) return false;
    // The scanner works on a view of this buffer, so files_bytes_ must not be filled again until
    // the scan has ended.
    if (!o_.fs->Map_File(dm_.Listing_File("files_", id), files_bytes_).Ok()) return false;
    // An optional lets the scanner be built inside the try, where a bad header throws, and still
    // be used after it.
    std::optional<Files_Table_Scanner> scanner;
    try {
      scanner.emplace(files_bytes_.View(), "files_" + std::to_string(id) + ".dat");
    } catch (const Error&) {
      return false;
    }
    if (scanner->Header_Dropped_Bytes() != 0) return false;

    const Folder_Tree tree = Trace_Folders(*l);
    // Rows of one folder stand together: a folder met again after another
    // is out of place (a missing folder id is a key of its own).
    constexpr std::int64_t kNull_Key = std::int64_t{INT32_MIN} - 1;
    std::unordered_set<std::int64_t> folders_met;
    std::int64_t previous = kNull_Key - 1;
    bool together = true;
    bool run_lost = false;  // the folder of the current run is not in the listing
    int lost_files = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> bodies;  // file id, body
    const Scan_Outcome outcome =
        scanner->Scan_Ids([&](std::int32_t file, std::int32_t folder, bool folder_null, std::int32_t body) {
          const std::int64_t key = folder_null ? kNull_Key : folder;
          if (key != previous) {
            // A new run of rows: its folder is looked up once.
            if (!folders_met.insert(key).second) together = false;
            previous = key;
            // Folder 0 is the root and needs no row. The answer holds for the whole run, while
            // lost_files below still counts each of its rows.
            run_lost = folder != 0 && !tree.row_of.count(folder);
          }
          if (run_lost) ++lost_files;
          // Bodies are gathered, not checked here: the scan can still end in a false return, and
          // by then no problem may have been reported.
          if (has_bodies && body > 0) bodies.emplace_back(file, body);
        });
    // The last point at which the method may return false. From here on problems are reported, and
    // a false return would make the caller check the listing again and report them twice.
    if (outcome.dropped_bytes != 0 || !together) return false;

    const std::string file = "folders_" + std::to_string(id) + ".dat";
    // These lines have the same wording as those of Check_Listing and Check_Read_Listing, so a
    // listing gets the same report by either path. A change to one has to be made in the other.
    for (const std::int32_t used : tree.used_again) {
      Problem(file, disk + ": folder id " + std::to_string(used) + " is used twice");
    }
    if (tree.cut_off > 0) {
      Problem(file, disk + ": " + std::to_string(tree.cut_off) +
                        " folders do not lead to the root (a missing parent or a loop)");
    }
    const std::string files = "files_" + std::to_string(id) + ".dat";
    if (lost_files > 0) {
      Problem(files, disk + ": " + std::to_string(lost_files) + " files are in folders the listing does not have");
    }
    if (!has_bodies) return true;
    const Body_Store* store = cache.Bodies_For_Reading(*l);
    if (!store) {
      Problem("fs_" + std::to_string(id) + ".dat", disk + ": its body store is missing or unreadable");
      return true;
    }
    for (const auto& [file_id, body] : bodies) {
      if (!store->Header(body)) {
        Problem(files, disk + ": file " + std::to_string(file_id) + " names body " + std::to_string(body) +
                           ", which the body store does not hold");
      }
    }
    return true;
  }

  bool Cover_Missing(std::int32_t id, const std::string& extension) {
    return !o_.fs->Exists(dm_.Database_File("ci_" + std::to_string(id) + extension));
  }

  // Works on tables already in memory and changes nothing in them. Besides the folder tree it
  // reports tables whose rows had to be regrouped on reading, which the quick pass leaves to this
  // path.
  void Check_Listing(TDm_Disk& l, const std::string& disk) {
    const std::string file = "folders_" + std::to_string(l.Disk_Id()) + ".dat";
    const Folder_Tree tree = Trace_Folders(l);
    for (const std::int32_t id : tree.used_again) {
      Problem(file, disk + ": folder id " + std::to_string(id) + " is used twice");
    }
    if (tree.cut_off > 0) {
      Problem(file, disk + ": " + std::to_string(tree.cut_off) +
                        " folders do not lead to the root (a missing parent or a loop)");
    }
    for (const std::string& table : l.Regrouped) {
      Problem(table, disk + ": rows of one folder are stored apart (shown together; a repair writes them so)");
    }
    int lost_files = 0;
    for (std::size_t r = 0; r < l.Files_T.Row_Count(); ++r) {
      const auto folder = As_Id(l.Files_T.Int(l.fi.Folder_ID, r));
      // A file is lost when its folder id has no row. A file in a folder that exists but is cut
      // off is not counted here, as the folder is already counted above.
      if (folder != 0 && !tree.row_of.count(folder)) ++lost_files;
    }
    if (lost_files > 0) {
      Problem("files_" + std::to_string(l.Disk_Id()) + ".dat",
              disk + ": " + std::to_string(lost_files) + " files are in folders the listing does not have");
    }
  }

  void Check_References() {
    // Captures the catalogue through this and narrows the id for the lookup, while the messages
    // below keep the full 64-bit number from the table.
    const auto disk_exists = [&](std::int64_t id) { return dm_.Locate_Disk(As_Id(id)); };
    MemTable& ag = dm_.AG_T;
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    for (std::size_t r = 0; r < ag.Row_Count(); ++r) {
      const std::int64_t disk = ag.Int(ag.Field_Index("Disk_Id"), r);
      const std::int64_t group = ag.Int(ag.Field_Index("Group_Id"), r);
      if (!disk_exists(disk)) Problem("ag.dat", "an additional group names a missing disk " + std::to_string(disk));
      if (!dm_.Locate_Group(As_Id(group))) {
        Problem("ag.dat", "disk " + std::to_string(disk) + " is listed in a missing group " + std::to_string(group));
      }
      // The first row of a disk and group pair is accepted and each repetition gets a line, even
      // if the pair also names something missing.
      if (!pairs.emplace(disk, group).second) {
        Problem("ag.dat", "disk " + std::to_string(disk) + " is listed in group " + std::to_string(group) + " twice");
      }
    }
    MemTable& sp = dm_.Specimen_T;
    std::set<std::int64_t> specimens;
    for (std::size_t r = 0; r < sp.Row_Count(); ++r) {
      // The same pass that checks the specimens collects their ids, so it has to run before the
      // loans, which are compared with this set.
      specimens.insert(sp.Int(sp.Field_Index("ID"), r));
      const std::int64_t disk = sp.Int(sp.Field_Index("ID_Disk"), r);
      if (!disk_exists(disk)) Problem("specimen.dat", "a specimen names a missing disk " + std::to_string(disk));
    }
    MemTable& loans = dm_.Loans_T;
    std::set<std::int64_t> borrowers;
    MemTable& b = dm_.Borrower_T;
    for (std::size_t r = 0; r < b.Row_Count(); ++r) borrowers.insert(b.Int(b.Field_Index("ID"), r));
    for (std::size_t r = 0; r < loans.Row_Count(); ++r) {
      const std::string loan = "loan " + std::to_string(loans.Int(loans.Field_Index("ID"), r));
      const std::int64_t disk = loans.Int(loans.Field_Index("CD_ID"), r);
      const std::int64_t borrower = loans.Int(loans.Field_Index("Borrower_ID"), r);
      const std::int64_t specimen = loans.Int(loans.Field_Index("Specimen_ID"), r);
      if (!disk_exists(disk)) Problem("loans.dat", loan + " names a missing disk " + std::to_string(disk));
      // A borrower or specimen of 0 or less means that the loan names none, so just positive ids
      // are looked up. The disk has no such exception.
      if (borrower > 0 && !borrowers.count(borrower)) {
        Problem("loans.dat", loan + " names a missing borrower " + std::to_string(borrower));
      }
      if (specimen > 0 && !specimens.count(specimen)) {
        Problem("loans.dat", loan + " names a missing specimen " + std::to_string(specimen));
      }
    }
  }

  const Check_Options& o_;
  TDM& dm_;
  Check_Result& r_;
  platform::File_Bytes files_bytes_;  // one buffer for every disk's files table
};


std::unique_ptr<TDM> Open(const Check_Options& o, Prompter& prompter, Open_Intent intent, Check_Result& r) {
  // The folder, texts, file system and clock all come from the options; the last three are
  // pointers used without a test, so a caller has to set them.
  auto dm = std::make_unique<TDM>(o.folder, *o.texts, prompter, *o.fs, *o.clock);
  const Open_Status status = dm->Open_Catalogue(intent);
  // Any status other than Opened gives nullptr, with the reason in the result. Callers return that
  // result as it is, so opened and open_error must be set before this returns.
  if (status != Open_Status::Opened) {
    r.opened = false;
    r.open_error = status == Open_Status::Version_Failure
                       ? "\"" + o.folder + "\" holds no catalogue of this program version"
                       : "the catalogue in \"" + o.folder + "\" cannot be read";
    return nullptr;
  }
  return dm;
}

// Repairs, step by step, of a catalogue opened for writing.
class Repairer {
 public:
  Repairer(const Check_Options& o, Check_Result& r) : o_(o), r_(r) {}

  // Records one finished repair, telling the listener first. Call it after the work it describes,
  // since the text is kept as something done.
  void Step(const std::string& text) {
    if (o_.on_repair) o_.on_repair(text);
    r_.repairs.push_back(text);
  }

  // A copy of the file beside it, "<name>.damaged" (numbered when taken).
  std::string Keep_Aside(const std::string& name) {
    // The name is joined straight to the folder, so o_.folder has to end in "/".
    const std::string path = o_.folder + name;
    std::string target = path + kDamaged_Suffix;
    // Earlier copies are not written over: the first is "cd.dat.damaged", then "cd.dat.damaged.1",
    // then "cd.dat.damaged.2".
    for (int n = 1; o_.fs->Exists(target); ++n) target = path + kDamaged_Suffix + "." + std::to_string(n);
    std::string bytes;
    // An empty return means that no copy was made, for instance because the file is missing; some
    // callers use it to leave the copy out of their message.
    if (!o_.fs->Read_File(path, bytes).Ok()) return {};
    o_.fs->Write_File_Atomic(target, bytes);
    return platform::Name_Of(target);
  }

  void Salvage_Table(TDM& dm, MemTable& table, const std::string& name) {
    std::string kept;
    // The copy has to come before the write below, which replaces the same file. A table that was
    // missing has nothing to keep.
    if (o_.fs->Exists(o_.folder + name)) kept = Keep_Aside(name);
    o_.fs->Write_File_Atomic(o_.folder + name, table.Save_To_Bytes());
    Step(name + ": wrote the " + std::to_string(table.Row_Count()) + " rows that could be read" +
         (kept.empty() ? std::string() : "; the damaged file is kept as " + kept));
    (void)dm;
  }

  // Tables damaged or missing: the rows read are written back whole.
  void Salvage_Tables(TDM& dm) {
    std::set<std::string> files;
    // A set, so a file with several damaged places is kept aside and written once.
    for (const auto& d : dm.Damage()) files.insert(d.file);
    struct Named {
      const char* file;
      MemTable* table;
    };
    const Named tables[] = {{"group.dat", &dm.Heading_T},     {"cd.dat", &dm.CD_T},
                            {"loans.dat", &dm.Loans_T},       {"borrower.dat", &dm.Borrower_T},
                            {"location.dat", &dm.Location_T}, {"specimen.dat", &dm.Specimen_T},
                            {"ag.dat", &dm.AG_T},             {"dellog.dat", &dm.Del_Log_T}};
    // Disks whose rows were lost get rows back from their listing files
    // before cd.dat is written, or the next open would move those aside.
    Rebuild_Disk_Rows(dm);
    // Comes after the disk rows, because groups are made from the group numbers those rows name.
    // It is done just when no group row survived; with some left, Fix_References moves the disks
    // instead.
    if (files.count("group.dat") && dm.Heading_T.Row_Count() == 0) Rebuild_Groups(dm);
    for (const Named& t : tables) {
      // A table is written when its file was damaged or when rows were added to it in memory, so
      // an intact cd.dat is also rewritten once a disk has been rebuilt.
      if (files.count(t.file) || (t.table == &dm.CD_T && rebuilt_disks_) ||
          (t.table == &dm.Heading_T && rebuilt_groups_)) {
        Salvage_Table(dm, *t.table, t.file);
      }
    }
  }

  void Rebuild_Disk_Rows(TDM& dm) {
    // Listings here and those moved aside earlier, of ids cd.dat lacks.
    std::map<std::int32_t, std::string> found;  // id -> folder holding both files
    // The catalogue's own folder comes first, and found keeps the first place for an id, so a
    // listing there wins over one moved aside earlier.
    for (const std::string& folder : {o_.folder, o_.folder + TDM::kOrphans_Folder + "/"}) {
      std::vector<std::string> names;
      if (!o_.fs->List_Folder(folder, names).Ok()) continue;
      for (const std::string& name : names) {
        const std::int32_t id = Id_After(name, "folders_");
        // A disk is rebuilt just when it has no row and both its folders and files tables exist in
        // the same place; tags and bodies are optional.
        if (id > 0 && !found.count(id) && !dm.Locate_Disk(id) &&
            o_.fs->Exists(folder + "files_" + std::to_string(id) + ".dat")) {
          found[id] = folder;
        }
      }
    }
    if (found.empty()) return;
    std::int32_t group = 0;
    // The rebuilt disks go to the first group in the table, or to 0 when there is none, which
    // Rebuild_Groups leaves out when it collects the groups to make.
    if (dm.Heading_T.Row_Count() > 0) group = As_Id(dm.Heading_T.Int(dm.Heading_T.Field_Index("Id"), 0));
    for (const auto& [id, folder] : found) {
      if (folder != o_.folder) {
        for (const char* prefix : {"folders_", "files_", "tags_", "fs_"}) {
          const std::string name = prefix + std::to_string(id) + ".dat";
          // A file already in the catalogue's folder is not replaced. The moves must come before
          // the listing is loaded below, which reads it from its regular place.
          if (o_.fs->Exists(folder + name) && !o_.fs->Exists(o_.folder + name)) o_.fs->Rename(folder + name, o_.folder + name);
        }
      }
      // What the listing tells of the disk: its size and folder count.
      TDm_Disk l(id);
      l.Folders_T.Open();
      l.Files_T.Open();
      std::int64_t size = 0;
      // A listing that fails to load does not stop the rebuild: the row is still made, with the
      // size and folder count gathered up to the failure.
      try {
        l.Folders_T.Load_Table_File(dm.Listing_File("folders_", id), *o_.fs);
        l.Files_T.Load_Table_File(dm.Listing_File("files_", id), *o_.fs);
        for (std::size_t r = 0; r < l.Files_T.Row_Count(); ++r) {
          // Just rows whose Virt field is null add to the size; the others stay in the files count
          // of the message but take no part in Used_Size.
          if (l.Files_T.Is_Null(l.fi.Virt, r)) size += l.Files_T.Int(l.fi.Size, r);
        }
      } catch (const Error&) {
      }
      MemTable& cd = dm.CD_T;
      cd.Append();
      cd.FieldByName("Id").SetInteger(id);
      cd.FieldByName("Name").SetString("Recovered disk " + std::to_string(id));
      cd.FieldByName("Heading_ID").SetInteger(group);
      cd.FieldByName("File_System").SetString("-");
      cd.FieldByName("Loading_Date").SetDate(Ordinal_Of_Stamp(o_.clock->Now()));
      cd.FieldByName("Used_Size").SetInteger(size);
      cd.FieldByName("PreSize").SetInteger(0);
      cd.FieldByName("Free_Space").SetInteger(0);
      cd.FieldByName("FoldersCount").SetInteger(static_cast<std::int64_t>(l.Folders_T.Row_Count()));
      cd.FieldByName("CDType").SetInteger(1);
      // Tags and bodies are claimed by whether their files exist now, after any move from the
      // orphans folder. Whether a body store can be read is settled later in Fix_Listings.
      cd.FieldByName("HaveTags").SetInteger(o_.fs->Exists(dm.Listing_File("tags_", id)) ? 1 : 0);
      cd.FieldByName("HaveBodies").SetInteger(o_.fs->Exists(dm.Listing_File("fs_", id)) ? 1 : 0);
      cd.FieldByName("DriveL").SetInteger(0);
      cd.FieldByName("Location_ID").SetInteger(0);
      cd.FieldByName("Adding_Mode").SetInteger(3);
      cd.FieldByName("CodeFlag").SetInteger(0);
      cd.Post();
      rebuilt_disks_ = true;
      Step("disk " + std::to_string(id) + ": its row was lost; made \"Recovered disk " + std::to_string(id) +
           "\" from its listing files (" + std::to_string(l.Files_T.Row_Count()) + " files)");
    }
  }

  void Rebuild_Groups(TDM& dm) {
    // Every group the disks name comes back, at the top, under a name that
    // says so; with no disks, the first group of a new catalogue.
    std::set<std::int32_t> ids;
    MemTable& cd = dm.CD_T;
    for (std::size_t r = 0; r < cd.Row_Count(); ++r) ids.insert(As_Id(cd.Int(cd.Field_Index("Heading_ID"), r)));
    // 0 names no group and must not become one. If disks name 4, 4 and 0, the set ends as {4}; if
    // nothing is left, group 1 is made so that there is a group at all.
    ids.erase(0);
    if (ids.empty()) ids.insert(1);
    for (const std::int32_t id : ids) {
      dm.Heading_T.Append();
      dm.Heading_T.FieldByName("Id").SetInteger(id);
      dm.Heading_T.FieldByName("Name").SetString("Recovered group " + std::to_string(id));
      dm.Heading_T.FieldByName("Parent").SetInteger(0);
      dm.Heading_T.FieldByName("Disk_Count").SetInteger(0);
      dm.Heading_T.FieldByName("Disks_Size").SetInteger(0);
      dm.Heading_T.Post();
      Step("group.dat: made \"Recovered group " + std::to_string(id) + "\" for the disks that name it");
    }
    rebuilt_groups_ = true;
  }

  // On a catalogue that opens writable: references and listings.
  void Fix_References(TDM& dm) {
    // The change stays open over every save in this method, those of Fix_Listings included, until
    // the Commit at the end. A new repair step that saves tables belongs between the two.
    Catalogue_Change change(dm);
    // Walks a table with its cursor and asks dangling about each row once, in order; the predicate
    // for additional groups depends on that. The table is saved once, and just when a row was
    // removed.
    auto delete_rows = [&](MemTable& t, const std::function<bool(std::size_t)>& dangling, const char* file,
                           const std::string& what, void (TDM::*save)()) {
      int n = 0;
      t.First();
      while (!t.Eof()) {
        if (dangling(static_cast<std::size_t>(t.Current_Row()))) {
          // No Next after a Delete: the following row moves up into the current place. With rows
          // A, B, C and B removed, the cursor is at C, and stepping on would leave C unasked.
          t.Delete();
          ++n;
        } else {
          t.Next();
        }
      }
      if (n > 0) {
        (dm.*save)();
        Step(std::string(file) + ": removed " + std::to_string(n) + " " + what);
      }
    };
    const auto no_disk = [&](MemTable& t, const char* col) {
      // The returned predicate refers to the table and the catalogue and does not copy them, so it
      // looks at the rows as they stand when it is asked.
      return [&t, col, &dm](std::size_t r) { return !dm.Locate_Disk(As_Id(t.Int(t.Field_Index(col), r))); };
    };
    // Groups first: the rest names them.
    MemTable& g = dm.Heading_T;
    {
      std::map<std::int32_t, std::int32_t> parent_of;
      for (std::size_t r = 0; r < g.Row_Count(); ++r) {
        parent_of[As_Id(g.Int(g.Field_Index("Id"), r))] = As_Id(g.Int(g.Field_Index("Parent"), r));
      }
      int moved = 0;
      for (std::size_t r = 0; r < g.Row_Count(); ++r) {
        const std::int32_t id = As_Id(g.Int(g.Field_Index("Id"), r));
        bool top = false;
        std::set<std::int32_t> seen{id};
        for (std::int32_t at = parent_of[id]; at > 0; at = parent_of[at]) {
          // A missing parent or a group met before ends the walk. The count test stands first, so
          // the step parent_of[at] reads an existing entry and does not create one for a missing
          // group.
          if (!parent_of.count(at) || !seen.insert(at).second) {
            top = true;
            break;
          }
        }
        if (top) {
          g.Put_Int(g.Field_Index("Parent"), r, 0);
          // The map follows the table at once, so later rows see the loop opened. If 2 and 3 name
          // each other and 2 comes first, 2 moves to the top, and the walk from 3 then ends there,
          // leaving 3 under 2.
          parent_of[id] = 0;
          ++moved;
        }
      }
      if (moved > 0) {
        dm.Save_Groups();
        Step("group.dat: " + std::to_string(moved) + " groups with a missing parent (or in a loop) moved to the top");
      }
    }
    MemTable& cd = dm.CD_T;
    // Without any group there is no place to move a disk to, so the disks are left as they are.
    if (g.Row_Count() > 0) {
      const std::int32_t first = As_Id(g.Int(g.Field_Index("Id"), 0));
      int moved = 0;
      for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
        if (!dm.Locate_Group(As_Id(cd.Int(cd.Field_Index("Heading_ID"), r)))) {
          cd.Put_Int(cd.Field_Index("Heading_ID"), r, first);
          ++moved;
        }
      }
      if (moved > 0) {
        dm.Save_Disks();
        Step("cd.dat: " + std::to_string(moved) + " disks in missing groups moved to \"" + dm.Get_Heading_Name(first) + "\"");
      }
    }
    MemTable& ag = dm.AG_T;
    std::set<std::pair<std::int64_t, std::int64_t>> pairs;
    delete_rows(ag,
                [&](std::size_t r) {
                  const std::int64_t disk = ag.Int(ag.Field_Index("Disk_Id"), r);
                  const std::int64_t group = ag.Int(ag.Field_Index("Group_Id"), r);
                  // The pair is entered just when disk and group both exist, as || stops early.
                  // The first row of a pair gets in and stays; a second one fails to and is
                  // removed.
                  return !dm.Locate_Disk(As_Id(disk)) || !dm.Locate_Group(As_Id(group)) ||
                         !pairs.emplace(disk, group).second;
                },
                "ag.dat", "additional groups naming a missing disk or group, or repeated", &TDM::Save_Additional_Groups);
    MemTable& sp = dm.Specimen_T;
    delete_rows(sp, no_disk(sp, "ID_Disk"), "specimen.dat", "specimens of missing disks", &TDM::Save_Specimens);
    MemTable& loans = dm.Loans_T;
    delete_rows(loans, no_disk(loans, "CD_ID"), "loans.dat", "loans of missing disks", &TDM::Save_Loans);
    std::set<std::int64_t> borrowers, specimens;
    for (std::size_t r = 0; r < dm.Borrower_T.Row_Count(); ++r) borrowers.insert(dm.Borrower_T.Int(0, r));
    // Collected after the specimens of missing disks were deleted, so a loan that names one of
    // those is cleared below.
    for (std::size_t r = 0; r < sp.Row_Count(); ++r) specimens.insert(sp.Int(sp.Field_Index("ID"), r));
    int cleared = 0;
    for (std::size_t r = 0; r < loans.Row_Count(); ++r) {
      for (const auto& [col, known] : {std::pair{"Borrower_ID", &borrowers}, std::pair{"Specimen_ID", &specimens}}) {
        const int c = loans.Field_Index(col);
        // The check has the same rule, that 0 or less names nothing, so a field cleared to 0 here
        // does not come back as a problem. The loan itself stays.
        if (loans.Int(c, r) > 0 && !known->count(loans.Int(c, r))) {
          loans.Put_Int(c, r, 0);
          ++cleared;
        }
      }
    }
    if (cleared > 0) {
      dm.Save_Loans();
      Step("loans.dat: cleared " + std::to_string(cleared) + " references to missing borrowers or specimens");
    }
    Fix_Listings(dm);
    change.Commit();
  }

  void Fix_Listings(TDM& dm) {
    Listing_Cache cache(dm);
    MemTable& cd = dm.CD_T;
    for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
      const std::int32_t id = As_Id(cd.Int(cd.Field_Index("Id"), r));
      const std::string disk = "disk " + std::to_string(id);
      const std::string folders = dm.Listing_File("folders_", id);
      const std::string files = dm.Listing_File("files_", id);
      if (!o_.fs->Exists(folders) || !o_.fs->Exists(files)) {
        // Its contents are gone; empty listing files make the disk usable.
        TDm_Disk empty(id);
        empty.Folders_T.Open();
        empty.Files_T.Open();
        // Just the missing file is written; one that is still there is left untouched.
        if (!o_.fs->Exists(folders)) dm.Save_Table(empty.Folders_T, folders);
        if (!o_.fs->Exists(files)) dm.Save_Table(empty.Files_T, files);
        Step(disk + ": its listing files were missing; wrote empty ones (its contents are lost)");
        continue;
      }
      Expected<TDm_Disk&> l = cache.Get_Listing(id);
      if (!l) {
        const std::string why = Listing_Problem_Text(l.status());
        // Unreadable at all: kept aside, and the disk gets an empty listing.
        for (const std::string& path : {folders, files}) {
          // Both files go aside, since the failed reading concerns the listing as a whole. The
          // copy must be made before Save_Table puts the empty table at the same path.
          const std::string kept = Keep_Aside(platform::Name_Of(path));
          TDm_Disk empty(id);
          empty.Folders_T.Open();
          empty.Files_T.Open();
          dm.Save_Table(path == folders ? empty.Folders_T : empty.Files_T, path);
          Step(platform::Name_Of(path) + ": unreadable (" + why + "); kept as " + kept +
               ", an empty one written");
        }
        continue;
      }
      bool save = !l->Damage.empty();
      if (save) {
        for (const char* prefix : {"folders_", "files_", "tags_"}) {
          const std::string name = prefix + std::to_string(id) + ".dat";
          // The damage text may name several tables, so it is searched for each. The copies are
          // taken here, before the saves below write over the files, and the text is cleared after
          // the search.
          if (l->Damage.find(name) != std::string::npos) {
            Step(name + ": kept as " + Keep_Aside(name) + "; wrote the rows that could be read");
          }
        }
        l->Damage.clear();
      }
      // The rows were already put together in memory by the reading, so saving the tables is all
      // that is left to do.
      if (!l->Regrouped.empty()) {
        std::string tables;
        for (const std::string& t : l->Regrouped) tables += (tables.empty() ? "" : " and ") + t;
        Step(disk + ": the rows of each folder written together in " + tables);
        save = true;
      }
      // The call stands to the left of || on purpose: the other way round, a listing already due
      // for saving would skip the repair of its folders.
      save = Fix_Folder_Chains(*l, disk) || save;
      if (save) {
        cache.Save_Folders(*l);
        cache.Save_Files(*l);
        cache.Save_Tags(*l);
      }
      // Asked after the listing was repaired and while it is still held. The claim is withdrawn in
      // the disk table; the body store's own file, if there is one, is not touched.
      if (cd.Int(cd.Field_Index("HaveBodies"), r) == 1 && !cache.Bodies_For_Reading(*l)) {
        cd.Put_Int(cd.Field_Index("HaveBodies"), r, 0);
        dm.Save_Disks();
        Step(disk + ": its body store is missing or unreadable; the disk no longer claims stored bodies");
      }
      cache.Release_Listing(id);
    }
  }

  // Folders that do not lead to the root go to the root, each with the
  // folders below it (the folder whose own parent is missing, or one folder
  // of a loop, moves); files in folders the listing lacks too. Returns
  // whether anything moved.
  bool Fix_Folder_Chains(TDm_Disk& l, const std::string& disk) {
    const Folder_Tree tree = Trace_Folders(l);
    // Moving just the breaks is enough, as everything below them comes along. If folder 3 names
    // the missing 9 and 4 lies in 3, then 3 goes to the root and 4 keeps its parent.
    for (const std::size_t r : tree.breaks) l.Folders_T.Put_Int(l.fo.Parent_ID, r, 0);
    int files = 0;
    for (std::size_t r = 0; r < l.Files_T.Row_Count(); ++r) {
      const auto folder = As_Id(l.Files_T.Int(l.fi.Folder_ID, r));
      // Tests for the folder's row, not for its way to the root: files in a cut-off folder stay in
      // it, because the folder itself has just been led back.
      if (folder != 0 && !tree.row_of.count(folder)) {
        l.Files_T.Put_Int(l.fi.Folder_ID, r, 0);
        ++files;
      }
    }
    if (tree.breaks.empty() && files == 0) return false;
    // Rows of one parent must stand together for folder listings.
    l.Keep_Folder_Rows_Together();
    Step(disk + ": moved " + std::to_string(tree.breaks.size()) + " folders (" + std::to_string(tree.cut_off) +
         " with those below them) and " + std::to_string(files) + " files that did not lead to the root into the root");
    return true;
  }

  void Rewrite_Version_Mark(TDM& dm) {
    // Copied before the mark is written again under the same name; an empty result leaves the copy
    // out of the message.
    const std::string kept = Keep_Aside("v.dat");
    dm.Write_Version_Mark();
    Step("v.dat: wrote the version mark again" +
         (kept.empty() ? std::string() : "; the damaged file is kept as " + kept));
  }

  void Clear_Journal(TDM& dm) {
    // A journal that cannot be trusted: it and the files it may name are
    // kept aside, and the catalogue stays as its tables are.
    std::vector<std::string> names;
    if (!o_.fs->List_Folder(o_.folder, names).Ok()) return;
    for (const std::string& name : names) {
      if (name == journal::kJournal_Name || Ends_With(name, journal::kStaged_Suffix)) {
        // Moves the files, where Keep_Aside would copy them: the next open must no longer find a
        // journal under its own name. A failed move is noted as a step and the loop goes on with
        // the other files.
        const Status s = o_.fs->Rename(o_.folder + name, o_.folder + name + kDamaged_Suffix);
        Step(name + (s.Ok() ? ": moved aside as " + name + kDamaged_Suffix : ": cannot be moved aside: " + s.Text()));
      }
    }
    (void)dm;
  }

 private:
  const Check_Options& o_;
  Check_Result& r_;
  bool rebuilt_disks_ = false;
  bool rebuilt_groups_ = false;
};

}  // namespace

// Checks one listing the caller has already read, without opening the catalogue or walking its
// folder. A nullptr for bodies counts as a missing store when has_bodies is true.
std::vector<Check_Problem> Check_Disk_Listing(TDM& dm, TDm_Disk& listing, bool has_bodies,
                                              const Body_Store* bodies, const std::string& disk) {
  const Check_Options options;
  Check_Result result;
  Checker(options, dm, result).Check_Read_Listing(listing, has_bodies, bodies, disk);
  return result.problems;
}

Check_Result Check_Catalogue(const Check_Options& o) {
  Check_Result r;
  // Declared before the catalogue, so it is destroyed after it and the prompter stays valid for as
  // long as dm exists.
  Silent_Prompter quiet;
  Prompter& prompter = o.prompter ? *o.prompter : quiet;
  auto dm = Open(o, prompter, Open_Intent::Read, r);
  if (!dm) return r;
  Checker(o, *dm, r).Run();
  return r;
}

Check_Result Repair_Catalogue(const Check_Options& o) {
  Check_Result r;
  Silent_Prompter quiet;
  Prompter& prompter = o.prompter ? *o.prompter : quiet;
  Repairer repair(o, r);
  {
    // Opening for writing finishes an interrupted change first.
    auto dm = Open(o, prompter, Open_Intent::Write, r);
    if (!dm) return r;
    // Read before the repairs, as it decides both which notes to leave out just below and whether
    // the mark is rewritten at the end of this block.
    const bool mark_damaged = !dm->Version_Mark_Problem().empty();
    for (const std::string& note : dm->Open_Notes()) {
      // Damage and a damaged version mark are repaired below, not by the open.
      if (note.rfind("not read whole", 0) == 0 || (mark_damaged && note.rfind("v.dat: ", 0) == 0)) continue;
      repair.Step(note);
    }
    // Read-only with no damaged table points to the journal, which is then set aside. Otherwise
    // the tables are salvaged, even with no damage, since listings without a disk row are also
    // picked up there.
    if (dm->Read_Only() && dm->Damage().empty()) {
      repair.Clear_Journal(*dm);
    } else {
      repair.Salvage_Tables(*dm);
    }
    if (mark_damaged) repair.Rewrite_Version_Mark(*dm);
  }
  {
    // The first TDM is gone at the end of its block, so this open reads the salvaged tables from
    // disk and starts without the earlier damage.
    auto dm = Open(o, prompter, Open_Intent::Write, r);
    if (!dm) return r;
    for (const std::string& note : dm->Open_Notes()) repair.Step(note);
    // Reference repairs need a catalogue that can be written. If it is still read-only after the
    // first stage, the reason becomes a problem and the steps already done stay in the result.
    if (dm->Read_Only()) {
      r.problems.push_back({"", "cannot be repaired: " + dm->Read_Only_Reason()});
      return r;
    }
    repair.Fix_References(*dm);
  }
  {
    // The totals of disks moved between groups are recounted by the open.
    auto dm = Open(o, prompter, Open_Intent::Write, r);
    if (!dm) return r;
    for (const std::string& note : dm->Open_Notes()) repair.Step(note);
  }
  const Check_Result after = Check_Catalogue(Check_Options{o.folder, o.fs, o.clock, o.texts, o.prompter, {}, {}});
  // The problems are those a new check finds after the repair, while r.repairs keeps what was
  // done, so a caller can tell what was mended from what remains.
  r.problems = after.problems;
  return r;
}

}  // namespace tessary::catalogue
