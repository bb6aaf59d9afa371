// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/addon_host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <tuple>

#include "core/base/text.h"
#include "core/base/version.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/extensions/media_metadata.h"
#include "core/platform/process_start.h"
#include "core/report/table_export.h"
#include "core/settings/ini_file.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"

namespace tessary::extensions {

namespace {

constexpr char kSection[] = "Plugin_Info";
constexpr int kDescription_Version = TSY_ADDON_DESCRIPTION_VERSION;

// The host made last: the callbacks an add-on holds have no context
// argument, so they find the host here.
Add_On_Host* g_current = nullptr;

// stat follows symbolic links, so a link to a regular file counts, while a folder, a device or a
// path that cannot be read gives false. Loading and starting repeat this test because the file may
// have gone since the scan.
bool Is_File(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A Path that stays inside the description's folder: relative, with no ".."
// part (a "." part or an empty one is harmless).
bool Stays_Inside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  // The bound is inclusive so that the part after a trailing slash is looked at too: for "a/" the
  // second pass has start 2, equal to the size, and sees an empty part. Whole parts are compared,
  // so "a/../b" is refused while "a..b" passes.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The file a description's Path names, or "" when none exists. Libraries
// named for another system ("x.dll") are looked up as "x.so", then
// "libx.so"; an analyser "x.exe" as itself, then "x".
std::string Resolve_Path(const std::string& folder, const std::string& path, std::uint8_t type) {
  const std::string full = folder + path;
  std::vector<std::string> tries;
  // The folder and the path are simply joined, so the folder must end in a slash. With folder
  // "/p/" and path "sub/x.dll" this gives "/p/sub/" and "x.dll", which keeps the alternative names
  // in the same subfolder as the named file.
  const std::string folder_of = full.substr(0, full.rfind('/') + 1);
  const std::string name = full.substr(full.rfind('/') + 1);
  if (type == kAdd_On_Metadata && Has_Extension(name, ".dll")) {
    const std::string base = name.substr(0, name.size() - 4);
    // The order is the preference, since the first regular file found wins. The name as written
    // comes last, so a library really called "x.dll" is still found when neither ".so" form
    // exists. Cutting 4 bytes relies on the extension being exactly that long.
    tries = {folder_of + base + ".so", folder_of + "lib" + base + ".so", full};
  } else if (type == kAdd_On_Analyser && Has_Extension(name, ".exe")) {
    tries = {full, folder_of + name.substr(0, name.size() - 4)};
  } else {
    tries = {full};
  }
  for (const std::string& t : tries) {
    if (Is_File(t)) return t;
  }
  return {};
}

std::string Short_Name(const TPlugIn_Rec& p) {
  return "add-on \"" + p.Name + "\" (" + (p.Path.empty() ? p.Description : p.Path) + ")";
}

}  // namespace

// ---- Texts of the records ----

void Store_Text(TAddOn_Str255& field, std::string_view text) {
  TADDON_STR_STORE(field, text.data(), text.size());
}

std::string Text_Of(const TAddOn_Str255& field) {
  // The length comes from the field's size and not from a terminator, so zero bytes within that
  // length are kept.
  return std::string(field.text, TADDON_STR_SIZE(field));
}

// ---- Descriptions ----

bool Add_On_Enabled(const settings::Settings& settings, const std::string& name, bool user) {
  // The `user` flag doubles as the default: with no key stored, an add-on from the user's folder
  // reads as on and one from the program folder as off.
  return settings.Ini().Read_Bool(kAdd_Ons_Section, name, user);
}

void Set_Add_On_Enabled(settings::Settings& settings, const std::string& name, bool enabled) {
  // The key is the name alone, so add-ons that share a name share one switch, whichever folder
  // they come from.
  settings.Ini().Write_Bool(kAdd_Ons_Section, name, enabled);
}

// Turns description files into records without loading any library; Handle and the entry points
// stay null until Load_Add_On. A description that fails a check is dropped silently, except for a
// Path that leaves its folder, which adds a note.
Add_On_Scan Scan_Add_Ons(const std::vector<Extension_Folder>& folders,
                         const std::function<bool(const std::string& name, bool user)>& enabled,
                         platform::File_System& fs) {
  Add_On_Scan scan;
  const auto files = List_Extension_Files(
      folders, [](const std::string& name) { return Has_Extension(name, ".ini"); }, fs);
  for (const Extension_File& file : files) {
    const settings::Ini_File ini(file.Path(), fs, settings::Ini_File::Mode::Read_Only);
    // A missing TSY_Version reads as 0 and so fails this test, which also passes over ini files
    // that have nothing to do with add-ons.
    if (ini.Read_Integer(kSection, "TSY_Version", 0) != kDescription_Version) continue;
    TPlugIn_Rec p;
    p.Name = ini.Read_String(kSection, "Name");
    if (p.Name.empty()) continue;
    const std::string type = ini.Read_String(kSection, "Type");
    if (Ascii_Equals_Ignore_Case(type, TSY_ADDON_TYPE_METADATA)) {
      p.Type = kAdd_On_Metadata;
    } else if (Ascii_Equals_Ignore_Case(type, TSY_ADDON_TYPE_ANALYSER)) {
      p.Type = kAdd_On_Analyser;
    } else {
      continue;
    }
    p.Description = file.Path();
    p.User = file.user;
    const std::string path = ini.Read_String(kSection, "Path");
    // An empty Path is allowed and kept. For an analyser it later means opening the documents
    // folder; a metadata add-on without one is listed, but Load_Add_On turns it down.
    if (!path.empty()) {
      if (!Stays_Inside(path)) {
        scan.notes.push_back(file.Path() + ": Path \"" + path +
                             "\" leaves the Plugins folder; the add-on is not listed");
        continue;
      }
      p.Path = Resolve_Path(file.folder, path, p.Type);
      // A Path that names no existing file drops the add-on here, so in the finished lists an
      // empty Path can only mean that the description gave none.
      if (p.Path.empty()) continue;
    }
    // An empty std::function tests as false, so without a callback each valid add-on goes to the
    // list and `off` stays empty.
    if (enabled && !enabled(p.Name, p.User)) {
      scan.off.push_back(std::move(p));
    } else {
      scan.list.Items.push_back(std::move(p));
    }
  }
  scan.list.Count = static_cast<std::int32_t>(scan.list.Items.size());
  return scan;
}

// ---- Records ----

namespace {

void Fill_Disk_Row(catalogue::MemTable& t, std::size_t row, TAddOn_Disk_Rec& out) {
  // The whole record is cleared first because it is handed to add-on code: bytes that the texts do
  // not fill must not carry old memory.
  std::memset(&out, 0, sizeof out);
  out.disk_id = static_cast<std::int32_t>(t.Int(t.Field_Index("Id"), row));
  const std::string_view name = t.Text(t.Field_Index("Name"), row);
  TADDON_STR_STORE(out.name, name.data(), name.size());
  out.used_size = t.Int(t.Field_Index("Used_Size"), row);
  // The label is shortened by Cut_Utf8 before it is stored, so the limit applied is the
  // catalogue's own maximum and not the size of the record's field.
  const std::string_view label =
      Cut_Utf8(t.Text(t.Field_Index("Volume_Label"), row), catalogue::kMax_Volume_Label);
  TADDON_STR_STORE(out.volume_label, label.data(), label.size());
}

}  // namespace

bool Fill_Disk_Record(catalogue::TDM& dm, std::int32_t disk_id, TAddOn_Disk_Rec& out) {
  std::memset(&out, 0, sizeof out);
  // Locate_Disk must come before Current_Row, which is read straight after it to find the disk's
  // row in CD_T. Ids below 1 never reach the lookup, and on failure the caller gets a zeroed
  // record.
  if (disk_id < 1 || !dm.Locate_Disk(disk_id)) return false;
  Fill_Disk_Row(dm.CD_T, static_cast<std::size_t>(dm.CD_T.Current_Row()), out);
  return true;
}

// ---- The host ----

Add_On_Host::Add_On_Host(TPlugIns_List list, std::function<void(const std::string&)> log)
    : list_(std::move(list)), log_(std::move(log)), version_(kVersion_Text) {
  // Count is recomputed from Items, so a caller may pass a list whose Count was never set.
  list_.Count = static_cast<std::int32_t>(list_.Items.size());
  g_current = this;
}

Add_On_Host::~Add_On_Host() {
  // Add-ons are released while g_current is still set, so a Close_AddOn that calls Request or
  // Disk_List still reaches a host. The pointer is cleared only if it names this host; otherwise a
  // newer one would lose its callbacks.
  Release_Add_Ons();
  if (g_current == this) g_current = nullptr;
}

void Add_On_Host::Set_Catalogue(catalogue::TDM* dm, catalogue::Listing_Cache* cache) {
  dm_ = dm;
  cache_ = cache;
}

void Add_On_Host::Refresh_Catalogue() {
  // With a source set, both pointers are overwritten at each refresh, including any given to
  // Set_Catalogue. Without one, the pointers from Set_Catalogue stay. Entry points that use the
  // catalogue call this first, because a pointer kept from an earlier call may be out of date.
  if (source_) std::tie(dm_, cache_) = source_();
}

void Add_On_Host::Set_Version(std::string version, std::int32_t build) {
  version_ = std::move(version);
  build_ = build;
}

void Add_On_Host::Report(TPlugIn_Rec& p, Add_On_Failure failure, const std::string& why) {
  // Reported is a bit set that is never cleared during the record's life. With Reported at 1, a
  // first kFailed_Threw (16) is logged and makes it 17; a second is silent, while kFailed_Refused
  // (8) would still be logged.
  if ((p.Reported & failure) != 0) return;
  p.Reported |= failure;
  if (log_) log_(Short_Name(p) + ": " + why);
}

TAddOn_Window Add_On_Host::Window() { return window_ != nullptr ? window_->Window_Handle() : 0; }

bool Add_On_Host::Load_Add_On(int index) {
  Refresh_Catalogue();
  if (index < 0 || index >= static_cast<int>(list_.Items.size())) return false;
  TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(index)];
  // Makes loading idempotent: callers go through here before each use, yet dlopen and
  // Dictate_DBPath run once per load.
  if (p.Loaded) return true;
  if (p.Type != kAdd_On_Metadata || p.Path.empty()) return false;
  if (!Is_File(p.Path)) {
    Report(p, kFailed_Load, "the library is missing");
    return false;
  }
  // The path always holds a "/", so dlopen takes this file and searches
  // nothing.
  dlerror();
  // RTLD_NOW resolves the library's functions at once, so an unresolved one fails here, where it
  // can be reported, and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
  // satisfying those of libraries loaded later.
  void* handle = ::dlopen(p.Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read once into a variable because dlerror clears the message as it returns it; a second call
    // would give null.
    const char* e = dlerror();
    Report(p, kFailed_Load, std::string("cannot be loaded: ") + (e != nullptr ? e : "unknown error"));
    return false;
  }
  auto find = [handle](const char* name) { return ::dlsym(handle, name); };
  // An entry point the library does not export is left null, so each call through one of these
  // pointers needs a null test first.
  p.Start_AddOn = reinterpret_cast<TAddOn_Start_AddOn>(find("Start_AddOn"));
  p.Hide_AddOn = reinterpret_cast<TAddOn_Hide_AddOn>(find("Hide_AddOn"));
  p.GetDiskMetadata = reinterpret_cast<TAddOn_GetDiskMetadata>(find("GetDiskMetadata"));
  p.Add_Meta_Rec = reinterpret_cast<TAddOn_Add_Meta_Rec>(find("Add_Meta_Rec"));
  p.Dictate_DBPath = reinterpret_cast<TAddOn_Dictate_DBPath>(find("Dictate_DBPath"));
  p.Close_AddOn = reinterpret_cast<TAddOn_Close_AddOn>(find("Close_AddOn"));
  p.Send_Additional_Params =
      reinterpret_cast<TAddOn_Send_Additional_Params>(find("Send_Additional_Params"));
  if (!p.Start_AddOn && !p.Hide_AddOn && !p.GetDiskMetadata && !p.Add_Meta_Rec &&
      !p.Dictate_DBPath && !p.Close_AddOn && !p.Send_Additional_Params) {
    // Some other library: nothing of it can ever be called.
    ::dlclose(handle);
    Report(p, kFailed_No_Entry_Points, "exports none of the add-on entry points (Start_AddOn ...)");
    return false;
  }
  // Set before Dictate_DBPath runs, so an exception from that call leaves the add-on loaded and
  // usable, and Release_Add_Ons will still close it.
  p.Handle = handle;
  p.Loaded = true;
  if (p.Dictate_DBPath) {
    TAddOn_Str255 folder;
    Store_Text(folder, dm_ != nullptr ? dm_->Database_Folder() : std::string());
    try {
      p.Dictate_DBPath(&folder);
    } catch (...) {
      Report(p, kFailed_Threw, "Dictate_DBPath let an exception escape");
    }
  }
  return true;
}

// The index is not checked here: it must be in range, and the add-on should have been loaded
// already, since the entry point is null until then. A missing Send_Additional_Params counts as
// agreement.
bool Add_On_Host::Handshake(int index) {
  TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(index)];
  if (!p.Send_Additional_Params) return true;
  TAddOn_Host_Info host;
  std::memset(&host, 0, sizeof host);
  TADDON_STR_STORE(host.version, version_.data(), version_.size());
  host.build = build_;
  // The parameter array lives only for the call.
  T_AddOn_Additional_Params params[1];
  std::memset(params, 0, sizeof params);
  params[0].kind = TSY_PARAM_DISK_LIST_PROVIDER;
  params[0].callback = &Add_On_Host::Disk_List;
  T_AddOn_Additional_Params* address = params;
  std::int32_t go_on = 0;
  try {
    go_on = p.Send_Additional_Params(host, 1, &address);
  } catch (...) {
    Report(p, kFailed_Threw, "Send_Additional_Params let an exception escape");
    return false;
  }
  // Only the log line is limited to once. The add-on is asked again at the next operation and may
  // then accept.
  if (go_on == 0) Report(p, kFailed_Refused, "refused the handshake (Send_Additional_Params gave 0)");
  return go_on != 0;
}

