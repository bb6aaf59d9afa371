// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/ini_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/base/error.h"
#include "support/test_support.h"

namespace tessary::settings {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// A file system whose writes fail after `fail_after` bytes (disk full).
class Full_Disk : public platform::Posix_File_System {
 public:
  // While this is set, every write fails, whatever its size. Flipping it lets one object load
  // normally, fail to save, and then save again.
  bool full = false;

 protected:
  ssize_t Write_Some(int fd, const char* data, std::size_t size) override {
    if (full) {
      // Same contract as write(2): the result is -1 and the reason is left in errno.
      errno = ENOSPC;
      return -1;
    }
    return Posix_File_System::Write_Some(fd, data, size);
  }
};

TEST(Ini_File, Reading_Rules) {
  const std::string text =
      "top=before any section\n"
      "; a comment=not a key\n"
      "[Options]\n"
      "  Language =  Deutsch  \n"
      "Empty=\n"
      "Quoted=\"  padded  \"\n"
      "Single='x'\n"
      "Inner=File \"%s\"\n"
      "Number=42\n"
      "Hex=0x1F\n"
      "Bad=12abc\n"
      "Big=99999999999\n"
      "Dup=first\n"
      "dup=second\n"
      "no equals sign here\n"
      "[Grüße]\n"
      "ÄPFEL=1\n"
      "[options]\n"
      "Language=ignored: second section of the same name\n"
      "Extra=only in the duplicate\n"
      "[Last]\n"
      "NoNewline=end";
  const Ini_File ini = Ini_File::From_Bytes(text, "t.ini", Ini_Text::Utf8);

  // A null expected value means the key must be missing, which differs from "Empty", a key that
  // exists with an empty value. Of two sections or keys with the same name the first wins, so
  // "Extra" is not found and "Dup" reads "first". Quotes are stripped when they enclose the whole
  // value, so those in "Inner" stay. Names match without regard to case, beyond ASCII too.
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: missing
  } cases[] = {
      {"Options", "Language", "Deutsch"},
      {"OPTIONS", "language", "Deutsch"},
      {"Options", "Empty", ""},
      {"Options", "Quoted", "  padded  "},
      {"Options", "Single", "x"},
      {"Options", "Inner", "File \"%s\""},
      {"Options", "Dup", "first"},
      {"Options", "Extra", nullptr},
      {"Options", "no equals sign here", nullptr},
      {"Options", "; a comment", nullptr},
      {"", "top", nullptr},
      {"grÜßE", "äpfel", "1"},
      {"Last", "NoNewline", "end"},
      {"Missing", "Language", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.Value_Exists(c.section, c.key), c.expected != nullptr);
    // The default is a text that no row holds, so a missing key cannot be mistaken for a stored
    // value.
    EXPECT_EQ(ini.Read_String(c.section, c.key, "<default>"),
              c.expected ? c.expected : "<default>");
  }

  EXPECT_EQ(ini.Read_Integer("Options", "Number", -1), 42);
  // Hexadecimal is accepted: 0x1F is 1 * 16 + 15 = 31.
  EXPECT_EQ(ini.Read_Integer("Options", "Hex", -1), 31);
  // Trailing letters reject the whole value; the leading 12 is not taken.
  EXPECT_EQ(ini.Read_Integer("Options", "Bad", -1), -1);
  // 99999999999 is above the 32-bit limit of 2147483647, so the default comes back instead of a
  // truncated number. The 64-bit read below can hold it.
  EXPECT_EQ(ini.Read_Integer("Options", "Big", -1), -1);
  EXPECT_EQ(ini.Read_Int64("Options", "Big", -1), 99999999999);
  EXPECT_EQ(ini.Read_Integer("Options", "Language", 7), 7);
  EXPECT_TRUE(ini.Read_Bool("Options", "Number", false));
  EXPECT_TRUE(ini.Read_Bool("Options", "Missing", true));
  EXPECT_TRUE(ini.Read_Bool("Options", "Language", true));  // unreadable: the default
  EXPECT_FALSE(ini.Read_Bool("Options", "Empty", false));

