// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/ini_file.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <type_traits>

#include "core/base/code_page.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/platform/regular_file.h"

namespace tessary::settings {
namespace {

// Keeps an INI file in memory as sections of raw lines with the parsed key and value beside each,
// so that untouched lines are written back as they were read. Load_Bytes settles encoding and line
// end and hands the text to Parse; lookups then use indexes from folded names to positions, which
// must be renewed when lines or sections shift. A change ends in Changed, which saves at once or,
// while an update is open, only sets dirty_. A failed save or an abandoned batch returns to
// saved_text_.
constexpr std::string_view kUtf8_Bom = "\xEF\xBB\xBF";

// Parse stores names already trimmed, so the indexes are built with Upper_Case alone. Both ways
// must go on giving the same form, or lookups miss.
std::string Fold(std::string_view name) {
  return Upper_Case(Trim(name));
}

bool Is_Quote(char c) {
  return c == '"' || c == '\'';
}

// Takes off one pair at most, and only when both ends are the same quote. The size test keeps a
// lone quote from counting as both ends.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && Is_Quote(v.front()) && v.front() == v.back()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool Is_Comment(std::string_view trimmed) {
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The text that reads back as `value`: quoted when blanks at either end or a
// pair of outer quotes would otherwise be lost on reading.
std::string Encode_Value(std::string_view value) {
  std::string v(value);
  // A line break would split the entry in two at the next parse. One at the end of the value
  // becomes an outer blank, which then calls for quotes below.
  for (char& c : v) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const bool needs_quotes =
      Trim(v).size() != v.size() || (v.size() >= 2 && Is_Quote(v.front()) && v.front() == v.back());
  if (needs_quotes) return '"' + v + '"';
  return v;
}

bool Has_Line_Break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

// Takes one sign, then decimal digits, or hexadecimal ones after 0x or $: "-$10" gives -16. The
// whole text must be used up, so "12a" and a bare "0x" fail, and out is set only on success.
template <typename T>
bool Parse_Integer(std::string_view text, T& out) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  // Parse the magnitude unsigned so that the most negative value fits.
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  using U = std::make_unsigned_t<T>;
  const unsigned long long max_positive = static_cast<U>(std::numeric_limits<T>::max());
  // For a 32-bit int max_positive is 2147483647. The magnitude 2147483648 passes only with a minus
  // and maps straight to min(), since T has no positive value of that size to negate.
  if (negative) {
    if (magnitude > max_positive + 1) return false;
    out =
        magnitude == max_positive + 1 ? std::numeric_limits<T>::min() : -static_cast<T>(magnitude);
  } else {
    if (magnitude > max_positive) return false;
    out = static_cast<T>(magnitude);
  }
  return true;
}

// Refuses names that would not read back as themselves: a key starting with ';' or '#' would
// become a comment, one starting with '[' a header. Line breaks are looked for in the untrimmed
// name, so one at either end is refused too.
void Check_Name(std::string_view what, std::string_view name, std::string_view forbidden) {
  const std::string_view t = Trim(name);
  if (t.empty() || Has_Line_Break(name) || t.find_first_of(forbidden) != std::string_view::npos ||
      (what == "key" && (t.front() == ';' || t.front() == '#' || t.front() == '['))) {
    throw Error(Error::Kind::Invalid,
                "Cannot store the " + std::string(what) + " name \"" + std::string(name) + "\"");
  }
}

}  // namespace

// try_emplace leaves an existing position alone, so the first of two equal keys counts. Positions
// are offsets into lines, so this must run again after an insertion or removal.
void Ini_File::Section::Index() {
  first_key.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].key.empty()) first_key.try_emplace(Upper_Case(lines[i].key), i);
  }
}

Ini_File::Ini_File(std::string path, platform::File_System& fs, Mode mode, Ini_Text text)
    : path_(std::move(path)), fs_(&fs), mode_(mode), text_(text) {
  Reload();
}

// fs_ stays null here, so Reload keeps the contents as they are and Check_Writable refuses writes.
Ini_File Ini_File::From_Bytes(std::string_view bytes, std::string path, Ini_Text text) {
  Ini_File file;
  file.path_ = std::move(path);
  file.mode_ = Mode::Read_Only;
  file.text_ = text;
  file.Load_Bytes(bytes);
  return file;
}