// Has a side effect: a metadata add-on that is not loaded yet is loaded here. The type is tested
// first, so an analyser's program file is never passed to dlopen.
bool Add_On_Host::Usable(int index) {
  return index >= 0 && index < static_cast<int>(list_.Items.size()) &&
         list_.Items[static_cast<std::size_t>(index)].Type == kAdd_On_Metadata && Load_Add_On(index);
}

bool Add_On_Host::Start_Add_On(int index) {
  if (!Usable(index)) return false;
  TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(index)];
  if (!p.Start_AddOn) {
    Report(p, kFailed_No_Start, "exports no Start_AddOn and cannot be started");
    return false;
  }
  // Here the handshake comes before Start_AddOn, so an add-on that refuses is not started.
  // Query_Disk_Metadata uses the opposite order.
  if (!Handshake(index)) return false;
  try {
    p.Start_AddOn(Window(), TSY_START_BY_USER, &Add_On_Host::Request);
  } catch (...) {
    Report(p, kFailed_Threw, "Start_AddOn let an exception escape");
    return false;
  }
  return true;
}

std::string Add_On_Host::Query_Disk_Metadata(std::int32_t disk_id, bool& found) {
  Refresh_Catalogue();
  std::string result;
  found = false;
  for (int i = 0; i < static_cast<int>(list_.Items.size()); ++i) {
    if (!Usable(i)) continue;
    TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(i)];
    if (!p.GetDiskMetadata || !p.Start_AddOn) continue;
    // Set before the add-on is called, so one that refuses, throws or returns no text still counts
    // as found. The caller can thus tell an empty answer from having nobody to ask.
    found = true;
    try {
      p.Start_AddOn(Window(), TSY_START_FOR_CALL, &Add_On_Host::Request);
      if (!Handshake(i)) continue;
      // One byte more than the add-on is told of, always zero: a text that
      // fills the buffer without its terminator still ends.
      auto buffer = std::make_unique<char[]>(TSY_METADATA_BUFFER + 1);
      std::memset(buffer.get(), 0, TSY_METADATA_BUFFER + 1);
      char* address = buffer.get();
      // Texts are appended with no separator, up to the first zero byte. The try block sits inside
      // the loop, so one add-on's exception loses only its own text and the next is still asked.
      if (p.GetDiskMetadata(disk_id, &address) != 0) result += buffer.get();
    } catch (...) {
      Report(p, kFailed_Threw, "let an exception escape while asked for disk metadata");
    }
  }
  return result;
}