  // A repeated section is listed once, under its first spelling.
  EXPECT_EQ(ini.Read_Sections(), (std::vector<std::string>{"Options", "Grüße", "Last"}));
  // Keys come in file order and from the first block alone: "Dup" appears once, while the comment,
  // the line without an equals sign and "Extra" are left out.
  EXPECT_EQ(ini.Read_Section_Keys("options"),
            (std::vector<std::string>{"Language", "Empty", "Quoted", "Single", "Inner", "Number",
                                      "Hex", "Bad", "Big", "Dup"}));
  EXPECT_TRUE(ini.Section_Exists("LAST"));
  // The "top" line before the first header does not create an unnamed section.
  EXPECT_FALSE(ini.Section_Exists(""));
}

TEST(Ini_File, Missing_File_Reads_Empty_And_Is_Created_On_First_Write) {
  Temp_Dir dir;
  Ini_File ini(dir.File("new.ini"));
  EXPECT_TRUE(ini.Read_Sections().empty());
  EXPECT_EQ(ini.Read_String("A", "b", "dflt"), "dflt");
  // Outside a batch a write reaches the disk at once, creating the missing section header along
  // with the key.
  ini.Write_String("A", "b", "c");
  EXPECT_EQ(Read_All(dir.File("new.ini")), "[A]\nb=c\n");
}

TEST(Ini_File, Write_Back_Keeps_Comments_Order_And_Line_Ends) {
  Temp_Dir dir;
  const std::string path = dir.File("keep.ini");
  // The last line has no line break on purpose: adding a key to [Options] must first end that
  // line, and with \r\n like the rest of the file.
  Write_All(path,
            "; settings\r\n"
            "[View]\r\n"
            "Unknown_Key = kept as written\r\n"
            "File_Splitter=300\r\n"
            "; about the next section\r\n"
            "\r\n"
            "[Options]\r\n"
            "Language=English");
  Ini_File ini(path);
  ini.Write_Integer("view", "file_splitter", 250);  // existing key, other case: keeps its spelling
  // The key goes directly after File_Splitter, not at the end of the block, so the comment and
  // blank line stay with [Options], which they introduce.
  ini.Write_String("View", "New_Key", "x");         // new key after the last entry
  ini.Write_Bool("Options", "Import_Files", true);
  // The value is saved in quotes because reading trims outer blanks; without them " spaced " would
  // come back as "spaced".
  ini.Write_String("Colors", "Texts", " spaced ");  // new section at the end
  EXPECT_EQ(Read_All(path),
            "; settings\r\n"
            "[View]\r\n"
            "Unknown_Key = kept as written\r\n"
            "File_Splitter=250\r\n"
            "New_Key=x\r\n"
            "; about the next section\r\n"
            "\r\n"
            "[Options]\r\n"
            "Language=English\r\n"
            "Import_Files=1\r\n"
            "\r\n"
            "[Colors]\r\n"
            "Texts=\" spaced \"\r\n");
  // What was written reads back the same from a fresh object.
  const Ini_File again(path);
  EXPECT_EQ(again.Read_String("Colors", "Texts"), " spaced ");
  EXPECT_EQ(again.Read_Integer("View", "File_Splitter", 0), 250);
  EXPECT_EQ(again.Read_Section_Keys("View"),
            (std::vector<std::string>{"Unknown_Key", "File_Splitter", "New_Key"}));
}

TEST(Ini_File, Erase_Section_And_Delete_Key) {
  Temp_Dir dir;
  const std::string path = dir.File("e.ini");
  // [A] and [a] count as the same section, and x and X as the same key.
  Write_All(path, "[A]\nx=1\ny=2\nX=3\n[B]\nz=1\n[a]\nw=1\n[C]\nq=1\n");
  Ini_File ini(path);
  // Removing just x=1 would let X=3 show through as the value, so both lines go.
  ini.Delete_Key("a", "X");  // every occurrence in the first [A]
  EXPECT_EQ(Read_All(path), "[A]\ny=2\n[B]\nz=1\n[a]\nw=1\n[C]\nq=1\n");
  // If the second block stayed, the erased section would seem to come back holding w=1.
  ini.Erase_Section("A");  // both blocks
  EXPECT_EQ(Read_All(path), "[B]\nz=1\n[C]\nq=1\n");
  EXPECT_EQ(ini.Read_Sections(), (std::vector<std::string>{"B", "C"}));
  // Deleting something that is not there is not an error and leaves the file unchanged.
  ini.Delete_Key("B", "missing");
  ini.Erase_Section("missing");
  EXPECT_EQ(Read_All(path), "[B]\nz=1\n[C]\nq=1\n");
}