Ini_File Ini_File::Open_Language_File(std::string path, platform::File_System& fs) {
  return Ini_File(std::move(path), fs, Mode::Read_Only, Ini_Text::Utf8_Or_Legacy);
}

// The indexes hold positions, not pointers, so they stay right after a move. An open Batch keeps
// referring to the old object, so do not move a file while one is open.
Ini_File::Ini_File(Ini_File&&) noexcept = default;
Ini_File& Ini_File::operator=(Ini_File&&) noexcept = default;
Ini_File::~Ini_File() = default;

// With a file system present this also drops changes an open update has not saved, since
// Load_Bytes replaces the sections and clears dirty_.
void Ini_File::Reload() {
  unreadable_ = false;
  unreadable_reason_.clear();
  if (fs_ == nullptr) return;
  std::string bytes;
  const auto result = fs_->Read_File(path_, bytes);
  if (!result.Ok()) {
    bytes.clear();
    // A file that exists but cannot be read is shown as empty, and never
    // overwritten: a write would replace the user's settings with one key.
    // A FIFO or device under the name is never read (it could block or
    // never end).
    unreadable_ = result.kind() != Status::Kind::Not_Found;
    if (result.kind() == Status::Kind::Not_Regular) unreadable_reason_ = platform::Not_Regular_Reason(path_);
  }
  Load_Bytes(bytes);
}

// The BOM must go before parsing, or it would stand in front of a header on the first line and
// hide it.
void Ini_File::Load_Bytes(std::string_view bytes) {
  bom_ = bytes.substr(0, kUtf8_Bom.size()) == kUtf8_Bom;
  if (bom_) bytes.remove_prefix(kUtf8_Bom.size());
  source_code_page_ = 0;
  // Owns the decoded text that bytes views afterwards, so it has to live until Parse is done.
  std::string decoded;
  if (text_ == Ini_Text::Utf8_Or_Legacy && !Is_Valid_Utf8(bytes)) {
    source_code_page_ = Detect_Legacy_Code_Page(bytes);
    decoded = Decode_Code_Page(bytes, source_code_page_);
    bytes = decoded;
  }
  const auto lf = bytes.find('\n');
  // The first LF decides for the whole file; without any LF, plain "\n" is used.
  line_end_ = (lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r') ? "\r\n" : "\n";
  Parse(bytes);
  // Built from the parsed lines and without the BOM, because Roll_Back gives it to Parse again and
  // Save adds the BOM itself.
  saved_text_ = Body_Text();
  dirty_ = false;
}

// sections_[0] is made even for empty text. Write_String takes sections_.back() and Erase_Section
// starts at begin() + 1, so both need it to exist.
void Ini_File::Parse(std::string_view text) {
  sections_.clear();
  sections_.emplace_back();
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    const std::string_view t = Trim(raw);
    if (!t.empty() && t.front() == '[') {
      Section s;
      s.has_header = true;
      const auto close = t.find(']');
      // For "[ab]" close is 3, so the name is the 2 characters from position 1. Without a ']' the
      // rest of the line is the name; text after the ']' survives only in raw.
      s.name = std::string(Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
      s.lines.push_back({std::string(raw), {}, {}});
      sections_.push_back(std::move(s));
      continue;
    }
    Line line{std::string(raw), {}, {}};
    const auto eq = t.find('=');
    // "; a=1" stays a plain line although it has a '='. Only the first '=' splits, so "a=b=c" has
    // the value "b=c", and "=x" gets an empty key and is no entry.
    if (!Is_Comment(t) && eq != std::string_view::npos) {
      line.key = std::string(Trim(t.substr(0, eq)));
      line.value = std::string(Unquote(Trim(t.substr(eq + 1))));
    }
    sections_.back().lines.push_back(std::move(line));
  }
  Rebuild_Index();
}

// Sections without a header are left out, so entries before the first header cannot be reached by
// name.
void Ini_File::Rebuild_Index() {
  first_section_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    sections_[i].Index();
    if (sections_[i].has_header) first_section_.try_emplace(Upper_Case(sections_[i].name), i);
  }
}