bool Add_On_Host::Deliver_Meta_Rec(const TAddOn_Meta_Rec& record, int& index) {
  // `index` carries the state of a run between calls. Starting at -1, the first record is offered
  // to the whole list; if the add-ons at 0 and 2 qualify, index becomes 2 and later records take
  // this branch, which neither loads nor shakes hands.
  if (index >= 0) {
    if (index < static_cast<int>(list_.Items.size())) {
      TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(index)];
      if (p.Loaded && p.Add_Meta_Rec) {
        try {
          p.Add_Meta_Rec(&record);
        } catch (...) {
          Report(p, kFailed_Threw, "Add_Meta_Rec let an exception escape");
        }
      }
    }
    return false;
  }
  bool go_on = false;
  for (int i = 0; i < static_cast<int>(list_.Items.size()); ++i) {
    if (!Usable(i)) continue;
    TPlugIn_Rec& p = list_.Items[static_cast<std::size_t>(i)];
    if (!p.Add_Meta_Rec || !p.Start_AddOn) continue;
    go_on = Handshake(i);
    if (go_on) {
      try {
        p.Start_AddOn(Window(), TSY_START_FOR_CALL, &Add_On_Host::Request);
        p.Add_Meta_Rec(&record);
      } catch (...) {
        Report(p, kFailed_Threw, "let an exception escape while given a metadata record");
      }
    }
    // Set even after a refusal or an exception. If no add-on qualifies, index stays below 0 and
    // the next record is offered to the whole list again.
    index = i;
  }
  return go_on;
}

