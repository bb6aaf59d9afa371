// SPDX-License-Identifier: GPL-3.0-or-later
// Journey: lending a disk, the list of loans, and a report of the group
// saved in each of the five formats, the last one opened after saving.

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "gui/browse/browse_panel.h"
#include "gui/main/main_window.h"
#include "gui_fixture.h"
#include "journey.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Journey;

// One long test, run once per language row. Its steps build on each other: the loan made first is
// the one the list must show, and the selection left in the tree decides what the report covers.
class Journey_Loans_Reports_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows have to fill a column called "language", which the test fetches by that name.
  void Lend_List_And_Report_data() { Journey::Language_Rows(); }
  void Lend_List_And_Report() {
    QFETCH(QString, language);
    Journey j(QStringLiteral("loans-reports"), language);
    j.Add_Small_Catalogue();
    // Has to be written before Start. With the start-up dialog switched off, Start needs no
    // handler for it.
    j.Add_Settings("[View]\nDontShowStartUp=1\n");
    {
      // A borrower the register knows already.
      QProcess cli;
      cli.start(QString::fromStdString(tessary::gui::testing::Program_Folder() + "tessary-cli"),
                {QStringLiteral("--db"), QString::fromStdString(j.Database_Folder()), QStringLiteral("--yes"),
                 QStringLiteral("borrower"), QStringLiteral("add"), QStringLiteral("Anna Berg")});
      // The wait is in milliseconds and also fails if the program could not be started at all, so
      // the test stops here and not later at an empty borrower list.
      QVERIFY(cli.waitForFinished(30000) && cli.exitCode() == 0);
    }
    // The window is started after the command-line program has ended, so the borrower is in the
    // database by the time it is opened.
    j.Start();
    Browse_Panel& browse = *j.Window().Browse();

    j.Step(QStringLiteral("lend"));
    // The click near the top left corner gives the tree the keyboard; the letters typed next then
    // search it for the group. Right opens the group and Down steps to its first disk, which the
    // path bar confirms.
    j.Click(browse.Tree()->viewport(), QPoint(5, 5));
    j.Type(QStringLiteral("Work"));
    j.Press(QStringLiteral("Right Down"));
    QCOMPARE(browse.Path_Bar()->text(), QStringLiteral("Documents:"));
    QVERIFY(j.Press_Into(QStringLiteral("F7"), QStringLiteral("Loan_Edit"), [&](QWidget&) {
      QCOMPARE(j.Find<QLineEdit>(QStringLiteral("Disk_Name_E"))->text(), QStringLiteral("Documents"));
      auto* borrower = j.Find<QComboBox>(QStringLiteral("Borrower_CB"));
      QVERIFY(borrower->findText(QStringLiteral("Anna Berg")) >= 0);
      borrower->setFocus();
      // Four letters are typed and the full name is expected, so the box has to complete it from
      // the borrowers it lists. The search for the name before this makes sure that it is among
      // them.
      j.Type(QStringLiteral("Anna"));
      QCOMPARE(borrower->currentText(), QStringLiteral("Anna Berg"));
      j.Picture(QStringLiteral("loan"));
      j.Click(j.Find(QStringLiteral("Ok_B")));
    }));

    j.Step(QStringLiteral("loans-list"));
    QVERIFY(j.Press_Into(QStringLiteral("F8"), QStringLiteral("Loan_ViewAll"), [&](QWidget&) {
      // The open loans, not only the overdue ones.
      auto* states = j.Find<QListWidget>(QStringLiteral("State_Filter_LB"));
      j.Click(states->viewport(), states->visualItemRect(states->item(1)).center());
      j.Click(j.Find(QStringLiteral("Show_B")));
      // The texts are gathered without their positions, so the check does not depend on the order
      // of columns or rows. A cell without an item counts as empty text.
      auto* grid = j.Find<QTableWidget>(QStringLiteral("Loans_SG"));
      QStringList cells;
      for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
      }
      QVERIFY2(cells.contains(QStringLiteral("Anna Berg")) && cells.contains(QStringLiteral("Documents")),
               qPrintable(cells.join(QLatin1Char('|'))));
      j.Picture(QStringLiteral("loans"));
      j.Press(QStringLiteral("Escape"));
    }));

    // Left on a disk moves the selection up to its group, so the report covers the group and not
    // the single disk.
    j.Step(QStringLiteral("report"));
    // The group's report, then saved in every format.
    j.Press(QStringLiteral("Left"));
    const QString folder = QString::fromStdString(j.Home());
    // The order matters: "csv" stands last, and the last file is the one to be opened after
    // saving, which the end of the test looks for.
    const QStringList formats{QStringLiteral("htm"), QStringLiteral("txt"), QStringLiteral("xls"),
                              QStringLiteral("rtf"), QStringLiteral("csv")};
    QVERIFY(j.Press_Into(QStringLiteral("Ctrl+P"), QStringLiteral("Reports"), [&](QWidget&) {
      // Help is there and opens the reports page.
      j.Click(j.Find(QStringLiteral("Help_B")));
      QVERIFY(!j.Opened_Urls().isEmpty());
      QVERIFY2(j.Opened_Urls().last().fileName() == QStringLiteral("reports.html"),
               qPrintable(j.Opened_Urls().last().toString()));
      j.Press(QStringLiteral("Return"));
      auto* preview = j.Find<QPlainTextEdit>(QStringLiteral("Preview_M"));
      QVERIFY(preview->toPlainText().contains(QStringLiteral("Documents")));
      auto* save = j.Find<QPushButton>(QStringLiteral("Save_B"));
      QVERIFY(save->isEnabled());
      j.Picture(QStringLiteral("preview"));
      for (const QString& ext : formats) {
        // The box is ticked in the last round, so the four saves before it run without opening
        // their file.
        if (ext == formats.last()) j.Click(j.Find(QStringLiteral("Execute_After_Save_CB")));
        QVERIFY(j.Click_Into(save, QStringLiteral("QFileDialog"), [&](QWidget&) {
          auto* name = j.Find<QLineEdit>(QStringLiteral("fileNameEdit"));
          name->selectAll();
          // The full path replaces the proposed name. No file type is picked in the dialog: the
          // format is asked for through the extension alone.
          j.Type(folder + QStringLiteral("/report.") + ext);
          j.Press(QStringLiteral("Return"));
        }));
      }
      j.Press(QStringLiteral("Escape"));
    }));
    for (const QString& ext : formats) {
      QFile f(folder + QStringLiteral("/report.") + ext);
      QVERIFY2(f.open(QIODevice::ReadOnly) && f.size() > 0, qPrintable(f.fileName()));
      // The xls file has to exist and not be empty, but its bytes are not searched; the other four
      // must contain the disk's name.
      if (ext != QStringLiteral("xls")) QVERIFY2(f.readAll().contains("Documents"), qPrintable(f.fileName()));
    }
    // "Execute after save": the last one was opened.
    QCOMPARE(j.Opened_Urls().last(), QUrl::fromLocalFile(folder + QStringLiteral("/report.csv")));
    j.Step(QStringLiteral("end"));
  }
};

QTEST_MAIN(Journey_Loans_Reports_Test)
#include "journey_loans_reports_test.moc"
