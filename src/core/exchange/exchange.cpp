// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exchange/exchange.h"

#include <algorithm>
#include <random>
#include <set>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/commit_journal.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/listing.h"
#include "core/catalogue/media_types.h"
#include "core/catalogue/operation_messages.h"
#include "core/platform/file_crc32.h"
#include "core/platform/file_system.h"
#include "core/scanning/add_disk.h"
#include "core/search/name_index.h"

namespace tessary::exchange {
namespace {

using catalogue::Field_Type;
using catalogue::MemTable;
using catalogue::TDM;
using platform::File_System;
using platform::Fs_Status;

constexpr std::size_t kBlock = 1 << 20;
// The per-disk table files, in the order they are copied.
const char* const kListing_Prefixes[] = {"folders_", "files_", "tags_", "fs_"};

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
    if (d.name == "Id") d.name = "ID";
    defs.push_back(d);
  }
  return defs;
}

// Copies the fields of `from`'s row into the row `to` is editing, by name
// (any case), leaving out `skip`.
void Copy_Fields(const MemTable& from, std::size_t row, MemTable& to, std::string_view skip) {
  for (int c = 0; c < from.Field_Count(); ++c) {
    const catalogue::Field_Def& d = from.Field_Definition(c);
    if (!skip.empty() && Ascii_Equals_Ignore_Case(d.name, skip)) continue;
    const int t = to.FindField(d.name);
    if (t < 0) continue;
    catalogue::Field field = to.Fields(t);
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

[[noreturn]] void Throw_Io(const std::string& what, const Fs_Status& status) {
  throw Error(Error::Kind::Io, what + ": " + status.Text());
}

// Copies a file through a temporary file beside the target, synced and
// renamed, so an interrupted copy leaves the old target.
void Copy_File_Atomic(File_System& fs, const std::string& from, const std::string& to) {
  Fs_Status status;
  std::unique_ptr<platform::Read_Stream> in = fs.Open_Stream(from, status);
  if (!in) Throw_Io("Cannot read " + Quoted(from), status);
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x%08x.tmp", rd(), rd());
  const std::string temp = to + suffix;
  try {
    std::unique_ptr<platform::Write_Stream> out = fs.Create_Stream(temp);
    std::string block(kBlock, '\0');
    for (;;) {
      std::size_t got = 0;
      if (const Fs_Status s = in->Read(block.data(), block.size(), got); !s.Ok())
        Throw_Io("Cannot read " + Quoted(from), s);
      if (got == 0) break;
      if (const Fs_Status s = out->Append(std::string_view(block.data(), got)); !s.Ok()) {
        Throw_Io("Cannot write " + Quoted(to), s);
      }
    }
    if (const Fs_Status s = out->Sync(); !s.Ok()) Throw_Io("Cannot write " + Quoted(to), s);
    if (const Fs_Status s = out->Close(); !s.Ok()) Throw_Io("Cannot write " + Quoted(to), s);
    if (const Fs_Status s = fs.Rename(temp, to); !s.Ok()) Throw_Io("Cannot write " + Quoted(to), s);
  } catch (...) {
    fs.Delete_File(temp);
    throw;
  }
}

// Copies a file into the catalogue as part of the current change.
void Stage_Copy(TDM& dm, const std::string& from, const std::string& to) {
  File_System& fs = dm.file_system();
  Fs_Status status;
  std::unique_ptr<platform::Read_Stream> in = fs.Open_Stream(from, status);
  if (!in) Throw_Io("Cannot read " + Quoted(from), status);
  const std::string staged = dm.Stage_Stream(to);
  std::unique_ptr<platform::Write_Stream> out = fs.Create_Stream(staged);
  std::string block(kBlock, '\0');
  std::int64_t size = 0;
  std::uint32_t crc = 0;
  for (;;) {
    std::size_t got = 0;
    if (const Fs_Status s = in->Read(block.data(), block.size(), got); !s.Ok())
      Throw_Io("Cannot read " + Quoted(from), s);
    if (got == 0) break;
    const std::string_view piece(block.data(), got);
    if (const Fs_Status s = out->Append(piece); !s.Ok())
      Throw_Io("Cannot write " + Quoted(staged), s);
    crc = platform::Crc32(piece, crc);
    size += static_cast<std::int64_t>(got);
  }
  if (const Fs_Status s = out->Sync(); !s.Ok()) Throw_Io("Cannot write " + Quoted(staged), s);
  if (const Fs_Status s = out->Close(); !s.Ok()) Throw_Io("Cannot write " + Quoted(staged), s);
  dm.Stream_Written(to, size, crc);
}

void Require_Folder(TDM& dm, const std::string& folder) {
  if (folder.empty() || !dm.file_system().Is_Directory(folder)) {
    throw Error(Error::Kind::Not_Found, dm.texts().Text("msg_Wrong_Path") + " (" + folder + ")");
  }
}

std::string Listing_Name(const char* prefix, std::int64_t id) {
  return prefix + std::to_string(id) + ".dat";
}

// An exchange table's bytes, read whole or refused.
void Load_Exchange_Bytes(MemTable& ecd, std::string_view bytes, std::string_view source) {
  ecd.Open();
  const catalogue::Load_Report report = ecd.Load_From_Bytes(bytes, {}, source);
  if (!report.Whole()) {
    throw Error(Error::Kind::Corruption, Quoted(source) + " is damaged: " + report.Describe());
  }
}

// The exchange table of a folder, read whole or refused.
void Load_Exchange_Table(TDM& dm, const std::string& path, MemTable& ecd) {
  std::string bytes;
  if (dm.file_system().Read_File(path, bytes) != platform::Io_Result::Ok) {
    throw Error(Error::Kind::Io, "Cannot read " + Quoted(path));
  }
  Load_Exchange_Bytes(ecd, bytes, path);
}

// Whether a listing file of the exchange folder reads whole as a table of
// the listing's columns; the problem otherwise.
std::string Listing_Problem(TDM& dm, const std::string& path,
                            std::vector<catalogue::Field_Def> columns) {
  File_System& fs = dm.file_system();
  if (!fs.Exists(path)) return "is missing";
  MemTable table("listing", std::move(columns));
  table.Open();
  catalogue::Load_Report report;
  try {
    if (!table.Load_Table_File(path, fs, {}, &report)) return "cannot be read";
  } catch (const Error& e) {
    return std::string("is damaged: ") + e.what();
  }
  if (!report.Whole()) return "is damaged: " + report.Describe();
  return {};
}

struct Group_Choice {
  std::int32_t id = 0;
  std::string name;
};

Group_Choice Target_Group(TDM& dm, std::int32_t group_id) {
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
  if (match <= 0 || !dm.Locate_Disk(match)) return row;
  row.match_id = match;
  const Stamp existing = dm.CD_T.FieldByName("Last_Modify").AsDateTime();
  row.state = existing == row.last_modify  ? Exchange_State::Same
              : existing > row.last_modify ? Exchange_State::Older
                                           : Exchange_State::Newer;
  return row;
}

bool To_Import(Exchange_State state) {
  return state == Exchange_State::New || state == Exchange_State::Newer;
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
  if (fs.Exists(folder + kExchange_Table) &&
      !dm.prompter().Ask_Yes_No(
          catalogue::Message_Prompt(dm, "msg_Overwrite", "cap_Confirm_Caption", true))) {
    return std::nullopt;
  }

  Export_Result result;
  result.disks = static_cast<int>(disk_ids.size());
  result.files = 1;
  std::set<std::int32_t> exported;
  for (const std::int32_t id : disk_ids) {
    if (!dm.Locate_Disk(id)) continue;
    const std::string cover_extension = dm.CD_T.FieldByName("Cover_Image_FN").AsString();
    for (const char* prefix : kListing_Prefixes) {
      const std::string name = Listing_Name(prefix, id);
      if (fs.Exists(dm.Database_File(name))) {
        Copy_File_Atomic(fs, dm.Database_File(name), folder + name);
        ++result.files;
      }
    }
    if (!cover_extension.empty()) {
      const std::string name = "ci_" + std::to_string(id) + cover_extension;
      if (fs.Exists(dm.Database_File(name))) {
        Copy_File_Atomic(fs, dm.Database_File(name), folder + name);
        ++result.files;
      }
    }
    exported.insert(id);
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
  ecd.Save_Table_File(folder + kExchange_Table, fs);
  fs.Sync_Directory(folder);
  return result;
}

std::vector<Exchange_Row> Read_Exchange_Rows(TDM& dm, std::string_view bytes,
                                             std::string_view source) {
  MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
  Load_Exchange_Bytes(ecd, bytes, source);
  std::vector<Exchange_Row> rows;
  for (std::size_t r = 0; r < ecd.Row_Count(); ++r) rows.push_back(Row_State(dm, ecd, r));
  return rows;
}

Exchange_List List_Exchange(TDM& dm, const std::string& folder_in, std::int32_t group_id) {
  Require_Folder(dm, folder_in);
  const std::string folder = With_Slash(folder_in);
  Exchange_List list;
  const Group_Choice group = Target_Group(dm, group_id);
  list.group_id = group.id;
  list.group_name = group.name;
  const std::string path = folder + kExchange_Table;
  if (!dm.file_system().Exists(path)) return list;
  list.table_found = true;
  std::string bytes;
  if (dm.file_system().Read_File(path, bytes) != platform::Io_Result::Ok) {
    throw Error(Error::Kind::Io, "Cannot read " + Quoted(path));
  }
  list.rows = Read_Exchange_Rows(dm, bytes, path);
  return list;
}

Import_Result Import_Exchange(TDM& dm, catalogue::Listing_Cache& cache,
                              const std::string& folder_in, std::int32_t group_id) {
  dm.Require_Writable();
  Import_Result result;
  result.list = List_Exchange(dm, folder_in, group_id);
  result.group_name = result.list.group_name;
  if (!result.list.table_found) return result;
  const std::string folder = With_Slash(folder_in);
  File_System& fs = dm.file_system();
  const std::int32_t target = result.list.group_id;

  // Every disk to import must bring a listing that reads whole.
  for (const Exchange_Row& row : result.list.rows) {
    if (!To_Import(row.state)) continue;
    const std::pair<const char*, std::vector<catalogue::Field_Def>> needed[] = {
        {"folders_", catalogue::Folders_T_Columns()}, {"files_", catalogue::Files_T_Columns()}};
    for (const auto& [prefix, columns] : needed) {
      const std::string path = folder + Listing_Name(prefix, row.exchange_id);
      const std::string problem = Listing_Problem(dm, path, columns);
      if (!problem.empty()) {
        throw Error(Error::Kind::Corruption, "the disk " + Quoted(row.name) +
                                                 " cannot be imported: " + Quoted(path) + " " +
                                                 problem + "; nothing was imported");
      }
    }
  }

  MemTable ecd("Exchange_CD_T", Exchange_Columns(dm.CD_T));
  Load_Exchange_Table(dm, folder + kExchange_Table, ecd);
  std::vector<std::int32_t> replaced;
  std::vector<std::int32_t> imported_ids;
  result.list.rows.clear();
  {
    catalogue::Catalogue_Change change(dm);
    MemTable& cd = dm.CD_T;
    for (std::size_t r = 0; r < ecd.Row_Count(); ++r) {
      // Rows are matched against the catalogue as the earlier rows left it.
      const Exchange_Row row = Row_State(dm, ecd, r);
      result.list.rows.push_back(row);
      if (!To_Import(row.state)) continue;
      const std::string from_id = std::to_string(row.exchange_id);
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
      // The flags follow the files the folder brings.
      const std::string cover = std::string(ecd.Text(ecd.Field_Index("Cover_Image_FN"), r));
      const bool has_cover = !cover.empty() && fs.Exists(folder + "ci_" + from_id + cover);
      if (!has_cover) cd.FieldByName("Cover_Image_FN").SetString("");
      if (!fs.Exists(folder + Listing_Name("tags_", row.exchange_id)))
        cd.FieldByName("HaveTags").SetInteger(0);
      if (!fs.Exists(folder + Listing_Name("fs_", row.exchange_id)))
        cd.FieldByName("HaveBodies").SetInteger(0);
      cd.Post();
      const auto id = static_cast<std::int32_t>(cd.FieldByName("Id").AsInteger());
      imported_ids.push_back(id);
      catalogue::Add_To_Totals(dm, target, cd.FieldByName("Used_Size").AsInteger());

      for (const char* prefix : kListing_Prefixes) {
        const std::string from = folder + Listing_Name(prefix, row.exchange_id);
        const std::string to = dm.Listing_File(prefix, id);
        if (fs.Exists(from)) {
          Stage_Copy(dm, from, to);
        } else if (fs.Exists(to)) {
          dm.Delete_File(to);
        }
      }
      const std::string old_cover_path =
          old_cover.empty() ? "" : dm.Database_File("ci_" + std::to_string(id) + old_cover);
      const std::string new_cover_path =
          has_cover ? dm.Database_File("ci_" + std::to_string(id) + cover) : "";
      if (has_cover) Stage_Copy(dm, folder + "ci_" + from_id + cover, new_cover_path);
      if (!old_cover_path.empty() && old_cover_path != new_cover_path &&
          fs.Exists(old_cover_path)) {
        dm.Delete_File(old_cover_path);
      }
      ++result.imported;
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