int Add_On_Host::Send_Disk_Media_Metadata(std::int32_t disk_id) {
  Refresh_Catalogue();
  if (dm_ == nullptr || cache_ == nullptr) return 0;
  // Marks the run so that Answer turns down a request for metadata made from inside it. Both exits
  // must count down again; if one did not, such requests would be refused for the rest of the
  // host's life.
  ++delivering_;
  int index = -1;
  int sent = 0;
  try {
    sent = Disk_Media_Metadata(*dm_, *cache_, disk_id, [&](const TAddOn_Meta_Rec& rec) {
      Deliver_Meta_Rec(rec, index);
    });
  } catch (...) {
    --delivering_;
    throw;
  }
  --delivering_;
  return sent;
}

bool Add_On_Host::Deliver_Movie_Description(std::int32_t group_id, std::int32_t disk_id) {
  Refresh_Catalogue();
  if (dm_ == nullptr) return false;
  const std::string disk_name = dm_->Get_Disk_Name(disk_id);
  // An unknown disk ends the call before any add-on is involved. The final true says only that the
  // disk exists, not that an add-on took the record.
  if (!dm_->Locate_Disk(disk_id)) return false;
  TAddOn_Meta_Rec rec;
  std::memset(&rec, 0, sizeof rec);
  rec.kind = 1;
  rec.item_type = TSY_META_DISK_DESCRIPTION;
  rec.group_id = group_id;
  rec.disk_id = disk_id;
  Store_Text(rec.group_name, dm_->Get_Heading_Name(group_id));
  Store_Text(rec.disk_name, disk_name);
  Store_Text(rec.artist, disk_name);
  int index = -1;
  Deliver_Meta_Rec(rec, index);
  return true;
}

