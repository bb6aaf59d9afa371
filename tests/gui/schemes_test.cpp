// SPDX-License-Identifier: GPL-3.0-or-later
// The import scheme editor, offscreen: the program's schemes are copied
// before they change, rules are edited, refused when wrong and matched
// against a sample file name, and schemes are made, copied, renamed and
// deleted in the user's folder only.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>

#include "core/scanning/import_scheme.h"
#include "core/settings/paths.h"
#include "gui/schemes/scheme_editor_dialog.h"
#include "gui/support/application.h"
#include "gui/support/qt_text.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Runs the scheme editor against real scheme files and checks each change twice, in the editor's
// widgets and in the file on disk, which is read back as bytes or through TImport_Scheme_Parser.
// Two places matter: the shipped scheme in the program folder, which has to stay untouched, and
// the user's scheme folder, where changes go. That user folder is emptied before each test, so
// names and counts start fresh. main redirects the home folder before anything else runs, and the
// clearing depends on it.
std::string Program_Scheme() {
  return tessary::gui::testing::Program_Folder() + "Is/default.tsy_is";
}

// Deletes the whole folder for the current home, so it must not run before main has redirected
// that home. A folder that is not there is no error for remove_all.
void Clear_User_Schemes() {
  std::filesystem::remove_all(settings::Writable_Data_Folder("Is"));
}

