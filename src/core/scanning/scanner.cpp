// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/scanner.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/platform/directory_walker.h"
#include "core/platform/dos_time.h"
#include "core/platform/volumes.h"
#include "core/scanning/archive_contents.h"
#include "core/scanning/converter_host.h"
#include "core/scanning/exclude_masks.h"

namespace tessary::scanning {

using catalogue::TDm_Disk;

namespace {

std::string Without_Trailing_Slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Archive entries become virtual rows of the listing being scanned.
class Listing_Virtual_Rows final : public Virtual_Row_Sink {
 public:
  explicit Listing_Virtual_Rows(TDm_Disk& l) : l_(l) {}

  std::int32_t Add_Virtual_Folder(std::int32_t parent_id, const std::string& name, Stamp date) override {
    const auto row = l_.Append_Folder_Row(parent_id);
    auto& t = l_.Folders_T;
    t.Put_Text(l_.fo.Folder_Name, row, name);
    t.Put_Int(l_.fo.Folder_Date, row, date);
    t.Put_Int(l_.fo.Virt, row, catalogue::kVirt_Archive_Folder);
    const auto id = static_cast<std::int32_t>(t.Int(l_.fo.ID, row));
    rows_[id] = row;
    return id;
  }

  void Add_Virtual_File(std::int32_t folder_id, const std::string& name, std::uint32_t attributes,
                        std::int64_t size, Stamp date) override {
    const auto row = l_.Append_File_Row(folder_id);
    auto& t = l_.Files_T;
    t.Put_Text(l_.fi.Name, row, name);
    t.Put_Int(l_.fi.Attr, row, attributes);
    t.Put_Int(l_.fi.Size, row, size);
    t.Put_Int(l_.fi.File_Date, row, date);
    t.Put_Int(l_.fi.Virt, row, catalogue::kVirt_Archive_File);
  }

  void Set_Virtual_Folder_Totals(std::int32_t folder_id, std::int64_t size, std::int32_t files) override {
    const auto it = rows_.find(folder_id);
    if (it == rows_.end()) return;
    l_.Folders_T.Put_Int(l_.fo.Size, it->second, size);
    l_.Folders_T.Put_Int(l_.fo.Sub_Files, it->second, files);
  }

 private:
  TDm_Disk& l_;
  std::unordered_map<std::int32_t, std::size_t> rows_;
};

// One folder being listed: the walk keeps one frame per nesting level, in
// a growing stack, so the depth of a tree is limited by memory only.
struct Frame {
  std::unique_ptr<platform::Folder> folder;
  std::vector<platform::Directory_Entry> entries;
  std::size_t next = 0;           // the next entry to handle
  Subtree_Totals totals;          // of what was handled so far
  std::int32_t folder_id = 0;     // this folder's row id; 0 for the root
  std::ptrdiff_t folder_row = -1;  // its row in Folders_T (rows are only appended during a scan)
  bool files_allowed = true;      // the selected-folder filter's flag for this listing
};

// "cannot open the folder: Permission denied"
std::string Failure(const char* what, int error) {
  return std::string(what) + ": " + platform::Walk_Error_Text(error);
}

class Walk {
 public:
  Walk(Scan_Context& c, TDm_Disk& listing, platform::Directory_Walker& tree, const Scan_Options& o)
      : c_(c), l_(listing), tree_(tree), o_(o),
        sink_(listing.Bodies, o.list_only ? std::string()
                                          : c.dm.Stage_Stream(c.dm.Listing_File("fs_", listing.Disk_Id()))),
        virtual_rows_(listing), excludes_(o.exclude_masks) {
    if (!c.converters) {
      // Only archive comments need the importer then; no converter runs.
      own_host_ = std::make_unique<Converter_Host>(Converter_Host::Options{}, nullptr);
    }
    importer_ = std::make_unique<File_Importer>(o.import_files && !o.list_only ? c.import_rules : Rule_Matcher{},
                                                c.converters ? *c.converters : *own_host_, sink_);
  }

  ~Walk() {
    // Folders close innermost first.
    while (!frames_.empty()) frames_.pop_back();
  }

  TSelected_Folders filter;
  Scan_Result result;