// Each line gets a line end, the last one too, even if the file read had none there.
std::string Ini_File::Body_Text() const {
  std::string out;
  for (const auto& s : sections_) {
    for (const auto& l : s.lines) {
      out += l.raw;
      out += line_end_;
    }
  }
  return out;
}

std::string Ini_File::To_Text() const {
  return bom_ ? std::string(kUtf8_Bom) + Body_Text() : Body_Text();
}

const Ini_File::Section* Ini_File::Find_Section(std::string_view name) const {
  const auto it = first_section_.find(Fold(name));
  return it == first_section_.end() ? nullptr : &sections_[it->second];
}

Ini_File::Section* Ini_File::Find_Section(std::string_view name) {
  const auto it = first_section_.find(Fold(name));
  return it == first_section_.end() ? nullptr : &sections_[it->second];
}

// Searches only the first block of that name; a key that stands only in a later block is not
// found. The pointer holds until lines or sections change.
const Ini_File::Line* Ini_File::Find_Entry(std::string_view section, std::string_view key) const {
  const Section* s = Find_Section(section);
  if (s == nullptr) return nullptr;
  const auto it = s->first_key.find(Fold(key));
  return it == s->first_key.end() ? nullptr : &s->lines[it->second];
}

std::string Ini_File::Read_String(std::string_view section, std::string_view key,
                                  std::string_view default_value) const {
  const Line* line = Find_Entry(section, key);
  return line ? line->value : std::string(default_value);
}

// A number outside the range of int fails to parse and gives the default instead of a truncated
// value.
int Ini_File::Read_Integer(std::string_view section, std::string_view key,
                           int default_value) const {
  const Line* line = Find_Entry(section, key);
  int v = 0;
  return line && Parse_Integer(line->value, v) ? v : default_value;
}

std::int64_t Ini_File::Read_Int64(std::string_view section, std::string_view key,
                                  std::int64_t default_value) const {
  const Line* line = Find_Entry(section, key);
  std::int64_t v = 0;
  return line && Parse_Integer(line->value, v) ? v : default_value;
}

bool Ini_File::Read_Bool(std::string_view section, std::string_view key, bool default_value) const {
  return Read_Int64(section, key, default_value ? 1 : 0) != 0;
}

bool Ini_File::Section_Exists(std::string_view section) const {
  return Find_Section(section) != nullptr;
}

bool Ini_File::Value_Exists(std::string_view section, std::string_view key) const {
  return Find_Entry(section, key) != nullptr;
}

std::vector<std::string> Ini_File::Read_Sections() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const auto& s = sections_[i];
    if (!s.has_header) continue;
    const auto it = first_section_.find(Upper_Case(s.name));
    // Only the block the index points to is listed, which drops later blocks whose names differ at
    // most in case.
    if (it != first_section_.end() && it->second == i) names.push_back(s.name);
  }
  return names;
}

std::vector<std::string> Ini_File::Read_Section_Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const Section* s = Find_Section(section);
  if (s == nullptr) return keys;
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    const auto& l = s->lines[i];
    if (l.key.empty()) continue;
    // at() finds the key as long as Index has run since the last change to lines. A later
    // duplicate has another position and is skipped.
    if (s->first_key.at(Upper_Case(l.key)) == i) keys.push_back(l.key);
  }
  return keys;
}

std::vector<std::pair<std::string, std::string>> Ini_File::Read_Section_Values(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> values;
  const Section* s = Find_Section(section);
  if (s == nullptr) return values;
  for (std::size_t i = 0; i < s->lines.size(); ++i) {
    const auto& l = s->lines[i];
    if (l.key.empty()) continue;
    if (s->first_key.at(Upper_Case(l.key)) == i) values.emplace_back(l.key, l.value);
  }
  return values;
}

// Callers run this before they touch anything, so a refusal leaves the contents unchanged.
void Ini_File::Check_Writable() const {
  if (mode_ == Mode::Read_Only || fs_ == nullptr) {
    throw Error(Error::Kind::Invalid, "\"" + path_ + "\" is open for reading only");
  }
  if (unreadable_) {
    throw Error(Error::Kind::Io, "\"" + path_ + "\" could not be read" +
                                     (unreadable_reason_.empty() ? "" : " (" + unreadable_reason_ + ")") +
                                     ", so it is not written over");
  }
}

