// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/import_scheme.h"

#include <gtest/gtest.h>

#include "core/settings/ini_file.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

// The header that a test scheme needs to be accepted. The LoadResults cases show that leaving out
// Author or giving version 3 makes the load fail.
constexpr const char* kInfo = "[Scheme_Info]\nName=Test\nAuthor=Me\nTSY_Version=2\n";

// Load overwrites one scheme file and reads it with the same parser each time, so the tests also
// show that a load leaves nothing over from the one before.
class Scheme_Test : public ::testing::Test {
 protected:
  int Load(const std::string& text) {
    Write_All(temp_.File("s.tsy_is"), text);
    return scheme_.Load_Scheme(temp_.File("s.tsy_is"));
  }
  Temp_Dir temp_;
  TImport_Scheme_Parser scheme_;
};

TEST_F(Scheme_Test, LoadResults) {
  EXPECT_EQ(scheme_.Load_Scheme(temp_.File("none.tsy_is")), 1);
  struct Case {
    std::string text;
    int result;
    const char* bad_section;
  } cases[] = {
      {"[Other]\nMask=*.x\nCmd=COPY\n", 2, ""},
      {"[Scheme_Info]\nName=N\nTSY_Version=2\n", 2, ""},
      {"[Scheme_Info]\nName=N\nAuthor=A\nTSY_Version=3\n", 2, ""},
      {std::string(kInfo) + "[Good]\nMask=*.txt\nCmd=copy\n", 0, ""},
      {std::string(kInfo) + "[Good]\nMask=*.txt\nCmd=COPY\n[NoMask]\nCmd=COPY\n", 3, "NoMask"},
      {std::string(kInfo) + "[NoCmd]\nMask=*.txt\n", 3, "NoCmd"},
      {std::string(kInfo) + "[Exe]\nMask=*.txt\nCmd=conv.exe\n", 3, "Exe"},
      {std::string(kInfo) + "[Path]\nMask=*.txt\nCmd=../lib/evil.so\n", 3, "Path"},
      {std::string(kInfo) + "[Size]\nMask=*.txt\nCmd=COPY\nSize_Min=ten\n", 3, "Size"},
      {std::string(kInfo) + "[P0]\nMask=*.txt\nCmd=x.dll\nParam_1=0%\n", 3, "P0"},
      {std::string(kInfo) + "[P100]\nMask=*.txt\nCmd=x.dll\nParam_1=100%\n", 3, "P100"},
      {std::string(kInfo) + "[Neg]\nMask=*.txt\nCmd=x.dll\nParam_1=-5\n", 3, "Neg"},
      {std::string(kInfo) + "[Word]\nMask=*.txt\nCmd=COPY\nParam_1=lots\n", 3, "Word"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Load(c.text), c.result) << c.text;
    // Bad_Section must be empty again after results 0 and 2, even when the case before had set it.
    EXPECT_EQ(scheme_.Bad_Section, c.bad_section) << c.text;
    // One bad rule rejects the whole scheme: in the "NoMask" case the valid [Good] rule in front
    // of it is dropped too.
    if (c.result != 0) {
      EXPECT_TRUE(scheme_.Rules.empty());
    }
  }
}