TEST(Ini_File, Values_Round_Trip) {
  Temp_Dir dir;
  Ini_File ini(dir.File("r.ini"));
  // These values could be damaged by the reading rules: outer blanks are trimmed, an enclosing
  // pair of quotes is stripped, and the key ends at the first equals sign. The writer must protect
  // each one so that it reads back exactly.
  const std::string values[] = {"",      " lead",           "trail ",  "\"both\"", "'single'",
                                "a=b=c", "; not a comment", "Ünïcödé", "\"open"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ini.Write_String("S", "k" + std::to_string(i), values[i]);
  }
  // A fresh object reads the values from disk, not from the memory of the one that wrote them.
  const Ini_File back(dir.File("r.ini"));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(back.Read_String("S", "k" + std::to_string(i)), values[i]) << values[i];
  }
  // A line break cannot live in a one-line value: it becomes a blank.
  ini.Write_String("S", "multi", "one\ntwo");
  EXPECT_EQ(Ini_File(dir.File("r.ini")).Read_String("S", "multi"), "one two");
}

TEST(Ini_File, Bad_Names_And_Read_Only_Files_Are_Refused) {
  Temp_Dir dir;
  Ini_File ini(dir.File("n.ini"));
  // Written as they stand, such names would read back as something else: "a=b" would become key
  // "a", ";k" a comment, "[k" the start of a header, and a line break would split the entry.
  const std::pair<std::string, std::string> bad[] = {
      {"", "k"}, {"S", ""}, {"S]", "k"}, {"S", "a=b"}, {"S", "x\ny"}, {"S", ";k"}, {"S", "[k"}};
  for (const auto& [section, key] : bad) {
    EXPECT_THROW(ini.Write_String(section, key, "v"), Error) << section << "/" << key;
  }
  // Names are checked before anything is saved, so refused writes do not even create the file.
  EXPECT_FALSE(std::filesystem::exists(dir.File("n.ini")));

  Write_All(dir.File("ro.ini"), "[A]\nk=1\n");
  Ini_File ro(dir.File("ro.ini"), platform::Real_File_System(), Ini_File::Mode::Read_Only);
  EXPECT_THROW(ro.Write_String("A", "k", "2"), Error);
  EXPECT_THROW(ro.Erase_Section("A"), Error);
  EXPECT_EQ(Read_All(dir.File("ro.ini")), "[A]\nk=1\n");
}