// Gives null when no child has both this type and this object name. The callers use the result at
// once, so renaming a widget in the editor breaks these tests.
template <class T>
T* Child(QWidget& w, const char* name) {
  return w.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

class Schemes_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Qt Test calls this slot before each test function, so a scheme made by one test cannot make a
  // name "taken" in the next.
  void init() { Clear_User_Schemes(); }

  void A_Program_Scheme_Is_Copied_By_Its_First_Change() {
    Gui_Catalogue c;
    const std::string shipped = tessary::testing::Read_All(Program_Scheme());
    Scheme_Editor_Dialog editor(c.context, Program_Scheme(), nullptr);
    QCOMPARE(editor.Scheme_Box()->currentText(), QStringLiteral("default"));
    QCOMPARE(QString::fromStdString(editor.Scheme_Path()),
             QString::fromStdString(Program_Scheme()));
    // Without a rule, item(0) below would be null.
    QVERIFY(editor.Rule_List()->count() > 0);
    const QString first = editor.Rule_List()->item(0)->text();
    const bool was_active = editor.Rule_List()->item(0)->checkState() == Qt::Checked;
    // The box is flipped from its present state, so this is a real change whichever way the rule
    // is shipped. It is saved at once, without Apply_Rule.
    editor.Rule_List()->item(0)->setCheckState(was_active ? Qt::Unchecked : Qt::Checked);
    // The change went into the user's copy; the shipped file is as it was.
    const std::string copy =
        settings::Join_Path(settings::Writable_Data_Folder("Is"), "default.tsy_is");
    QCOMPARE(editor.Scheme_Path(), copy);
    QCOMPARE(tessary::testing::Read_All(Program_Scheme()), shipped);
    scanning::TImport_Scheme_Parser s;
    // The copy is read by the parser and not by the editor, so the check covers what is in the
    // file.
    QCOMPARE(s.Load_Scheme(copy), int{scanning::TImport_Scheme_Parser::kLoaded});
    QCOMPARE(To_Q(s.Rules[0].Name), first);
    QCOMPARE(s.Rules[0].Active, !was_active);
  }

  void Rules_Are_Edited_Refused_When_Wrong_And_Matched_By_A_Sample() {
    Gui_Catalogue c;
    Scheme_Editor_Dialog editor(c.context, {}, nullptr);
    editor.ask_name = [](const QString&, const QString&) {
      return std::optional<QString>(QStringLiteral("Notes"));
    };
    QVERIFY(editor.New_Scheme(QStringLiteral("Notes")));
    QCOMPARE(editor.Scheme_Box()->currentText(), QStringLiteral("Notes"));
    QCOMPARE(editor.Rule_List()->count(), 0);
    const std::string path = editor.Scheme_Path();

    editor.New_Rule();
    Child<QLineEdit>(editor, "Rule_Name_E")->setText(QStringLiteral("Texts"));
    Child<QLineEdit>(editor, "Mask_E")->setText(QStringLiteral("*.txt;*.nfo"));
    // With this limit the two rules share the mask *.txt but differ by size, which the samples
    // below use.
    Child<QLineEdit>(editor, "Size_Max_E")->setText(QStringLiteral("5000"));
    QVERIFY(editor.Apply_Rule());
    editor.New_Rule();
    Child<QLineEdit>(editor, "Rule_Name_E")->setText(QStringLiteral("Big texts"));
    Child<QLineEdit>(editor, "Mask_E")->setText(QStringLiteral("*.txt"));
    Child<QLineEdit>(editor, "Param_E")->setText(QStringLiteral("50%"));
    QVERIFY(editor.Apply_Rule());
    QCOMPARE(editor.Rule_List()->count(), 2);

    // A rule without a mask, or with a limit of 100%, is refused and the
    // file stays as it was.
    const std::string before = tessary::testing::Read_All(path);
    c.prompter.records.clear();
    editor.New_Rule();
    Child<QLineEdit>(editor, "Rule_Name_E")->setText(QStringLiteral("Broken"));
    // The refused rule stays in the fields. The next attempts therefore change only what is named:
    // first a mask and a wrong limit, then no limit but a name already in use.
    QVERIFY(!editor.Apply_Rule());
    Child<QLineEdit>(editor, "Mask_E")->setText(QStringLiteral("*.log"));
    Child<QLineEdit>(editor, "Param_E")->setText(QStringLiteral("100%"));
    QVERIFY(!editor.Apply_Rule());
    // A second rule of the same name is refused too.
    Child<QLineEdit>(editor, "Param_E")->clear();
    // Differs from "Texts" only in case, so names are compared without regard to case.
    Child<QLineEdit>(editor, "Rule_Name_E")->setText(QStringLiteral("texts"));
    QVERIFY(!editor.Apply_Rule());
    // One message for each of the three refusals.
    QCOMPARE(c.prompter.records.size(), std::size_t{3});
    QCOMPARE(tessary::testing::Read_All(path), before);

    // Which rule takes a sample file.
    editor.Set_Sample(QStringLiteral("readme.TXT"), 100);
    // Both masks fit and the first rule in the list wins. The mask also fits the upper-case
    // ending.
    QVERIFY(editor.Sample_Result()->text().contains(QStringLiteral("\"Texts\"")));
    editor.Set_Sample(QStringLiteral("readme.txt"), 9000);
    // 9000 is above the 5000 allowed by "Texts", so the next fitting rule takes the file.
    QVERIFY(editor.Sample_Result()->text().contains(QStringLiteral("\"Big texts\"")));
    editor.Set_Sample(QStringLiteral("photo.jpg"), 100);
    QCOMPARE(editor.Sample_Result()->text(), QStringLiteral("No rule imports this file."));

    // Editing the first rule in place keeps the order.
    editor.Rule_List()->setCurrentRow(0);
    // Only the name is changed. The 5000 found below shows that selecting the row filled the other
    // fields from the rule, and the count of two that the refused rule was never stored.
    Child<QLineEdit>(editor, "Rule_Name_E")->setText(QStringLiteral("Small texts"));
    QVERIFY(editor.Apply_Rule());
    scanning::TImport_Scheme_Parser s;
    QCOMPARE(s.Load_Scheme(path), int{scanning::TImport_Scheme_Parser::kLoaded});
    QCOMPARE(s.Rules.size(), std::size_t{2});
    QCOMPARE(s.Rules[0].Name, std::string("Small texts"));
    QCOMPARE(s.Rules[0].Size_Max, std::int64_t{5000});
    // "50%" was typed as text; the percent sign makes it a limit in percent.
    QCOMPARE(s.Rules[1].Action.Limit_Mode, std::uint8_t{scanning::TParsed_Action_Data::kPercent});

    editor.Rule_List()->setCurrentRow(1);
    QVERIFY(editor.Delete_Rule());
    QCOMPARE(editor.Rule_List()->count(), 1);
  }

  void Schemes_Are_Copied_Renamed_And_Deleted_In_The_Users_Folder() {
    Gui_Catalogue c;
    Scheme_Editor_Dialog editor(c.context, Program_Scheme(), nullptr);
    // The program's scheme cannot be renamed or deleted.
    QVERIFY(!editor.Rename(QStringLiteral("mine")));
    QVERIFY(!editor.Delete_Scheme());
    QVERIFY(std::filesystem::exists(Program_Scheme()));
    // Save_As writes the copy and makes it the current scheme, so the calls that follow act on the
    // copy and are allowed.
    QVERIFY(editor.Save_As(QStringLiteral("Copy")));
    QCOMPARE(editor.Scheme_Box()->currentText(), QStringLiteral("Copy"));
    QVERIFY(!editor.Save_As(QStringLiteral("copy")));  // taken
    QVERIFY(editor.Rename(QStringLiteral("Music")));
    QCOMPARE(editor.Scheme_Box()->currentText(), QStringLiteral("Music"));
    // Read after Rename, so that it is the path of the renamed scheme whose file Delete_Scheme has
    // to remove.
    const std::string music = editor.Scheme_Path();
    QVERIFY(std::filesystem::exists(music));
    QVERIFY(editor.Delete_Scheme());
    QVERIFY(!std::filesystem::exists(music));
    // After a deletion the editor goes back to the program's scheme instead of showing none.
    QCOMPARE(editor.Scheme_Box()->currentText(), QStringLiteral("default"));
  }

  void A_Scheme_That_Does_Not_Load_Shows_Where() {
    Gui_Catalogue c;
    const std::string folder = settings::Writable_Data_Folder("Is");
    // init has removed this folder, and writing the file needs it to exist.
    std::filesystem::create_directories(folder);
    tessary::testing::Write_All(
        folder + "/broken.tsy_is",
        "[Scheme_Info]\nName=b\nAuthor=a\nTSY_Version=2\n[Bad rule]\nMask=*\nCmd=tool.exe\n");
    Scheme_Editor_Dialog editor(c.context, folder + "/broken.tsy_is", nullptr);
    QCOMPARE(editor.Error_Label()->text(), QStringLiteral("Error in section [Bad rule]"));
    // Nothing of a scheme that fails to load is shown as a rule.
    QCOMPARE(editor.Rule_List()->count(), 0);
  }
};

int main(int argc, char** argv) {
  // The suite's own home: nothing is written into the user's folders.
  tessary::testing::Temp_Dir home;
  // Has to come before the application and the tests, since init deletes the scheme folder of
  // whatever home is set.
  tessary::gui::testing::Use_Own_Home(home.path());
  Application app(argc, argv);
  Schemes_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "schemes_test.moc"
