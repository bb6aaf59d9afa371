// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/macro_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "extensions/extension_fixture.h"
#include "support/test_support.h"

namespace tessary::extensions {
namespace {

namespace fsys = std::filesystem;

// Checks macro scripts from their text to the program a line may start. The tests cover which
// texts are valid scripts and what lines they yield, how a line splits into name and value, how
// the scripts of two folders are listed and get shortcuts, and how a command is split and matched
// to a program. Each test stands alone; those that need files write them to a temporary folder of
// their own.
TEST(Macro_Scripts, What_Makes_A_Script_And_Its_Lines) {
  struct Case {
    const char* what;
    // The "not text" case needs its explicit length. The three lines are 7 + 25 + 17 = 49 bytes,
    // so 50 takes in the zero byte; without a length the text would end before it and be a valid
    // script.
    std::string text;
    bool valid;
    Macro_Condition condition;
    // What the parser must return: blanks around the name and value are gone, an equals sign with
    // nothing after it is dropped, and blank lines and comments are left out. "Search_Name_E =
    // *.jpg " gives "Search_Name_E=*.jpg" and "OK_B=" gives "OK_B".
    std::vector<std::string> lines;
  } cases[] = {
      {"every line form",
       "[Info]\r\nVer=Tessary Macro Script\r\nCondition=Main\r\n[Macro]\r\nSearch_A\r\n"
       "Search_Name_E = *.jpg \r\nOK_B=\r\n; a comment\r\n\r\n#Run=tool --x \"a b\"\r\nOK_B\r\n",
       true, Macro_Condition::Main, {"Search_A", "Search_Name_E=*.jpg", "OK_B", "#Run=tool --x \"a b\"", "OK_B"}},
      {"sections and keys in any case, Macro before Info", "[macro]\nA\n[INFO]\nver=Tessary Macro Script\ncondition=Always\n",
       true, Macro_Condition::Always, {"A"}},
      {"search", "[Info]\nVer=Tessary Macro Script\nCondition=Search\n[Macro]\nA\n", true, Macro_Condition::Search,
       {"A"}},
      {"a second Macro section is not read", "[Info]\nVer=Tessary Macro Script\nCondition=Always\n[Macro]\nA\n[Macro]\nB\n",
       true, Macro_Condition::Always, {"A"}},
      {"no commands", "\xEF\xBB\xBF[Info]\nVer=Tessary Macro Script\nCondition=Always\n", true, Macro_Condition::Always, {}},
      {"another version", "[Info]\nVer=Tessary Macro Script 2\nCondition=Always\n[Macro]\nA\n", false, {}, {}},
      {"version in the wrong case", "[Info]\nVer=tessary macro script\nCondition=Always\n", false, {}, {}},
      {"no condition", "[Info]\nVer=Tessary Macro Script\n[Macro]\nA\n", false, {}, {}},
      {"unknown condition", "[Info]\nVer=Tessary Macro Script\nCondition=Sometimes\n", false, {}, {}},
      {"keys outside Info", "Ver=Tessary Macro Script\nCondition=Always\n[Macro]\nA\n", false, {}, {}},
      {"not text", std::string("[Info]\nVer=Tessary Macro Script\nCondition=Always\n\0\x01\x02", 50), false, {}, {}},
      {"garbage", "\x7f" "ELF\x02\x01\x01\xff\xfe[[[===]]]", false, {}, {}},
      {"empty", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Macro_Condition condition = Macro_Condition::Always;
    // Starts with an entry that no case expects, so the parser has to empty the list even for a
    // text it refuses.
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(Parse_Macro(c.text, condition, lines), c.valid);
    // For a refused text the condition has no agreed value and is not compared.
    if (c.valid) {
      EXPECT_EQ(condition, c.condition);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Macro_Scripts, Lines_Split_At_The_First_Equals) {
  auto s = Split_Macro_Line("Search_Name_E=a=b");
  EXPECT_EQ(s.name, "Search_Name_E");
  EXPECT_EQ(s.value, "a=b");
  s = Split_Macro_Line("OK_B");
  EXPECT_EQ(s.name, "OK_B");
  EXPECT_EQ(s.value, "");
  // The name is matched in any case but as a whole, so "#Running" is an ordinary line.
  EXPECT_TRUE(Split_Macro_Line("#run=x").Is_Run());
  EXPECT_FALSE(Split_Macro_Line("#Running").Is_Run());
}

TEST(Macro_Scripts, Listed_In_Name_Order_With_Their_Shortcuts) {
  testing::Temp_Dir dir;
  const std::string shipped = dir.path() + "/Macros/", own = dir.path() + "/user/Macros/";
  fsys::create_directories(shipped);
  fsys::create_directories(own);
  const std::string valid = "[Info]\nVer=Tessary Macro Script\nCondition=Always\n[Macro]\nA\n";
  for (int i = 1; i <= 10; ++i) {
    testing::Write_All(shipped + "Macro " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".tsy_macro", valid);
  }
  // Broken has the right extension and a wrong version, and notes.txt a valid text under a wrong
  // extension, so each is left out for one reason only.
  testing::Write_All(shipped + "Broken.tsy_macro", "[Info]\nVer=Other\n");
  testing::Write_All(shipped + "notes.txt", valid);
  testing::Write_All(own + "Macro 03.tsy_macro", valid);
  const T_Macro_List list = Scan_Macros({{shipped, false}, {own, true}});
  // Eleven valid scripts give ten entries, because the user's "Macro 03" takes the place of the
  // shipped one with that name and keeps its position.
  ASSERT_EQ(list.Count, 10);
  EXPECT_EQ(list.Items[0].Name, "Macro 01");
  EXPECT_EQ(list.Items[2].Path, own + "Macro 03.tsy_macro");
  EXPECT_EQ(list.Items[9].Name, "Macro 10");
  EXPECT_EQ(Macro_Shortcut(0), "Ctrl+Shift+1");
  EXPECT_EQ(Macro_Shortcut(8), "Ctrl+Shift+9");
  EXPECT_EQ(Macro_Shortcut(9), "Ctrl+Shift+A");
  // Indexes 0 to 8 take the digits 1 to 9 and 9 to 34 the letters A to Z, 35 shortcuts in all;
  // index 35 gets an empty text. The designer has only the nine digits.
  EXPECT_EQ(Macro_Shortcut(34), "Ctrl+Shift+Z");
  EXPECT_EQ(Macro_Shortcut(35), "");
  EXPECT_EQ(Designer_Shortcut(0), "Ctrl+1");
  EXPECT_EQ(Designer_Shortcut(8), "Ctrl+9");
  EXPECT_EQ(Designer_Shortcut(9), "");
}

TEST(Macro_Scripts, Commands_Split_Without_A_Shell) {
  // Quotes inside a word join it, so e"f g"h is one argument, and a double quote within single
  // quotes is kept. ";ls" and "$HOME" stay plain text, as no shell reads the line.
  EXPECT_EQ(Split_Command_Line(R"(tool /x "a b" 'c "d"' e"f g"h  ;ls $HOME)"),
            (std::vector<std::string>{"tool", "/x", "a b", "c \"d\"", "ef gh", ";ls", "$HOME"}));
  EXPECT_EQ(Split_Command_Line("tool \"\""), (std::vector<std::string>{"tool", ""}));
  // A blank command is a list without arguments, while an open quote gives no list at all, so
  // callers can tell the two apart.
  EXPECT_EQ(Split_Command_Line("   "), std::vector<std::string>{});
  EXPECT_FALSE(Split_Command_Line("tool \"open"));
}

TEST(Macro_Scripts, Run_Starts_Only_Programs_Of_The_Macros_Folder) {
  testing::Temp_Dir dir;
  const std::string macros = dir.path() + "/Macros/";
  fsys::create_directories(macros + "sub");
  Write_Program(macros + "tool", "#!/bin/sh\n");
  Write_Program(macros + "sub/deep", "#!/bin/sh\n");
  Write_Program(dir.path() + "/outside", "#!/bin/sh\n");
  testing::Write_All(macros + "data.txt", "");
  // One link stays inside the folder and two lead out of it. What decides is the place a link
  // leads to, not the place where it lies.
  fsys::create_symlink("tool", macros + "alias");
  fsys::create_symlink("../outside", macros + "escape");
  fsys::create_symlink("/bin/sh", macros + "shell");

  std::string error;
  auto call = Resolve_Run_Command(macros, "tool /x \"two words\"", error);
  ASSERT_TRUE(call) << error;
  // The result is the path with its links resolved. The expected one is made canonical too, as the
  // temporary folder may itself lie behind a link.
  EXPECT_EQ(call->program, fsys::canonical(macros + "tool").string());
  EXPECT_EQ(call->arguments, (std::vector<std::string>{"/x", "two words"}));
  // The folder has no "tool.exe": a command written with that ending finds the program "tool".
  call = Resolve_Run_Command(macros, "tool.exe", error);
  ASSERT_TRUE(call) << error;
  EXPECT_TRUE(call->arguments.empty());
  EXPECT_TRUE(Resolve_Run_Command(macros, "alias", error)) << error;

  // "why" is a part of the expected message. "sub/deep" is a real program below the folder and is
  // still refused, because a command may name only programs directly in it. "data.txt" lacks the
  // right to execute, and "sub" is a folder.
  struct Refused {
    const char* command;
    const char* why;
  } refused[] = {
      {"../outside", "is not a program of the Macros folder"},
      {"sub/deep", "is not a program of the Macros folder"},
      {"/bin/sh -c id", "is not a program of the Macros folder"},
      {"..\\outside", "is not a program of the Macros folder"},
      {"..", "is not a program of the Macros folder"},
      {"escape", "leads out of the Macros folder"},
      {"shell -c id", "leads out of the Macros folder"},
      {"missing", "does not exist"},
      {"data.txt", "is not a program one may run"},
      {"sub", "is not a program one may run"},
      {"", "no program named"},
      {"tool \"x", "a quote is not closed"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.command);
    // Cleared so that the message of the row before cannot satisfy this one.
    error.clear();
    EXPECT_FALSE(Resolve_Run_Command(macros, r.command, error));
    EXPECT_NE(error.find(r.why), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace tessary::extensions
