// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vocabulary of list columns shared by the file list of the browse panel
// and the result list of the search panel: 65 column types, numbered 0 to 64
// as the settings file stores them, with their captions, alignment, the
// property a tag column reads and how each sorts. Types 37 and above are the
// properties of the media converters (photos, audio, films, documents).

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/settings/settings.h"

namespace tessary::settings {
class Message_Catalogue;
}

namespace tessary::columns {

inline constexpr int kColumn_Type_Count = 65;
static_assert(kColumn_Type_Count == settings::kMax_Columns,
              "the settings file stores every column type");

// The column types by number.
enum Column_Type : int {
  kCol_Name = 0,
  kCol_Path = 1,
  kCol_Size = 2,
  kCol_Type = 3,
  kCol_Date = 4,
  kCol_Location = 5,
  kCol_Loans = 6,
  kCol_Specimens = 7,
  kCol_Barcode = 8,
  kCol_Price = 9,
  kCol_First_Mp3_Tag = 10,  // "ID3Status" … "MpegParam"
  kCol_Last_Mp3_Tag = 21,
  kCol_First_Exe_Param = 22,  // "CompanyName" … "Comments"
  kCol_Last_Exe_Param = 31,
  kCol_CRC32 = 32,
  kCol_Group_Name = 33,
  kCol_Alt_Name = 34,
  kCol_Disk_Media = 35,
  kCol_Disk_Code = 36,
  kCol_First_Photo = 37,  // "Date taken" … "Rating"
  kCol_Date_Taken = 37,
  kCol_Last_Photo = 48,
  kCol_First_Audio = 49,  // "Album artist" … "Channels"
  kCol_Last_Audio = 55,
  kCol_First_Video = 56,  // "Container" … "Languages"
  kCol_Last_Video = 61,
  kCol_First_Document = 62,  // "Author", "Pages", "Subject"
  kCol_Last_Document = 64,
};

inline bool Is_Column_Type(int type) {
  return type >= 0 && type < kColumn_Type_Count;
}

// Columns that only the result list has (a path and a group path mean
// nothing inside one folder).
bool Is_Search_Only_Column(int type);

// The property name a tag column shows ("Artist", "FileVersion"), or ""
// for a column of any other type.
std::string_view Column_Property_Name(int type);

// The caption of a column type in the current language: the four fixed
// columns and the path from the "Columns" messages, the disk columns from the
// labels of the disk attributes frame, the loans column from the loans
// filter list, the rest by their built-in names, which a language file may
// translate in its section kColumn_Captions_Section under the English name
// ("Group name=..."). "" for an unknown type.
inline constexpr std::string_view kColumn_Captions_Section = "Column_Captions";
std::string Column_Caption(int type, const settings::Message_Catalogue& texts);

enum class Column_Align { Left, Right };
// Size columns of the file list are right-aligned; everything else is left.
Column_Align Column_Alignment(int type, settings::Column_List list);

// What a column sorts by: sizes and dates by value, property columns that
// hold a number or a date by the number or date their text shows
// (Property_Number, Property_Date), every other column by the text its cells
// show.
enum class Column_Sort { Text, Size, Date, Property_Number, Property_Date };
Column_Sort Column_Sort_Of(int type);

// The groups of types that the column editor checks or clears together.
enum class Column_Group {
  Mp3_Tags,
  Exe_Params,
  Disk_Params,
  Photo_Props,
  Audio_Props,
  Video_Props,
  Document_Props
};
inline constexpr std::array<Column_Group, 7> kColumn_Groups = {
    Column_Group::Mp3_Tags,    Column_Group::Exe_Params,  Column_Group::Disk_Params,
    Column_Group::Photo_Props, Column_Group::Audio_Props, Column_Group::Video_Props,
    Column_Group::Document_Props};
// The types of a group in type order: 10-21, 22-31, 5-9 with 35 and 36,
// 37-48, 49-55, 56-61, 62-64.
std::span<const int> Column_Group_Types(Column_Group group);

}  // namespace tessary::columns
