// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/serve/web_texts.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/text.h"

namespace tessary::serve {

// Holds the web view's wording and picks a language for a request. The table pairs each key with
// its English text; a Web_Texts walks it once in its constructor and stores the language's own
// text or, where that is empty, the English one, so later lookups only read. Web_Languages builds
// one such object per distinct language code, the current language first, and then answers by code
// or by a browser's Accept-Language header. Format looks up a pattern and fills its numbered
// placeholders.
const std::vector<Web_Text_Row>& Web_Text_Rows() {
  static const std::vector<Web_Text_Row> rows = {
      {"Language_Code", "en"},
      {"Title", "Tessary catalogue"},
      {"Nav_Search", "Search"},
      {"Nav_Groups", "Groups"},
      {"Nav_Log_Out", "Log out"},
      {"Nav_Language", "Language"},
      {"Search_Label", "Name or part of a name"},
      {"Search_Button", "Search"},
      {"Search_Hint",
       "Masks such as *.mp3 and several words separated by ; work as in the program."},
      {"Kind_Files", "Files"},
      {"Kind_Folders", "Folders"},
      {"Kind_Both", "Files and folders"},
      {"Sort_Label", "Sort by"},
      {"Sort_Found", "Order found"},
      {"Sort_Name", "Name"},
      {"Sort_Size", "Size"},
      {"Sort_Date", "Date"},
      {"Sort_Path", "Path"},
      {"Descending", "Descending"},
      {"Column_Name", "Name"},
      {"Column_Disk", "Disk"},
      {"Column_Group", "Group"},
      {"Column_Path", "Path"},
      {"Column_Size", "Size"},
      {"Column_Date", "Date"},
      {"Column_Loan", "Loan"},
      {"Column_Kind", "Kind"},
      {"Kind_Folder", "folder"},
      {"Kind_File", "file"},
      {"Kind_Disk", "disk"},
      {"Results_None", "Nothing found."},
      {"Results_Range", "%1 to %2 of %3"},
      {"Results_More",
       "More than %1 found: the first %1 are shown. Narrow the search to see the rest."},
      {"Results_Stopped",
       "The search took too long and was stopped: what was found until then is shown."},
      {"Searching", "Searching..."},
      {"Search_Failed", "The search could not be made."},
      {"Page_Previous", "Previous"},
      {"Page_Next", "Next"},
      {"Damaged_Skipped", "The disk \"%1\" could not be searched: %2"},
      {"Damaged_Partly", "The disk \"%1\" was searched as far as it could be read: %2"},
      {"Groups_Title", "Groups"},
      {"Group_Subgroups", "Groups"},
      {"Group_Disks", "Disks"},
      {"Group_Summary", "%1 disks, %2"},
      {"Group_Empty", "This group holds no disk."},
      {"Disk_Volume_Label", "Volume label"},
      {"Disk_Serial", "Serial number"},
      {"Disk_File_System", "File system"},
      {"Disk_Used", "Used"},
      {"Disk_Free", "Free"},
      {"Disk_Folders", "Folders"},
      {"Disk_Loaded", "Catalogued"},
      {"Disk_Media", "Media"},
      {"Disk_Code", "Code"},
      {"Disk_Barcode", "Barcode"},
      {"Disk_Location", "Location"},
      {"Disk_Group", "Group"},
      {"Disk_Other_Groups", "Also in"},
      {"Disk_Specimens", "Specimens"},
      {"Disk_Description", "Description"},
      {"Disk_Cover", "Cover"},
      {"Disk_Loans", "Loans"},
      {"Disk_Not_Lent", "Not lent."},
      {"Loan_To_Until", "lent to %1 until %2"},
      {"Loan_To", "lent to %1"},
      {"Loan_From_Until", "borrowed from %1 until %2"},
      {"Loan_From", "borrowed from %1"},
      {"Loan_Overdue", "overdue"},
      {"Disk_Contents", "Contents"},
      {"Folder_Empty", "This folder is empty."},
      {"Folder_Items", "%1 folders, %2 files"},
      {"Listing_Damaged", "This disk's listing is damaged (%1): what could be read is shown."},
      {"Listing_Unreadable", "This disk's listing cannot be read (%1)."},
      {"Listing_Missing", "This disk has no listing."},
      {"File_Properties", "Properties"},
      {"File_Attributes", "Attributes"},
      {"File_Crc", "CRC-32"},
      {"File_Alt_Name", "Alternative name"},
      {"File_Body", "Stored body"},
      {"File_No_Body", "No body is stored for this file."},
      {"File_Body_Download", "Download the stored body (%1)"},
      {"File_Body_Unreadable", "The stored body cannot be read."},
      {"File_Body_Cut", "Only the first %1 of the stored text are shown."},
      {"Login_Title", "Log in"},
      {"Login_Password", "Password"},
      {"Login_Button", "Log in"},
      {"Login_Wrong", "Wrong password."},
      {"Login_Throttled", "Too many wrong passwords from this device: try again in %1 seconds."},
      {"Logged_Out", "You are logged out."},
      {"Error_Not_Found", "There is no such page."},
      {"Error_No_Disk", "There is no disk with the id %1."},
      {"Error_No_Group", "There is no group with the id %1."},
      {"Error_No_Folder", "The disk has no folder with the id %1."},
      {"Error_No_File", "The disk has no file with the id %1."},
      {"Error_Bad_Request", "The request cannot be understood."},
      {"Error_Busy", "The server is busy: try again in a moment."},
      {"Error_Catalogue", "The catalogue cannot be read: %1"},
      {"Error_Method", "This page cannot be used that way."},
      {"Error_Forbidden", "The request did not come from this site's own pages."},
      {"Script_Needed",
       "Results appear as you type when scripts are allowed; otherwise press Search."},
  };
  return rows;
}

// Reads the pattern once from left to right and never looks at inserted text again, so a disk
// named "50%2" comes out unchanged even when a second argument exists.
std::string Fill_Placeholders(std::string_view pattern,
                              std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A "%" at the very end has no character after it to read and is kept as it stands.
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == '%') {
      out += '%';
      ++i;
    } else if (next >= '1' && next <= '9') {
      // Placeholders count from 1 and arguments from 0: "%3" takes index 2. Only one digit is
      // read, so "%12" is the first argument followed by "2".
      const auto n = static_cast<std::size_t>(next - '1');
      if (n < args.size()) out.append(*(args.begin() + n));
      ++i;
    } else {
      // Writes only the "%"; the character after it is handled as ordinary text in the next round.
      out += c;
    }
  }
  return out;
}

