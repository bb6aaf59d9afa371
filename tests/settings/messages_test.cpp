// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/settings/settings.h"
#include "support/test_support.h"

namespace tessary::settings {
namespace {

using testing::Scripted_Prompter;
using testing::Temp_Dir;
using testing::Write_All;

TEST(Message_Table, Row_Counts_And_Unique_Keys) {
  const std::pair<Message_Section, std::size_t> expected[] = {
      {Message_Section::Cap, 83},
      {Message_Section::Err, 9},
      {Message_Section::Msg, 39},
      {Message_Section::Columns, 5},
      {Message_Section::Loans_List_Filters, 4},
      {Message_Section::Loans_Type_Name, 2}};
  // One set serves all sections, because Find_Message takes a key without its section and a
  // repeated key would be ambiguous.
  std::set<std::string_view> keys;
  for (const auto& [section, rows] : expected) {
    EXPECT_EQ(Message_Rows(section).size(), rows) << Message_Section_Name(section);
    for (const auto& row : Message_Rows(section)) {
      EXPECT_TRUE(keys.insert(row.Key).second) << row.Key;
      EXPECT_FALSE(row.Default_Text.empty()) << row.Key;
    }
  }
  // The enumerations follow the table order.
  EXPECT_EQ(Message_Rows(Message_Section::Cap)[cap_Switch_Properties].Key, "cap_Switch_Properties");
  // Enumerators serve as row indexes. A row added above this one without its enumerator would
  // shift the table and make the name differ.
  EXPECT_EQ(Message_Rows(Message_Section::Msg)[msg_Confirm_Search_Page_Closing].Key,
            "msg_Confirm_Search_Page_Closing");
  EXPECT_EQ(Message_Rows(Message_Section::Loans_Type_Name)[loans_type_from].Key, "loans_type_from");
}

// Every message key that the rest of the program refers to by name exists.
TEST(Message_Table, Every_Referenced_Key_Exists) {
  std::ifstream in(std::string(TESSARY_SOURCE_DIR) + "/tests/fixtures/message_keys_referenced.txt");
  ASSERT_TRUE(in) << "fixture missing";
  std::string key;
  int count = 0;
  while (std::getline(in, key)) {
    if (key.empty() || key[0] == '#') continue;
    ++count;
    EXPECT_TRUE(Find_Message(key).has_value()) << key;
  }
  // Guards against a fixture that is empty or cut short, with which the loop would pass having
  // checked almost nothing.
  EXPECT_GT(count, 100);
}

// Texts kept in sections of their own of the language file: the file's
// text, else the built-in English, line breaks expanded either way.
TEST(Message_Catalogue_Texts, Section_Texts_Come_From_The_Language_File) {
  Message_Catalogue texts;
  EXPECT_EQ(texts.Section_Text("Archive", "Nothing_Restored", "%s; nothing\\nwas restored"),
            "%s; nothing\r\nwas restored");
  texts.Use_Language_Bytes("[Info]\nLanguage=Testisch\n[Archive]\nNothing_Restored=%s; nichts\\nda\n"
                           "Empty=\n");
  EXPECT_EQ(texts.Section_Text("archive", "nothing_restored", "%s; nothing was restored"),
            "%s; nichts\r\nda");
  EXPECT_EQ(texts.Section_Text("Archive", "Empty", "built-in"), "built-in");
  EXPECT_EQ(texts.Section_Text("Archive", "Missing", "built-in"), "built-in");
}

// The texts are written as they are shown: a doubled apostrophe ("Can''t") is
// the escaping of another language's string literals and must not reach the
// user, neither from the built-in texts nor from a shipped language file.
TEST(Message_Table, No_Text_Shows_A_Doubled_Apostrophe) {
  Message_Catalogue texts(std::string(TESSARY_SOURCE_DIR) + "/data");
  // A record with no file name selects the built-in texts, so they go through the same loop as the
  // files.
  std::vector<TInterface_File_Rec> languages = {TInterface_File_Rec{}};  // built-in English
  for (const auto& file : texts.Scan_Language_Files()) languages.push_back(file);
  // Three means the built-in entry plus the two shipped files; with fewer, the loop would skip a
  // language unnoticed.
  ASSERT_GE(languages.size(), 3u) << "English.lng and German.lng are shipped";
  const Message_Section sections[] = {Message_Section::Cap,
                                      Message_Section::Err,
                                      Message_Section::Msg,
                                      Message_Section::Columns,
                                      Message_Section::Loans_List_Filters,
                                      Message_Section::Loans_Type_Name};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.File_Name.empty() ? "built-in" : language.File_Name);
    texts.Set_Current_Language(language);
    texts.Open_Language_File();
    for (const auto section : sections) {
      const auto rows = Message_Rows(section);
      for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const std::string text = texts.Message_Text(section, i);
        EXPECT_EQ(text.find("''"), std::string::npos)
            << rows[static_cast<std::size_t>(i)].Key << ": " << text;
      }
    }
  }
  // Goes back to the built-in texts, as the loop leaves the last language file open.
  texts.Set_Current_Language({});
  texts.Open_Language_File();
  EXPECT_EQ(texts.Text("err_CANT_Delete_CD"), "Can't delete CD");
}

}  // namespace
}  // namespace tessary::settings