void Add_On_Host::Release_Add_Ons() {
  for (TPlugIn_Rec& p : list_.Items) {
    if (p.Handle == nullptr) continue;
    // Close_AddOn has to run before dlclose, which may unmap the library's code. Emptying the list
    // afterwards also discards the entry point pointers into it, and makes a second release do
    // nothing.
    if (p.Close_AddOn) {
      try {
        p.Close_AddOn();
      } catch (...) {
        Report(p, kFailed_Threw, "Close_AddOn let an exception escape");
      }
    }
    ::dlclose(p.Handle);
    p.Handle = nullptr;
    p.Loaded = false;
  }
  list_.Items.clear();
  list_.Count = 0;
}

// ---- Callbacks ----

std::int32_t Add_On_Host::Request(TAddOn_Request* request) {
  if (request == nullptr || g_current == nullptr) return TSY_NOT_HANDLED;
  try {
    return g_current->Answer(*request);
  } catch (...) {
    // Nothing may unwind into the add-on.
    request->error = TSY_ERROR_NONE;
    return TSY_NOT_HANDLED;
  }
}

std::int32_t Add_On_Host::Disk_List(std::int32_t* count, TAddOn_Disk_Rec** records) {
  if (g_current == nullptr) return TSY_NOT_HANDLED;
  try {
    return g_current->Fill_Disk_List(count, records);
  } catch (...) {
    return TSY_NOT_HANDLED;
  }
}

