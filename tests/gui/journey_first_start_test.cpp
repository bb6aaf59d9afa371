// SPDX-License-Identifier: GPL-3.0-or-later
// Journey: the first start. The start-up dialog, adding a folder as a disk
// with the adding options changed, browsing it, quick info, the disk's
// properties, closing; then a second start, which must come up as the
// person left it: the adding options, the disk dialogs' information panels,
// the group last added to, the splitters and the preview's height.

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

namespace {

// Texts of the two languages the journeys run in.
struct Language {
  QString file;
  QString add_first;     // the start-up dialog's first button
  QString new_disk;      // the adding dialog's state of a new disk
  QString show_info;     // the frame's button while the information is hidden
};

Language Of(const QString& file) {
  if (file == QStringLiteral("German"))
    return {file, QStringLiteral("Mit dem Hinzufügen der ersten CD beginnen"), QString(), QString()};
  return {file, QStringLiteral("Start from adding your first CD"), QStringLiteral("disk is new"),
          QStringLiteral("Show disk info")};
}

// Types a folder into Qt's folder picker and takes it.
void Pick_Folder(Journey& j, const std::string& folder) {
  auto* name = j.Find<QLineEdit>(QStringLiteral("fileNameEdit"));
  QVERIFY(name != nullptr);
  name->setFocus();
  name->selectAll();
  j.Type(QString::fromStdString(folder));
  j.Press(QStringLiteral("Return"));
}

// The Alt key of a message box's button.
QString Button_Key(QWidget& box, QMessageBox::StandardButton which) {
  QAbstractButton* b = qobject_cast<QMessageBox*>(&box)->button(which);
  return b == nullptr ? QString() : QKeySequence::mnemonic(b->text()).toString();
}

// Drags a splitter's handle by `dx`, `dy` pixels.
void Drag(QWidget* handle, QPoint by) {
  const QPoint from = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, {}, from);
  QTest::mouseMove(handle, from + by / 2);
  QTest::mouseMove(handle, from + by);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, from + by);
}

}  // namespace

