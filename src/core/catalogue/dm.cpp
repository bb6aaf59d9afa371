// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue/dm.h"

#include <algorithm>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace tessary::catalogue {
namespace {

using F = Field_Type;

// Every name here must also be accepted by the Heading_Columns overload of Resolve below, which
// looks the columns up while TDM is being constructed. A column renamed in one place only makes
// that construction throw. The GID width of 50 is the exact length Is_Well_Formed_Gid demands.
std::vector<Field_Def> Heading_Defs() {
  return {{"Id", F::Int32},           {"Name", F::String, 50},     {"Create_Date", F::Date_Time},
          {"Disk_Count", F::Int32},   {"Disks_Size", F::Int64},    {"Parent", F::Int32},
          {"Descript", F::Memo},      {"Last_Modify", F::Date_Time}, {"GID", F::String, 50}};
}

// Price can be null, which stands for no price. Code means something only together with CodeFlag:
// the readers below ignore its text while the flag is 0.
std::vector<Field_Def> CD_Defs() {
  return {{"Id", F::Int32},
          {"Volume_Label", F::String, 20},
          {"Name", F::String, 255},
          {"Heading_ID", F::Int32},
          {"CD_SN", F::Int32},
          {"File_System", F::String, 8},
          {"Descript", F::Memo},
          {"Loading_Date", F::Date},
          {"Used_Size", F::Int64},
          {"Free_Space", F::Int64},
          {"FoldersCount", F::Int32},
          {"CDType", F::Int32},
          {"HaveTags", F::Int32},
          {"DriveL", F::Int32},
          {"HaveBodies", F::Int32},
          {"Last_Modify", F::Date_Time},
          {"Cover_Image_FN", F::String, 50},
          {"Location_ID", F::Int32},
          {"Adding_Mode", F::Int32},
          {"Barcode", F::String, 50},
          {"Price", F::Float64},
          {"CDDB_ID", F::Int64},
          {"Track_Count", F::Int32},
          {"PreSize", F::Int64},
          {"Code", F::String, 255},
          {"CodeFlag", F::Int32},
          {"GID", F::String, 50}};
}

// There is no Name column here, so Log_Deletion records a deleted loan with an empty name.
std::vector<Field_Def> Loans_Defs() {
  return {{"ID", F::Int32},          {"CD_ID", F::Int32},           {"Loan_Type", F::Int32},
          {"Borrower_ID", F::Int32}, {"Date_Start", F::Date_Time},  {"Date_Max_Return", F::Date_Time},
          {"Date_Complete", F::Date_Time}, {"Comment", F::Memo},    {"Specimen_ID", F::Int32},
          {"Last_Modify", F::Date_Time},   {"GID", F::String, 50}};
}

// Shared by Borrower_T and Location_T, so a change to this list changes both tables.
std::vector<Field_Def> Named_Defs() {
  return {{"ID", F::Int32}, {"Name", F::String, 255}, {"Last_Modify", F::Date_Time}, {"GID", F::String, 50}};
}

// With no Last_Modify and no GID, this table stays out of both the time stamping and the deletion
// logging set up in Install_Hooks.
std::vector<Field_Def> Specimen_Defs() {
  return {{"ID", F::Int32}, {"ID_Disk", F::Int32}, {"Specimen_Code", F::String, 255}};
}

std::vector<Field_Def> AG_Defs() {
  return {{"Id", F::Int32}, {"Group_Id", F::Int32}, {"Disk_Id", F::Int32},
          {"Last_Modify", F::Date_Time}, {"GID", F::String, 50}};
}

// Kind holds the integer value of a Gid_Kind. Last_Modify is filled by Log_Deletion itself,
// because this table gets no stamping hook.
std::vector<Field_Def> Del_Log_Defs() {
  return {{"ID", F::Int32}, {"Name", F::String, 255}, {"Last_Modify", F::Date_Time},
          {"GID", F::String, 50}, {"Kind", F::Int32}};
}

// Ext goes in before Size, so the later positions depend on the flag: Size is column 4 and xString
// 5 without it, 5 and 6 with it. Code that uses fixed positions must know which variant it holds.
std::vector<Field_Def> Sort_Columns(bool with_ext) {
  std::vector<Field_Def> cols = {{"Id", F::Int32}, {"Name", F::String, 255}, {"Date", F::Date_Time},
                                 {"Idx", F::Int32}};
  if (with_ext) cols.push_back({"Ext", F::String, 255});
  cols.push_back({"Size", F::Float64});
  cols.push_back({"xString", F::String, 255});
  return cols;
}

// The index of a column the table is made with.
int Column(const MemTable& t, std::string_view name) {
  const int i = t.Field_Index(name);
  // Throwing here turns a mismatch between a definition list and its Resolve overload into a
  // failure at construction, instead of a negative index used later to read a row.
  if (i < 0) throw Error(Error::Kind::Invalid, t.Name() + " has no column " + std::string(name));
  return i;
}

// The unnamed pointer only selects the overload. The indices are matched to the members of
// Heading_Columns by position, so this order must follow the order of the members in the struct.
Heading_Columns Resolve(const MemTable& t, Heading_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("Id"),         c("Name"),     c("Create_Date"), c("Disk_Count"), c("Disks_Size"),
          c("Parent"),     c("Descript"), c("Last_Modify"), c("GID")};
}

