// SPDX-License-Identifier: GPL-3.0-or-later
// The reports dialog (pages, preview, save, stored check boxes) and the
// multi-disk property dialog (validation, one change per apply), offscreen.

#include "gui/reports/reports_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>

#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/report/report_settings.h"
#include "gui/disks/several_disks_dialog.h"
#include "gui_fixture.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;

namespace {

// Two columns, three rows; the folder row is selected.
class Two_Column_List : public report::List_Source {
 public:
  // Row_Count and Column_Count have to match the table in Cell, which is indexed without a range
  // check.
  std::size_t Row_Count() const override { return 3; }
  int Column_Count() const override { return 2; }
  std::string Column_Caption(int c) const override { return c == 0 ? "Name" : "Size"; }
  std::string Cell(std::size_t r, int c) const override {
    static const char* const cells[3][2] = {{"Docs", ""}, {"a.txt", "1 KB"}, {"b.txt", "2 KB"}};
    return cells[r][c];
  }
  bool Is_Folder(std::size_t r) const override { return r == 0; }
  bool Is_Selected(std::size_t r) const override { return r == 0; }
};

// Empty lines are kept, so an index is a true line number in the preview: "a\n\nb" gives three
// entries, and a closing line break gives one empty entry at the end.
std::vector<std::string> Lines(const QString& text) {
  std::vector<std::string> out;
  for (const QString& line : text.split(QLatin1Char('\n'))) out.push_back(line.toStdString());
  return out;
}

}  // namespace

// Drives both dialogs through their real widgets: boxes and buttons are looked up by name, changed
// or clicked, and the result is read from the preview, the settings, a saved file or the
// catalogue. A click runs its handler before it returns, so the result can be checked on the next
// line. File choice and opening go through the replaceable choose_file and open_file.
class Reports_Dialog_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void Pages_Build_Their_Reports_And_Preview_Them() {
    Gui_Catalogue c;
    const auto music = c.Add_Group("Music");
    c.Add_Disk("Album", music);
    Two_Column_List list;
    // The dialog is given a plain pointer to the list, so the list is declared first and outlives
    // it.
    Reports_Dialog d(c.context, music, &list, nullptr);
    d.show();
    // There is nothing to save until Create has built a report.
    QVERIFY(!d.Save_Button()->isEnabled());
    d.Check_Box("Only_Selected_Group_CB")->setChecked(true);
    // With the size and count columns off, only group and disk name remain, which lets the lines
    // below be compared whole.
    d.Check_Box("Disk_Size_CB")->setChecked(false);
    d.Check_Box("Group_Disks_Size_CB")->setChecked(false);
    d.Check_Box("Group_Disks_Count_CB")->setChecked(false);
    d.Create_Button()->click();
    QVERIFY(d.Save_Button()->isEnabled());
    auto lines = Lines(d.Preview()->toPlainText());
    QVERIFY2(lines.size() >= 4, d.Preview()->toPlainText().toUtf8());
    // "Report by disks. " is 17 characters long; what follows it in the title is not compared. The
    // header is the third line and the first row the fourth, hence the check for at least four
    // lines.
    QCOMPARE(QString::fromStdString(lines[0]).left(17), QStringLiteral("Report by disks. "));
    QCOMPARE(lines[2], std::string("    Group    Disk name"));
    // Cells are filled up to the widest text of their column: "Disk name" has 9 characters, so
    // "Album" is followed by 4 spaces. The left margin and the gap between columns are 4 spaces
    // each.
    QCOMPARE(lines[3], std::string("    Music    Album    "));

    // The file list page: an unchecked column and folder upper case.
    d.Pages()->setCurrentIndex(1);
    QCOMPARE(d.Column_List()->count(), 2);
    d.Column_List()->item(1)->setCheckState(Qt::Unchecked);
    d.Check_Box("Folder_Uppercase_CB")->setChecked(true);
    d.Check_Box("Print_Titles_CB")->setChecked(false);
    d.Create_Button()->click();
    // The width comes from the rows printed. "a.txt" makes the column 5 wide, so "Name" and "DOCS"
    // get one space; below, with only the folder row left, the width is 4 and the space is gone.
    // Upper case touches the folder row alone.
    QCOMPARE(d.Preview()->toPlainText(),
             QStringLiteral("    Name \n    DOCS \n    a.txt\n    b.txt\n"));
    d.Check_Box("Only_Selected_CheckBox")->setChecked(true);
    d.Create_Button()->click();
    QCOMPARE(d.Preview()->toPlainText(), QStringLiteral("    Name\n    DOCS\n"));

