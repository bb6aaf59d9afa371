// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchange.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"
#include "core/catalogue/check.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/catalogue/operation_messages.h"
#include "core/exchange/exchange_format.h"
#include "core/platform/file_crc32.h"
#include "core/platform/file_system.h"
#include "core/platform/write_target.h"
#include "core/scanning/add_disk.h"
#include "core/search/name_index.h"

namespace tessary::exchange {
namespace {

using catalogue::Field_Type;
using catalogue::MemTable;
using catalogue::TDM;
using platform::File_System;

constexpr std::size_t kBlock = 1 << 20;
// A disk's size beyond this (8 PiB) is damage, not a disk: group totals are
// sums of these and must not overflow.
constexpr std::int64_t kMax_Disk_Size = std::int64_t{1} << 53;

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

std::string With_Slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

// The exchange table: the disk table's columns, its key spelled "ID".
std::vector<catalogue::Field_Def> Exchange_Columns(const MemTable& cd) {
  std::vector<catalogue::Field_Def> defs;
  for (int c = 0; c < cd.Field_Count(); ++c) {
    catalogue::Field_Def d = cd.Field_Definition(c);
    // Import leaves this column out by the name "ID", so an exported key never overwrites the key
    // of a catalogue row. Export copies it, since names are matched in any case.
    if (d.name == "Id") d.name = "ID";
    defs.push_back(d);
  }
  return defs;
}

// Copies the fields of `from`'s row into the row `to` is editing, by name
// (any case), leaving out `skip`.
void Copy_Fields(const MemTable& from, std::size_t row, MemTable& to, std::string_view skip) {
  // The caller must have put `to` into Append or Edit and must Post afterwards; this only fills in
  // the fields.
  for (int c = 0; c < from.Field_Count(); ++c) {
    const catalogue::Field_Def& d = from.Field_Definition(c);
    if (!skip.empty() && Ascii_Equals_Ignore_Case(d.name, skip)) continue;
    const int t = to.FindField(d.name);
    // A column the target does not have is passed over, and target columns missing from the source
    // keep their values.
    if (t < 0) continue;
    catalogue::Field field = to.Fields(t);
    // Null is carried over as null, so an unset value does not arrive as 0 or as empty text.
    if (from.Is_Null(c, row)) {
      field.Clear();
    } else if (d.type == Field_Type::Float64) {
      field.SetFloat(from.Float(c, row));
    } else if (d.type == Field_Type::String || d.type == Field_Type::Memo) {
      field.SetString(from.Text(c, row));
    } else {
      field.SetInteger(from.Int(c, row));
    }
  }
}

[[noreturn]] void Throw_Io(const std::string& what, const Status& status) {
  throw Error(Error::Kind::Io, what + ": " + status.Text());
}

void Require_Folder(TDM& dm, const std::string& folder) {
  if (folder.empty() || !dm.file_system().Is_Directory(folder)) {
    throw Error(Error::Kind::Not_Found, dm.texts().Text("msg_Wrong_Path") + " (" + folder + ")");
  }
}

std::string Temporary_Name(const std::string& path) {
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", rd(), rd());
  return path + suffix;
}

// ---- The exchange table ----

// An exchange table's bytes, read whole or refused. Its rows must name
// their disks by ids above 0, each once: the per-disk files are named by
// them.
void Load_Exchange_Bytes(MemTable& ecd, std::string_view bytes, std::string_view source) {
  ecd.Open();
  const catalogue::Load_Report report = ecd.Load_From_Bytes(bytes, {}, source);
  if (!report.Whole()) {
    throw Error(Error::Kind::Corruption, Quoted(source) + " is damaged: " + report.Describe());
  }
  const int id_col = ecd.Field_Index("ID");
  std::set<std::int64_t> ids;
  for (std::size_t r = 0; r < ecd.Row_Count(); ++r) {
    const std::int64_t id = ecd.Is_Null(id_col, r) ? 0 : ecd.Int(id_col, r);
    const std::string row = "row " + std::to_string(r + 1);
    if (id <= 0 || id > INT32_MAX) {
      throw Error(Error::Kind::Corruption,
                  Quoted(source) + " is damaged: " + row + " has no disk id above 0");
    }
    if (!ids.insert(id).second) {
      throw Error(Error::Kind::Corruption, Quoted(source) + " is damaged: disk id " +
                                               std::to_string(id) + " is used twice");
    }
  }
}

// ---- What the folder's record says of its files ----

struct Folder_Record {
  // False for an export that keeps no record (an older one, a peer's, or
  // one whose "ecd.dat" another program wrote after it): every per-disk
  // file present counts as the export's.
  bool recorded = false;
  std::string source;  // the record's name
  std::map<std::string, Manifest_File> files;
};

[[noreturn]] void Throw_Interrupted(const std::string& folder, const std::string& why) {
  throw Error(Error::Kind::Corruption,
              "an export into " + Quoted(folder) + " stopped part-way (" + why +
                  "): the folder holds a part of it and cannot be imported; export the disks "
                  "again (or, when another program has written the folder since, delete " +
                  kPending_Manifest_Name + ")");
}

bool Matches(const Manifest_File& f, std::string_view bytes) {
  return f.size == static_cast<std::int64_t>(bytes.size()) && f.crc == platform::Crc32(bytes);
}

// The record that goes with `ecd` (the bytes of the folder's "ecd.dat").
Folder_Record Read_Record(File_System& fs, const std::string& folder, std::string_view ecd) {
  Folder_Record record;
  for (const char* name : {kPending_Manifest_Name, kManifest_Name}) {
    const std::string path = folder + name;
    if (!fs.Exists(path)) continue;
    const bool pending = std::string_view(name) == kPending_Manifest_Name;
    std::string bytes, error;
    std::vector<Manifest_File> files;
    if (!fs.Read_File(path, bytes).Ok()) {
      throw Error(Error::Kind::Io, "Cannot read " + Quoted(path));
    }
    if (!Decode_Manifest(bytes, files, error)) {
      if (pending) Throw_Interrupted(folder, std::string(name) + " is damaged: " + error);
      throw Error(Error::Kind::Corruption, Quoted(path) + " is damaged: " + error);
    }
    const auto table = std::find_if(files.begin(), files.end(),
                                    [](const Manifest_File& f) { return f.disk_id == 0; });
    if (!Matches(*table, ecd)) {
      // A pending record is only ever left by an export that did not
      // finish; "ecd.sum" that does not describe "ecd.dat" is of an
      // earlier export, whose table another program replaced since.
      if (pending) Throw_Interrupted(folder, std::string(kExchange_Table) + " is not yet in place");
      return record;
    }
    record.recorded = true;
    record.source = name;
    for (Manifest_File& f : files) {
      const std::string key = f.name;
      record.files.emplace(key, std::move(f));
    }
    return record;
  }
  return record;
}

struct Exchange_Folder {
  std::string folder;  // ending in "/"
  bool table_found = false;
  std::string table_bytes;
  Folder_Record record;
};

// The folder's "ecd.dat" and its record; refused when the folder holds a
// part of an export.
Exchange_Folder Open_Folder(TDM& dm, const std::string& folder_in) {
  Require_Folder(dm, folder_in);
  Exchange_Folder f;
  f.folder = With_Slash(folder_in);
  File_System& fs = dm.file_system();
  const std::string path = f.folder + kExchange_Table;
  if (!fs.Exists(path)) {
    if (fs.Exists(f.folder + kPending_Manifest_Name))
      Throw_Interrupted(f.folder, std::string(kExchange_Table) + " is not yet in place");
    return f;
  }
  f.table_found = true;
  if (!fs.Read_File(path, f.table_bytes).Ok()) {
    throw Error(Error::Kind::Io, "Cannot read " + Quoted(path));
  }
  f.record = Read_Record(fs, f.folder, f.table_bytes);
  return f;
}

// ---- Matching rows against the catalogue ----

struct Group_Choice {
  std::int32_t id = 0;
  std::string name;
};

Group_Choice Target_Group(TDM& dm, std::int32_t group_id) {
  // Any id below 1 stands for the group in the first row of Heading_T. A given id must exist, or
  // the call throws.
  if (group_id < 1) {
    if (dm.Heading_T.Row_Count() == 0)
      throw Error(Error::Kind::Not_Found, "the catalogue has no group to import into");
    group_id = static_cast<std::int32_t>(dm.Heading_T.Int(dm.Heading_T.Field_Index("Id"), 0));
  }
  if (!dm.Locate_Group(group_id)) {
    throw Error(Error::Kind::Not_Found, "no group with id " + std::to_string(group_id));
  }
  return {group_id, dm.Get_Heading_Name(group_id)};
}

// The state of an exchange row against the catalogue as it is now.
Exchange_Row Row_State(TDM& dm, const MemTable& ecd, std::size_t r) {
  Exchange_Row row;
  row.exchange_id = static_cast<std::int32_t>(ecd.Int(ecd.Field_Index("ID"), r));
  row.name = std::string(ecd.Text(ecd.Field_Index("Name"), r));
  row.last_modify = ecd.Int(ecd.Field_Index("Last_Modify"), r);
  const auto serial = static_cast<std::uint32_t>(ecd.Int(ecd.Field_Index("CD_SN"), r));
  const std::string file_system(ecd.Text(ecd.Field_Index("File_System"), r));
  const int media =
      catalogue::Media_Kind(static_cast<std::int32_t>(ecd.Int(ecd.Field_Index("CDType"), r)));
  const std::int64_t size = ecd.Int(ecd.Field_Index("PreSize"), r);
  const std::int32_t match = scanning::Find_Catalogued_Disk(dm, serial, file_system, media, size);
  // Without a match the row goes back with the state it was created with. Otherwise Locate_Disk
  // makes the matched disk the current row of CD_T, which the date read below depends on, so
  // callers must expect the current row to have moved.
  if (match <= 0 || !dm.Locate_Disk(match)) return row;
  row.match_id = match;
  const Stamp existing = dm.CD_T.FieldByName("Last_Modify").AsDateTime();
  // The state describes the exchange row, not the catalogued disk. With 200 in the catalogue, a
  // row stamped 150 is Older, 200 is Same and 250 is Newer.
  row.state = existing == row.last_modify  ? Exchange_State::Same
              : existing > row.last_modify ? Exchange_State::Older
                                           : Exchange_State::Newer;
  return row;
}

bool To_Import(Exchange_State state) {
  // A disk whose catalogued entry is as recent or more recent is left alone, so importing the same
  // folder twice does not replace it the second time.
  return state == Exchange_State::New || state == Exchange_State::Newer;
}

// ---- Export ----

// A disk to export and the names of its files (the same in the catalogue
// and in the folder): the listing tables, and the tag file, body store and
// cover when the disk claims them.
struct Export_Disk {
  std::int32_t id = 0;
  std::string gid;
  std::vector<std::string> files;
};

std::vector<Export_Disk> Disks_To_Export(TDM& dm, const std::vector<std::int32_t>& disk_ids) {
  File_System& fs = dm.file_system();
  std::vector<Export_Disk> disks;
  std::set<std::int32_t> seen;
  for (const std::int32_t id : disk_ids) {
    if (!seen.insert(id).second || !dm.Locate_Disk(id)) continue;
    MemTable& cd = dm.CD_T;
    Export_Disk d;
    d.id = id;
    d.gid = cd.FieldByName("GID").AsString();
    const bool claimed[] = {true, true, cd.FieldByName("HaveTags").AsInteger() == 1,
                            cd.FieldByName("HaveBodies").AsInteger() == 1};
    for (std::size_t i = 0; i < std::size(kListing_Prefixes); ++i) {
      const std::string name = Disk_File_Name(kListing_Prefixes[i], id);
      if (claimed[i] && fs.Exists(dm.Database_File(name))) d.files.push_back(name);
    }
    const std::string cover = cd.FieldByName("Cover_Image_FN").AsString();
    if (Is_Cover_Extension(cover) && fs.Exists(dm.Database_File(Cover_File_Name(id, cover)))) {
      d.files.push_back(Cover_File_Name(id, cover));
    }
    disks.push_back(std::move(d));
  }
  return disks;
}

// The disks of another catalogue (or of an export nobody can name any more)
// whose per-disk files in the folder share their names with those of the
// disks to export: a file counts as an earlier export of the same disk only
// when the folder's table lists the disk with the same GID.
std::vector<std::string> Other_Disks_In_Folder(TDM& dm, const std::string& folder,
                                               const std::vector<Export_Disk>& disks) {
  File_System& fs = dm.file_system();
  std::vector<std::string> names;
  if (!fs.List_Folder(folder, names).Ok()) return {};
  std::map<std::int32_t, std::pair<std::string, std::string>> listed;  // id -> GID, name
  std::string bytes;
  if (fs.Read_File(folder + kExchange_Table, bytes).Ok()) {
    try {
      MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
      Load_Exchange_Bytes(ecd, bytes, kExchange_Table);
      for (std::size_t r = 0; r < ecd.Row_Count(); ++r) {
        listed[static_cast<std::int32_t>(ecd.Int(ecd.Field_Index("ID"), r))] = {
            std::string(ecd.Text(ecd.Field_Index("GID"), r)),
            std::string(ecd.Text(ecd.Field_Index("Name"), r))};
      }
    } catch (const Error&) {
      // A table that cannot be read names nobody: every file counts as another's.
    }
  }
  std::vector<std::string> others;
  for (const Export_Disk& d : disks) {
    const bool present = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
      return Is_Disk_File_Name(n, d.id);
    });
    if (!present) continue;
    const auto it = listed.find(d.id);
    if (it != listed.end() && !d.gid.empty() && it->second.first == d.gid) continue;
    const auto& texts = dm.texts();
    others.push_back(
        it != listed.end()
            ? settings::Format_Text(texts.Section_Text("Exchange", "Other_Disk", "\"%s\" (disk %s)"),
                                    {it->second.second, std::to_string(d.id)})
            : settings::Format_Text(
                  texts.Section_Text("Exchange", "Left_Disk", "disk %s (left by an earlier export)"),
                  {std::to_string(d.id)}));
  }
  return others;
}