// As above, position alone ties each index to its member. All of them are plain ints, so two
// swapped names would still compile and would make callers read the wrong column.
CD_Columns Resolve(const MemTable& t, CD_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("Id"),          c("Volume_Label"), c("Name"),           c("Heading_ID"),  c("CD_SN"),
          c("File_System"), c("Descript"),     c("Loading_Date"),   c("Used_Size"),   c("Free_Space"),
          c("FoldersCount"), c("CDType"),      c("HaveTags"),       c("DriveL"),      c("HaveBodies"),
          c("Last_Modify"), c("Cover_Image_FN"), c("Location_ID"),  c("Adding_Mode"), c("Barcode"),
          c("Price"),       c("CDDB_ID"),      c("Track_Count"),    c("PreSize"),     c("Code"),
          c("CodeFlag"),    c("GID")};
}

Loans_Columns Resolve(const MemTable& t, Loans_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("ID"),         c("CD_ID"),         c("Loan_Type"),     c("Borrower_ID"),
          c("Date_Start"), c("Date_Max_Return"), c("Date_Complete"), c("Comment"),
          c("Specimen_ID"), c("Last_Modify"),   c("GID")};
}

Named_Columns Resolve(const MemTable& t, Named_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("ID"), c("Name"), c("Last_Modify"), c("GID")};
}

Specimen_Columns Resolve(const MemTable& t, Specimen_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("ID"), c("ID_Disk"), c("Specimen_Code")};
}

AG_Columns Resolve(const MemTable& t, AG_Columns*) {
  auto c = [&t](std::string_view n) { return Column(t, n); };
  return {c("Id"), c("Group_Id"), c("Disk_Id"), c("Last_Modify"), c("GID")};
}

template <typename Columns>
Columns Resolve_Columns(const MemTable& t) {
  // Functions cannot be overloaded on their return type, so a typed null pointer carries the
  // choice. It is never dereferenced.
  return Resolve(t, static_cast<Columns*>(nullptr));
}