void Ini_File::Write_String(std::string_view section, std::string_view key,
                            std::string_view value) {
  Check_Writable();
  // Both names are checked before the first change, so a bad key leaves no empty new section
  // behind.
  Check_Name("section", section, "]");
  Check_Name("key", key, "=");
  const std::string key_text(Trim(key));
  Section* s = Find_Section(section);
  if (s == nullptr) {
    // A new section goes at the end, after a blank line.
    Section& last = sections_.back();
    if (!(last.lines.empty() || Trim(last.lines.back().raw).empty())) {
      last.lines.push_back({});
    }
    Section fresh;
    fresh.has_header = true;
    fresh.name = std::string(Trim(section));
    fresh.lines.push_back({"[" + fresh.name + "]", {}, {}});
    // This may move the sections in memory, so last must not be used after it.
    sections_.push_back(std::move(fresh));
    first_section_.try_emplace(Upper_Case(sections_.back().name), sections_.size() - 1);
    s = &sections_.back();
  }
  // The value as a later load would read it, so memory and file agree: "a", a line feed and "b"
  // are held as "a b".
  const std::string stored(Unquote(Trim(Encode_Value(value))));
  const auto it = s->first_key.find(Upper_Case(key_text));
  if (it != s->first_key.end()) {
    Line& line = s->lines[it->second];
    if (line.value == stored) return;  // nothing changes, nothing to save
    // The key keeps the spelling it has in the file; blanks around the '=' are not kept.
    line.raw = line.key + "=" + Encode_Value(value);
    line.value = stored;
  } else {
    // After the section's last entry, so that comments and the blank line
    // before the next section stay where they are.
    std::size_t at = s->has_header ? 1 : 0;
    // With a header, "a=1", a comment and a blank line, at ends as 2, so the new entry lands right
    // below "a=1".
    for (std::size_t i = 0; i < s->lines.size(); ++i) {
      if (!s->lines[i].key.empty()) at = i + 1;
    }
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at),
                    Line{key_text + "=" + Encode_Value(value), key_text, stored});
    s->Index();
  }
  Changed();
}

void Ini_File::Write_Integer(std::string_view section, std::string_view key, std::int64_t value) {
  Write_String(section, key, std::to_string(value));
}

void Ini_File::Write_Bool(std::string_view section, std::string_view key, bool value) {
  Write_String(section, key, value ? "1" : "0");
}

// The search skips sections_[0], whose empty name a blank argument would match. Removal shifts the
// later sections, hence the full rebuild.
void Ini_File::Erase_Section(std::string_view section) {
  Check_Writable();
  const std::string folded = Fold(section);
  const auto before = sections_.size();
  sections_.erase(std::remove_if(sections_.begin() + 1, sections_.end(),
                                 [&](const Section& s) { return Upper_Case(s.name) == folded; }),
                  sections_.end());
  if (sections_.size() == before) return;
  Rebuild_Index();
  Changed();
}

// Works on the first block of that name. Duplicates must go as well, or the next one would take
// the place of the deleted key.
void Ini_File::Delete_Key(std::string_view section, std::string_view key) {
  Check_Writable();
  Section* s = Find_Section(section);
  if (s == nullptr) return;
  const std::string folded = Fold(key);
  const auto before = s->lines.size();
  s->lines.erase(
      std::remove_if(s->lines.begin(), s->lines.end(),
                     [&](const Line& l) { return !l.key.empty() && Upper_Case(l.key) == folded; }),
      s->lines.end());
  if (s->lines.size() == before) return;
  s->Index();
  Changed();
}

// bom_ and line_end_ stay as the last load set them, whatever line ends the new text uses.
void Ini_File::Set_Text(std::string_view text) {
  Check_Writable();
  Parse(text);
  Changed();
}

void Ini_File::Changed() {
  if (update_depth_ > 0) {
    dirty_ = true;
    return;
  }
  Save();
}

// saved_text_ changes only after the write has succeeded, so Roll_Back still has the earlier
// contents when it throws.
void Ini_File::Save() {
  const std::string body = Body_Text();
  try {
    fs_->Write_File_Atomic(path_, bom_ ? std::string(kUtf8_Bom) + body : body);
  } catch (...) {
    Roll_Back();
    throw;
  }
  saved_text_ = body;
  dirty_ = false;
}

