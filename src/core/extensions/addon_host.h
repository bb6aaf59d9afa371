// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The add-on interface, host side. Add-ons are described by "*.ini" files in
// the two "Plugins" folders (extension_folders.h); metadata add-ons are
// shared objects loaded into this process with dlopen and reached through
// the seven entry points of plugins/include/tessary_addon.h, and external
// analysers are programs started after the catalogue tables are exported.
//
// An add-on runs inside the program: it is trusted code, found only in the
// two Plugins folders. A library that fails to load, has none of the entry
// points, lacks the one an operation needs or refuses the handshake is named
// once in the error log and the program goes on without it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../../plugins/include/tessary_addon.h"
#include "core/extensions/extension_folders.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue
namespace tessary::settings {
class Message_Catalogue;
class Settings;
}  // namespace tessary::settings

namespace tessary::extensions {

// TPlugIn_Rec.Type values.
inline constexpr std::uint8_t kAdd_On_Analyser = 2;
inline constexpr std::uint8_t kAdd_On_Metadata = 3;

// One add-on of the list.
struct TPlugIn_Rec {
  std::string Name;
  std::uint8_t Type = 0;
  std::string Path;  // full path; empty when the description names no file
  void* Handle = nullptr;
  bool Loaded = false;
  TAddOn_Start_AddOn Start_AddOn = nullptr;
  TAddOn_Hide_AddOn Hide_AddOn = nullptr;
  TAddOn_GetDiskMetadata GetDiskMetadata = nullptr;
  TAddOn_Add_Meta_Rec Add_Meta_Rec = nullptr;
  TAddOn_Dictate_DBPath Dictate_DBPath = nullptr;
  TAddOn_Close_AddOn Close_AddOn = nullptr;
  TAddOn_Send_Additional_Params Send_Additional_Params = nullptr;
  // The description file it came from, and whether that is in the user's
  // folder (not the program folder).
  std::string Description;
  bool User = false;
  // The failures already written to the error log (each is written once).
  unsigned Reported = 0;
};

struct TPlugIns_List {
  std::int32_t Count = 0;
  std::vector<TPlugIn_Rec> Items;  // in the order of the description files
};

// ---- Descriptions ----

// Whether an add-on may be listed. Add-ons of the user's own "Plugins"
// folder are on unless switched off; those shipped in the program folder are
// off until the user switches them on by name. Both are kept in the settings
// file, section "Add_Ons", key = the add-on's name, 1 or 0.
inline constexpr char kAdd_Ons_Section[] = "Add_Ons";
bool Add_On_Enabled(const settings::Settings& settings, const std::string& name, bool user);
void Set_Add_On_Enabled(settings::Settings& settings, const std::string& name, bool enabled);

struct Add_On_Scan {
  TPlugIns_List list;
  // Valid add-ons that are switched off (in the same order), so that the
  // menus can offer to switch them on.
  std::vector<TPlugIn_Rec> off;
  // Lines for the error log: descriptions refused for a path that leaves
  // their folder.
  std::vector<std::string> notes;
};

// Reads every "*.ini" of the folders ("Plugins"), section "Plugin_Info":
// used only when TSY_Version is 2, Name is not empty, Type is
// "AddOn-Orvanel" (metadata add-on) or "Base_Receiver" (external analyser)
// and Path is empty or names an existing file relative to the description's
// folder. A Path may name a file in a folder below; an absolute path or one
// with a ".." part is refused. "x.dll" is looked up as "x.so", then
// "libx.so"; an analyser "x.exe" as "x.exe", then "x". `enabled` decides
// which valid add-ons are listed; without it all are.
Add_On_Scan Scan_Add_Ons(const std::vector<Extension_Folder>& folders,
                         const std::function<bool(const std::string& name, bool user)>& enabled = {},
                         platform::File_System& fs = platform::Real_File_System());

// ---- The host ----

// What the host needs of the window the add-ons talk to.
class Add_On_Window {
 public:
  virtual ~Add_On_Window() = default;
  // The native window id of the main window; 0 when there is none.
  virtual TAddOn_Window Window_Handle() = 0;
  // Request 1: select a group, or a disk inside its group.
  virtual void Select_Group(std::int32_t group_id) = 0;
  virtual void Select_Disk(std::int32_t disk_id) = 0;
  // Request 2: the nearest group of the tree selection, the disk (-1 when
  // the selection is not in a disk) and the folder just below the disk on
  // the way to the selection (-1 when none); nothing without a selection.
  struct Selection {
    std::int32_t group = -1;
    std::int32_t disk = -1;
    std::int32_t folder = -1;
  };
  virtual std::optional<Selection> Current_Selection() = 0;
};

// The failures the error log names, one bit each.
enum Add_On_Failure : unsigned {
  kFailed_Load = 1,
  kFailed_No_Entry_Points = 2,
  kFailed_No_Start = 4,
  kFailed_Refused = 8,
  kFailed_Threw = 16,
};

class Add_On_Host {
 public:
  // One host exists at a time: the callbacks an add-on is given reach the
  // host made last (none once it is gone). `log` receives one line per
  // failure worth the error log.
  Add_On_Host(TPlugIns_List list, std::function<void(const std::string& line)> log);
  ~Add_On_Host();
  Add_On_Host(const Add_On_Host&) = delete;
  Add_On_Host& operator=(const Add_On_Host&) = delete;

