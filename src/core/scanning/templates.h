// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Templates for the proposed disk name, description and code: a text in
// which macros written as <NAME> are replaced by values of the disk being
// added, the date and time, the computer and the program.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/base/texts.h"
#include "core/catalogue/disks.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"
#include "core/platform/host_identity.h"

namespace tessary::scanning {

// The values of one disk, filled by the caller.
struct Template_Values {
  std::string Disk_Name;
  std::string Label;
  std::string Used_Size;     // size text, formatted by the caller
  std::int32_t Disk_ID = 0;  // known id, or the id the next new disk gets
  std::string Adding_Mode = "-";
  std::string File_System;
  std::string Drive_Letter = "-";  // the device's kernel name ("sr0"), "-" when none
  std::string SN;                  // serial as 8 upper-case hex digits
  std::string Group_Name;          // group path, levels joined by "\"
};

// What the macros take from outside the disk.
struct Template_Environment {
  Template_Environment(const platform::Clock& clock_, const platform::Host_Identity& host_,
                       const Texts& texts_)
      : clock(clock_), host(host_), texts(texts_) {}

  const platform::Clock& clock;
  const platform::Host_Identity& host;
  const Texts& texts;
  std::string short_date_pattern = "yyyy-mm-dd";  // tokens of Format_Date
  std::string language;                           // name of the interface language
  platform::File_System& files = platform::Real_File_System();
  std::string template_file;  // the description template file (mode 2)
};

// The description modes (the New_Disk_Description setting).
enum class Description_Mode { Default = 0, Empty = 1, From_File = 2 };
Description_Mode Description_Mode_Of(int setting);  // outside 0..2: Default

inline constexpr int kMacro_Count = 28;
// The macro names in table order ("DATE", "YEAR" … "ID").
extern const char* const kMacro_Names[kMacro_Count];

inline constexpr char kError_Less_Missed[] = "Character < is missed";
inline constexpr char kError_Greater_Missed[] = "Character > is missed";
inline constexpr char kError_Unknown_Macro[] = "Unknown macros";

// The expanded text, or the text of the template's error instead.
std::string Expand_Template(std::string_view text, const Template_Values& values,
                            const Template_Environment& env);

// A non-empty template is expanded (the mode is not used); otherwise the
// text of the mode: the default description, nothing, or the expanded
// template file (nothing when it does not exist).
std::string Make_Disk_Text(const Template_Values& values, std::string_view template_text,
                           Description_Mode mode, const Template_Environment& env);

// The disk code form of an id (decimal, padded with "0" to 5 digits) is the
// catalogue's own: catalogue::Disk_Code_Of_Id.
using catalogue::Disk_Code_Of_Id;

inline constexpr char kNew_Disk_Template_Name[] = "new_disk.txt";

// The description template file in the user's folder; copied there from the
// program folder first when only the program folder has one.
std::string New_Disk_Template_File(platform::File_System& files, const std::string& user_folder,
                                   const std::string& program_folder);

// Writes the template file with every macro when it does not exist yet and
// tells the user (msg_New_File_Disk_DescriptionTemplate). Returns true when
// the file was created. Opening it in an editor is the front end's.
bool Create_New_Disk_Template_File(platform::File_System& files, const std::string& path,
                                   Prompter& prompter, const Texts& texts);

// Make_Disk_Text over the sample values shown in the options dialog.
std::string Preview_Template(Description_Mode mode, std::string_view template_text,
                             const Template_Environment& env);

}  // namespace tessary::scanning