  // Walks the tree under `root` depth first. False when cancelled.
  bool Run(const std::string& root) {
    root_length_ = Without_Trailing_Slash(root).size();
    platform::Folder_Open opened = tree_.Open_Root(root);
    if (!opened.folder) {
      Warn(root, Failure("cannot open the folder", opened.error));
      return true;
    }
    Enter(std::move(opened.folder), 0, -1);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next == f.entries.size()) {
        Leave();
        continue;
      }
      const platform::Directory_Entry& e = f.entries[f.next++];
      if (e.is_folder) {
        // A tree of folders alone (or a scan of folders only) reports no
        // file: each folder asks for a cancel too.
        if (!c_.progress.Progress_Step(0)) return false;
        Folder_Entry(f, e);  // may push a frame: `f` and `e` are not used after
      } else if (!File_Entry(f, e)) {
        return false;
      }
    }
    if (capped_) {
      Warn(root, "some totals are too large to store; they are held at the largest value");
    }
    return true;
  }

  // The bodies of the files still queued are stored (a whole scan) or
  // forgotten (a cancelled one, whose bodies are deleted anyway).
  void Finish_Imports(bool completed) {
    if (completed) {
      importer_->Finish_Queued();
    } else {
      importer_->Drop_Queued();
    }
  }

  void Close_Bodies() {
    if (l_.Bodies.Current_Mode() == catalogue::Body_Store::Mode::Writing) l_.Bodies.Close_Writing();
  }

 private:
  void Warn(const std::string& path, std::string reason) {
    result.warnings.push_back({path, std::move(reason)});
  }

  // Starts listing an opened folder. An error while reading it ends its
  // listing: the entries read before the error are handled, the rest of
  // the folder is not listed.
  void Enter(std::unique_ptr<platform::Folder> folder, std::int32_t id, std::ptrdiff_t row) {
    Frame& frame = frames_.emplace_back();
    frame.folder = std::move(folder);
    frame.folder_id = id;
    frame.folder_row = row;
    // Entry lists of finished folders are reused, keeping their capacity.
    if (!spare_entries_.empty()) {
      frame.entries = std::move(spare_entries_.back());
      spare_entries_.pop_back();
    }
    const platform::List_Status status = tree_.Read_Folder(*frame.folder, frame.entries);
    if (status.result == platform::List_Result::Unreadable) {
      Warn(frame.folder->Path(), Failure("cannot list the folder", status.error));
    } else if (status.result == platform::List_Result::Cut_Short) {
      Warn(frame.folder->Path(), Failure("the listing stopped part way", status.error));
    }
  }

  // Finishes the innermost folder: its totals go into its row and into its
  // parent's totals.
  void Leave() {
    Frame& f = frames_.back();
    if (f.folder_row >= 0) Write_Totals(static_cast<std::size_t>(f.folder_row), f.totals);
    const Subtree_Totals child = f.totals;
    spare_entries_.push_back(std::move(f.entries));
    frames_.pop_back();  // closes the folder
    if (!frames_.empty()) Add_Child(frames_.back().totals, child);
  }

  void Add_Child(Subtree_Totals& mine, const Subtree_Totals& child) {
    mine.size = Add_Capped<std::int64_t>(mine.size, child.size, capped_);
    mine.sub_files = Add_Capped<std::int32_t>(mine.sub_files, child.sub_files, capped_);
    mine.sub_folders = Add_Capped<std::int32_t>(mine.sub_folders, child.sub_folders, capped_);
    mine.sub_folders = Add_Capped<std::int32_t>(mine.sub_folders, 1, capped_);
  }

  // The entry's path below the scanned root: "a/b/name".
  std::string Relative_Path(const Frame& f, const std::string& name) const {
    const std::string& folder = f.folder->Path();
    std::string_view rest(folder);
    rest.remove_prefix(std::min(root_length_, rest.size()));
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::string path(rest);
    if (!path.empty()) path += '/';
    path += name;
    return path;
  }

  bool Excluded(const Frame& f, const std::string& name) const {
    return !excludes_.Empty() && excludes_.Excludes(name, Relative_Path(f, name));
  }