std::int32_t Add_On_Host::Fill_Disk_List(std::int32_t* count, TAddOn_Disk_Rec** records) {
  Refresh_Catalogue();
  if (count == nullptr || records == nullptr || *records == nullptr) return TSY_NOT_HANDLED;
  // On entry *count is the room in the caller's array, on return the number filled: with 3 disks,
  // room for 10 gives 3 and room for 2 gives 2. Zero or negative room fills nothing. Without a
  // catalogue the answer is 0 records, still handled.
  const std::int32_t room = *count;
  std::int32_t filled = 0;
  if (dm_ != nullptr) {
    catalogue::MemTable& t = dm_->CD_T;
    for (std::size_t r = 0; r < t.Row_Count() && filled < room; ++r) {
      Fill_Disk_Row(t, r, (*records)[filled]);
      ++filled;
    }
  }
  *count = filled;
  return TSY_HANDLED;
}

std::int32_t Add_On_Host::Answer(TAddOn_Request& r) {
  Refresh_Catalogue();
  // Cleared first so that no code from an earlier request remains. TSY_NOT_HANDLED with
  // TSY_ERROR_NONE then means a known request that could not be met, such as a group without a
  // name.
  r.error = TSY_ERROR_NONE;
  switch (r.code) {
    case TSY_REQUEST_NOP:
      return TSY_HANDLED;
    case TSY_REQUEST_SELECT:
      if (window_ == nullptr) return TSY_NOT_HANDLED;
      // A disk id of -1 asks for the group in param1; with any other value only the disk is passed
      // on and param1 is ignored.
      if (r.param2 == -1) {
        window_->Select_Group(r.param1);
      } else {
        window_->Select_Disk(r.param2);
      }
      return TSY_HANDLED;
    case TSY_REQUEST_SELECTION: {
      // No window and no selection both end up as an empty optional, so the add-on gets the same
      // error for either.
      const auto s = window_ != nullptr ? window_->Current_Selection() : std::nullopt;
      if (!s) {
        r.error = TSY_ERROR_NOTHING_SELECTED;
        return TSY_NOT_HANDLED;
      }
      r.param1 = s->group;
      r.param2 = s->disk;
      r.param3 = s->folder;
      r.param4 = -1;
      return TSY_HANDLED;
    }
    case TSY_REQUEST_GROUP_NAME: {
      if (r.param1 < 1 || r.text == nullptr) {
        r.error = TSY_ERROR_BAD_ID;
        return TSY_NOT_HANDLED;
      }
      const std::string name = dm_ != nullptr ? dm_->Get_Heading_Name(r.param1) : std::string();
      if (name.empty()) return TSY_NOT_HANDLED;
      Store_Text(*r.text, name);
      return TSY_HANDLED;
    }
    case TSY_REQUEST_DISK: {
      if (r.param2 < 1 || r.disk == nullptr) {
        r.error = TSY_ERROR_BAD_ID;
        return TSY_NOT_HANDLED;
      }
      // Filled locally first because Fill_Disk_Record zeroes its output even when it fails; this
      // way the add-on's own record is untouched for an unknown disk.
      TAddOn_Disk_Rec disk;
      if (dm_ == nullptr || !Fill_Disk_Record(*dm_, r.param2, disk)) return TSY_NOT_HANDLED;
      *r.disk = disk;
      return TSY_HANDLED;
    }
    case TSY_REQUEST_DISK_COUNT:
      if (r.count == nullptr) {
        r.error = TSY_ERROR_BAD_ID;
        return TSY_NOT_HANDLED;
      }
      *r.count = dm_ != nullptr ? static_cast<std::int32_t>(dm_->CD_T.Row_Count()) : 0;
      return TSY_HANDLED;
    case TSY_REQUEST_SEND_METADATA:
      if (r.param2 < 1) {
        r.error = TSY_ERROR_BAD_ID;
        return TSY_NOT_HANDLED;
      }
      // An add-on that asks again while it is being given records would
      // make the host call it again without end.
      if (delivering_ > 0) return TSY_NOT_HANDLED;
      // The number of records is dropped, so the request counts as handled even when the disk had
      // none to send.
      Send_Disk_Media_Metadata(r.param2);
      return TSY_HANDLED;
    default:
      r.error = TSY_ERROR_UNKNOWN_CODE;
      return TSY_NOT_HANDLED;
  }
}

