// SPDX-License-Identifier: GPL-3.0-or-later
// The schemes a user chooses and edits: the user's folder merged with the
// program's, copies made before a program scheme changes, the editor's file
// operations, rule writing that keeps the order of rules, and the rule a
// sample file name matches.

#include "core/scanning/scheme_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/error.h"
#include "core/scanning/import_scheme.h"
#include "test_support.h"

namespace tessary::scanning {
namespace {

using testing::Read_All;
using testing::Write_All;

// Tries the scheme functions on two real temporary folders, one for the user and one for the
// program. The tests write small scheme files, call the listing, file or rule functions, then
// check the outcome by another route: the parser, the raw bytes or a new listing. A catalogue
// entry carries a path and a user flag, and that flag decides whether a change acts on the file,
// is refused or goes to a copy. The header below opens the scheme files written here; rules follow
// it as further sections.
constexpr char kHead[] = "[Scheme_Info]\nName=n\nAuthor=a\nTSY_Version=2\n";

class Scheme_List_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(program);
  }
  // Joins the entries in catalogue order, so one string comparison covers order, spelling and
  // origin at once. A space follows the last entry too.
  std::string Names(const Scheme_Catalogue& c) {
    std::string out;
    for (const auto& e : c.schemes) out += e.file_name + (e.user ? "(u) " : "(p) ");
    return out;
  }
  testing::Temp_Dir dir;
  // Both paths are built from dir, and members are initialised in the order they are declared, so
  // dir has to stay above them.
  std::string user = dir.File("user/Is");
  std::string program = dir.File("program/Is");
};

TEST_F(Scheme_List_Test, The_User_Folder_Hides_The_Programs_Scheme_Of_The_Same_Name) {
  Write_All(program + "/default.tsy_is", kHead);
  Write_All(program + "/Music.tsy_is", kHead);
  Write_All(program + "/readme.txt", "not a scheme");
  // Differs from the program's default.tsy_is only in letter case and still hides it: the list
  // below has one default, the user's.
  Write_All(user + "/DEFAULT.tsy_is", kHead);
  Write_All(user + "/alpha.TSY_IS", kHead);
  const Scheme_Catalogue c = List_All_Schemes(user, program, "music");
  // The order ignores letter case across both folders: alpha comes before DEFAULT, where a plain
  // byte order would put the capital D first. The extension .TSY_IS counts as well, and readme.txt
  // is left out.
  EXPECT_EQ(Names(c), "alpha.TSY_IS(u) DEFAULT.tsy_is(u) Music.tsy_is(p) ");
  ASSERT_NE(c.Selected(), nullptr);
  // The wanted scheme was given as "music", without extension and in another case.
  EXPECT_EQ(c.Selected()->file_name, "Music.tsy_is");
  // A name that is not there selects the first entry. The index -1 is kept for an empty list,
  // which two missing folders give without an error.
  EXPECT_EQ(List_All_Schemes(user, program, "unknown").selected, 0);
  EXPECT_EQ(List_All_Schemes(dir.File("none"), dir.File("none2")).selected, -1);
}

TEST_F(Scheme_List_Test, Names_Typed_For_New_Schemes) {
  // An empty result means the name is refused. Outer blanks are dropped and a typed extension is
  // not doubled; a slash, a leading dot or a control character refuses the whole name instead of
  // being removed from it.
  const struct {
    const char* typed;
    const char* file;
  } cases[] = {{"photos", "photos.tsy_is"},
               {" photos ", "photos.tsy_is"},
               {"x.tsy_is", "x.tsy_is"},
               {"", ""},
               {"a/b", ""},
               {".hidden", ""},
               {"tab\there", ""},
               {".tsy_is", ""}};
  for (const auto& c : cases) EXPECT_EQ(Scheme_File_Name(c.typed), c.file) << c.typed;
  EXPECT_EQ(Scheme_File_Name(std::string(300, 'x')), "");
  EXPECT_EQ(Scheme_Display_Name("photos.tsy_is"), "photos");
}