Prompt Replace_Other_Disks_Prompt(TDM& dm, const std::vector<std::string>& others) {
  std::string list;
  for (const std::string& o : others) list += (list.empty() ? "" : ", ") + o;
  return Prompt{"exchange_replace_other_disks", dm.texts().Text("cap_Confirm_Caption"),
                settings::Format_Text(
                    dm.texts().Section_Text(
                        "Exchange", "Replace_Other_Disks",
                        "The exchange folder holds files of other disks under the names of the "
                        "disks to export: %s.\\nReplace these files with the exported disks?"),
                    {list}),
                false};
}

// Temporary files of an interrupted export ("<name>.<16 hex digits>.tmp" of
// a name of the format) are removed before the next one is written.
void Remove_Left_Temporaries(File_System& fs, const std::string& folder) {
  std::vector<std::string> names;
  if (!fs.List_Folder(folder, names).Ok()) return;
  for (const std::string& name : names) {
    if (!catalogue::journal::Is_Atomic_Write_Temp(name)) continue;
    if (Is_Exchange_File_Name(std::string_view(name).substr(0, name.size() - 21))) {
      fs.Delete_File(folder + name);
    }
  }
}

// The files an export writes, each under a temporary name until the commit
// renames it; the destructor removes those never renamed.
class Export_Files {
 public:
  Export_Files(File_System& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}
  ~Export_Files() {
    for (const Entry& e : entries_) {
      if (!e.renamed) fs_.Delete_File(e.temp);
    }
  }
  Export_Files(const Export_Files&) = delete;
  Export_Files& operator=(const Export_Files&) = delete;

