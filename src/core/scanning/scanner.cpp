#include "core/scanning/scanner.h"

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

// One nesting level of the walk.
struct Level {
  Subtree_Totals totals;
  std::int32_t folder_id = 0;    // the folder appended last at this level
  std::ptrdiff_t folder_row = -1;  // its row in Folders_T (rows are only appended during a scan)
};

class Walk {
 public:
  Walk(Scan_Context& c, TDm_Disk& listing, platform::Directory_Walker& tree, const Scan_Options& o)
      : c_(c), l_(listing), tree_(tree), o_(o),
        sink_(listing.Bodies, c.dm.Listing_File("fs_", listing.Disk_Id())),
        virtual_rows_(listing) {
    if (!c.converters) {
      // Only archive comments need the importer then; no converter runs.
      own_host_ = std::make_unique<Converter_Host>(Converter_Host::Options{}, nullptr);
    }
    importer_ = std::make_unique<File_Importer>(o.import_files ? c.import_rules : Rule_Matcher{},
                                                c.converters ? *c.converters : *own_host_, sink_);
  }

  TSelected_Folders filter;
  Scan_Result result;

  bool Scan_Folder(const std::string& path, std::size_t level) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].totals = {};
    bool files_allowed = true;
    bool completed = true;

    tree_.List_Directory(path, [&](const platform::Directory_Entry& e) {
      if (e.is_folder) {
        if (filter.Active() && !filter.Accept(path, e.name, files_allowed)) return true;
        ++result.folder_count;
        const auto row = l_.Append_Folder_Row(levels_[level - 1].folder_id);
        auto& t = l_.Folders_T;
        t.Put_Text(l_.fo.Folder_Name, row, e.name);
        t.Put_Int(l_.fo.Attr, row, e.attr);
        t.Put_Int(l_.fo.Folder_Date, row, platform::Stamp_From_Dos_Date_Time(e.dos_time));
        levels_[level].folder_id = static_cast<std::int32_t>(t.Int(l_.fo.ID, row));
        levels_[level].folder_row = static_cast<std::ptrdiff_t>(row);
        Subtree_Totals child;
        if (e.Descend()) {
          if (!Scan_Folder(platform::Join_Path(path, e.name), level + 1)) {
            completed = false;
            return false;
          }
          child = levels_[level + 1].totals;
        } else {
          // A link to a folder or a mount point: an empty folder.
          Write_Totals(static_cast<std::size_t>(levels_[level].folder_row), child);
        }
        auto& mine = levels_[level].totals;
        mine.size += child.size;
        mine.sub_files += child.sub_files;
        mine.sub_folders += child.sub_folders + 1;
        return true;
      }
      if (filter.Active() && !filter.Accept(path, std::string(), files_allowed)) return true;
      if (!files_allowed) return true;
      if (!o_.scan_only_folders) {
        if (!Add_File_Row(e, path, levels_[level - 1].folder_id)) {
          completed = false;
          return false;
        }
      }
      levels_[level].totals.size += e.size;
      levels_[level].totals.sub_files += 1;
      return true;
    });
    // A folder that cannot be read (or stops part way) ends its listing
    // quietly; what was handled stays.
    if (!completed) return false;
    if (level >= 2 && levels_[level - 1].folder_row >= 0) {
      Write_Totals(static_cast<std::size_t>(levels_[level - 1].folder_row), levels_[level].totals);
    }
    return true;
  }

  void Close_Bodies() {
    if (l_.Bodies.Current_Mode() == catalogue::Body_Store::Mode::Writing) l_.Bodies.Close_Writing();
  }

 private:
  void Write_Totals(std::size_t row, const Subtree_Totals& t) {
    auto& f = l_.Folders_T;
    f.Put_Int(l_.fo.Size, row, t.size);
    f.Put_Int(l_.fo.Sub_Files, row, t.sub_files);
    f.Put_Int(l_.fo.Sub_Folders, row, t.sub_folders);
  }

  bool Add_File_Row(const platform::Directory_Entry& e, const std::string& folder_path,
                    std::int32_t folder_id) {
    std::int32_t body = 0;
    if (o_.import_files && e.Readable_Content()) {
      body = importer_->Import_File(folder_path, e.name, e.size);
      if (body > 0) result.have_bodies = true;
    }
    std::uint32_t crc = 0;
    if (o_.calculate_crc && e.Readable_Content()) {
      crc = tree_.File_CRC32(platform::Join_Path(folder_path, e.name)).value_or(0);
    }
    const Stamp date = platform::Stamp_From_Dos_Date_Time(e.dos_time);
    const auto row = l_.Append_File_Row(folder_id);
    auto& t = l_.Files_T;
    t.Put_Text(l_.fi.Name, row, e.name);
    t.Put_Int(l_.fi.Attr, row, e.attr);
    t.Put_Int(l_.fi.Size, row, e.size);
    t.Put_Int(l_.fi.File_Date, row, date);
    t.Put_Int(l_.fi.Id_in_FS, row, body);
    t.Put_Int(l_.fi.CRC32, row, static_cast<std::int32_t>(crc));

    if (!c_.progress.Progress_Step(e.size)) return false;
    result.total_size += e.size;

    if (e.Readable_Content()) {
      if (const auto kind = Archive_Kind_Of(e.name)) {
        const List_Archive_Result listed =
            List_Archive(folder_path, e.name, *kind, date, folder_id, virtual_rows_, c_.prompter);
        if (listed.ok && !listed.comment.empty()) {
          // The archive's comment becomes the archive file's body.
          const std::int32_t comment_body = importer_->Import_File(folder_path, e.name, e.size, listed.comment);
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
  std::vector<Level> levels_;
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
    if (!item.empty()) items_.push_back(Upper_Case(item));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash);
  }
  if (items_.empty()) return;
  path_ = Upper_Case(folder);
  active_ = true;
}

bool TSelected_Folders::Accept(const std::string& listed_path, const std::string& name,
                               bool& files_allowed) {
  if (!active_) {
    files_allowed = true;
    return true;
  }
  files_allowed = false;
  const std::string upper = Upper_Case(name);
  if (index_ < items_.size()) {
    if (upper != items_[index_]) return false;
    ++index_;
    return true;
  }
  // Inside the selected folder (the listed path holds it): everything.
  if (Upper_Case(listed_path).find(path_) != std::string::npos) {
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
  walk.result.completed = walk.Scan_Folder(root, 1);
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
  c.progress.Progress_Start(Progress::Kind::Scan, true, p.Disk_Size - p.Free_Space);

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

  TDm_Disk* listing = c.cache.Create_Listing(id);
  auto remove_new_disk = [&] {
    listing->Bodies.Close();
    dm.Delete_If_Exists(dm.Listing_File("fs_", id));
    c.cache.Release_Listing(id);
    if (dm.Locate_Disk(id)) cd.Delete();
    c.progress.Progress_Finish();
  };

  Scan_Result scan;
  try {
    auto tree = c.volumes.Open_Tree(p.Path);
    if (tree) scan = Scan_Disk(c, *listing, *tree, p.Path, p.Selected_Folder, o);
  } catch (...) {
    remove_new_disk();
    throw;
  }
  c.last_scan = scan;
  c.last_scan.file_rows = static_cast<std::int64_t>(listing->Files_T.Row_Count());
  if (!scan.completed) {
    remove_new_disk();
    return -1;
  }

  try {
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
    if (p.Volume_Label == "Audio CD" && c.write_track_tags) c.write_track_tags(*listing, p.Path);
    c.cache.Save_Listing(id);
    c.cache.Release_Listing(id);
    catalogue::Add_To_Totals(dm, p.Heading_ID, scan.total_size);
  } catch (...) {
    // A failed save leaves nothing half-added behind.
    c.cache.Release_Listing(id);
    for (const char* prefix : {"fs_", "tags_", "files_", "folders_"}) {
      dm.Delete_If_Exists(dm.Listing_File(prefix, id));
    }
    if (dm.Locate_Disk(id)) cd.Delete();
    c.progress.Progress_Finish();
    throw;
  }
  c.progress.Progress_Finish();
  return id;
}

}  // namespace tessary::scanning
