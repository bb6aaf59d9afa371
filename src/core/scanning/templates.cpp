// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/templates.h"

#include <ctime>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/base/version.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"

namespace tessary::scanning {

using settings::Folder_Of;
using settings::Format_Date;
using settings::Join_Path;

// Turns a template text with <NAME> macros into the name, description or code of a disk, and looks
// after the user's template file. Make_Disk_Text picks the source (the given template, the
// template file or the translated default), and Expand_Template cuts a template at its brackets,
// finds each name's position in this table and asks Macro_Value for the value. The position is the
// only link between the two, so the order here must match the case numbers there, and kMacro_Count
// must match both. Nothing is kept between calls: disk values, clock, host, texts and files come
// in as arguments.
const char* const kMacro_Names[kMacro_Count] = {"DATE",
                                                "YEAR",
                                                "MONTH",
                                                "MONTHSHORTNAME",
                                                "MONTHLONGNAME",
                                                "DAY",
                                                "DAYSHORTNAME",
                                                "DAYLONGNAME",
                                                "HOUR",
                                                "MINUTE",
                                                "SECOND",
                                                "COMPNAME",
                                                "USER",
                                                "DISK_NAME",
                                                "LABEL",
                                                "USED_SIZE",
                                                "GROUP_NAME",
                                                "MAIN_GROUP_NAME",
                                                "SN",
                                                "DRIVELETTER",
                                                "FILE_SYSTEM",
                                                "ADDING_MODE",
                                                "TESSARY",
                                                "TESSARYVER",
                                                "TESSARYLNG",
                                                "LT",
                                                "GT",
                                                "ID"};

namespace {

constexpr char kProgram_Title[] = "Tessary Catalog RU";

// Pads a single digit with a zero, so 7 gives "07" and 12 stays "12".
std::string Two_Digits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Month and day names of the C library's current locale (LC_TIME).
std::string Locale_Name(const Civil_Date_Time& c, const char* conversion) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2.
  tm.tm_year = c.year - 1900;
  tm.tm_mon = c.month - 1;
  tm.tm_mday = c.day;
  // The conversions used here (%a, %A, %b, %B) read only the weekday and the month; noon and an
  // unknown daylight saving state are neutral fillers.
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  // tm_wday from the day ordinal: 1 January 0001 (ordinal 1) was a Monday.
  tm.tm_wday = static_cast<int>(Ordinal_From_Civil(c.year, c.month, c.day) % 7);
  char buffer[128];
  // strftime returns 0 when the name does not fit the buffer, and the buffer's content is then
  // unspecified. Building the string from n gives an empty name in that case.
  const std::size_t n = std::strftime(buffer, sizeof buffer, conversion, &tm);
  return std::string(buffer, n);
}

// "a\nb" written as backslash and n becomes a line break (CR LF).
std::string Expand_Backslash_N(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text, or stands before another character, is copied as it is. The
    // bounds test has to come before s[i + 1] is read.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Replaces each "%s" in turn with the next argument (never interpreted as a
// format, whatever the language file holds).
std::string Format_Strings(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // A "%s" beyond the last argument disappears, and arguments beyond the last "%s" are
      // ignored. The loop runs over the pattern only, so a "%s" inside an argument is not replaced
      // in turn.
      if (next != args.end()) out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The value of macro `index` (0-based in table order).
std::string Macro_Value(int index, const Template_Values& v, const Template_Environment& env,
                        const Civil_Date_Time& now, Stamp now_stamp) {
  // The case numbers are positions in kMacro_Names. A name inserted in the middle of that table
  // shifts the cases after it; one added at the end needs only a new case and a higher
  // kMacro_Count.
  switch (index) {
    case 0:
      return Format_Date(now_stamp, env.short_date_pattern);
    case 1:
      return std::to_string(now.year);
    case 2:
      return Two_Digits(now.month);
    case 3:
      return Locale_Name(now, "%b");
    case 4:
      return Locale_Name(now, "%B");
    case 5:
      return Two_Digits(now.day);
    case 6:
      return Locale_Name(now, "%a");
    case 7:
      return Locale_Name(now, "%A");
    case 8:
      return Two_Digits(now.hour);
    case 9:
      return Two_Digits(now.minute);
    case 10:
      return Two_Digits(now.second);
    case 11:
      return env.host.Computer_Name();
    case 12:
      return env.host.User_Name();
    case 13:
      return v.Disk_Name;
    case 14:
      return v.Label;
    case 15:
      return v.Used_Size;
    case 16:
      return v.Group_Name;
    case 17:
      // The top level of the group path: "Films\Old" gives "Films". Without a backslash find
      // returns npos and substr keeps the whole name.
      return v.Group_Name.substr(0, v.Group_Name.find('\\'));
    case 18:
      return v.SN;
    case 19:
      return v.Drive_Letter;
    case 20:
      return v.File_System;
    case 21:
      return v.Adding_Mode;
    case 22:
      return kProgram_Title;
    case 23:
      return std::string(kProgram_Title) + " v" + kVersion_Text;
    case 24:
      return env.language;
    case 25:
      // The way to get a bracket into the result, as a bare one in the template is taken as part
      // of a macro. The value goes to the output and is not scanned again, so "<LT>YEAR<GT>" gives
      // the plain text "<YEAR>".
      return "<";
    case 26:
      return ">";
    case 27:
      // An id of 0 or below means no id is known and gives an empty text, not a code made of
      // zeros.
      return v.Disk_ID > 0 ? Disk_Code_Of_Id(v.Disk_ID) : std::string();
  }
  return {};
}

// Case does not matter, so <year> finds YEAR. Spaces are not trimmed, and an empty name matches no
// entry and gives -1.
int Macro_Index(std::string_view name) {
  for (int i = 0; i < kMacro_Count; ++i) {
    if (Ascii_Equals_Ignore_Case(name, kMacro_Names[i])) return i;
  }
  return -1;
}

}  // namespace

Description_Mode Description_Mode_Of(int setting) {
  return setting == 1   ? Description_Mode::Empty
         : setting == 2 ? Description_Mode::From_File
                        : Description_Mode::Default;
}

std::string Expand_Template(std::string_view text, const Template_Values& values,
                            const Template_Environment& env) {
  // The clock is read once for the whole expansion, so the date and time macros agree with each
  // other even when a second or a day ends meanwhile.
  const Stamp now_stamp = env.clock.Now();
  const Civil_Date_Time now = Civil_From_Stamp(now_stamp);
  std::string out;
  std::string_view rest = text;
  // Once set, this replaces the whole result. An unknown macro does not stop the scan, so a later
  // bracket error takes its place: "<FOO> a>" ends as kError_Less_Missed.
  const char* error = nullptr;
  for (;;) {
    // Both searches start at the unread rest. For "A<YEAR>B" the first pass copies "A", adds the
    // year and leaves "B"; the second finds no bracket and ends the loop.
    const std::size_t lt = rest.find('<');
    const std::size_t gt = rest.find('>');
    if (gt != std::string_view::npos && lt == std::string_view::npos) {
      error = kError_Less_Missed;
      break;
    }
    if (lt != std::string_view::npos && gt == std::string_view::npos) {
      error = kError_Greater_Missed;
      break;
    }
    if (lt == std::string_view::npos) break;
    // A ">" before the "<" gives an empty name (an unknown macro).
    out.append(rest.substr(0, lt));
    // The length is computed only when gt is above lt, as the unsigned subtraction would wrap
    // around otherwise.
    const std::string_view name = gt > lt ? rest.substr(lt + 1, gt - lt - 1) : std::string_view();
    // Removes at least the ">" itself, so each pass shortens the rest and the loop must end.
    rest.remove_prefix(gt + 1);
    const int index = Macro_Index(name);
    if (index < 0) {
      out.clear();
      error = kError_Unknown_Macro;
      continue;
    }
    out += Macro_Value(index, values, env, now, now_stamp);
  }
  // Template errors are returned as text, not thrown, and the part expanded so far is dropped.
  if (error) return error;
  out.append(rest);
  return out;
}

std::string Make_Disk_Text(const Template_Values& values, std::string_view template_text,
                           Description_Mode mode, const Template_Environment& env) {
  // Even a single space counts as a template and overrides the mode.
  if (!template_text.empty()) return Expand_Template(template_text, values, env);
  switch (mode) {
    case Description_Mode::Empty:
      return {};
    case Description_Mode::From_File: {
      std::string text;
      // A file that is not named or cannot be read gives an empty description; it does not fall
      // back to the default one.
      if (env.template_file.empty() ||
          !env.files.Read_File(env.template_file, text).Ok()) {
        return {};
      }
      return Expand_Template(text, values, env);
    }
    case Description_Mode::Default:
      break;
  }
  // The translated text gets the disk name for its first "%s" and the date for its second, so a
  // translation has to keep that order.
  const std::string today = Format_Date(env.clock.Now(), env.short_date_pattern);
  return Expand_Backslash_N(
      Format_Strings(env.texts.Text("cap_New_Disk_Descript"), {values.Disk_Name, today}));
}

std::string New_Disk_Template_File(platform::File_System& files, const std::string& user_folder,
                                   const std::string& program_folder) {
  const std::string path = Join_Path(user_folder, kNew_Disk_Template_Name);
  // A file the user already has is used as it stands and is not overwritten by the program's.
  if (files.Exists(path)) return path;
  const std::string shipped = Join_Path(program_folder, kNew_Disk_Template_Name);
  std::string text;
  // When the program has no readable file either, the user's path is still returned, though
  // nothing exists there.
  if (!program_folder.empty() && files.Read_File(shipped, text).Ok()) {
    try {
      files.Create_Directories(user_folder);
      files.Write_File_Atomic(path, text);
    } catch (const Error&) {
      // The user's copy could not be made: the name is still the user's
      // file, which then reads as missing (an empty description).
    }
  }
  return path;
}

bool Create_New_Disk_Template_File(platform::File_System& files, const std::string& path,
                                   Prompter& prompter, const Texts& texts) {
  if (files.Exists(path)) return false;
  // Lines end as text files do on this system.
  std::string text = "New disk description MACROS\n----------\n";
  // Writes lines such as "YEAR :  <YEAR>". The file is thus a valid template itself: expanded
  // unchanged, it lists each macro name beside its current value.
  for (const char* name : kMacro_Names) {
    text += Format_Strings("%s :  %s", {name, std::string("<") + name + ">"});
    text += "\n";
  }
  files.Create_Directories(Folder_Of(path));
  files.Write_File_Atomic(path, text);  // throws tessary::Error naming the path on failure
  // Reached only after the write succeeded, since a failure throws before the user is told of a
  // new file.
  Prompt info;
  info.key = "msg_New_File_Disk_DescriptionTemplate";
  info.caption = texts.Text("cap_Info");
  info.text = texts.Text(info.key);
  prompter.Show_Info(info);
  return true;
}

std::string Preview_Template(Description_Mode mode, std::string_view template_text,
                             const Template_Environment& env) {
  // Only the disk's values are samples. Date, computer, user and language come from the real
  // environment, and a faulty template shows its error text just as it would for a real disk.
  Template_Values sample;
  sample.Disk_Name = "Disk#1";
  sample.Label = "Disk label";
  sample.Used_Size = "650 MB";
  sample.Disk_ID = 19;
  sample.Adding_Mode = "-";
  sample.File_System = "CDFS";
  sample.Drive_Letter = "D";
  sample.SN = "OX123PGP";
  sample.Group_Name = "Common";
  return Make_Disk_Text(sample, template_text, mode, env);
}

}  // namespace tessary::scanning