  // Copies a file of the catalogue.
  void Copy(std::int32_t disk_id, const std::string& name, const std::string& from) {
    Status status;
    std::unique_ptr<platform::Read_Stream> in = fs_.Open_Stream(from, status);
    if (!in) Throw_Io("Cannot read " + Quoted(from), status);
    Entry& e = Add(disk_id, name);
    std::unique_ptr<platform::Write_Stream> out = fs_.Create_Stream(e.temp);
    std::string block(kBlock, '\0');
    for (;;) {
      std::size_t got = 0;
      if (const Status s = in->Read(block.data(), block.size(), got); !s.Ok())
        Throw_Io("Cannot read " + Quoted(from), s);
      if (got == 0) break;
      const std::string_view piece(block.data(), got);
      if (const Status s = out->Append(piece); !s.Ok()) Throw_Io("Cannot write " + Quoted(e.temp), s);
      e.file.crc = platform::Crc32(piece, e.file.crc);
      e.file.size += static_cast<std::int64_t>(got);
    }
    Finish(*out, e);
  }

  void Write(std::int32_t disk_id, const std::string& name, std::string_view bytes) {
    Entry& e = Add(disk_id, name);
    std::unique_ptr<platform::Write_Stream> out = fs_.Create_Stream(e.temp);
    if (const Status s = out->Append(bytes); !s.Ok()) Throw_Io("Cannot write " + Quoted(e.temp), s);
    e.file.size = static_cast<std::int64_t>(bytes.size());
    e.file.crc = platform::Crc32(bytes);
    Finish(*out, e);
  }

