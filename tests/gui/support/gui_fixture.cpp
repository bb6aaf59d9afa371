// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui_fixture.h"

#include <QByteArray>
#include <filesystem>
#include <map>

#include "core/catalogue/groups.h"
#include "core/platform/file_system.h"

namespace tessary::gui::testing {

// Builds real catalogues for the window tests without touching the user's own files. Gui_Catalogue
// writes a settings file, loads messages and lets Reopen create the database objects, whose
// addresses are then published in context. Add_Disk fills a disk in two passes: first the row and
// its listing, then tags, sizes and totals, which need the ids given out in the first.
// Use_Own_Home changes the environment of the whole process, so it must run before anything reads
// those variables.
void Use_Own_Home(const std::string& folder) {
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const std::string path = folder + "/" + var;
    std::filesystem::create_directories(path);
    qputenv(var, QByteArray::fromStdString(path));
  }
  const std::string runtime = folder + "/run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
}

using catalogue::MemTable;

std::string Program_Folder() { return std::string(TESSARY_PROGRAM_DIR) + "/"; }

// The settings file is written before Settings reads it, and the messages are opened from those
// settings. The database objects come last, since Reopen passes them the messages, prompter and
// clock.
Gui_Catalogue::Gui_Catalogue(const std::string& ini) : clock(Stamp_From_Civil({2026, 12, 15, 10, 30})) {
  db = dir.path() + "/DB/";
  tessary::testing::Write_All(dir.File("tessary.ini"), ini);
  settings = std::make_unique<settings::Settings>(dir.File("tessary.ini"));
  messages = std::make_unique<settings::Message_Catalogue>(Program_Folder());
  messages->Open_From_Settings(*settings);
  context.settings = settings.get();
  context.messages = messages.get();
  context.prompter = &prompter;
  context.clock = &clock;
  context.program_folder = Program_Folder();
  context.log_path = dir.File("tessary_log.txt");
  Reopen();
}

Gui_Catalogue::~Gui_Catalogue() = default;

// The cache refers to the old database object, so it goes first. Both context pointers are
// replaced at the end; pointers to the former dm or cache that a caller kept are no longer valid.
void Gui_Catalogue::Reopen() {
  cache.reset();
  dm = std::make_unique<catalogue::TDM>(db, *messages, prompter, platform::Real_File_System(), clock);
  dm->Prepare_Database_Folder();
  dm->Ensure_Version_Mark();
  dm->Open_Catalogue();
  cache = std::make_unique<catalogue::Listing_Cache>(*dm);
  context.dm = dm.get();
  context.cache = cache.get();
}

std::int32_t Gui_Catalogue::First_Group() const {
  return static_cast<std::int32_t>(dm->Heading_T.Int(dm->Heading_T.Field_Index("Id"), 0));
}

std::int32_t Gui_Catalogue::Add_Group(const std::string& name, std::int32_t parent) {
  return catalogue::Create_Group(*dm, name, parent);
}

std::int32_t Gui_Catalogue::Add_Disk(const std::string& name, std::int32_t group,
                                     const std::vector<Entry>& entries) {
  MemTable& t = dm->CD_T;
  t.Append();
  t.FieldByName("Name").SetString(name);
  t.FieldByName("Heading_ID").SetInteger(group);
  t.FieldByName("CodeFlag").SetInteger(0);
  t.FieldByName("CDType").SetInteger(2);
  t.FieldByName("Volume_Label").SetString(name.substr(0, 20));
  t.FieldByName("Loading_Date").SetDate(Ordinal_Of_Stamp(clock.Now()));
  t.Post();
  // The id is read from the row just posted, and the listing is created under it.
  const auto id = static_cast<std::int32_t>(t.FieldByName("Id").AsInteger());
  catalogue::TDm_Disk* l = cache->Create_Listing(id);
  // The empty path stands for the disk's root with id 0. It ends the recursion in folder_of.
  std::map<std::string, std::int32_t> folders{{"", 0}};
  std::int64_t used = 0;
  std::vector<std::pair<std::int32_t, const Entry*>> tagged;
  // Makes missing parents first: "A/B" creates A under 0, then B under A's id; a later "A/B/C"
  // reuses both. The lambda is passed to itself because it cannot name itself.
  auto folder_of = [&](const std::string& path, auto& self) -> std::int32_t {
    if (auto f = folders.find(path); f != folders.end()) return f->second;
    const auto slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::int32_t parent_id = self(parent, self);
    const std::size_t r = l->Append_Folder_Row(parent_id);
    l->Folders_T.Put_Text(l->fo.Folder_Name, r, leaf);
    l->Folders_T.Put_Int(l->fo.Folder_Date, r, clock.Now());
    const auto folder_id = static_cast<std::int32_t>(l->Folders_T.Int(l->fo.ID, r));
    folders.emplace(path, folder_id);
    return folder_id;
  };
  for (const Entry& e : entries) {
    if (e.folder) {
      const std::int32_t fid = folder_of(e.path, folder_of);
      l->Folders_T.Put_Int(l->fo.Size, static_cast<std::size_t>(l->Folder_Row(fid)), e.size);
      continue;
    }
    const auto slash = e.path.rfind('/');
    const std::int32_t parent = slash == std::string::npos ? 0 : folder_of(e.path.substr(0, slash), folder_of);
    const std::size_t r = l->Append_File_Row(parent);
    l->Files_T.Put_Text(l->fi.Name, r, slash == std::string::npos ? e.path : e.path.substr(slash + 1));
    l->Files_T.Put_Int(l->fi.Size, r, e.size);
    l->Files_T.Put_Int(l->fi.File_Date, r, clock.Now());
    l->Files_T.Put_Int(l->fi.UF, r, 0);
    used += e.size;
    if (!e.alt_name.empty() || !e.media_info.empty()) {
      // Keeps the file's id, not its row, because the rows are put in order before the tags are
      // set.
      tagged.emplace_back(static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r)), &e);
    }
  }
  l->Order_Rows_For_Saving();
  cache->Save_Listing(id);
  for (const auto& [file_id, e] : tagged) {
    if (!e->alt_name.empty()) cache->Set_Tag({id, file_id, 0, catalogue::kTag_Alt_Name, e->alt_name});
    if (!e->media_info.empty()) cache->Set_Tag({id, file_id, 0, catalogue::kTag_Media_Info, e->media_info});
  }
  cache->Release_Listing(id);
  // Puts the table back on this disk before its row is edited.
  dm->Locate_Disk(id);
  t.Edit();
  t.FieldByName("Used_Size").SetInteger(used);
  // The map also holds the root entry, which is not a folder of the disk.
  t.FieldByName("FoldersCount").SetInteger(static_cast<std::int64_t>(folders.size() - 1));
  t.Post();
  dm->Save_Disks();
  catalogue::Add_To_Totals(*dm, group, used);
  return id;
}

}  // namespace tessary::gui::testing