// The command and its parameter decide the action's kind: COPY alone is 0, COPY with Param_1 is 1,
// and a converter is 2.
TEST_F(Scheme_Test, ParsedRulesAndActions) {
  ASSERT_EQ(
      Load(std::string(kInfo) +
           "Description=About\n"
           "[Whole]\nMask=*.nfo\nActive=1\nCmd=copy\n"
           "[Part]\nMask=*.log\nActive=1\nCmd=Copy\nParam_1=4096\nSize_Min=10\nSize_Max=99999\n"
           "[Html]\nMask=*.htm\nActive=1\nCmd=HtmStrip.DLL\nParam_1=50%\n"
           "[Linux]\nMask=*.mp3\nCmd=tagprobe.so\n"),
      0);
  EXPECT_EQ(scheme_.Name, "Test");
  EXPECT_EQ(scheme_.Description, "About");
  ASSERT_EQ(scheme_.Rules.size(), 4u);
  const auto& r = scheme_.Rules;
  // The braces give kind, limit mode, limit and converter in this order.
  EXPECT_EQ(r[0].Action, (TParsed_Action_Data{0, 0, 0, ""}));
  EXPECT_EQ(r[1].Action, (TParsed_Action_Data{1, 0, 4096, ""}));
  EXPECT_EQ(r[1].Size_Min, 10);
  EXPECT_EQ(r[1].Size_Max, 99999);
  // "50%" becomes mode 1 with limit 50, and the converter's name is lowered to "htmstrip.dll".
  EXPECT_EQ(r[2].Action, (TParsed_Action_Data{2, 1, 50, "htmstrip.dll"}));
  EXPECT_EQ(Import_Size(r[2].Action, 1000), 500);
  EXPECT_EQ(r[3].Action.Converter, "tagprobe.so");
  // A rule without an Active line is loaded but switched off.
  EXPECT_FALSE(r[3].Active);
  // Without Size_Max a rule gets the default upper bound.
  EXPECT_EQ(r[3].Size_Max, kDefault_Size_Max);
}

TEST_F(Scheme_Test, MatchRule) {
  ASSERT_EQ(Load(std::string(kInfo) +
                 "[First]\nMask=*.txt\nActive=1\nCmd=COPY\nParam_1=10\n"
                 "[Second]\nMask=*.txt;*.doc\nActive=1\nCmd=COPY\n"
                 "[Inactive]\nMask=*.htm\nCmd=COPY\n"
                 "[Big]\nMask=*.bin\nActive=1\nCmd=COPY\nSize_Min=100\nSize_Max=200\n"
                 "[Texts]\nMask=<all_texts>\nActive=1\nCmd=COPY\nParam_1=1\n"
                 "[Mixed]\nMask=<all_texts>;*.log\nActive=1\nCmd=COPY\nParam_1=2\n"),
            0);
  // Turns "no rule" into -1, because 0 is a real answer: a COPY rule without a parameter. The
  // differing limits in the scheme tell which rule matched, for example 10 for [First] and 1 for
  // [Texts].
  auto limit_of = [&](const char* name, std::int64_t size) -> std::int64_t {
    auto a = scheme_.Match_Rule(name, size);
    return a ? a->Limit : -1;
  };
  // [Second] and [Texts] fit this name as well; the order in the file decides.
  EXPECT_EQ(limit_of("a.txt", 5), 10);  // first matching rule wins
  EXPECT_EQ(limit_of("a.TXT", 0), -1);  // size 0 never matches
  EXPECT_EQ(limit_of("a.doc", 5), 0);
  EXPECT_EQ(limit_of("a.htm", 5), -1);  // inactive
  // Both size bounds are inclusive: 100 and 200 match, 99 and 201 do not.
  EXPECT_EQ(limit_of("a.bin", 99), -1);
  EXPECT_EQ(limit_of("a.bin", 100), 0);
  EXPECT_EQ(limit_of("a.bin", 200), 0);
  EXPECT_EQ(limit_of("a.bin", 201), -1);
  EXPECT_EQ(limit_of("read.nfo", 5), 1);  // <all_texts> expanded
  EXPECT_EQ(limit_of("read.nfo.bak", 5), -1);
  // The placeholder is replaced only when it is the entire mask. In a list, as in the next check,
  // it stays as written and only the other masks of that rule take effect.
  EXPECT_EQ(scheme_.Rules[4].Mask, "*.txt;*.me;*.bbs;*.ion;*.diz;*.nfo");
  EXPECT_EQ(scheme_.Rules[5].Mask, "<all_texts>;*.log");  // not expanded
  EXPECT_EQ(limit_of("x.log", 5), 2);
}