TEST_F(Scheme_List_Test, Create_Copy_Rename_And_Delete) {
  Write_All(program + "/default.tsy_is",
            std::string(kHead) + "[T]\nMask=*.txt\nCmd=COPY\nActive=1\n");
  std::string error;
  // On success the path of the new file comes back and error is empty; a refusal gives an empty
  // path and a text in error.
  const std::string created = Create_Scheme(user, "mine", "anna", error);
  ASSERT_EQ(error, "");
  TImport_Scheme_Parser loaded;
  EXPECT_EQ(loaded.Load_Scheme(created), TImport_Scheme_Parser::kLoaded);
  EXPECT_EQ(loaded.Name, "mine");
  EXPECT_EQ(loaded.Author, "anna");
  // A name taken (in any letter case) is refused and the file stays.
  EXPECT_EQ(Create_Scheme(user, "MINE", "x", error), "");
  // Some file systems would hold mine.tsy_is and MINE.tsy_is side by side, so the refusal cannot
  // be left to the system.
  EXPECT_NE(error.find("exists already"), std::string::npos);

  // A program scheme is copied; the original is not touched.
  const Scheme_Catalogue c = List_All_Schemes(user, program, "default");
  const std::string copy = Copy_Scheme(*c.Selected(), user, "work", error);
  // error still held the text of the refused Create_Scheme, so this also shows that a successful
  // call clears it.
  ASSERT_EQ(error, "");
  EXPECT_EQ(Read_All(copy), Read_All(program + "/default.tsy_is"));
  // It cannot be renamed or deleted: it would come back at the next start.
  EXPECT_EQ(Rename_Scheme(*c.Selected(), "other", error), "");
  EXPECT_NE(error.find("comes with the program"), std::string::npos);
  EXPECT_FALSE(Delete_Scheme(*c.Selected(), error));
  EXPECT_TRUE(std::filesystem::exists(program + "/default.tsy_is"));

  // A user scheme is renamed and deleted.
  const Scheme_Entry work{"work.tsy_is", copy, true};
  const std::string renamed = Rename_Scheme(work, "Work 2", error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_EQ(Rename_Scheme({"Work 2.tsy_is", renamed, true}, "mine", error), "");  // taken
  EXPECT_TRUE(std::filesystem::exists(renamed));
  EXPECT_TRUE(Delete_Scheme({"Work 2.tsy_is", renamed, true}, error));
  EXPECT_FALSE(std::filesystem::exists(renamed));

  // The first change of a program scheme works on the user's copy.
  const std::string writable = Writable_Scheme_Path(*c.Selected(), user);
  // The copy keeps the file name. That is what makes it hide the program's scheme in the next
  // listing, where the selected default is now the user's.
  EXPECT_EQ(writable, user + "/default.tsy_is");
  EXPECT_TRUE(std::filesystem::exists(writable));
  EXPECT_EQ(List_All_Schemes(user, program, "default").Selected()->user, true);
}

TEST_F(Scheme_List_Test, Rules_Are_Checked_Before_They_Are_Written) {
  // The fields are name, active, mask, action, smallest size, largest size and limit. Check_Rule
  // returns an empty text for a rule that may be written.
  Rule_Edit ok{"Texts", true, "*.txt", "COPY", 0, kDefault_Size_Max, ""};
  EXPECT_EQ(Check_Rule(ok), "");
  struct Case {
    const char* what;
    Rule_Edit rule;
  };
  // Each rule has one thing wrong, so a row that passes by mistake points to a single check. A "]"
  // would end the section line early, and "scheme_info" would meet the header section in spite of
  // its lower case.
  const Case bad[] = {
      {"no name", {"", true, "*.txt", "COPY", 0, 10, ""}},
      {"a bracket in the name", {"a]b", true, "*.txt", "COPY", 0, 10, ""}},
      {"the info section", {"scheme_info", true, "*.txt", "COPY", 0, 10, ""}},
      {"no mask", {"r", true, " ", "COPY", 0, 10, ""}},
      {"no action", {"r", true, "*", "", 0, 10, ""}},
      {"a program, not a library", {"r", true, "*", "convert.exe", 0, 10, ""}},
      {"a library with a path", {"r", true, "*", "../evil.so", 0, 10, ""}},
      {"minimum above maximum", {"r", true, "*", "COPY", 20, 10, ""}},
      {"negative size", {"r", true, "*", "COPY", -1, 10, ""}},
      {"limit 0", {"r", true, "*", "COPY", 0, 10, "0"}},
      {"limit 100%", {"r", true, "*", "COPY", 0, 10, "100%"}},
      {"limit not a number", {"r", true, "*", "COPY", 0, 10, "lots"}},
  };
  for (const Case& c : bad) EXPECT_NE(Check_Rule(c.rule), "") << c.what;
  // The accepted side of the same limits: a bare library name and a percentage below 100.
  EXPECT_EQ(Check_Rule({"r", true, "*.htm", "htmstrip.dll", 0, 10, "50%"}), "");
}

// The second argument of Write_Rule names the section to replace, which keeps its place even under
// a new name; an empty one appends. The place matters because the first rule that matches a file
// is the one used.
TEST_F(Scheme_List_Test, Writing_Rules_Keeps_Their_Order_And_The_File_Loads) {
  const std::string path = user + "/s.tsy_is";
  Write_All(path, std::string(kHead) +
                      "; my scheme\n[First]\nMask=*.txt\nCmd=COPY\nActive=1\n"
                      "[Second]\nMask=*.htm\nCmd=htmstrip.dll\nParam_1=1000\nActive=0\n");
  // The first rule renamed and changed: it stays first, the comment stays.
  Write_Rule(path, "First", {"Notes", false, "*.txt;*.nfo", "COPY", 10, 5000, "50%"});
  // A new rule goes to the end.
  Write_Rule(path, "",
             {"Pictures", true, "<all_pictures>", "tagprobe.so", 0, kDefault_Size_Max, ""});
  TImport_Scheme_Parser s;
  ASSERT_EQ(s.Load_Scheme(path), TImport_Scheme_Parser::kLoaded) << s.Bad_Section;
  ASSERT_EQ(s.Rules.size(), 3u);
  EXPECT_EQ(s.Rules[0].Name, "Notes");
  EXPECT_FALSE(s.Rules[0].Active);
  EXPECT_EQ(s.Rules[0].Size_Min, 10);
  EXPECT_EQ(s.Rules[0].Size_Max, 5000);
  // COPY together with a limit is read as a partial copy, and the percent sign of "50%" sets the
  // limit mode.
  EXPECT_EQ(s.Rules[0].Action.Kind, TParsed_Action_Data::kCopy_Part);
  EXPECT_EQ(s.Rules[0].Action.Limit_Mode, TParsed_Action_Data::kPercent);
  EXPECT_EQ(s.Rules[1].Name, "Second");
  EXPECT_EQ(s.Rules[2].Name, "Pictures");
  EXPECT_NE(Read_All(path).find("; my scheme"), std::string::npos);
  // The rule reads back as written (the mask word not expanded).
  const auto pictures = Read_Rule(path, "Pictures");
  ASSERT_TRUE(pictures.has_value());
  EXPECT_EQ(pictures->mask, "<all_pictures>");
  EXPECT_EQ(pictures->size_max, kDefault_Size_Max);

  // A bad rule is refused and the file is left as it was.
  const std::string before = Read_All(path);
  // The empty mask fails the check before anything is written, so the exception leaves no
  // half-changed file.
  EXPECT_THROW(Write_Rule(path, "Notes", {"Notes", true, "", "COPY", 0, 1, ""}), Error);
  EXPECT_EQ(Read_All(path), before);

  Delete_Rule(path, "Second");
  ASSERT_EQ(s.Load_Scheme(path), TImport_Scheme_Parser::kLoaded);
  // The same parser object is loaded again and holds 2 rules, not 3 + 2: a load replaces the rules
  // of the one before.
  ASSERT_EQ(s.Rules.size(), 2u);
  EXPECT_EQ(s.Rules[1].Name, "Pictures");
  // The scheme's own section is never deleted as a rule.
  Delete_Rule(path, "Scheme_Info");
  EXPECT_EQ(s.Load_Scheme(path), TImport_Scheme_Parser::kLoaded);
}

TEST_F(Scheme_List_Test, The_Rule_A_Sample_Name_Matches_And_How_Actions_Read) {
  const std::string path = user + "/m.tsy_is";
  Write_All(path, std::string(kHead) +
                      "[Off]\nMask=*.txt\nCmd=COPY\n"
                      "[Small texts]\nMask=*.txt\nCmd=COPY\nSize_Max=100\nActive=1\n"
                      "[Texts]\nMask=*.txt;*.nfo\nCmd=COPY\nParam_1=4096\nActive=1\n"
                      "[Html]\nMask=*.htm\nCmd=htmstrip.dll\nParam_1=20%\nActive=1\n"
                      "[Tags]\nMask=*.mp3\nCmd=tagprobe.dll\nActive=1\n");
  TImport_Scheme_Parser s;
  ASSERT_EQ(s.Load_Scheme(path), TImport_Scheme_Parser::kLoaded);
  // The index counts inactive rules too, so [Off] takes 0 and never matches. With 50 bytes a.txt
  // gets rule 1; with 500 it exceeds Size_Max=100 and falls through to rule 2. An empty file
  // matches no rule here, and -1 stands for none.
  const struct {
    const char* name;
    std::int64_t size;
    int rule;
  } samples[] = {{"a.txt", 50, 1}, {"a.txt", 500, 2}, {"A.NFO", 500, 2},
                 {"a.txt", 0, -1}, {"x.htm", 9, 3},   {"x.doc", 9, -1}};
  for (const auto& c : samples) EXPECT_EQ(Matching_Rule_Index(s, c.name, c.size), c.rule) << c.name;
  // Without Param_1 a COPY reads "all" and a library "preview size indefined". A plain number is
  // shown as bytes and a percentage as an upper bound.
  const struct {
    int rule;
    const char* action;
    const char* limit;
  } texts[] = {{1, "import", "all"},
               {2, "import", "cut first 4096 b"},
               {3, "run htmstrip.dll", "preview size up to 20%"},
               {4, "run tagprobe.dll", "preview size indefined"}};
  for (const auto& t : texts) {
    const Rule_Action_Text a = Describe_Action(s.Rules[static_cast<std::size_t>(t.rule)]);
    EXPECT_EQ(a.action, t.action);
    EXPECT_EQ(a.limit, t.limit);
  }
  // The failure is set by hand, so the message can be checked without a broken file.
  s.Result = TImport_Scheme_Parser::kBad_Rule;
  s.Bad_Section = "Html";
  EXPECT_EQ(Scheme_Load_Error(s), "Error in section [Html]");
}

}  // namespace
}  // namespace tessary::scanning