class Journey_First_Start_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void First_Start_And_Again_data() { Journey::Language_Rows(); }
  void First_Start_And_Again() {
    QFETCH(QString, language);
    const Language l = Of(language);
    Journey j(QStringLiteral("first-start"), language);
    j.Make_File("Backup/photos/beach.jpg", std::string(5000, 'b'));
    j.Make_File("Backup/docs/letter.txt", "Dear Anna,\n");
    j.Make_File("Backup/docs/old/notes.txt", "old notes\n");
    j.Make_File("Second/readme.txt", "second disk\n");
    const std::string backup = j.Files_Folder() + "/Backup";

    j.Step(QStringLiteral("start-up-dialog"));
    // The start-up dialog comes up by itself; its first button adds a disk:
    // on a machine without drives the folder picker comes first.
    bool info_was_hidden = false;
    j.Start({
        {QStringLiteral("StartUp"),
         [&](QWidget& d) {
           QVERIFY(d.width() >= 450 && d.height() >= 400);
           auto* first = j.Find<QPushButton>(QStringLiteral("Add_First_CD_B"));
           QVERIFY(first != nullptr);
           QCOMPARE(first->text(), l.add_first);
           j.Picture(QStringLiteral("start-up"));
           j.Click(first);
         }},
        {QStringLiteral("QFileDialog"),
         [&](QWidget& d) {
           // Over the main window, not in a corner of the screen.
           QCOMPARE(d.parentWidget(), static_cast<QWidget*>(&j.Window()));
           Pick_Folder(j, backup);
         }},
        {QStringLiteral("Add_Disk"),
         [&](QWidget&) {
           auto* name = j.Find<QLineEdit>(QStringLiteral("Disk_Name_E"));
           QVERIFY(name != nullptr);
           QVERIFY(name->hasFocus());
           if (!l.new_disk.isEmpty())
             QCOMPARE(j.Find<QLabel>(QStringLiteral("State_L"))->text(), l.new_disk);
           j.Type(QStringLiteral("Backup 2026"));
           // Into a group of its own.
           auto* group = j.Find<QComboBox>(QStringLiteral("Group_CB"));
           group->setFocus();
           group->lineEdit()->selectAll();
           j.Type(QStringLiteral("Archive"));
           // The disk information, hidden at the first start, is shown.
           auto* info = j.Find(QStringLiteral("Disk_Info_P"));
           info_was_hidden = !info->isVisible();
           j.Click(j.Find(QStringLiteral("Show_Info_B")));
           QVERIFY(info->isVisible());
           // The options page: CRC-32 on, no stored files.
           auto* pages = j.Find<QTabWidget>(QStringLiteral("Disk_PageControl"));
           while (pages->currentWidget()->objectName() != QStringLiteral("Options_TabSheet")) {
             const int before = pages->currentIndex();
             j.Press(QStringLiteral("Ctrl+Tab"));
             QVERIFY(pages->currentIndex() != before);
           }
           auto* crc = j.Find<QCheckBox>(QStringLiteral("Calculate_CRC_CB"));
           auto* import = j.Find<QCheckBox>(QStringLiteral("Import_Files_Data_CB"));
           QVERIFY(!crc->isChecked());
           QVERIFY(import->isChecked());
           j.Click(crc);
           j.Click(import);
           QVERIFY(crc->isChecked() && !import->isChecked());
           j.Picture(QStringLiteral("add-disk-options"));
           // OK asks for the new group first.
           QVERIFY(j.Press_Into(QStringLiteral("Return"), QStringLiteral("msg_Confirm_Group_Creation"),
                                [&](QWidget&) { j.Press(QStringLiteral("Return")); }));
         }},
    });
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(info_was_hidden, "the disk information is shown before the user asked for it");

    j.Step(QStringLiteral("browse"));
    TMainForm_CD& w = j.Window();
    Browse_Panel& browse = *w.Browse();
    QTRY_COMPARE(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("Archive"));
    // Down the tree to the disk and into its folders.
    browse.Tree()->setFocus();
    j.Press(QStringLiteral("Right Down"));
    QCOMPARE(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("Backup 2026"));
    QCOMPARE(browse.Path_Bar()->text(), QStringLiteral("Backup 2026:"));
    j.Press(QStringLiteral("Right Down"));
    QCOMPARE(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("docs"));
    j.Press(QStringLiteral("Tab"));
    QVERIFY2(browse.List_View()->hasFocus(), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() + QStringLiteral(" ") + QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("none")));
    j.Press(QStringLiteral("End"));
    QCOMPARE(browse.List_Model().Caption(browse.Focused_Row()), QStringLiteral("letter.txt"));
    // One row: its type, size and date in the status bar.
    QVERIFY2(j.Status_Text().contains(browse.List_Model().Date_Text(browse.Focused_Row())), qPrintable(j.Status_Text()));

    j.Step(QStringLiteral("quick-info"));
    const bool quick_before = browse.Quick_Info_Visible();
    j.Press(QStringLiteral("Ctrl+I"));
    QCOMPARE(browse.Quick_Info_Visible(), !quick_before);
    if (!browse.Quick_Info_Visible()) j.Press(QStringLiteral("Ctrl+I"));
    QVERIFY(browse.Quick_Info_Visible());

    j.Step(QStringLiteral("disk-properties"));
    browse.Tree()->setFocus();
    j.Press(QStringLiteral("Left"));
    QCOMPARE(browse.Tree_Model().Text(browse.Current_Node()), QStringLiteral("Backup 2026"));
    QVERIFY(j.Press_Into(QStringLiteral("Alt+Return"), QStringLiteral("Edit_Disk"), [&](QWidget&) {
      auto* info = j.Find(QStringLiteral("Disk_Info_P"));
      QVERIFY(!info->isVisible());
      j.Click(j.Find(QStringLiteral("Show_Info_B")));
      QVERIFY(info->isVisible());
      j.Press(QStringLiteral("Escape"));
    }));

    j.Step(QStringLiteral("splitters"));
    // The tree made wider, the preview taller.
    QSplitter* files = browse.File_Splitter();
    const int tree_before = files->sizes().value(0);
    Drag(files->handle(1), QPoint(60, 0));
    const int tree_width = files->sizes().value(0);
    QVERIFY(tree_width > tree_before);
    auto* dock = w.findChild<QDockWidget*>(QStringLiteral("Main_Preview_Dock"));
    QVERIFY(dock != nullptr && dock->isVisible());
    const int preview_before = dock->height();
    // The main window's separator above the pane takes no synthetic drag
    // offscreen; the pane is given the height the drag would leave.
    w.resizeDocks({dock}, {preview_before + 60}, Qt::Vertical);
    j.Settle();
    const int preview_height = dock->height();
    QVERIFY2(preview_height > preview_before, qPrintable(QStringLiteral("%1 -> %2").arg(preview_before).arg(preview_height)));
    const QRect geometry = w.geometry();

    j.Step(QStringLiteral("close"));
    j.Quit();
    {
      auto saved = j.Saved_Settings();
      QCOMPARE(saved->Get_Bool(settings::Key::CRC32_Calculation), true);
      QCOMPARE(saved->Get_Bool(settings::Key::Import_Files), false);
      QCOMPARE(saved->Get_Bool(settings::Key::CD_Prop_Adv_Add), true);
      QCOMPARE(saved->Get_Bool(settings::Key::CD_Prop_Adv_Edit), true);
      QVERIFY(saved->Get_Int(settings::Key::Last_Used_Group) > 0);
      QCOMPARE(saved->Get_Int(settings::Key::File_Splitter), tree_width);
      QCOMPARE(saved->Get_Int(settings::Key::Preview_Splitter), preview_height);
      // The start-up dialog comes again: nobody ticked it off.
      QCOMPARE(saved->Get_Bool(settings::Key::DontShowStartUp), false);
    }

    j.Step(QStringLiteral("second-start"));
    j.Add_Settings("");
    j.Start({{QStringLiteral("StartUp"), [&](QWidget&) {
                auto* dont = j.Find<QCheckBox>(QStringLiteral("DontShow_CB"));
                QVERIFY(!dont->isChecked());
                j.Click(dont);
                j.Press(QStringLiteral("Escape"));
              }}});
    QVERIFY(!QTest::currentTestFailed());
    TMainForm_CD& again = j.Window();
    QCOMPARE(again.geometry().size(), geometry.size());
    QCOMPARE(again.Browse()->File_Splitter()->sizes().value(0), tree_width);
    QCOMPARE(again.findChild<QDockWidget*>(QStringLiteral("Main_Preview_Dock"))->height(), preview_height);

    j.Step(QStringLiteral("no-folder"));
    // No drive and no folder chosen: the adding says why it cannot go on.
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+N"),
                         {{QStringLiteral("QFileDialog"), [&](QWidget&) { j.Press(QStringLiteral("Escape")); }},
                          {QStringLiteral("err_Need_CD_Path"), [&](QWidget&) { j.Press(QStringLiteral("Return")); }}}));

    j.Step(QStringLiteral("catalogued-folder"));
    // The folder read before: the update question, whose Help opens the
    // guide and leaves the question open.
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+N"),
                         {{QStringLiteral("QFileDialog"), [&](QWidget&) { Pick_Folder(j, backup); }},
                          {QStringLiteral("Update_Disk_Question"), [&](QWidget& box) {
                             const auto opened = j.Opened_Urls().size();
                             j.Click(qobject_cast<QMessageBox*>(&box)->button(QMessageBox::Help));
                             j.Settle();
                             QVERIFY(box.isVisible());
                             QCOMPARE(j.Opened_Urls().size(), opened + 1);
                             QCOMPARE(j.Opened_Urls().last().fileName(), QStringLiteral("adding-disks.html"));
                             j.Press(QStringLiteral("Escape"));
                           }}}));

    j.Step(QStringLiteral("add-again"));
    // The folder is offered again; Yes, then another folder as the disk.
    const std::string second = j.Files_Folder() + "/Second";
    QVERIFY(j.Press_Into(
        QStringLiteral("Ctrl+N"),
        {{QStringLiteral("Update_Disk_Question"),
          [&](QWidget& box) { j.Press(Button_Key(box, QMessageBox::Yes)); }},
         {QStringLiteral("Add_Disk"), [&](QWidget&) {
            auto* drive = j.Find<QComboBox>(QStringLiteral("Drive_CB"));
            drive->setFocus();
            QVERIFY(j.Press_Into(QStringLiteral("End"), QStringLiteral("QFileDialog"),
                                 [&](QWidget&) { Pick_Folder(j, second); }));
            if (!l.new_disk.isEmpty())
              QCOMPARE(j.Find<QLabel>(QStringLiteral("State_L"))->text(), l.new_disk);
            QVERIFY(j.Find(QStringLiteral("Disk_Info_P"))->isVisible());
            QCOMPARE(j.Find<QComboBox>(QStringLiteral("Group_CB"))->currentText(), QStringLiteral("Archive"));
            QVERIFY(j.Find<QCheckBox>(QStringLiteral("Calculate_CRC_CB"))->isChecked());
            QVERIFY(!j.Find<QCheckBox>(QStringLiteral("Import_Files_Data_CB"))->isChecked());
            j.Picture(QStringLiteral("add-disk-again"));
            j.Press(QStringLiteral("Escape"));
          }}}));
    again.Browse()->Tree()->setFocus();
    QVERIFY(j.Press_Into(QStringLiteral("Right Down Alt+Return"), QStringLiteral("Edit_Disk"), [&](QWidget&) {
      QVERIFY(j.Find(QStringLiteral("Disk_Info_P"))->isVisible());
      j.Press(QStringLiteral("Escape"));
    }));
    j.Step(QStringLiteral("end"));
    j.Quit();
    QCOMPARE(j.Saved_Settings()->Get_Bool(settings::Key::DontShowStartUp), true);
  }
};

QTEST_MAIN(Journey_First_Start_Test)
#include "journey_first_start_test.moc"