    // The space page ends with its sum row.
    d.Pages()->setCurrentIndex(2);
    d.Create_Button()->click();
    QVERIFY2(d.Preview()->toPlainText().contains(QStringLiteral("\n    Sum ")),
             d.Preview()->toPlainText().toUtf8());
    // The sum is a real last row of the built data, not just text added to the preview.
    QCOMPARE(d.Built().data.Cell(d.Built().data.Count() - 1, 0), std::string_view("Sum"));
    d.reject();
  }

  void Check_Boxes_Are_Stored_And_Group_Unchecks_Its_Dependents() {
    Gui_Catalogue c;
    {
      // The inner block destroys this dialog before anything is read back, so the later checks see
      // what went into the settings and not the state of live widgets.
      Reports_Dialog d(c.context, 0, nullptr, nullptr);
      d.show();
      // Switched on first, so that unchecking Group_CB below has something to clear.
      d.Check_Box("Group_Name_By_All_Lines_CB")->setChecked(true);
      d.Check_Box("Location_CB")->setChecked(true);
      d.Check_Box("Dont_Preview_CB")->setChecked(true);
      // A widget in a window that is not shown also reports itself as not visible, so this check
      // means something only because d.show() came before.
      QVERIFY(!d.Preview()->isVisible());
      d.Check_Box("Group_CB")->setChecked(false);
      QVERIFY(!d.Check_Box("Group_Name_By_All_Lines_CB")->isChecked());
      QVERIFY(!d.Check_Box("Group_Disks_Size_CB")->isChecked());
      // The dialog is dismissed, not accepted, and the boxes are stored all the same.
      d.reject();
    }
    const report::Disk_Report_Options stored = report::Read_Disk_Report_Options(*c.settings);
    QVERIFY(!stored.group);
    QVERIFY(!stored.group_name_by_all_lines);
    QVERIFY(stored.location);
    QVERIFY(c.settings->Get_Bool(settings::Key::Report_Dont_Preview));
    Reports_Dialog again(c.context, 0, nullptr, nullptr);
    QVERIFY(!again.Check_Box("Group_CB")->isChecked());
    QVERIFY(again.Check_Box("Location_CB")->isChecked());
    QVERIFY(again.Check_Box("Dont_Preview_CB")->isChecked());
  }

  void Save_Writes_The_Chosen_Format_And_Opens_It() {
    Gui_Catalogue c;
    c.Add_Disk("Album", c.First_Group());
    Reports_Dialog d(c.context, 0, nullptr, nullptr);
    d.show();
    d.Check_Box("Only_Selected_Group_CB")->setChecked(false);
    d.Check_Box("Execute_After_Save_CB")->setChecked(true);
    QString proposed;
    const QString target = QString::fromStdString(c.dir.File("report.csv"));
    // Takes the place of the file dialog. The name proposed ends in .txt and the one returned in
    // .csv; the commas found in the file show that the format follows the returned name.
    d.choose_file = [&](const QString& p) {
      proposed = p;
      return target;
    };
    QStringList opened;
    // Records the path instead of starting a program.
    d.open_file = [&](const QString& p) { opened << p; };
    d.Create_Button()->click();
    d.Save_Button()->click();
    // The date comes from the fixture's clock, the same one the expected text uses, so the test
    // does not depend on the day it runs.
    QVERIFY2(proposed.endsWith(QStringLiteral("Tessary Report Report by disks ") +
                               QString::fromStdString(settings::Date_Stamp_Str(c.clock.Now())) +
                               QStringLiteral(".txt")),
             proposed.toUtf8());
    const std::string csv = tessary::testing::Read_All(target.toStdString());
    QVERIFY2(csv.find("Album,") != std::string::npos, csv.c_str());
    QCOMPARE(opened, QStringList{target});

    // An unwritable target: the error is shown, nothing is opened or left.
    const QString bad = QString::fromStdString(c.dir.File("missing/r.csv"));
    d.choose_file = [&](const QString&) { return bad; };
    c.prompter.records.clear();
    // Saved again without another Create: the built report stays available after the first save.
    // open_file is still the recording one, so a second entry in opened would betray a file opened
    // after the failure.
    d.Save_Button()->click();
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"cap_Error"});
    QCOMPARE(opened.size(), 1);
    QVERIFY(!std::filesystem::exists(c.dir.File("missing")));
  }

  void Several_Disks_Validation_And_One_Change_Per_Apply() {
    Gui_Catalogue c;
    const auto g = c.First_Group();
    // The order matters, as the codes are shown in the order of these ids.
    const std::vector<std::int32_t> ids = {c.Add_Disk("A", g), c.Add_Disk("B", g),
                                           c.Add_Disk("C", g)};
    Several_Disks_Dialog d(c.context, ids, nullptr);
    d.show();
    // The codes the disks would get: made from their ids.
    QCOMPARE(d.Codes_Edit()->text(),
             QString::fromStdString(catalogue::Disk_Code_Of_Id(ids[0]) + ", " +
                                    catalogue::Disk_Code_Of_Id(ids[1]) + ", " +
                                    catalogue::Disk_Code_Of_Id(ids[2])));

    // A price that is no number is refused (warning, focus back).
    d.Price_Edit()->setText(QStringLiteral("12,5,3"));
    QVERIFY(!d.Check_Price());
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Wrong_Value_Please_Change"});
    c.prompter.records.clear();
    // Apply makes the same check itself, so a wrong price cannot get past it even when Check_Price
    // was not called first.
    d.Apply_Button(QStringLiteral("Price"))->click();
    QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Wrong_Value_Please_Change"});
    QVERIFY(!d.Applied());
    d.Barcode_Edit()->setText(QStringLiteral("12a"));
    QVERIFY(!d.Check_Barcode());

    // An empty price, answered no: nothing; answered yes: 0 on all three.
    c.prompter.records.clear();
    // An empty price is not an error but a question, and its default is No, so 0 is written only
    // after a clear Yes.
    d.Price_Edit()->setText(QString());
    c.prompter.answers = {Answer::No};
    d.Apply_Button(QStringLiteral("Price"))->click();
    QVERIFY(!d.Applied());
    QCOMPARE(c.prompter.records.at(0).prompt.default_yes, false);
    c.prompter.answers = {Answer::Yes};
    d.Apply_Button(QStringLiteral("Price"))->click();
    QVERIFY(d.Applied());
    c.Reopen();
    for (const auto id : ids) {
      QVERIFY(c.dm->Locate_Disk(id));
      // Checked before the value, to tell a stored 0 from a field that was left empty.
      QVERIFY(!c.dm->CD_T.FieldByName("Price").IsNull());
      QCOMPARE(c.dm->CD_T.FieldByName("Price").AsFloat(), 0.0);
    }
  }

  void Several_Disks_Codes_And_Group() {
    Gui_Catalogue c;
    const auto g = c.First_Group();
    const auto other = c.Add_Group("Other");
    const std::vector<std::int32_t> ids = {c.Add_Disk("A", g), c.Add_Disk("B", g)};
    Several_Disks_Dialog d(c.context, ids, nullptr);
    d.show();
    // Queued before the clicks, because a question raised by Apply is answered before click()
    // returns.
    c.prompter.answers = {Answer::Yes, Answer::Yes};
    d.Apply_Button(QStringLiteral("Code"))->click();
    for (const auto id : ids) {
      QVERIFY(c.dm->Locate_Disk(id));
      QCOMPARE(c.dm->CD_T.FieldByName("Code").AsString(), catalogue::Disk_Code_Of_Id(id));
    }
    // The entry is found by its group id and not by its position in the box. findData gives -1 for
    // an unknown id, which would leave the box without a selection.
    d.Group_Box()->setCurrentIndex(d.Group_Box()->findData(other));
    d.Apply_Button(QStringLiteral("Group"))->click();
    for (const auto id : ids) QCOMPARE(c.dm->Get_Disk_Group(id), other);
  }
};

// QTEST_MAIN would build the application before any code here could run, but the home folder has
// to be redirected first. The temporary home is declared first and so is destroyed last, after the
// test and the application.
int main(int argc, char** argv) {
  tessary::testing::Temp_Dir home;
  tessary::gui::testing::Use_Own_Home(home.path());
  QApplication app(argc, argv);
  Reports_Dialog_Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "reports_dialog_test.moc"