  // The catalogue the requests read (none: requests about groups and disks
  // fail) and the window they select in (none: requests 1 and 2 fail).
  void Set_Catalogue(catalogue::TDM* dm, catalogue::Listing_Cache* cache);
  // Or where to find the catalogue at each call (the program's may be
  // replaced while the add-ons stay loaded).
  using Catalogue_Source = std::function<std::pair<catalogue::TDM*, catalogue::Listing_Cache*>()>;
  void Set_Catalogue_Source(Catalogue_Source source) { source_ = std::move(source); }
  void Set_Window(Add_On_Window* window) { window_ = window; }
  // The version text and build number given in the handshake.
  void Set_Version(std::string version, std::int32_t build);

  const TPlugIns_List& List() const { return list_; }

  // Loads a metadata add-on when it is not loaded: dlopen, the entry points
  // by name, Dictate_DBPath with the database folder. False when it cannot
  // be loaded (tried again the next time).
  bool Load_Add_On(int index);
  // The handshake (Send_Additional_Params); true to go on.
  bool Handshake(int index);
  // The menu command: load, handshake, Start_AddOn in mode 0. False when
  // the add-on could not be started.
  bool Start_Add_On(int index);
  // Asks every metadata add-on that can be loaded and exports GetDiskMetadata
  // and Start_AddOn for the disk's metadata; `found` tells whether there was
  // any. The texts are joined in list order.
  std::string Query_Disk_Metadata(std::int32_t disk_id, bool& found);
  // Offers a record: with index below 0 to every metadata add-on with
  // Add_Meta_Rec and Start_AddOn (index then names the last one; the result
  // is whether its handshake said go on); with an index of 0 or more to that
  // add-on only (no handshake, result false).
  bool Deliver_Meta_Rec(const TAddOn_Meta_Rec& record, int& index);
  // The media metadata of a disk (an audio CD's tracks, or its tagged MP3 and
  // Ogg files), one run of records. Returns the number of records offered.
  int Send_Disk_Media_Metadata(std::int32_t disk_id);
  // "Add movie description": a disk description record for every metadata
  // add-on. False for a disk that does not exist.
  bool Deliver_Movie_Description(std::int32_t group_id, std::int32_t disk_id);
  // Close_AddOn and unload every loaded add-on; the list is emptied.
  void Release_Add_Ons();

  // The request callback and the disk list provider given to the add-ons;
  // they reach the current host.
  static std::int32_t Request(TAddOn_Request* request);
  static std::int32_t Disk_List(std::int32_t* count, TAddOn_Disk_Rec** records);

 private:
  std::int32_t Answer(TAddOn_Request& r);
  std::int32_t Fill_Disk_List(std::int32_t* count, TAddOn_Disk_Rec** records);
  bool Fill_Disk(std::int32_t disk_id, TAddOn_Disk_Rec& out);
  void Report(TPlugIn_Rec& p, Add_On_Failure failure, const std::string& why);
  bool Usable(int index);
  TAddOn_Window Window();
  void Refresh_Catalogue();

  TPlugIns_List list_;
  std::function<void(const std::string&)> log_;
  catalogue::TDM* dm_ = nullptr;
  catalogue::Listing_Cache* cache_ = nullptr;
  Catalogue_Source source_;
  Add_On_Window* window_ = nullptr;
  std::string version_;
  std::int32_t build_ = 0;
  int delivering_ = 0;  // a media metadata run is under way
};

// The disk record of a disk (request 4, the disk list provider): id, name,
// used size and volume label (at most 20 bytes). False for an unknown disk.
bool Fill_Disk_Record(catalogue::TDM& dm, std::int32_t disk_id, TAddOn_Disk_Rec& out);

// Stores UTF-8 text in a string[255] field (cut on a character boundary).
void Store_Text(TAddOn_Str255& field, std::string_view text);
// The text of a string[n] field; a length byte past the field gives the
// whole field.
std::string Text_Of(const TAddOn_Str255& field);

// ---- External analysers ----

enum class Analyser_Result {
  Export_Failed,  // a table could not be written (the warning was shown)
  Opened_Folder,  // the analyser names no file: the documents folder was opened
  Started,
  Missing,        // the analyser's file is gone
  Start_Failed,   // it could not be started (`error` says why)
};

// Exports the seven catalogue tables into `documents_folder`, then starts
// the analyser (no shell, no arguments) or, when its description names no
// file, calls `open_folder` with the documents folder.
Analyser_Result Run_External_Analyser(const TPlugIn_Rec& analyser, catalogue::TDM& dm,
                                      const settings::Message_Catalogue& texts,
                                      const std::string& documents_folder,
                                      const std::function<void(const std::string&)>& open_folder,
                                      std::string& error);

// The question the disk's properties ask when no add-on answered.
inline constexpr char kNo_Add_On_Question[] =
    "Sorry, no Orvanel addon found!\r\nDownload addon now from Veldra website?";
// The name of the add-on that gets the extra menu item, and that item.
inline constexpr char kMovie_Add_On_Name[] = "Orvanel";
inline constexpr char kMovie_Description_Caption[] = "Add movie description to ORV ";
inline constexpr char kOpen_Disk_First[] = "Open the disk first!";

// One row of the disk frame's metadata grid: a "key=value" line split at the
// first "="; a line without "=" gives an empty key and the whole line.
struct Metadata_Row {
  std::string key;
  std::string value;
};
std::vector<Metadata_Row> Metadata_Rows(std::string_view text);

}  // namespace tessary::extensions