// Replaces all sections, so pointers from Find_Section or Find_Entry are invalid afterwards.
void Ini_File::Roll_Back() {
  Parse(saved_text_);
  dirty_ = false;
}

void Ini_File::Begin_Update() {
  ++update_depth_;
}

// A call without an open update is ignored, so the count cannot drop below zero.
void Ini_File::End_Update() {
  if (update_depth_ == 0) return;
  if (--update_depth_ == 0 && dirty_) Save();
}

// Remembers the exceptions already in flight. A Batch opened in cleanup code during unwinding may
// start at 1 and end at 1, and then saves normally.
Ini_File::Batch::Batch(Ini_File& file)
    : file_(file), exceptions_at_start_(std::uncaught_exceptions()) {
  file_.Begin_Update();
}

Ini_File::Batch::~Batch() noexcept(false) {
  if (std::uncaught_exceptions() > exceptions_at_start_) {
    // Unwinding: drop what was not saved, never throw a second exception.
    if (file_.update_depth_ > 0) --file_.update_depth_;
    // Returns to the last save, so what an earlier Commit wrote stays.
    if (file_.dirty_) file_.Roll_Back();
    return;
  }
  file_.End_Update();
}

// Save clears dirty_ and the count is left alone, so the end of the batch writes again only after
// further changes.
void Ini_File::Batch::Commit() {
  if (file_.dirty_) file_.Save();
}

namespace {

// The name may stand anywhere in the text, so "Russian (short)" matches too.
bool Is_Cyrillic_Language_Name(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "RUSSIAN",   "UKRAINIAN", "BELARUSIAN", "BELORUSSIAN", "BYELORUSSIAN",
      "BULGARIAN", "SERBIAN",   "MACEDONIAN", "KAZAKH",      "KYRGYZ",
      "TATAR",     "BASHKIR",   "MONGOLIAN",  "TAJIK",       "CHUVASH"};
  const std::string upper = Upper_Case(Trim(name));
  for (const auto n : kNames) {
    if (upper.find(n) != std::string::npos) return true;
  }
  return false;
}

bool Is_High_Letter(unsigned char b) {
  // Windows-1251 letters: А..я at 0xC0-0xFF, Ё/ё at 0xA8/0xB8.
  return b >= 0xC0 || b == 0xA8 || b == 0xB8;
}

}  // namespace

// The bytes are parsed as Utf8 because Utf8_Or_Legacy would make Load_Bytes call this function
// again without end.
int Detect_Legacy_Code_Page(std::string_view bytes) {
  // The "Info" section is ASCII in practice; read it without decoding.
  const Ini_File raw = Ini_File::From_Bytes(bytes, {}, Ini_Text::Utf8);
  for (const auto key : {"Codepage", "Code_Page"}) {
    const std::string cp(Trim(raw.Read_String("Info", key)));
    if (cp == "1251") return kCode_Page_Cyrillic;
    if (cp == "1252") return kCode_Page_Western;
  }
  if (Is_Cyrillic_Language_Name(raw.Read_String("Info", "Language"))) return kCode_Page_Cyrillic;

  // Cyrillic words are runs of upper-half bytes; Western texts have an
  // accented letter here and there between ASCII letters.
  std::size_t in_long_runs = 0, high_letters = 0, run = 0;
  auto end_run = [&] {
    // Runs of one or two do not count: a six-letter Russian word in Windows-1251 adds 6, the
    // single accented letter of "café" in Windows-1252 adds nothing.
    if (run >= 3) in_long_runs += run;
    run = 0;
  };
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (Is_High_Letter(b)) {
      ++high_letters;
      ++run;
    } else {
      end_run();
    }
  }
  // Closes a run that reaches the last byte.
  end_run();
  // More than half must lie in long runs: of 10 high letters, 6 give Cyrillic (12 > 10), 5 give
  // Western.
  return high_letters > 0 && in_long_runs * 2 > high_letters ? kCode_Page_Cyrillic
                                                             : kCode_Page_Western;
}

}  // namespace tessary::settings