  void Folder_Entry(Frame& f, const platform::Directory_Entry& e) {
    // Excluded first: the selected-folder filter counts the folders it
    // accepts on its way down.
    if (Excluded(f, e.name)) return;
    if (filter.Active() && !filter.Accept(f.folder->Path(), e.name, f.files_allowed)) return;
    ++result.folder_count;
    const auto row = l_.Append_Folder_Row(f.folder_id);
    auto& t = l_.Folders_T;
    t.Put_Text(l_.fo.Folder_Name, row, e.name);
    t.Put_Int(l_.fo.Attr, row, e.attr);
    t.Put_Int(l_.fo.Folder_Date, row, platform::Stamp_From_Dos_Date_Time(e.dos_time));
    const auto id = static_cast<std::int32_t>(t.Int(l_.fo.ID, row));
    if (e.Descend()) {
      platform::Folder_Open child = tree_.Open_Folder(*f.folder, e.name);
      if (child.folder) {
        Enter(std::move(child.folder), id, static_cast<std::ptrdiff_t>(row));
        return;
      }
      // A folder that cannot be opened keeps its row, empty.
      Warn(platform::Join_Path(f.folder->Path(), e.name), Failure("cannot open the folder", child.error));
    }
    // A link to a folder, a mount point or an unreadable folder: an empty folder.
    Write_Totals(row, {});
    Add_Child(f.totals, {});
  }

  // False when the user cancelled.
  bool File_Entry(Frame& f, const platform::Directory_Entry& e) {
    if (filter.Active() && !filter.Accept(f.folder->Path(), std::string(), f.files_allowed)) return true;
    if (!f.files_allowed) return true;
    if (Excluded(f, e.name)) return true;
    if (!o_.scan_only_folders && !Add_File_Row(f, e)) return false;
    f.totals.size = Add_Capped<std::int64_t>(f.totals.size, e.size, capped_);
    f.totals.sub_files = Add_Capped<std::int32_t>(f.totals.sub_files, 1, capped_);
    return true;
  }

  void Write_Totals(std::size_t row, const Subtree_Totals& t) {
    auto& f = l_.Folders_T;
    f.Put_Int(l_.fo.Size, row, t.size);
    f.Put_Int(l_.fo.Sub_Files, row, t.sub_files);
    f.Put_Int(l_.fo.Sub_Folders, row, t.sub_folders);
  }

  bool Add_File_Row(Frame& f, const platform::Directory_Entry& e) {
    platform::Folder& folder = *f.folder;
    const auto row = l_.Append_File_Row(f.folder_id);
    auto& t = l_.Files_T;
    t.Put_Int(l_.fi.Id_in_FS, row, 0);
    if (o_.import_files && !o_.list_only && e.Readable_Content()) {
      // A converter works on the file in the helper while the walk goes on;
      // its body number reaches the row when its output is stored.
      importer_->Queue_File(tree_, folder, e.name, e.size, [this, row](std::int32_t body) {
        if (body <= 0) return;
        l_.Files_T.Put_Int(l_.fi.Id_in_FS, row, body);
        result.have_bodies = true;
      });
      if (!importer_->Read_Failure().empty()) {
        Warn(platform::Join_Path(folder.Path(), e.name), importer_->Read_Failure());
      }
    }
    std::uint32_t crc = 0;
    if (o_.calculate_crc && e.Readable_Content()) {
      const platform::Crc_Result r = tree_.File_CRC32(folder, e.name);
      if (r.crc) {
        crc = *r.crc;
      } else {
        Warn(platform::Join_Path(folder.Path(), e.name),
             Failure("cannot be read for its checksum", r.error));
      }
    }
    const Stamp date = platform::Stamp_From_Dos_Date_Time(e.dos_time);
    t.Put_Text(l_.fi.Name, row, e.name);
    t.Put_Int(l_.fi.Attr, row, e.attr);
    t.Put_Int(l_.fi.Size, row, e.size);
    t.Put_Int(l_.fi.File_Date, row, date);
    t.Put_Int(l_.fi.CRC32, row, static_cast<std::int32_t>(crc));

    if (!c_.progress.Progress_Step(e.size)) return false;
    result.total_size = Add_Capped<std::int64_t>(result.total_size, e.size, capped_);

    if (e.Readable_Content() && !o_.list_only) {
      if (const auto kind = Archive_Kind_Of(e.name)) {
        List_Archive_Result listed =
            List_Archive(tree_, folder, e.name, *kind, date, f.folder_id, virtual_rows_, c_.prompter);
        for (Scan_Warning& w : listed.warnings) result.warnings.push_back(std::move(w));
        if (listed.ok && !listed.comment.empty()) {
          // The archive's comment becomes the archive file's body.
          const std::int32_t comment_body =
              importer_->Import_File(tree_, folder, e.name, e.size, listed.comment);
          if (comment_body > 0) {
            t.Put_Int(l_.fi.Id_in_FS, row, comment_body);
            result.have_bodies = true;
          }
        }
      }
    }
    return true;
  }

