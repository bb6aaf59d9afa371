// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one INI file class of the program: the settings file, language files,
// import schemes, saved queries, add-on descriptions, cover designer files and
// macros all go through it.
//
// Rules (those of the classic profile-file functions):
// - "[Section]" lines open sections; "key=value" lines inside them are entries.
//   Section and key names are matched without regard to case (Unicode simple
//   case folding); names and values are trimmed of surrounding blanks. A value
//   written between matching double or single quotes has them removed, so a
//   value with leading or trailing blanks can be stored.
// - When a section or key appears twice, the first one counts; a write changes
//   the first one.
// - Lines starting with ';' or '#', blank lines, lines without '=' and entries
//   before the first section are not entries, but they are kept in place when
//   the file is written back, as are unknown keys and the original line ends.
// - A missing file reads as empty. Every write is saved at once through
//   File_System::Write_File_Atomic (temporary file, fsync, rename), unless a
//   Batch is open; then the file is saved once when the outermost Batch ends.
// - When a save fails, the object returns to the contents last saved (so it
//   never shows what the file does not hold) and tessary::Error is thrown.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/file_system.h"

namespace tessary::settings {

// How the bytes of a file are turned into UTF-8 text when it is read.
enum class Ini_Text {
  Utf8,  // taken as they are (the system code page is UTF-8)
  // Language files: bytes that are not valid UTF-8 are decoded from
  // Windows-1251 or Windows-1252 (see Detect_Legacy_Code_Page).
  Utf8_Or_Legacy,
};

class Ini_File {
 public:
  enum class Mode { Read_Write, Read_Only };

  // Reads `path` (a missing file is empty).
  explicit Ini_File(std::string path, platform::File_System& fs = platform::Real_File_System(),
                    Mode mode = Mode::Read_Write, Ini_Text text = Ini_Text::Utf8);

  // A read-only file parsed from bytes that are already in memory; `path` is
  // only kept for messages.
  static Ini_File From_Bytes(std::string_view bytes, std::string path = {},
                             Ini_Text text = Ini_Text::Utf8_Or_Legacy);

  // Opens a language file: read-only, legacy encodings decoded.
  static Ini_File Open_Language_File(std::string path,
                                     platform::File_System& fs = platform::Real_File_System());

  Ini_File(Ini_File&&) noexcept;
  Ini_File& operator=(Ini_File&&) noexcept;
  ~Ini_File();

  const std::string& Path() const { return path_; }
  bool Is_Read_Only() const { return mode_ == Mode::Read_Only; }
  // True when the file exists but could not be read (it is shown as empty).
  bool Unreadable() const { return unreadable_; }
  // Why, when it is known ("it is a FIFO, not a regular file"); empty
  // otherwise.
  const std::string& Unreadable_Reason() const { return unreadable_reason_; }
  // The code page the file was decoded from: 0 for UTF-8, else 1251 or 1252.
  int Source_Code_Page() const { return source_code_page_; }

  // Reads the file again from disk, dropping nothing that was saved.
  void Reload();

  // --- reading -------------------------------------------------------------
  std::string Read_String(std::string_view section, std::string_view key,
                          std::string_view default_value = {}) const;
  // Decimal (or "0x" hexadecimal) integer; a missing value or one that does
  // not parse completely gives the default.
  int Read_Integer(std::string_view section, std::string_view key, int default_value) const;
  std::int64_t Read_Int64(std::string_view section, std::string_view key,
                          std::int64_t default_value) const;
  // Read as an integer: any value other than 0 is true; a missing or
  // unparsable value gives the default.
  bool Read_Bool(std::string_view section, std::string_view key, bool default_value) const;

  bool Section_Exists(std::string_view section) const;
  bool Value_Exists(std::string_view section, std::string_view key) const;
  // Section names in file order (each once, as first spelled).
  std::vector<std::string> Read_Sections() const;
  // Key names of a section in file order (each once, as first spelled).
  std::vector<std::string> Read_Section_Keys(std::string_view section) const;
  // Key and value pairs of a section in file order (first occurrence of each key).
  std::vector<std::pair<std::string, std::string>> Read_Section_Values(
      std::string_view section) const;