// Edits a scheme file in place and reloads it, checking that what was not changed survives, the
// user's comment line included.
TEST_F(Scheme_Test, WritingRulesBack) {
  ASSERT_EQ(Load(std::string(kInfo) + "; my rules\n[Docs]\nMask=*.txt\nCmd=COPY\nParam_1=50%\n"
                                      "Size_Min=5\n"),
            0);
  std::string path = temp_.File("s.tsy_is");
  EXPECT_TRUE(Set_Rule_Active(path, "Docs", true));
  // The numbers are the smallest size, the largest size and the parameter. A parameter of 0 means
  // "do not touch", so the 50% stays and the mode is still 1 after reloading.
  EXPECT_TRUE(Write_Rule_Limits(path, "Docs", 0, 1000, 0));
  ASSERT_EQ(scheme_.Load_Scheme(path), 0);
  EXPECT_TRUE(scheme_.Rules[0].Active);
  EXPECT_EQ(scheme_.Rules[0].Size_Min, 0);
  EXPECT_EQ(scheme_.Rules[0].Size_Max, 1000);
  EXPECT_EQ(scheme_.Rules[0].Action.Limit_Mode, 1);  // Param_1 left alone
  // The default upper bound is stored by removing Size_Max rather than writing it, and a parameter
  // above 0 replaces the percentage with a plain byte count.
  EXPECT_TRUE(Write_Rule_Limits(path, "Docs", 7, kDefault_Size_Max, 300));
  settings::Ini_File ini(path);
  EXPECT_EQ(ini.Read_String("Docs", "Size_Min"), "7");
  EXPECT_FALSE(ini.Value_Exists("Docs", "Size_Max"));
  EXPECT_EQ(ini.Read_String("Docs", "Param_1"), "300");
  EXPECT_NE(Read_All(path).find("; my rules"), std::string::npos);
  // A scheme file that does not exist is not created.
  EXPECT_FALSE(Set_Rule_Active(temp_.File("gone.tsy_is"), "Docs", true));
  EXPECT_FALSE(Write_Rule_Limits(temp_.File("gone.tsy_is"), "Docs", 1, 2, 3));
}

// Load_Converter_Description returns 1 for a usable description, 2 for a missing file, 3 for
// incomplete information about the converter, and 4 when the rule named after it is absent, lacks
// its mask or names a converter that cannot be found.
TEST_F(Scheme_Test, ConverterDescriptions) {
  // The descriptions say "htmstrip.dll", and this empty file is what lets them load: the .so of
  // the same name is accepted in its place, and its contents do not matter. "thumbnails.dll" is
  // accepted with no such file in the folder.
  Write_All(temp_.File("htmstrip.so"), "");
  struct Case {
    const char* text;
    int state;
  } cases[] = {
      {"[Converter_Info]\nName=HTML\nDescription=D\nAuthor=A\n[HTML]\nMask=*.htm\n"
       "Cmd=htmstrip.dll\nParam_1=1000\n",
       1},
      {"[Converter_Info]\nName=Thumbs\nDescription=D\nAuthor=A\n[Thumbs]\nMask=*.png\n"
       "Cmd=thumbnails.dll\n",
       1},
      {"[Converter_Info]\nName=HTML\nAuthor=A\n[HTML]\nMask=*.htm\nCmd=htmstrip.dll\n", 3},
      {"[Converter_Info]\nName=HTML\nDescription=D\nAuthor=A\n", 4},
      {"[Converter_Info]\nName=HTML\nDescription=D\nAuthor=A\n[HTML]\nCmd=htmstrip.dll\n", 4},
      {"[Converter_Info]\nName=HTML\nDescription=D\nAuthor=A\n[HTML]\nMask=*.htm\n"
       "Cmd=missing.dll\n",
       4},
  };
  T_Converter_Description d;
  for (const Case& c : cases) {
    Write_All(temp_.File("c.tsy_ic"), c.text);
    EXPECT_EQ(Load_Converter_Description(temp_.File("c.tsy_ic"), d), c.state) << c.text;
  }
  EXPECT_EQ(Load_Converter_Description(temp_.File("none.tsy_ic"), d), 2);

  Write_All(temp_.File("c.tsy_ic"), cases[0].text);
  ASSERT_EQ(Load_Converter_Description(temp_.File("c.tsy_ic"), d), 1);
  // The scheme already has an [HTML] rule, so adding the converter has to update that section
  // instead of creating a second one.
  Load(std::string(kInfo) + "[HTML]\nMask=*.old\nCmd=COPY\nKeep=me\n");
  ASSERT_TRUE(Add_Converter_Rule(temp_.File("s.tsy_is"), d));
  ASSERT_EQ(scheme_.Load_Scheme(temp_.File("s.tsy_is")), 0);
  ASSERT_EQ(scheme_.Rules.size(), 1u);
  EXPECT_EQ(scheme_.Rules[0].Mask, "*.htm");
  // The description has no Active line; adding the rule switches it on.
  EXPECT_TRUE(scheme_.Rules[0].Active);
  EXPECT_EQ(scheme_.Rules[0].Action, (TParsed_Action_Data{2, 0, 1000, "htmstrip.dll"}));
  // Keys that the description does not set are left in the section.
  EXPECT_EQ(settings::Ini_File(temp_.File("s.tsy_is")).Read_String("HTML", "Keep"), "me");
}