TEST(Ini_File, Failed_Write_Leaves_File_And_Object_As_Saved) {
  Temp_Dir dir;
  const std::string path = dir.File("f.ini");
  const std::string original = "[A]\nk=1\n";
  Write_All(path, original);
  Full_Disk fs;
  Ini_File ini(path, fs);
  // The disk fills up after loading, so the object already holds k=1 and has a saved state to
  // return to.
  fs.full = true;
  // One write changes an existing key and the other would add a section; both must be undone in
  // memory as well as kept off the disk.
  EXPECT_THROW(ini.Write_String("A", "k", "2"), Error);
  EXPECT_THROW(ini.Write_String("B", "new", "x"), Error);
  EXPECT_EQ(Read_All(path), original);
  EXPECT_EQ(ini.Read_String("A", "k"), "1");
  EXPECT_FALSE(ini.Section_Exists("B"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  fs.full = false;
  // The same object works again once there is space. The result has no [B], so the failed changes
  // were dropped and not kept for the next save.
  ini.Write_String("A", "k", "3");
  EXPECT_EQ(Read_All(path), "[A]\nk=3\n");
}

TEST(Ini_File, Unreadable_File_Is_Never_Written_Over) {
  Temp_Dir dir;
  const std::string path = dir.File("folder.ini");
  std::filesystem::create_directory(path);  // reading a folder fails
  // A failed load does not throw here: reads give their defaults, but writes are refused, since
  // saving would replace content that was never read.
  Ini_File ini(path);
  EXPECT_EQ(ini.Read_String("A", "k", "d"), "d");
  EXPECT_THROW(ini.Write_String("A", "k", "v"), Error);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Counts saves so batching can be checked.
class Counting_File_System : public platform::Posix_File_System {
 public:
  int saves = 0;
  void Write_File_Atomic(const std::string& path, std::string_view data) override {
    // Counted before the real save runs, so a save that throws would count too.
    ++saves;
    Posix_File_System::Write_File_Atomic(path, data);
  }
};

TEST(Ini_File, Batch_Saves_Once_And_Drops_Changes_On_Exception) {
  Temp_Dir dir;
  const std::string path = dir.File("b.ini");
  Counting_File_System fs;
  Ini_File ini(path, fs);
  {
    // Writes are held back until the outermost batch ends: 40 items and one name make a single
    // save. The inner batch ends without saving, which is why the count is checked while the outer
    // one is still open.
    Ini_File::Batch batch(ini);
    for (int i = 0; i < 40; ++i) ini.Write_Integer("Q", "Item_" + std::to_string(i), i);
    {
      Ini_File::Batch nested(ini);
      ini.Write_String("Q", "Name", "query");
    }
    EXPECT_EQ(fs.saves, 0);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(fs.saves, 1);
  EXPECT_EQ(Ini_File(path).Read_Integer("Q", "Item_39", -1), 39);

  const std::string before = Read_All(path);
  try {
    // Leaving through an exception discards the batch. The object must go back too, so "Name"
    // reads "query" again even though its whole section had been erased.
    Ini_File::Batch batch(ini);
    ini.Write_String("Q", "Name", "half written");
    ini.Erase_Section("Q");
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fs.saves, 1);
  EXPECT_EQ(Read_All(path), before);
  EXPECT_EQ(ini.Read_String("Q", "Name"), "query");

  // Writing a value that is already stored saves nothing.
  ini.Write_String("Q", "name", "query");
  EXPECT_EQ(fs.saves, 1);
}

TEST(Ini_File, Legacy_Language_Files_Are_Decoded) {
  // "Russian" with Cyrillic values in Windows-1251, a German file in 1252,
  // and the Cyrillic bytes with no language name to go by.
  const std::string cp1251_value = "\xCE\xF2\xEC\xE5\xED\xE0";  // "Отмена"
  // A code page of 0 goes with text that is already UTF-8. "Russian" leads to 1251 and "Deutsch"
  // to 1252, "?" leaves the bytes to decide, and an explicit Codepage beats the language: 0xC0 is
  // Cyrillic А in 1251 but À in 1252. The German literal is split because a hex escape would
  // swallow the "e" or "b" after it as further digits.
  struct Case {
    std::string bytes;
    int code_page;
    std::string expected;
  } cases[] = {
      {"[Info]\r\nLanguage=Russian\r\n[Cap]\r\ncap_Error=" + cp1251_value + "\r\n", 1251, "Отмена"},
      {"[Info]\nLanguage=?\n[Cap]\ncap_Error=" + cp1251_value + " " + cp1251_value + "\n", 1251,
       "Отмена Отмена"},
      {"[Info]\nLanguage=Deutsch\n[Cap]\ncap_Error=Gr\xF6\xDF"
       "e \xFC"
       "ber\n",
       1252, "Größe über"},
      {"[Info]\nLanguage=Deutsch\nCodepage=1251\n[Cap]\ncap_Error=\xC0\n", 1251, "А"},
      {"[Info]\nLanguage=Русский\n[Cap]\ncap_Error=Ошибка\n", 0, "Ошибка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // No encoding is passed, so it has to be worked out from the content.
    const Ini_File ini = Ini_File::From_Bytes(c.bytes);
    EXPECT_EQ(ini.Source_Code_Page(), c.code_page);
    EXPECT_EQ(ini.Read_String("cap", "CAP_ERROR"), c.expected);
  }
}

TEST(Ini_File, Utf8_Byte_Order_Mark_Is_Skipped_And_Kept) {
  Temp_Dir dir;
  const std::string path = dir.File("bom.ini");
  // Unless the three mark bytes are skipped, the first line does not begin with "[" and the [A]
  // header would be missed.
  Write_All(path, "\xEF\xBB\xBF[A]\nk=1\n");
  Ini_File ini(path);
  EXPECT_EQ(ini.Read_Sections(), std::vector<std::string>{"A"});
  ini.Write_String("A", "k", "2");
  EXPECT_EQ(Read_All(path), "\xEF\xBB\xBF[A]\nk=2\n");
}

}  // namespace
}  // namespace tessary::settings