  std::vector<Manifest_File> Record() const {
    std::vector<Manifest_File> files;
    for (const Entry& e : entries_) files.push_back(e.file);
    return files;
  }

  // Renames the per-disk files over their names, then "ecd.dat".
  void Rename_All() {
    for (const bool table : {false, true}) {
      for (Entry& e : entries_) {
        if ((e.file.disk_id == 0) != table) continue;
        if (const Status s = fs_.Replace_With(e.temp, folder_ + e.file.name); !s.Ok())
          Throw_Io("Cannot write " + Quoted(folder_ + e.file.name), s);
        e.renamed = true;
      }
    }
  }

 private:
  struct Entry {
    Manifest_File file;
    std::string temp;
    bool renamed = false;
  };

  Entry& Add(std::int32_t disk_id, const std::string& name) {
    Entry e;
    e.file.disk_id = disk_id;
    e.file.name = name;
    e.temp = Temporary_Name(folder_ + name);
    entries_.push_back(std::move(e));
    return entries_.back();
  }

  void Finish(platform::Write_Stream& out, const Entry& e) {
    if (const Status s = out.Sync(); !s.Ok()) Throw_Io("Cannot write " + Quoted(e.temp), s);
    if (const Status s = out.Close(); !s.Ok()) Throw_Io("Cannot write " + Quoted(e.temp), s);
  }

