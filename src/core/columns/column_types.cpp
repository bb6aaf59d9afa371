// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/columns/column_types.h"

#include "core/settings/messages.h"

namespace tessary::columns {
namespace {

// Where a caption comes from.
enum class Caption_From {
  Columns_Message,  // "Columns" section: col_Name … col_Date
  Frame_Label,      // a label of the disk attributes frame ("Disks_Attr_Frame")
  Loans_Filter,     // an entry of the loans filter list
  Built_In,         // the built-in name, which is also the property name of tag columns
};

// The `from` value decides which of the last two fields is read. For tag columns the name is also
// the key that Find_Property looks up, with case, in the stored property text, so rewording it
// would leave those cells without their values.
struct Column_Def {
  std::string_view name;  // built-in caption; the property name of tag columns
  Caption_From from;
  int message;                 // Columns_Message, Loans_Filter: the message index
  std::string_view component;  // Frame_Label: the frame component whose caption is used
};

using settings::col_Date;
using settings::col_Name;
using settings::col_Path;
using settings::col_Size;
using settings::col_Type;
using settings::loans_Incomplete;

// A row's position is its type number, which the settings file stores, so a row inserted in the
// middle would change the meaning of saved sets. Too many rows do not compile, but too few do: the
// missing ones at the end would get empty names.
constexpr std::array<Column_Def, kColumn_Type_Count> kColumns = {{
    {"Name", Caption_From::Columns_Message, col_Name, {}},
    {"Path", Caption_From::Columns_Message, col_Path, {}},
    {"Size", Caption_From::Columns_Message, col_Size, {}},
    {"Type", Caption_From::Columns_Message, col_Type, {}},
    {"Date", Caption_From::Columns_Message, col_Date, {}},
    {"Location", Caption_From::Frame_Label, 0, "Location_L"},
    {"Loans incomplete", Caption_From::Loans_Filter, loans_Incomplete, {}},
    {"Specimens", Caption_From::Frame_Label, 0, "Specimens_TabSheet"},
    {"Barcode", Caption_From::Frame_Label, 0, "Barcode_L"},
    {"Price", Caption_From::Frame_Label, 0, "Price_L"},
    {"ID3Status", Caption_From::Built_In, 0, {}},
    {"Artist", Caption_From::Built_In, 0, {}},
    {"Title", Caption_From::Built_In, 0, {}},
    {"Genre", Caption_From::Built_In, 0, {}},
    {"Year", Caption_From::Built_In, 0, {}},
    {"Comment", Caption_From::Built_In, 0, {}},
    {"Album", Caption_From::Built_In, 0, {}},
    {"Track", Caption_From::Built_In, 0, {}},
    {"Duration", Caption_From::Built_In, 0, {}},
    {"MPEG", Caption_From::Built_In, 0, {}},
    {"MpegFlags", Caption_From::Built_In, 0, {}},
    {"MpegParam", Caption_From::Built_In, 0, {}},
    {"CompanyName", Caption_From::Built_In, 0, {}},
    {"FileDescription", Caption_From::Built_In, 0, {}},
    {"FileVersion", Caption_From::Built_In, 0, {}},
    {"InternalName", Caption_From::Built_In, 0, {}},
    {"LegalCopyright", Caption_From::Built_In, 0, {}},
    {"LegalTrademarks", Caption_From::Built_In, 0, {}},
    {"OriginalFileName", Caption_From::Built_In, 0, {}},
    {"ProductName", Caption_From::Built_In, 0, {}},
    {"ProductVersion", Caption_From::Built_In, 0, {}},
    {"Comments", Caption_From::Built_In, 0, {}},
    {"CRC32", Caption_From::Built_In, 0, {}},
    {"Group name", Caption_From::Built_In, 0, {}},
    {"Alt. name", Caption_From::Built_In, 0, {}},
    {"Disk media", Caption_From::Built_In, 0, {}},
    {"Disk code", Caption_From::Built_In, 0, {}},
    // Photos (photoinfo).
    {"Date taken", Caption_From::Built_In, 0, {}},
    {"Camera", Caption_From::Built_In, 0, {}},
    {"Lens", Caption_From::Built_In, 0, {}},
    {"Exposure", Caption_From::Built_In, 0, {}},
    {"Aperture", Caption_From::Built_In, 0, {}},
    {"ISO", Caption_From::Built_In, 0, {}},
    {"Focal length", Caption_From::Built_In, 0, {}},
    {"Dimensions", Caption_From::Built_In, 0, {}},
    {"GPS latitude", Caption_From::Built_In, 0, {}},
    {"GPS longitude", Caption_From::Built_In, 0, {}},
    {"Keywords", Caption_From::Built_In, 0, {}},
    {"Rating", Caption_From::Built_In, 0, {}},
    // Audio (mediatags).
    {"Album artist", Caption_From::Built_In, 0, {}},
    {"Disc", Caption_From::Built_In, 0, {}},
    {"Composer", Caption_From::Built_In, 0, {}},
    {"Codec", Caption_From::Built_In, 0, {}},
    {"Bitrate", Caption_From::Built_In, 0, {}},
    {"Sample rate", Caption_From::Built_In, 0, {}},
    {"Channels", Caption_From::Built_In, 0, {}},
    // Films (videoinfo).
    {"Container", Caption_From::Built_In, 0, {}},
    {"Resolution", Caption_From::Built_In, 0, {}},
    {"Frame rate", Caption_From::Built_In, 0, {}},
    {"Video codec", Caption_From::Built_In, 0, {}},
    {"Audio codec", Caption_From::Built_In, 0, {}},
    {"Languages", Caption_From::Built_In, 0, {}},
    // Documents (pdftext).
    {"Author", Caption_From::Built_In, 0, {}},
    {"Pages", Caption_From::Built_In, 0, {}},
    {"Subject", Caption_From::Built_In, 0, {}},
}};

// Column_Set_Editor::Toggle_Group is declared to go by the first type of a group, so the first
// entry matters and not just the membership.
constexpr std::array<int, 12> kMp3_Types = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
constexpr std::array<int, 10> kExe_Types = {22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
// The one group with a gap: 32 to 34 (CRC32, group name, alternative name) lie between its two
// runs and belong to no group.
constexpr std::array<int, 7> kDisk_Types = {5, 6, 7, 8, 9, 35, 36};
constexpr std::array<int, 12> kPhoto_Types = {37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
constexpr std::array<int, 7> kAudio_Types = {49, 50, 51, 52, 53, 54, 55};
constexpr std::array<int, 6> kVideo_Types = {56, 57, 58, 59, 60, 61};
constexpr std::array<int, 3> kDocument_Types = {62, 63, 64};

// Two range tests are enough because the Exe parameters (from 22) follow the Mp3 tags (to 21)
// directly, and the photo, audio, film and document types run from 37 to 64 without a gap. Types
// 32 to 36 stay outside, as their cells come from fields of the row and not from its property
// text.
bool Is_Tag_Column(int type) {
  return (type >= kCol_First_Mp3_Tag && type <= kCol_Last_Exe_Param) ||
         (type >= kCol_First_Photo && type <= kCol_Last_Document);
}

}  // namespace

// Build_List_Columns uses this to drop both types from a file list even when the set names them.
bool Is_Search_Only_Column(int type) {
  return type == kCol_Path || type == kCol_Group_Name;
}

// The range test in Is_Tag_Column also guards the index: -1 or 65 fails it and the table is not
// touched. The view points at a string literal, so it stays valid for the whole run.
std::string_view Column_Property_Name(int type) {
  return Is_Tag_Column(type) ? kColumns[static_cast<std::size_t>(type)].name : std::string_view();
}

std::string Column_Caption(int type, const settings::Message_Catalogue& texts) {
  // Must stay ahead of the table access below, which has no bounds check.
  if (!Is_Column_Type(type)) return {};
  const Column_Def& def = kColumns[static_cast<std::size_t>(type)];
  switch (def.from) {
    case Caption_From::Columns_Message:
      return texts.Column_Text(def.message);
    case Caption_From::Frame_Label:
      return texts.Frame_Caption_Text(def.component, def.name);
    case Caption_From::Loans_Filter:
      return texts.Loans_Filter_Text(def.message);
    // The one case that does not return here; it goes on to the language file lookup below the
    // switch.
    case Caption_From::Built_In:
      break;
  }
  // Like the file-type categories, these are translated under their English
  // name ("[Column_Captions]" "Group name=…"); the built-in name stays
  // otherwise.
  std::string text = texts.Language_Text(kColumn_Captions_Section, def.name);
  // An empty translation counts as none, so a language file cannot blank a caption. Only the
  // caption changes with the language: Column_Property_Name still returns the English name that
  // the stored text uses.
  return text.empty() ? std::string(def.name) : text;
}

Column_Align Column_Alignment(int type, settings::Column_List list) {
  return type == kCol_Size && list == settings::Column_List::Files ? Column_Align::Right
                                                                   : Column_Align::Left;
}

// Size and date columns sort by value, so 900 bytes come before 10000, which a comparison of texts
// would reverse. Date taken is a property and needs its own kind, as its date has to be read from
// text.
Column_Sort Column_Sort_Of(int type) {
  if (type == kCol_Size) return Column_Sort::Size;
  if (type == kCol_Date) return Column_Sort::Date;
  if (type == kCol_Date_Taken) return Column_Sort::Property_Date;
  // These numbers are rows of kColumns and must move with them. Types of the same ranges that hold
  // words, such as 38 (camera) or 47 (keywords), fall through to text.
  switch (type) {
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 48:  // photo numbers
    // For a disc written "5/12", Property_Number gives 5, the part before the slash.
    case 50: case 53: case 54: case 55:                                      // audio numbers
    // A resolution sorts by its pixel count: "1920 x 1080" reads as 2073600.
    case 57: case 58:                                                        // film numbers
    case 63:                                                                 // pages
      return Column_Sort::Property_Number;
    default:
      return Column_Sort::Text;
  }
}

// The spans refer to the constant arrays above, so callers may keep them without copying.
std::span<const int> Column_Group_Types(Column_Group group) {
  switch (group) {
    case Column_Group::Mp3_Tags:
      return kMp3_Types;
    case Column_Group::Exe_Params:
      return kExe_Types;
    case Column_Group::Disk_Params:
      return kDisk_Types;
    case Column_Group::Photo_Props:
      return kPhoto_Types;
    case Column_Group::Audio_Props:
      return kAudio_Types;
    case Column_Group::Video_Props:
      return kVideo_Types;
    case Column_Group::Document_Props:
      return kDocument_Types;
  }
  // Reached only when the argument is a number cast to Column_Group that matches none of its
  // names.
  return {};
}

}  // namespace tessary::columns