  // --- writing (each saved at once unless a Batch is open) -----------------
  // Throws tessary::Error (Invalid) for a read-only file or a name that
  // cannot be stored (empty, containing a line break, '=' in a key, ']' in a
  // section); (Io/Access_Denied) when the save fails. Line breaks inside a
  // value are stored as blanks: a value is one line.
  void Write_String(std::string_view section, std::string_view key, std::string_view value);
  void Write_Integer(std::string_view section, std::string_view key, std::int64_t value);
  // Written as "1" or "0".
  void Write_Bool(std::string_view section, std::string_view key, bool value);
  // Removes every "[section]" block of that name with all its lines.
  void Erase_Section(std::string_view section);
  // Removes the key (every occurrence in the section).
  void Delete_Key(std::string_view section, std::string_view key);

  // Groups many writes into one save. While any Batch is open, writes only
  // change the memory copy. When the outermost Batch ends normally the file
  // is saved once (its destructor throws tessary::Error when that fails);
  // when it ends because an exception is passing through, the changes of the
  // batch are dropped and nothing is written.
  class Batch {
   public:
    explicit Batch(Ini_File& file);
    ~Batch() noexcept(false);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Saves now (outermost batch only); the batch stays open.
    void Commit();

   private:
    Ini_File& file_;
    int exceptions_at_start_;
  };
  // The same as a Batch without the scope: every Begin_Update needs one
  // End_Update, which saves when the count drops to zero.
  void Begin_Update();
  void End_Update();

  // The whole file as it would be written.
  std::string To_Text() const;
  // Replaces the whole contents with `text` (parsed) and saves.
  void Set_Text(std::string_view text);

 private:
  struct Line {
    std::string raw;    // the line as read, without its line end
    std::string key;    // trimmed key; empty when the line is not an entry
    std::string value;  // trimmed, unquoted value
  };
  struct Section {
    std::string name;  // as spelled in the header; empty for the lines before the first header
    bool has_header = false;
    std::vector<Line> lines;
    std::unordered_map<std::string, std::size_t> first_key;  // folded key -> first entry line
    void Index();
  };

  Ini_File() = default;
  void Load_Bytes(std::string_view bytes);
  void Parse(std::string_view text);
  std::string Body_Text() const;
  void Rebuild_Index();
  void Changed();
  void Save();
  void Roll_Back();
  void Check_Writable() const;
  const Section* Find_Section(std::string_view name) const;
  Section* Find_Section(std::string_view name);
  const Line* Find_Entry(std::string_view section, std::string_view key) const;

  std::string path_;
  platform::File_System* fs_ = nullptr;
  Mode mode_ = Mode::Read_Write;
  Ini_Text text_ = Ini_Text::Utf8;
  int source_code_page_ = 0;
  bool bom_ = false;
  std::string line_end_ = "\n";
  std::vector<Section> sections_;  // sections_[0]: lines before the first header
  std::unordered_map<std::string, std::size_t> first_section_;  // folded name -> index
  std::string saved_text_;  // what the file holds (as text) after the last load or save
  int update_depth_ = 0;
  bool dirty_ = false;
  bool unreadable_ = false;  // the file exists but could not be read
  std::string unreadable_reason_;
};

// Chooses the code page of legacy (non-UTF-8) language file bytes: an "Info"
// key "Codepage" (or "Code_Page") naming 1251 or 1252 wins; otherwise a
// "Language" name of a language written in Cyrillic gives 1251; otherwise the
// bytes decide: runs of letters in the upper half (as Cyrillic words are in
// Windows-1251) give 1251, scattered accented letters give 1252.
int Detect_Legacy_Code_Page(std::string_view bytes);

}  // namespace tessary::settings