  File_System& fs_;
  std::string folder_;
  std::vector<Entry> entries_;
};

// ---- Import ----

// A disk that cannot be imported, and why.
struct Disk_Refused {
  std::string why;
};

// The per-disk files an import takes from the folder, each checked against
// the record of the export that wrote it.
class Folder_Files {
 public:
  Folder_Files(File_System& fs, const Exchange_Folder& folder) : fs_(fs), f_(folder) {}

  // Whether the export wrote the file: recorded, or (without a record) present.
  bool Wrote(const std::string& name) const {
    if (f_.record.recorded) return f_.record.files.count(name) > 0;
    return fs_.File_Size(f_.folder + name) >= 0;
  }
  std::string Path(const std::string& name) const { return f_.folder + name; }

  // The whole file, as the export wrote it.
  std::string Read(const std::string& name) const {
    std::string bytes;
    switch (fs_.Read_File(Path(name), bytes).kind()) {
      case Status::Kind::Ok:
        break;
      case Status::Kind::Not_Found:
        throw Disk_Refused{name + " is missing"};
      default:
        throw Disk_Refused{name + " cannot be read"};
    }
    Require_As_Written(name, static_cast<std::int64_t>(bytes.size()), platform::Crc32(bytes));
    return bytes;
  }

  // A file copied elsewhere had this size and CRC-32.
  void Require_As_Written(const std::string& name, std::int64_t size, std::uint32_t crc) const {
    if (!f_.record.recorded) return;
    const Manifest_File& f = f_.record.files.at(name);
    if (f.size != size) {
      throw Disk_Refused{name + " is not the file the export wrote (" + std::to_string(size) +
                         " bytes, " + f_.record.source + " records " + std::to_string(f.size) + ")"};
    }
    if (f.crc != crc) {
      throw Disk_Refused{name + " is not the file the export wrote (its CRC-32 differs from the one " +
                         f_.record.source + " records)"};
    }
  }

 private:
  File_System& fs_;
  const Exchange_Folder& f_;
};

// A listing table of the folder, read whole or refused.
void Load_Listing_Table(const Folder_Files& files, const std::string& name, MemTable& table,
                        std::string& bytes) {
  bytes = files.Read(name);
  table.Open();
  catalogue::Load_Report report;
  try {
    report = table.Load_From_Bytes(bytes, {}, name);
  } catch (const Error& e) {
    throw Disk_Refused{name + " is damaged: " + e.what()};
  }
  if (!report.Whole()) throw Disk_Refused{name + " is damaged: " + report.Describe()};
}

// Copies a file of the folder into the catalogue as part of the current
// change; its size and CRC-32 must be those the export recorded.
std::string Stage_Copy(TDM& dm, const Folder_Files& files, const std::string& name,
                       const std::string& to) {
  File_System& fs = dm.file_system();
  const std::string from = files.Path(name);
  Status status;
  std::unique_ptr<platform::Read_Stream> in = fs.Open_Stream(from, status);
  if (!in) throw Disk_Refused{name + " cannot be read: " + status.Text()};
  const std::string staged = dm.Stage_Stream(to);
  std::unique_ptr<platform::Write_Stream> out = fs.Create_Stream(staged);
  std::string block(kBlock, '\0');
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  for (;;) {
    std::size_t got = 0;
    if (const Status s = in->Read(block.data(), block.size(), got); !s.Ok())
      throw Disk_Refused{name + " cannot be read: " + s.Text()};
    if (got == 0) break;
    const std::string_view piece(block.data(), got);
    if (const Status s = out->Append(piece); !s.Ok())
      Throw_Io("Cannot write " + Quoted(staged), s);
    crc = platform::Crc32(piece, crc);
    size += static_cast<std::int64_t>(got);
  }
  if (const Status s = out->Sync(); !s.Ok()) Throw_Io("Cannot write " + Quoted(staged), s);
  if (const Status s = out->Close(); !s.Ok()) Throw_Io("Cannot write " + Quoted(staged), s);
  dm.Stream_Written(to, size, crc);
  files.Require_As_Written(name, size, crc);
  return staged;
}

// What an exchange row brings: its listing read and checked, the files it
// takes decided.
struct Incoming_Disk {
  std::int32_t exchange_id = 0;
  catalogue::TDm_Disk listing;
  std::string folders_bytes, files_bytes, tags_bytes;
  bool tags = false, bodies = false;
  std::string cover;  // the cover's extension when one is taken