  Scan_Context& c_;
  TDm_Disk& l_;
  platform::Directory_Walker& tree_;
  const Scan_Options& o_;
  Store_Body_Sink sink_;
  Listing_Virtual_Rows virtual_rows_;
  std::unique_ptr<Converter_Host> own_host_;
  std::unique_ptr<File_Importer> importer_;
  std::vector<Frame> frames_;
  std::vector<std::vector<platform::Directory_Entry>> spare_entries_;
  Exclude_Masks excludes_;
  std::size_t root_length_ = 0;  // of the root's path without its trailing "/"
  bool capped_ = false;  // some total was held at its largest value
};

}  // namespace

void TSelected_Folders::Set(const std::string& root, const std::string& selected) {
  active_ = false;
  items_.clear();
  index_ = 0;
  const std::string base = Without_Trailing_Slash(root);
  const std::string folder = Without_Trailing_Slash(selected);
  if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) return;
  std::string_view rest(folder);
  rest.remove_prefix(base.size());
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const std::size_t slash = rest.find('/');
    const std::string_view item = rest.substr(0, slash);
    if (!item.empty()) items_.emplace_back(item);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash);
  }
  if (items_.empty()) return;
  path_ = folder;
  active_ = true;
}

bool TSelected_Folders::Accept(const std::string& listed_path, const std::string& name,
                               bool& files_allowed) {
  if (!active_) {
    files_allowed = true;
    return true;
  }
  files_allowed = false;
  if (index_ < items_.size()) {
    if (name != items_[index_]) return false;
    ++index_;
    return true;
  }
  // Inside the selected folder (the listed path holds it): everything.
  if (listed_path.find(path_) != std::string::npos) {
    files_allowed = true;
    return true;
  }
  return false;
}

Scan_Result Scan_Disk(Scan_Context& context, TDm_Disk& listing, platform::Directory_Walker& tree,
                      const std::string& root, const std::string& selected_folder,
                      const Scan_Options& options) {
  Walk walk(context, listing, tree, options);
  if (!selected_folder.empty()) walk.filter.Set(root, selected_folder);
  walk.result.completed = walk.Run(root);
  walk.Finish_Imports(walk.result.completed);
  // A cancelled scan's bodies are deleted by the caller; close the store either way.
  try {
    walk.Close_Bodies();
  } catch (const Error&) {
    walk.result.have_bodies = false;
  }
  walk.filter.Clear();
  return walk.result;
}