// ---- External analysers ----

Analyser_Result Run_External_Analyser(const TPlugIn_Rec& analyser, catalogue::TDM& dm,
                                      const settings::Message_Catalogue& texts,
                                      const std::string& documents_folder,
                                      const std::function<void(const std::string&)>& open_folder,
                                      std::string& error) {
  try {
    dm.file_system().Create_Directories(documents_folder);
  } catch (const std::exception&) {
    // Export_Tables names the failure when it cannot write there.
  }
  // The export comes first in each case, so the tables are in place before the analyser starts or
  // the folder opens, and a failed export stops both.
  if (!report::Export_Tables(dm, texts, documents_folder)) return Analyser_Result::Export_Failed;
  if (analyser.Path.empty()) {
    // The callback may be empty; the result is Opened_Folder all the same.
    if (open_folder) open_folder(documents_folder);
    return Analyser_Result::Opened_Folder;
  }
  if (!Is_File(analyser.Path)) return Analyser_Result::Missing;
  if (!platform::Start_Detached(analyser.Path, {}, error)) return Analyser_Result::Start_Failed;
  return Analyser_Result::Started;
}

// ---- The metadata grid ----

std::vector<Metadata_Row> Metadata_Rows(std::string_view text) {
  std::vector<Metadata_Row> rows;
  std::size_t start = 0;
  // The strict bound keeps a final newline from adding an empty row. "Title=A=B\r\n\nnote" gives
  // ("Title", "A=B"), then ("", "") for the blank line, then ("", "note").
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      rows.push_back({{}, std::string(line)});
    } else {
      rows.push_back({std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))});
    }
    start = end + 1;
  }
  return rows;
}

}  // namespace tessary::extensions