  explicit Incoming_Disk(std::int32_t id) : exchange_id(id), listing(id) {}
};

// Reads a row's listing tables and decides which of its files it takes:
// the tag file, body store and cover only when the row claims them and the
// export wrote them. Throws Disk_Refused.
std::unique_ptr<Incoming_Disk> Read_Incoming(const MemTable& ecd, std::size_t r,
                                             const Folder_Files& files) {
  const auto id = static_cast<std::int32_t>(ecd.Int(ecd.Field_Index("ID"), r));
  auto in = std::make_unique<Incoming_Disk>(id);
  const std::int64_t used = ecd.Int(ecd.Field_Index("Used_Size"), r);
  if (used < 0 || used > kMax_Disk_Size) {
    throw Disk_Refused{std::string(kExchange_Table) + ": its size (" + std::to_string(used) +
                       " bytes) is not a disk's"};
  }
  const std::string cover(ecd.Text(ecd.Field_Index("Cover_Image_FN"), r));
  if (!cover.empty() && !Is_Cover_Extension(cover)) {
    throw Disk_Refused{std::string(kExchange_Table) + ": its cover image " + Quoted(cover) +
                       " is not a file name extension"};
  }
  for (const char* prefix : {"folders_", "files_"}) {
    const std::string name = Disk_File_Name(prefix, id);
    if (!files.Wrote(name)) throw Disk_Refused{name + " is missing"};
  }
  Load_Listing_Table(files, Disk_File_Name("folders_", id), in->listing.Folders_T,
                     in->folders_bytes);
  Load_Listing_Table(files, Disk_File_Name("files_", id), in->listing.Files_T, in->files_bytes);
  in->listing.Tags_T.Open();
  in->tags = ecd.Int(ecd.Field_Index("HaveTags"), r) == 1 &&
             files.Wrote(Disk_File_Name("tags_", id));
  if (in->tags) {
    Load_Listing_Table(files, Disk_File_Name("tags_", id), in->listing.Tags_T, in->tags_bytes);
  }
  in->bodies = ecd.Int(ecd.Field_Index("HaveBodies"), r) == 1 &&
               files.Wrote(Disk_File_Name("fs_", id));
  if (!cover.empty() && files.Wrote(Cover_File_Name(id, cover))) in->cover = cover;
  return in;
}

// Stages the incoming files as the catalogue disk `id`'s and checks them
// as `check` does; the problems found, one line each.
std::vector<std::string> Stage_Incoming(TDM& dm, const Folder_Files& files, Incoming_Disk& in,
                                        std::int32_t id, const std::string& old_cover) {
  File_System& fs = dm.file_system();
  const std::string x = std::to_string(in.exchange_id);
  dm.Save_File(dm.Listing_File("folders_", id), in.folders_bytes);
  dm.Save_File(dm.Listing_File("files_", id), in.files_bytes);
  const std::string tags = dm.Listing_File("tags_", id);
  if (in.tags) {
    dm.Save_File(tags, in.tags_bytes);
  } else if (fs.Exists(tags)) {
    dm.Delete_File(tags);
  }
  catalogue::Body_Store store;
  bool store_open = false;
  const std::string bodies = dm.Listing_File("fs_", id);
  if (in.bodies) {
    const std::string staged = Stage_Copy(dm, files, Disk_File_Name("fs_", in.exchange_id), bodies);
    store_open = store.Open_For_Reading(staged);
  } else if (fs.Exists(bodies)) {
    dm.Delete_File(bodies);
  }
  const std::string old_cover_path =
      old_cover.empty() ? "" : dm.Database_File(Cover_File_Name(id, old_cover));
  const std::string new_cover_path =
      in.cover.empty() ? "" : dm.Database_File(Cover_File_Name(id, in.cover));
  if (!in.cover.empty()) {
    Stage_Copy(dm, files, Cover_File_Name(in.exchange_id, in.cover), new_cover_path);
  }
  if (!old_cover_path.empty() && old_cover_path != new_cover_path && fs.Exists(old_cover_path)) {
    dm.Delete_File(old_cover_path);
  }
  std::vector<std::string> problems;
  for (const catalogue::Check_Problem& p : catalogue::Check_Disk_Listing(
           dm, in.listing, in.bodies, store_open ? &store : nullptr, "disk " + x)) {
    problems.push_back(p.Line());
  }
  return problems;
}

}  // namespace

const char* State_Key(Exchange_State state) {
  switch (state) {
    case Exchange_State::New:
      return "cap_exchange_New_Disk";
    case Exchange_State::Same:
      return "cap_exchange_Same_As_Existing";
    case Exchange_State::Older:
      return "cap_exchange_Older_Than_Existing";
    case Exchange_State::Newer:
      return "cap_exchange_Newer_Than_Existing";
  }
  return "";
}