Web_Texts::Web_Texts(const settings::Message_Catalogue& messages, std::string code,
                     std::string name)
    : code_(std::move(code)), name_(std::move(name)), units_(messages.Units()) {
  // The table drives the loop, not the language file: each key of the table gets an entry, and
  // keys only the file knows are never asked for.
  for (const auto& row : Web_Text_Rows()) {
    std::string text = messages.Language_Text(kWeb_Section, row.key);
    // An entry that is present but empty also falls back to English.
    if (text.empty()) text = std::string(row.english);
    texts_.emplace(std::string(row.key), std::move(text));
  }
}

const std::string& Web_Texts::Text(std::string_view key) const {
  const auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  // Every key the code uses is in the table; a slip shows as the key.
  static const std::string unknown = "?";
  // A static string, because the caller receives a reference that has to outlive this call.
  return unknown;
}

std::string Web_Texts::Format(std::string_view key,
                              std::initializer_list<std::string_view> args) const {
  return Fill_Placeholders(Text(key), args);
}

std::string Web_Texts::Size(std::int64_t bytes) const {
  return settings::Size_To_Str(bytes, units_);
}

namespace {

// Changes A to Z only and leaves all other bytes alone, so the result does not depend on the
// locale.
std::string Lower_Ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

Web_Languages::Web_Languages(const settings::Message_Catalogue& current) {
  auto add = [this](const settings::Message_Catalogue& m) {
    // Asks the catalogue itself, not a Web_Texts: there the table's "en" would stand in for an
    // empty code and hide that the language file gives none.
    std::string code = Lower_Ascii(Trim(m.Language_Text(kWeb_Section, "Language_Code")));
    std::string name =
        m.Language_File_Open() ? m.Current_Language().Language : std::string("English");
    // Without a code, the name "English" becomes "en"; another language goes by its lower-cased
    // name, so "Deutsch" gets "deutsch".
    if (code.empty()) code = name == "English" ? "en" : Lower_Ascii(name);
    for (const auto& l : languages_) {
      // The first language with a code wins. The scan below can meet the current language's own
      // file again, and this keeps it from being listed twice.
      if (l->Code() == code) return;
    }
    languages_.push_back(std::make_unique<Web_Texts>(m, code, name.empty() ? code : name));
  };
  // Has to come before the scan: the list is still empty, so this call cannot be dropped as a
  // duplicate, and Default can rely on a first element that is the current language.
  add(current);
  if (!current.Program_Folder().empty()) {
    settings::Message_Catalogue scan(current.Program_Folder());
    const auto files = scan.Scan_Language_Files();
    for (const auto& file : files) {
      // A fresh catalogue for each file, so that neither `current` nor the one doing the scan has
      // its language switched.
      settings::Message_Catalogue m(current.Program_Folder());
      m.Set_Current_Language(file);
      m.Open_Language_File();
      // Without this check, add would take the unopened catalogue for English.
      if (!m.Language_File_Open()) continue;
      add(m);
    }
  }
}

const Web_Texts* Web_Languages::By_Code(std::string_view code) const {
  // Stored codes were lower-cased when added, so lowering the wanted one makes the match ignore
  // case: "DE" finds "de".
  const std::string wanted = Lower_Ascii(code);
  for (const auto& l : languages_) {
    if (l->Code() == wanted) return l.get();
  }
  return nullptr;
}

const Web_Texts& Web_Languages::For_Accept_Language(std::string_view header) const {
  // "de-DE,de;q=0.9,en;q=0.8": the language of the highest weight that is
  // here; a region ("de-DE") counts as its language.
  const Web_Texts* best = nullptr;
  // Starting at 0 with a strict comparison below means a language sent with q=0 is never chosen,
  // and of two equal weights the earlier one in the header stays.
  double best_q = 0;
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = Trim(header.substr(start, end - start));
    start = end + 1;
    // An item without a weight counts as 1, the highest in normal use.
    double q = 1;
    if (const auto semi = item.find(';'); semi != std::string_view::npos) {
      const std::string_view params = Trim(item.substr(semi + 1));
      item = Trim(item.substr(0, semi));
      if (params.size() > 2 && params[0] == 'q' && params[1] == '=') {
        // Text that is not a number gives 0, which drops the item. The copy is needed because
        // strtod wants a terminated string.
        q = std::strtod(std::string(params.substr(2)).c_str(), nullptr);
      }
    }
    // With no "-" the search gives npos and the whole item is kept. In "de-DE,de;q=0.9" the first
    // item already finds "de" with 1, so the second changes nothing.
    const std::string_view language = item.substr(0, item.find('-'));
    const Web_Texts* l = By_Code(language);
    if (l && q > best_q) {
      best = l;
      best_q = q;
    }
  }
  return best ? *best : Default();
}

}  // namespace tessary::serve