std::int32_t Add_Scanned_Disk(Scan_Context& c, catalogue::T_Disk_Params& p, const Scan_Options& o) {
  auto& dm = c.dm;
  auto& cd = dm.CD_T;
  c.progress.Progress_Start(Progress::Kind::Scan, true,
                           c.expected_bytes.value_or(p.Disk_Size - p.Free_Space));
  struct Finish {
    Progress& progress;
    ~Finish() { progress.Progress_Finish(); }
  } finish{c.progress};

  // The whole addition is one change: the listing files and the body store
  // are staged, "cd.dat" with the new row is the commit point, and a cancel
  // or a failure anywhere leaves nothing of the disk (its id is not given
  // again).
  catalogue::Catalogue_Change change(dm);
  cd.Append();
  cd.FieldByName("Volume_Label").SetString(p.Volume_Label);
  cd.FieldByName("Name").SetString(p.Name);
  cd.FieldByName("Heading_ID").SetInteger(p.Heading_ID);
  cd.FieldByName("CD_SN").SetInteger(p.CD_SN);
  cd.FieldByName("File_System").SetString(Cut_Utf8(p.File_System, catalogue::kMax_File_System));
  cd.FieldByName("Descript").SetString(p.Descript);
  cd.FieldByName("Loading_Date").SetDateTime(p.Loading_Date);
  cd.FieldByName("PreSize").SetInteger(p.Disk_Size);
  cd.FieldByName("Used_Size").SetInteger(p.Disk_Size);
  cd.FieldByName("Free_Space").SetInteger(p.Free_Space);
  cd.FieldByName("CDType").SetInteger(p.CDType);
  cd.FieldByName("HaveTags").SetInteger(0);
  cd.FieldByName("HaveBodies").SetInteger(0);
  cd.FieldByName("DriveL").SetInteger(p.DriveL);
  cd.FieldByName("Location_ID").SetInteger(p.Location_ID);
  cd.FieldByName("Adding_Mode").SetInteger(p.Adding_Mode);
  cd.FieldByName("Barcode").SetString(p.Barcode);
  if (p.Price >= 0) {
    cd.FieldByName("Price").SetFloat(p.Price);
  } else {
    cd.FieldByName("Price").Clear();
  }
  cd.FieldByName("Code").SetString(p.Code);
  cd.FieldByName("CodeFlag").SetInteger(p.Code.empty() ? 0 : 1);
  cd.Post();
  const auto id = static_cast<std::int32_t>(cd.FieldByName("Id").AsInteger());
  dm.Note_Listing_Changed(id);

  TDm_Disk* listing = c.cache.Create_Listing(id);
  listing->Bodies.Set_File_System(dm.file_system());
  Scan_Result scan;
  {
    auto tree = c.volumes.Open_Tree(p.Path);
    if (tree) scan = Scan_Disk(c, *listing, *tree, p.Path, p.Selected_Folder, o);
  }
  c.last_scan = scan;
  c.last_scan.file_rows = static_cast<std::int64_t>(listing->Files_T.Row_Count());
  if (!scan.completed) {
    listing->Bodies.Close();
    c.cache.Release_Listing(id);
    return -1;  // the change is abandoned: nothing of the disk stays
  }
  if (c.before_replace && p.Disk_ID >= 1 && p.Disk_ID != id) {
    // The old disk's listing as it is catalogued (read from its files; the
    // new reading has not touched them).
    if (!c.before_replace(c.cache.Get_Listing(p.Disk_ID), *listing)) {
      listing->Bodies.Close();
      c.cache.Release_Listing(id);
      return -1;  // the old disk stays as it was
    }
  }
  const std::string store = dm.Listing_File("fs_", id);
  if (listing->Bodies.Written_Size() >= 0) {
    dm.Stream_Written(store, listing->Bodies.Written_Size(), listing->Bodies.Written_Crc());
  }

  if (!p.Cover_Image_File.empty()) {
    catalogue::TCover_Image_Handler cover;
    if (cover.Store_Cover(dm, id, p.Cover_Image_File) && dm.Locate_Disk(id)) {
      cd.Edit();
      cd.FieldByName("Cover_Image_FN").SetString(cover.Stored_Cover_Extension());
      cd.Post();
    }
  }

  p.Track_Count = 0;
  std::optional<Audio_Disc_Info> audio;
  if (c.read_audio_cd) audio = c.read_audio_cd(p.Path);
  dm.Locate_Disk(id);
  cd.Edit();
  if (audio) {
    cd.FieldByName("CDDB_ID").SetInteger(audio->cddb_id);
    cd.FieldByName("Track_Count").SetInteger(audio->track_count);
    p.Track_Count = audio->track_count;
  }
  cd.FieldByName("FoldersCount").SetInteger(scan.folder_count);
  cd.FieldByName("Used_Size").SetInteger(scan.total_size);
  // Any stored body (an imported file or an archive's comment) makes the
  // body store reachable.
  if (scan.have_bodies) cd.FieldByName("HaveBodies").SetInteger(1);
  cd.Post();

  catalogue::Write_Specimens(dm, id, p.Specimens);
  catalogue::Set_Additional_Groups(dm, id, p.Additional_Groups);

  listing->Order_Rows_For_Saving();
  if (p.Volume_Label == "Audio CD" && c.write_track_tags) {
    c.write_track_tags(*listing, p.Path);
    if (listing->Tags_T.Row_Count() > 0) {
      c.cache.Save_Tags(*listing);
      // The disk has a tags table now (the file list looks its tags up).
      if (dm.Locate_Disk(id)) {
        cd.Edit();
        cd.FieldByName("HaveTags").SetInteger(1);
        cd.Post();
      }
    }
  }
  if (c.listing_bytes) {
    c.cache.Save_Listing(id, [&](std::shared_ptr<const std::string> files,
                                 std::shared_ptr<const std::string> folders) {
      c.listing_bytes(id, std::move(files), std::move(folders));
    });
  } else {
    c.cache.Save_Listing(id);
  }
  c.cache.Release_Listing(id);
  catalogue::Add_To_Totals(dm, p.Heading_ID, scan.total_size);
  dm.Save_Disks();
  change.Commit();
  return id;
}

}  // namespace tessary::scanning