const char* State_Word(Exchange_State state) {
  switch (state) {
    case Exchange_State::New:
      return "new";
    case Exchange_State::Same:
      return "same";
    case Exchange_State::Older:
      return "older";
    case Exchange_State::Newer:
      return "newer";
  }
  return "";
}

std::optional<Export_Result> Export_Disks(TDM& dm, const std::string& folder_in,
                                          const std::vector<std::int32_t>& disk_ids) {
  if (folder_in.empty()) return std::nullopt;
  File_System& fs = dm.file_system();
  Require_Folder(dm, folder_in);
  const std::string folder = With_Slash(folder_in);
  if (fs.Exists(dm.Database_File(catalogue::journal::kJournal_Name))) {
    throw Error(
        Error::Kind::Invalid,
        "an interrupted change of the catalogue is still pending (" +
            std::string(catalogue::journal::kJournal_Name) +
            "): open the catalogue for changing it, which finishes the change, then export");
  }
  const std::vector<Export_Disk> disks = Disks_To_Export(dm, disk_ids);
  if (fs.Exists(folder + kExchange_Table) &&
      !dm.prompter().Ask_Yes_No(
          catalogue::Message_Prompt(dm, "msg_Overwrite", "cap_Confirm_Caption", true))) {
    return std::nullopt;
  }
  if (const std::vector<std::string> others = Other_Disks_In_Folder(dm, folder, disks);
      !others.empty() && !dm.prompter().Ask_Yes_No(Replace_Other_Disks_Prompt(dm, others))) {
    return std::nullopt;
  }
  Remove_Left_Temporaries(fs, folder);

  Export_Result result;
  result.disks = static_cast<int>(disk_ids.size());
  result.files = 1;
  Export_Files out(fs, folder);
  std::set<std::int32_t> exported;
  for (const Export_Disk& d : disks) {
    for (const std::string& name : d.files) {
      out.Copy(d.id, name, dm.Database_File(name));
      ++result.files;
    }
    exported.insert(d.id);
  }

  MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
  ecd.Open();
  const MemTable& cd = dm.CD_T;
  const int id_col = cd.Field_Index("Id");
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < cd.Row_Count(); ++r) {
    if (exported.count(static_cast<std::int32_t>(cd.Int(id_col, r)))) rows.push_back(r);
  }
  std::sort(rows.begin(), rows.end(),
            [&](std::size_t a, std::size_t b) { return cd.Int(id_col, a) < cd.Int(id_col, b); });
  for (const std::size_t r : rows) {
    ecd.Append();
    Copy_Fields(cd, r, ecd, "");
    ecd.FieldByName("Heading_ID").SetInteger(-1);
    ecd.FieldByName("Location_ID").SetInteger(0);
    ecd.Post();
  }
  out.Write(0, kExchange_Table, ecd.Save_To_Bytes());

  // The commit. Until the pending record is in place the folder holds the
  // earlier export as it was; from then on an import refuses the folder
  // until "ecd.dat" and the record of this export are both in place.
  fs.Write_File_Atomic(folder + kPending_Manifest_Name, Encode_Manifest(out.Record()));
  try {
    // An older reader, which knows no record, finds no table meanwhile.
    // When "ecd.dat" is a link, the file it leads to goes and the link
    // stays, so the new table is written where the link points.
    const std::string table = platform::Resolve_Write_Target(folder + kExchange_Table).path;
    if (const Status s = fs.Delete_File(table); !s.Ok())
      Throw_Io("Cannot delete " + Quoted(table), s);
    out.Rename_All();
  } catch (const Error& e) {
    throw Error(Error::Kind::Io, std::string(e.what()) +
                                     "; the export stopped part-way and the folder cannot be "
                                     "imported until the disks are exported again");
  }
  // The export is whole now. Should this rename fail, the pending record
  // stays: it describes the folder, and an import takes it as the record.
  fs.Rename(folder + kPending_Manifest_Name, folder + kManifest_Name);
  fs.Sync_Directory(folder);
  return result;
}

std::vector<Exchange_Row> Read_Exchange_Rows(TDM& dm, std::string_view bytes,
                                             std::string_view source) {
  MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
  Load_Exchange_Bytes(ecd, bytes, source);
  std::vector<Exchange_Row> rows;
  // Each row is rated against the catalogue as it stands, not against the other rows: two rows for
  // one uncatalogued disk both come out as new here. Import rates them again as it goes.
  for (std::size_t r = 0; r < ecd.Row_Count(); ++r) rows.push_back(Row_State(dm, ecd, r));
  return rows;
}