// Only files with the scheme extension are listed, sorted by name, and the selection is an index
// into the sorted list. Without a wanted name the first scheme is selected, and -1 says that there
// is none to select.
TEST_F(Scheme_Test, ListSchemes) {
  for (const char* name : {"b.tsy_is", "A.tsy_is", "c.txt", "x.tsy_ic"})
    Write_All(temp_.File(name), kInfo);
  Scheme_List list = List_Schemes(temp_.path(), "b.tsy_is");
  EXPECT_EQ(list.names, (std::vector<std::string>{"A.tsy_is", "b.tsy_is"}));
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(List_Schemes(temp_.path()).selected, 0);
  EXPECT_EQ(List_Schemes(temp_.File("nowhere")).selected, -1);
}

// Checks the scheme and descriptions in the program directory, not test data, so a changed rule
// there has to be followed here. Names such as "song.MP3" and "raw.NEF" also show that masks
// ignore case.
TEST(Shipped_Schemes, DefaultSchemeAndDescriptionsLoad) {
  std::string folder = std::string(TESSARY_PROGRAM_DIR) + "/Is";
  TImport_Scheme_Parser scheme;
  // On failure the message names the section that could not be read.
  ASSERT_EQ(scheme.Load_Scheme(folder + "/default.tsy_is"), 0) << scheme.Bad_Section;
  EXPECT_EQ(scheme.Match_Rule("readme.nfo", 100)->Limit, 65536);
  EXPECT_EQ(scheme.Match_Rule("index.html", 100)->Converter, "htmstrip.dll");
  EXPECT_EQ(scheme.Match_Rule("song.MP3", 100)->Converter, "mediatags.dll");
  EXPECT_EQ(scheme.Match_Rule("album.flac", 100)->Converter, "mediatags.dll");
  EXPECT_EQ(scheme.Match_Rule("film.mkv", 100)->Converter, "videoinfo.dll");
  EXPECT_EQ(scheme.Match_Rule("paper.pdf", 100)->Converter, "pdftext.dll");
  EXPECT_EQ(scheme.Match_Rule("raw.NEF", 100)->Converter, "photoinfo.dll");
  EXPECT_EQ(scheme.Match_Rule("old.bmp", 100)->Converter, "thumbnails.dll");
  EXPECT_EQ(scheme.Match_Rule("setup.exe", 100)->Converter, "exeinfo.dll");
  EXPECT_EQ(scheme.Match_Rule("photo.jpg", 100)->Converter, "photoinfo.dll");
  EXPECT_EQ(scheme.Match_Rule("pack.ZIP", 100)->Converter, "ziplist.dll");
  for (const char* ic :
       {"tagprobe", "htmstrip", "exeinfo", "mediatags", "photoinfo", "videoinfo", "pdftext"}) {
    T_Converter_Description d;
    // State 1 also requires the converter itself to be found, so a description whose library is
    // missing from the program directory fails here.
    EXPECT_EQ(Load_Converter_Description(folder + "/" + ic + ".tsy_ic", d), 1) << ic;
  }
}

}  // namespace
}  // namespace tessary::scanning