std::string With_Trailing_Slash(std::string folder) {
  // The empty test comes first because back() on an empty string is undefined. An empty folder
  // therefore becomes "/".
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

// Checks the frame only: 50 characters, "[" first, the two-letter code of the kind next and "]"
// last. The 46 characters between the code and the closing bracket are not looked at. The order of
// kCodes must follow the values of Gid_Kind.
bool Is_Well_Formed_Gid(std::string_view gid, Gid_Kind kind) {
  static const char* const kCodes[] = {"lc", "gr", "ds", "ag", "br", "ln"};
  const int k = static_cast<int>(kind);
  if (k < 0 || k > 5) return false;
  // The length is tested first, so front(), back() and substr() are not reached for an empty or
  // short string.
  return gid.size() == 50 && gid.front() == '[' && gid.back() == ']' &&
         gid.substr(1, 2) == kCodes[k];
}

// All or nothing: "0123" comes back unchanged with its leading zero, while "12a4" gives an empty
// string rather than the digits it contains. Empty input stays empty.
std::string Barcode_Text(std::string_view stored) {
  for (char c : stored) {
    if (c < '0' || c > '9') return {};
  }
  return std::string(stored);
}

// Members are initialised in the order the class declares them, not the order written here. The
// column structs read their tables, so each table has to be declared before the struct resolved
// from it.
TDM::TDM(std::string database_folder, const Texts& texts, Prompter& prompter,
         platform::File_System& fs, const platform::Clock& clock)
    : Heading_T("Heading_T", Heading_Defs()),
      CD_T("CD_T", CD_Defs()),
      Loans_T("Loans_T", Loans_Defs()),
      Borrower_T("Borrower_T", Named_Defs()),
      Location_T("Location_T", Named_Defs()),
      Specimen_T("Specimen_T", Specimen_Defs()),
      AG_T("AG_T", AG_Defs()),
      Del_Log_T("Del_Log_T", Del_Log_Defs()),
      V_T("V_T", {{"Vmj", F::String, 1}}),
      heading_col(Resolve_Columns<Heading_Columns>(Heading_T)),
      cd_col(Resolve_Columns<CD_Columns>(CD_T)),
      loans_col(Resolve_Columns<Loans_Columns>(Loans_T)),
      borrower_col(Resolve_Columns<Named_Columns>(Borrower_T)),
      location_col(Resolve_Columns<Named_Columns>(Location_T)),
      specimen_col(Resolve_Columns<Specimen_Columns>(Specimen_T)),
      ag_col(Resolve_Columns<AG_Columns>(AG_T)),
      Sort_Groups_dxMemData("Sort_Groups_dxMemData", Sort_Columns(false)),
      Sort_Disks_dxMemData("Sort_Disks_dxMemData", Sort_Columns(false)),
      Sort_Folders_dxMemData("Sort_Folders_dxMemData", Sort_Columns(false)),
      Sort_Files_dxMemData("Sort_Files_dxMemData", Sort_Columns(true)),
      Sort_Searc_Res_T("Sort_Searc_Res_T", {{"xIndex", F::Int32},
                                            {"xString", F::String, 255},
                                            {"xSize", F::Float64},
                                            {"xDate", F::Date_Time}}),
      folder_(With_Trailing_Slash(std::move(database_folder))),
      texts_(texts),
      prompter_(prompter),
      fs_(fs),
      clock_(clock) {
  Install_Hooks();
  // Disks are kept in id order; lookups by id use an index.
  CD_T.Set_SortedField("Id");
  CD_T.Add_Index("Id");
  Heading_T.Add_Index("Id");
}

// The hooks and the deletion log take their times from here, so the clock passed to the
// constructor decides every stamp they write.
Stamp TDM::Now() const { return clock_.Now(); }

// Table and column are compared without regard to ASCII case, and a pair that is not listed counts
// as visible.
bool TDM::Is_Hidden_Column(std::string_view table, std::string_view column) {
  struct Hidden {
    const char* table;
    const char* column;
  };
  static const Hidden kHidden[] = {
      {"Heading_T", "GID"},         {"Heading_T", "Descript"},   {"Heading_T", "Last_Modify"},
      {"CD_T", "GID"},              {"CD_T", "HaveTags"},        {"CD_T", "DriveL"},
      {"CD_T", "HaveBodies"},       {"CD_T", "Last_Modify"},     {"CD_T", "Cover_Image_FN"},
      {"CD_T", "CodeFlag"},         {"Loans_T", "GID"},          {"Loans_T", "ID"},
      {"Loans_T", "Last_Modify"},   {"Borrower_T", "GID"},       {"Borrower_T", "Last_Modify"},
      {"Location_T", "GID"},        {"Location_T", "Last_Modify"}, {"AG_T", "GID"},
      {"Specimen_T", "GID"},        {"V_T", "GID"},
  };
  for (const auto& h : kHidden) {
    if (Ascii_Equals_Ignore_Case(table, h.table) && Ascii_Equals_Ignore_Case(column, h.column)) return true;
  }
  return false;
}

// The hooks keep `this` and references to the counters, so they stay tied to this very object; a
// copied or moved TDM would need its hooks installed again.
void TDM::Install_Hooks() {
  auto id_from = [](std::int32_t& counter, const char* column) {
    // The counter holds the last id given and is raised before use: at 7, the next row gets 8. It
    // is captured by reference, so a value assigned to it after the hooks are installed is the one
    // counted from.
    return [&counter, column](MemTable& t) { t.FieldByName(column).SetInteger(++counter); };
  };
  Heading_T.After_Insert = [this](MemTable& t) {
    // Create_Date is set here, on insertion, whereas Last_Modify is renewed at each post by the
    // hook below.
    t.FieldByName("Id").SetInteger(++Heading_Counter);
    t.FieldByName("Create_Date").SetDateTime(Now());
  };
  CD_T.After_Insert = id_from(CD_Counter, "Id");
  Loans_T.After_Insert = id_from(Loans_Counter, "ID");
  Borrower_T.After_Insert = id_from(Borrower_Counter, "ID");
  Location_T.After_Insert = id_from(Location_Counter, "ID");
  Specimen_T.After_Insert = id_from(Specimen_Counter, "ID");
  AG_T.After_Insert = id_from(AG_Counter, "Id");
  Del_Log_T.After_Insert = id_from(Del_Log_Counter, "ID");

  // This runs before the post, so a Last_Modify value the caller put in the row is overwritten
  // with the current time.
  auto stamp_modify = [this](MemTable& t) { t.FieldByName("Last_Modify").SetDateTime(Now()); };
  for (MemTable* t : {&Heading_T, &CD_T, &Loans_T, &Borrower_T, &Location_T, &AG_T}) {
    t->Before_Post = stamp_modify;
  }

  // Logging has to happen before the delete, because Log_Deletion reads the GID and name from the
  // row that is about to go.
  Location_T.Before_Delete = [this](MemTable& t) { Log_Deletion(t, Gid_Kind::Location); };
  Heading_T.Before_Delete = [this](MemTable& t) { Log_Deletion(t, Gid_Kind::Group); };
  CD_T.Before_Delete = [this](MemTable& t) { Log_Deletion(t, Gid_Kind::Disk); };
  Borrower_T.Before_Delete = [this](MemTable& t) { Log_Deletion(t, Gid_Kind::Borrower); };
  Loans_T.Before_Delete = [this](MemTable& t) { Log_Deletion(t, Gid_Kind::Loan); };
}

void TDM::Log_Deletion(MemTable& table, Gid_Kind kind) {
  const std::string gid(table.FieldByName("GID").AsText());
  // A row whose GID is empty, malformed or of another kind is deleted without leaving a log entry.
  if (!Is_Well_Formed_Gid(gid, kind)) return;
  // FindField gives a negative index for a table without this column, as with Loans_T, and the
  // name is then left empty.
  const int name_col = table.FindField("Name");
  const std::string name = name_col >= 0 ? std::string(table.Fields(name_col).AsText()) : std::string();
  // Append triggers the hook that numbers the entry from Del_Log_Counter, so ID is not set here.
  Del_Log_T.Append();
  Del_Log_T.FieldByName("Kind").SetInteger(static_cast<int>(kind));
  Del_Log_T.FieldByName("GID").SetString(gid);
  Del_Log_T.FieldByName("Name").SetString(name);
  Del_Log_T.FieldByName("Last_Modify").SetDateTime(Now());
  Del_Log_T.Post();
  // Called once per logged row: deleting three rows that have valid GIDs saves the log three
  // times.
  Save_Deletion_Log();
}

// ---- Lookups ----

bool TDM::Locate_Disk(std::int32_t disk_id) {
  // Success leaves CD_T positioned on the disk, and the getters below rely on that when they call
  // FieldByName. Calling any of them can therefore move the current row under code that is working
  // on another disk. A table that is not active gives false without a search.
  return CD_T.Active() && CD_T.Locate("Id", Value{std::int64_t{disk_id}});
}

bool TDM::Locate_Group(std::int32_t group_id) {
  return Heading_T.Active() && Heading_T.Locate("Id", Value{std::int64_t{group_id}});
}

// For an unknown disk the result is false and `p` keeps its old contents. Otherwise `p` is reset
// first, so nothing from an earlier disk survives in it.
bool TDM::Get_Disk_Params(std::int32_t disk_id, T_Disk_Params& p) {
  if (!Locate_Disk(disk_id)) return false;
  MemTable& t = CD_T;
  p = T_Disk_Params{};
  p.Volume_Label = std::string(Cut_Utf8(t.FieldByName("Volume_Label").AsText(), kMax_Volume_Label));
  p.Name = t.FieldByName("Name").AsString();
  p.Heading_ID = static_cast<std::int32_t>(t.FieldByName("Heading_ID").AsInteger());
  p.CD_SN = static_cast<std::int32_t>(t.FieldByName("CD_SN").AsInteger());
  p.File_System = std::string(Cut_Utf8(t.FieldByName("File_System").AsText(), kMax_File_System));
  p.Descript = t.FieldByName("Descript").AsString();
  p.Loading_Date = t.FieldByName("Loading_Date").AsDateTime();
  p.Disk_Size = t.FieldByName("Used_Size").AsInteger();
  p.Free_Space = t.FieldByName("Free_Space").AsInteger();
  p.PreSize = t.FieldByName("PreSize").AsInteger();
  p.CDType = static_cast<std::int32_t>(t.FieldByName("CDType").AsInteger());
  p.Disk_ID = disk_id;
  p.Folders_Count = static_cast<std::int32_t>(t.FieldByName("FoldersCount").AsInteger());
  p.DriveL = static_cast<std::int32_t>(t.FieldByName("DriveL").AsInteger());
  p.Cover_Image_File = t.FieldByName("Cover_Image_FN").AsString();
  p.Location_ID = static_cast<std::int32_t>(t.FieldByName("Location_ID").AsInteger());
  p.Adding_Mode = static_cast<std::uint8_t>(t.FieldByName("Adding_Mode").AsInteger());
  p.Barcode = Barcode_Text(t.FieldByName("Barcode").AsText());
  // Null becomes -1, the form Update_Disk expects: it stores a negative price as null, so a disk
  // without a price can be read and written back unchanged. A price of 0 remains a real price.
  p.Price = t.FieldByName("Price").IsNull() ? -1 : t.FieldByName("Price").AsFloat();
  p.CDDB_ID = t.FieldByName("CDDB_ID").AsInteger();
  p.Track_Count = static_cast<std::int32_t>(t.FieldByName("Track_Count").AsInteger());
  // With CodeFlag 0 the code keeps its default from the reset above, even if the column holds
  // text.
  if (t.FieldByName("CodeFlag").AsInteger() != 0) p.Code = t.FieldByName("Code").AsString();
  // Specimens and additional groups come from their own tables, matched by disk id.
  p.Specimens = Get_Specimens(disk_id);
  p.Additional_Groups = Get_Additional_Groups(disk_id);
  return true;
}

bool TDM::Get_Heading_Info(std::int32_t group_id, THeading_Info& out) {
  if (!Locate_Group(group_id)) return false;
  out.Name = Heading_T.FieldByName("Name").AsString();
  out.Create_Date = Heading_T.FieldByName("Create_Date").AsDateTime();
  // The count and size are the totals stored in the group's row; they are not worked out from
  // CD_T, so they are right only while the operations on disks keep them up to date.
  out.Disk_Count = static_cast<std::int32_t>(Heading_T.FieldByName("Disk_Count").AsInteger());
  out.Disks_Size = Heading_T.FieldByName("Disks_Size").AsInteger();
  return true;
}

// An unknown group and a group with an empty name give the same result; use Locate_Group to tell
// them apart.
std::string TDM::Get_Heading_Name(std::int32_t group_id) {
  return Locate_Group(group_id) ? Heading_T.FieldByName("Name").AsString() : std::string();
}

std::string TDM::Get_Disk_Name(std::int32_t disk_id) {
  return Locate_Disk(disk_id) ? CD_T.FieldByName("Name").AsString() : std::string();
}

std::string TDM::Get_Disk_Code(std::int32_t disk_id) {
  // The flag is read only after the disk was found, since it comes from the current row.
  if (!Locate_Disk(disk_id) || CD_T.FieldByName("CodeFlag").AsInteger() == 0) return {};
  return CD_T.FieldByName("Code").AsString();
}

bool TDM::Disk_Has_Tags(std::int32_t disk_id) {
  // Only the value 1 counts as yes, unlike CodeFlag, where any value other than 0 does.
  return Locate_Disk(disk_id) && CD_T.FieldByName("HaveTags").AsInteger() == 1;
}

bool TDM::Disk_Has_Bodies(std::int32_t disk_id) {
  return Locate_Disk(disk_id) && CD_T.FieldByName("HaveBodies").AsInteger() == 1;
}

std::int32_t TDM::Get_Disk_Group(std::int32_t disk_id) {
  // -1 marks an unknown disk.
  if (!Locate_Disk(disk_id)) return -1;
  return static_cast<std::int32_t>(CD_T.FieldByName("Heading_ID").AsInteger());
}

// Walks the rows by number instead of using Locate, so the current row of Specimen_T is not moved
// by the search. Specimens come out in table order; none, or an inactive table, gives an empty
// list.
TSpecimens TDM::Get_Specimens(std::int32_t disk_id) {
  TSpecimens out;
  if (!Specimen_T.Active()) return out;
  const int id = Specimen_T.Field_Index("ID");
  const int disk = Specimen_T.Field_Index("ID_Disk");
  const int code = Specimen_T.Field_Index("Specimen_Code");
  for (std::size_t r = 0; r < Specimen_T.Row_Count(); ++r) {
    if (Specimen_T.Int(disk, r) == disk_id) {
      out.push_back({static_cast<std::int32_t>(Specimen_T.Int(id, r)), std::string(Specimen_T.Text(code, r))});
    }
  }
  return out;
}

// Each code is followed by a space, the last one included: "A1" and "B2" give "A1 B2 ".
std::string TDM::Get_Specimen_Codes(std::int32_t disk_id) {
  std::string out;
  for (const auto& s : Get_Specimens(disk_id)) {
    out += s.Specimen_Code;
    out += ' ';
  }
  return out;
}

std::string TDM::Get_Specimen_Code(std::int32_t specimen_id) {
  // Unlike the scan in Get_Specimens, this repositions Specimen_T on the row it finds.
  if (!Specimen_T.Active() || !Specimen_T.Locate("ID", Value{std::int64_t{specimen_id}})) return {};
  return Specimen_T.FieldByName("Specimen_Code").AsString();
}

TAdditional_Groups TDM::Get_Additional_Groups(std::int32_t disk_id) {
  TAdditional_Groups out;
  if (!AG_T.Active()) return out;
  const int group = AG_T.Field_Index("Group_Id");
  const int disk = AG_T.Field_Index("Disk_Id");
  for (std::size_t r = 0; r < AG_T.Row_Count(); ++r) {
    if (AG_T.Int(disk, r) != disk_id) continue;
    const auto g = static_cast<std::int32_t>(AG_T.Int(group, r));
    // A group linked to the disk more than once is returned once, at its first place: rows for
    // groups 4, 7, 4 give 4, 7.
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

}  // namespace tessary::catalogue