Exchange_List List_Exchange(TDM& dm, const std::string& folder_in, std::int32_t group_id) {
  Require_Folder(dm, folder_in);
  Exchange_List list;
  const Group_Choice group = Target_Group(dm, group_id);
  list.group_id = group.id;
  list.group_name = group.name;
  const Exchange_Folder folder = Open_Folder(dm, folder_in);
  list.table_found = folder.table_found;
  if (folder.table_found) {
    list.rows = Read_Exchange_Rows(dm, folder.table_bytes, folder.folder + kExchange_Table);
  }
  return list;
}

Import_Result Import_Exchange(TDM& dm, catalogue::Listing_Cache& cache,
                              const std::string& folder_in, std::int32_t group_id) {
  dm.Require_Writable();
  Require_Folder(dm, folder_in);
  Import_Result result;
  const Group_Choice group = Target_Group(dm, group_id);
  result.group_name = group.name;
  result.list.group_id = group.id;
  result.list.group_name = group.name;
  const Exchange_Folder folder = Open_Folder(dm, folder_in);
  result.list.table_found = folder.table_found;
  if (!folder.table_found) return result;
  MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
  Load_Exchange_Bytes(ecd, folder.table_bytes, folder.folder + kExchange_Table);
  const Folder_Files files(dm.file_system(), folder);
  const std::int32_t target = group.id;

  std::vector<std::int32_t> replaced;
  std::vector<std::int32_t> imported_ids;
  std::vector<std::string> refused;
  {
    catalogue::Catalogue_Change change(dm);
    MemTable& cd = dm.CD_T;
    for (std::size_t r = 0; r < ecd.Row_Count(); ++r) {
      // Rows are matched against the catalogue as the earlier rows left it.
      const Exchange_Row row = Row_State(dm, ecd, r);
      result.list.rows.push_back(row);
      if (!To_Import(row.state)) continue;
      const std::string disk = "the disk " + Quoted(row.name) + " (disk " +
                               std::to_string(row.exchange_id) + " of the folder)";
      std::unique_ptr<Incoming_Disk> in;
      try {
        in = Read_Incoming(ecd, r, files);
      } catch (const Disk_Refused& e) {
        refused.push_back(disk + ": " + e.why);
        continue;
      }
      std::string old_cover;
      if (row.state == Exchange_State::Newer) {
        dm.Locate_Disk(row.match_id);
        old_cover = cd.FieldByName("Cover_Image_FN").AsString();
        catalogue::Remove_From_Totals(
            dm, static_cast<std::int32_t>(cd.FieldByName("Heading_ID").AsInteger()),
            cd.FieldByName("Used_Size").AsInteger());
        dm.Locate_Disk(row.match_id);
        cd.Edit();
        replaced.push_back(row.match_id);
      } else {
        cd.Append();
      }
      Copy_Fields(ecd, r, cd, "ID");
      cd.FieldByName("Heading_ID").SetInteger(target);
      // Locations are the exporting catalogue's: an imported disk has none.
      cd.FieldByName("Location_ID").SetInteger(0);
      // The flags follow the files taken.
      cd.FieldByName("Cover_Image_FN").SetString(in->cover);
      cd.FieldByName("HaveTags").SetInteger(in->tags ? 1 : 0);
      cd.FieldByName("HaveBodies").SetInteger(in->bodies ? 1 : 0);
      cd.Post();
      const auto id = static_cast<std::int32_t>(cd.FieldByName("Id").AsInteger());
      imported_ids.push_back(id);
      catalogue::Add_To_Totals(dm, target, cd.FieldByName("Used_Size").AsInteger());
      try {
        for (const std::string& problem : Stage_Incoming(dm, files, *in, id, old_cover)) {
          refused.push_back(disk + ": " + problem);
        }
      } catch (const Disk_Refused& e) {
        refused.push_back(disk + ": " + e.why);
      }
      ++result.imported;
    }
    if (!refused.empty()) {
      // The change is abandoned: the catalogue stays as it was.
      std::string text = "nothing was imported from " + Quoted(folder.folder) + ": ";
      for (std::size_t i = 0; i < refused.size(); ++i) text += (i ? "; " : "") + refused[i];
      throw Error(Error::Kind::Corruption, text);
    }
    if (result.imported > 0) dm.Save_Disks();
    change.Commit();
  }
  for (const std::int32_t id : replaced) cache.Release_Listing(id);
  // The imported listings get their name indexes (derived data outside the
  // change: a disk without one is searched by scanning).
  for (const std::int32_t id : imported_ids) {
    try {
      search::Build_Name_Index(dm, id);
    } catch (const std::exception&) {
    }
  }
  return result;
}

}  // namespace tessary::exchange
