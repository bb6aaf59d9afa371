// SPDX-License-Identifier: GPL-3.0-or-later
// The loan windows: the loan dialog's rules (several disks, no borrower,
// the enabling while completing, the length label, dates out of order),
// the list of loans with its filters and row commands, the borrower and
// location lists refusing to delete what is in use, and the main window's
// Loans commands with the red rows of lent disks.

#include "core/loans/loans.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeView>

#include "gui/loans/edit_list_dialog.h"
#include "gui/loans/loan_commands.h"
#include "gui/loans/loan_edit_dialog.h"
#include "gui/loans/loan_view_all_dialog.h"
#include "gui/main/main_window.h"
#include "gui_fixture.h"
#include "modal_script.h"

using namespace tessary;
using namespace tessary::gui;
using tessary::gui::testing::Gui_Catalogue;
using tessary::gui::testing::Modal_Script;

namespace {

// Ends the whole test program when the name is missing, so callers use the result without a null
// check. A widget of that name but of another class counts as missing too, because findChild also
// matches the type.
template <class T>
T* Find(QWidget& owner, const char* name) {
  T* widget = owner.findChild<T*>(QLatin1String(name));
  if (widget == nullptr) qFatal("no component %s", name);
  return widget;
}

// The fixture's clock reads 2026-12-15 10:30.
const QDate kToday(2026, 12, 15);

// Turns a distance in days from kToday into the stamp that the loan records hold: Day(-10) is 5
// December 2026, Day(3) is 18 December.
Stamp Day(int offset) {
  return Stamp_Of_Date(kToday.addDays(offset));
}

// An open loan that began ten days before today. The length shown in the dialog is therefore
// due_in_days + 10, for example 13 days for a loan due in 3. Fields not set here keep their
// defaults.
loans::TLoans Loan(std::int32_t disk, std::int32_t borrower, int due_in_days) {
  loans::TLoans l;
  l.CD_ID = disk;
  l.Borrower_ID = borrower;
  l.Date_Start = Day(-10);
  l.Date_Max_Return = Day(due_in_days);
  return l;
}

}  // namespace

// Each test has its own Gui_Catalogue, so no loans or borrowers carry over. The tests set up rows
// through the loans functions, work the dialogs through their methods and widgets, and then read
// the records back, so that both the display and the stored data are checked. Messages and
// questions go to the fixture's prompter, which gives prepared answers and keeps a record of what
// was asked.
class Loans_Test : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void A_New_Loan_For_Three_Disks_Writes_Three_Rows() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t a = c.Add_Disk("Alpha", g), b = c.Add_Disk("Beta", g),
                       d = c.Add_Disk("Delta", g);
    Loan_Edit_Dialog dialog(c.context, nullptr);
    // One dialog is prepared for all three disks; what the user enters once has to be written to a
    // separate loan for each.
    QVERIFY(dialog.Prepare_New({a, b, d}));
    QCOMPARE(Find<QLineEdit>(dialog, "Disk_Name_E")->text(), QStringLiteral("Alpha, Beta, Delta"));
    // A specimen is a copy of one particular disk, so there is nothing to choose from when several
    // disks are lent together.
    QVERIFY(!dialog.Specimen_Combo()->isEnabled());
    QCOMPARE(Find<QDateEdit>(dialog, "Date_Start_DTP")->date(), kToday);
    QCOMPARE(Find<QDateEdit>(dialog, "Date_Max_Return_DTP")->date(), kToday.addDays(30));
    // The label is the due date minus the start date, with its sign: today to today + 30 gives
    // +30.
    QCOMPARE(dialog.Length_Label()->text(), QStringLiteral("+30"));
    QCOMPARE(Find<QLabel>(dialog, "Borrower_ID")->text(), QStringLiteral("Borrower"));

    // No borrower: Ok stays open with the focus on the borrower combo.
    dialog.show();
    // The focus check below needs a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.Ok();
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.Borrower_Combo()->hasFocus());
    // The refused Ok must not have written a loan for any of the three disks.
    QCOMPARE(c.dm->Loans_T.RecordCount(), 0u);

    // The "..." list adds one; the combo is filled again.
    dialog.edit_borrowers = [&](QWidget*) { return loans::Add_Borrower(*c.dm, "Anna") > 0; };
    QTest::mouseClick(Find<QPushButton>(dialog, "Borrowers_B"), Qt::LeftButton);
    QCOMPARE(dialog.Borrower_Combo()->currentText(), QStringLiteral("Anna"));
    Find<QPlainTextEdit>(dialog, "Comment_M")->setPlainText(QStringLiteral("for the trip"));
    // The second entry is the type that is read back below as kLoan_Type_From.
    Find<QComboBox>(dialog, "Loan_Type_CB")->setCurrentIndex(1);
    dialog.Ok();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.Saved().size(), std::size_t{3});

    // Opening the catalogue again makes sure that the rows are read from the stored tables and not
    // from memory.
    c.Reopen();
    QCOMPARE(c.dm->Loans_T.RecordCount(), 3u);
    // The saved IDs come in the order in which the disks were handed to Prepare_New.
    const std::int32_t disks[] = {a, b, d};
    for (std::size_t i = 0; i < 3; ++i) {
      loans::TLoans back;
      QVERIFY(loans::Load_Loan(*c.dm, dialog.Saved()[i], back));
      QCOMPARE(back.CD_ID, disks[i]);
      QCOMPARE(back.Loan_Type, loans::kLoan_Type_From);
      QCOMPARE(back.Date_Max_Return, Day(30));
      QCOMPARE(back.Comment, std::string("for the trip"));
      // A loan without a specimen has an ID of zero or less here, so the check is a range and not
      // one value.
      QVERIFY(back.Specimen_ID <= 0);
      QVERIFY(!back.Completed);
    }
  }

  void Completing_Disables_The_Loan_Fields_And_Dates_Out_Of_Order_Are_Refused() {
    Gui_Catalogue c;
    const std::int32_t a = c.Add_Disk("Alpha", c.First_Group());
    // A second copy of the disk is written straight into the table: the new row only counts after
    // Post, and Save_Specimens stores it.
    c.dm->Specimen_T.Append();
    c.dm->Specimen_T.FieldByName("ID_Disk").SetInteger(a);
    c.dm->Specimen_T.FieldByName("Specimen_Code").SetString("copy 2");
    c.dm->Specimen_T.Post();
    c.dm->Save_Specimens();
    const std::int32_t anna = loans::Add_Borrower(*c.dm, "Anna");
    // An ID of -1 adds a new loan; the return value is the ID it was given.
    const std::int32_t id = loans::Save_Loan(*c.dm, -1, Loan(a, anna, 3));

    Loan_Edit_Dialog dialog(c.context, nullptr);
    // No loan has the ID after the only one, so preparing fails. The same dialog can still be
    // prepared for a valid ID afterwards.
    QVERIFY(!dialog.Prepare_Edit(id + 1, false));
    QVERIFY(dialog.Prepare_Edit(id, false));
    QComboBox* specimen = dialog.Specimen_Combo();
    QVERIFY(specimen->isEnabled());
    // Two entries for one specimen: the first stands for none, the second is "copy 2".
    QCOMPARE(specimen->count(), 2);
    QCOMPARE(specimen->currentIndex(), 0);
    // From 10 days before today to 3 days after it makes 13.
    QCOMPARE(dialog.Length_Label()->text(), QStringLiteral("+13"));
    auto* due = Find<QDateEdit>(dialog, "Date_Max_Return_DTP");
    // One day before the start, which lies at -10, so the length becomes -1 and Ok has to refuse.
    due->setDate(kToday.addDays(-11));
    QCOMPARE(dialog.Length_Label()->text(), QStringLiteral("-1"));
    dialog.Ok();
    QCOMPARE(c.prompter.Keys().back(), std::string("Due_Before_Start_Text"));
    loans::TLoans back;
    QVERIFY(loans::Load_Loan(*c.dm, id, back));
    // The due date on record is still the old one, so the refusal came before anything was
    // written.
    QCOMPARE(back.Date_Max_Return, Day(3));

    // A valid due date and a specimen are set before the box is checked, as both fields are
    // disabled from then on.
    due->setDate(kToday.addDays(5));
    specimen->setCurrentIndex(1);
    // Checking the box locks what describes the loan and opens only the date of completion. The
    // loop goes through the locked fields, including the button for the borrower list.
    dialog.Complete_Check()->setChecked(true);
    for (const char* name : {"Loan_Type_CB", "Borrower_CB", "Borrowers_B", "Date_Start_DTP",
                             "Date_Max_Return_DTP", "Specimen_CB"}) {
      QVERIFY2(!Find<QWidget>(dialog, name)->isEnabled(), name);
    }
    QVERIFY(Find<QDateEdit>(dialog, "Date_Complete_DTP")->isEnabled());
    dialog.Ok();
    QVERIFY(loans::Load_Loan(*c.dm, id, back));
    QVERIFY(back.Completed);
    // The completion date was not touched, so it has to default to today.
    QCOMPARE(back.Date_Complete, Day(0));
    // Disabled fields are still saved: the due date and the specimen chosen before the box was
    // checked must both reach the record.
    QCOMPARE(back.Date_Max_Return, Day(5));
    QVERIFY(back.Specimen_ID > 0);
    // A completed loan still refers to its specimen, so the specimen continues to count as used.
    QVERIFY(!loans::Specimen_Is_Unused(*c.dm, back.Specimen_ID));

    // Unchecking reopens it; "complete now" checks it again.
    Loan_Edit_Dialog again(c.context, nullptr);
    QVERIFY(again.Prepare_Edit(id, false));
    QVERIFY(again.Complete_Check()->isChecked());
    again.Complete_Check()->setChecked(false);
    QVERIFY(Find<QWidget>(again, "Borrower_CB")->isEnabled());
    again.Ok();
    QVERIFY(loans::Load_Loan(*c.dm, id, back));
    QVERIFY(!back.Completed);
    Loan_Edit_Dialog now(c.context, nullptr);
    // The second argument asks for "complete now": the loan on record is open at this point, and
    // yet the box comes up checked. Nothing is saved, since Ok is not called.
    QVERIFY(now.Prepare_Edit(id, true));
    QVERIFY(now.Complete_Check()->isChecked());
  }

  // Four loans cover the states: Alpha to Anna is overdue, Beta to Bob is due today, Alpha to Bob
  // is returned, and Delta to Anna is due in 9 days but loses its disk. The filters are checked
  // first, then the texts, then deleting and the buttons.
  void The_List_Filters_Counts_And_Acts_On_Its_Rows() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t a = c.Add_Disk("Alpha", g), b = c.Add_Disk("Beta", g),
                       d = c.Add_Disk("Delta", g);
    const std::int32_t anna = loans::Add_Borrower(*c.dm, "Anna"),
                       bob = loans::Add_Borrower(*c.dm, "Bob");
    loans::Save_Loan(*c.dm, -1, Loan(a, anna, -2));  // overdue
    loans::TLoans lines = Loan(b, bob, 0);           // due today
    lines.Comment = "two\r\nlines";
    loans::Save_Loan(*c.dm, -1, lines);
    loans::TLoans returned = Loan(a, bob, 4);
    returned.Completed = true;
    returned.Date_Complete = Day(-1);
    loans::Save_Loan(*c.dm, -1, returned);
    // The ID is kept because the row is later found by it, once the disk's name is gone.
    const std::int32_t orphan = loans::Save_Loan(*c.dm, -1, Loan(d, anna, 9));
    // Delta leaves the catalogue behind its loan's back (an older program).
    QVERIFY(c.dm->Locate_Disk(d));
    // Delete acts on the row that Locate_Disk has just made current. Working on the table directly
    // leaves the loan pointing at a disk that no longer exists.
    c.dm->CD_T.Delete();
    c.dm->Save_Disks();

    Loan_View_All_Dialog list(c.context, 0, nullptr);
    QTableWidget* grid = list.Grid();
    // Opened without a disk (0), the list starts with its first state, the overdue loans.
    QCOMPARE(list.State_Filter()->currentRow(), 0);
    // Only the loan due two days ago counts; the one due today is not overdue yet.
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("Alpha"));
    QCOMPARE(grid->item(0, 0)->foreground().color(), QColor(Qt::red));
    QCOMPARE(list.Count_Label()->text(), QStringLiteral("Found 1 onject(s)"));
    QCOMPARE(grid->columnCount(), 9);
    QCOMPARE(grid->horizontalHeaderItem(4)->text(), QStringLiteral("Date max return"));

    struct Case {
      int state;
      const char* borrower;
      int rows;
    };
    // State 1 is the open loans (overdue, due today, Delta's), state 2 the returned one, state 3
    // all four. With Bob chosen as well, state 3 leaves the loan due today and the returned one.
    for (const Case& k :
         {Case{1, nullptr, 3}, Case{2, nullptr, 1}, Case{3, nullptr, 4}, Case{3, "Bob", 2}}) {
      list.State_Filter()->setCurrentRow(k.state);
      // Entry 0 of the borrower filter means no restriction, so a null name selects it.
      list.Borrower_Filter()->setCurrentIndex(
          k.borrower ? list.Borrower_Filter()->findText(k.borrower) : 0);
      QTest::mouseClick(Find<QPushButton>(list, "Show_B"), Qt::LeftButton);
      QCOMPARE(grid->rowCount(), k.rows);
    }
    list.Borrower_Filter()->setCurrentIndex(0);
    // The state filter still stands at 3 from the last case, so all four loans are listed again
    // once the borrower filter is off.
    list.Build_List();
    // The comment on one line; the loan of the deleted disk shown as such.
    QStringList comments, disks;
    for (int r = 0; r < grid->rowCount(); ++r) {
      comments << grid->item(r, 6)->text();
      disks << grid->item(r, 0)->text();
    }
    QVERIFY(comments.contains(QStringLiteral("two lines")));
    QVERIFY(disks.contains(QStringLiteral("(deleted disk %1)").arg(d)));

    // Deleting that row, after a yes.
    for (int r = 0; r < grid->rowCount(); ++r) {
      // The first cell of a row carries the loan's ID as its user data. The rows are searched for
      // it, so their order does not matter.
      if (grid->item(r, 0)->data(Qt::UserRole).toInt() == orphan) grid->setCurrentCell(r, 0);
    }
    QCOMPARE(list.Current_Loan(), orphan);
    // The same deletion is tried twice: a No leaves the 4 rows, a Yes brings them down to 3.
    c.prompter.answers = {tessary::Answer::No};
    list.Delete_Current();
    QCOMPARE(grid->rowCount(), 4);
    c.prompter.answers = {tessary::Answer::Yes};
    list.Delete_Current();
    QCOMPARE(grid->rowCount(), 3);
    QVERIFY(list.Changed());
    QCOMPARE(c.prompter.records.back().prompt.key, std::string("msg_Confirm_Record_Delete"));
    // The question offers No by default, so an accidental Return does not delete a loan.
    QVERIFY(!c.prompter.records.back().prompt.default_yes);
    loans::TLoans gone;
    QVERIFY(!loans::Load_Loan(*c.dm, orphan, gone));

    // "Set completed today" only for an open row.
    for (int r = 0; r < grid->rowCount(); ++r) {
      grid->setCurrentCell(r, 0);
      loans::TLoans l;
      QVERIFY(loans::Load_Loan(*c.dm, list.Current_Loan(), l));
      // Three loans are left, two open and one returned, so both states of the button are covered.
      // Editing stays possible for each of them.
      QCOMPARE(Find<QPushButton>(list, "Complete_B")->isEnabled(), !l.Completed);
      QVERIFY(Find<QPushButton>(list, "Edit_B")->isEnabled());
    }
  }

  void The_History_Of_A_Disk_Without_Loans_Is_Empty() {
    Gui_Catalogue c;
    const std::int32_t a = c.Add_Disk("Alpha", c.First_Group());
    Loan_View_All_Dialog list(c.context, a, nullptr);
    // Opened for one disk, the list shows every state from the start, as a history includes
    // returned loans, and its disk filter is set to that disk.
    QCOMPARE(list.State_Filter()->currentRow(), 3);
    QCOMPARE(list.Disk_Filter()->currentIndex(), 1);
    QCOMPARE(list.Disk_Filter()->currentText(), QStringLiteral("Alpha"));
    // An empty list keeps one blank row in the grid. The row count therefore does not tell the
    // number of loans; Current_Loan() gives 0 and the label says that none were found.
    QCOMPARE(list.Grid()->rowCount(), 1);
    QCOMPARE(list.Current_Loan(), 0);
    QCOMPARE(list.Count_Label()->text(), QStringLiteral("Found 0 onject(s)"));
    QVERIFY(!Find<QPushButton>(list, "Edit_B")->isEnabled());
    QVERIFY(!Find<QPushButton>(list, "Del_B")->isEnabled());
  }

  // One disk, lent to Anna and placed on the shelf, puts one borrower and one location in use.
  // Both lists then go through the same steps.
  void The_Lists_Refuse_To_Delete_What_Is_In_Use() {
    Gui_Catalogue c;
    const std::int32_t a = c.Add_Disk("Alpha", c.First_Group());
    const std::int32_t anna = loans::Add_Borrower(*c.dm, "Anna");
    loans::Save_Loan(*c.dm, -1, Loan(a, anna, 3));
    const std::int32_t shelf = loans::Add_Location(*c.dm, "Shelf");
    QVERIFY(loans::Set_Disks_Location(*c.dm, shelf, {a}));

    for (const auto kind : {Edit_List_Dialog::List::Borrowers, Edit_List_Dialog::List::Locations}) {
      Edit_List_Dialog dialog(c.context, kind, nullptr);
      QCOMPARE(dialog.objectName(), kind == Edit_List_Dialog::List::Borrowers
                                        ? QStringLiteral("Loan_Borrowers")
                                        : QStringLiteral("Locations"));
      QCOMPARE(dialog.Items()->count(), 1);
      // Keys() is compared as a whole list below, so the messages of the round before must be
      // gone.
      c.prompter.records.clear();
      dialog.Del();
      QCOMPARE(c.prompter.Keys(), std::vector<std::string>{"msg_Cant_Delete_Record_RefInt"});
      QCOMPARE(c.prompter.records[0].kind, std::string("warning"));
      QCOMPARE(dialog.Items()->count(), 1);
      QVERIFY(!dialog.Changed());

      // Add: a cancel and an empty text change nothing, a name over 255
      // bytes is refused, a good one is added and selected.
      c.prompter.text_answers = {std::nullopt, std::string(), std::string(300, 'x'),
                                 std::string("Second")};
      // Each call takes the next prepared text. Only the fourth one adds an entry, so the count
      // goes from 1 to 2 and not further.
      for (int i = 0; i < 4; ++i) dialog.Add();
      QCOMPARE(dialog.Items()->count(), 2);
      QCOMPARE(dialog.Items()->currentItem()->text(), QStringLiteral("Second"));
      QVERIFY(dialog.Changed());
      c.prompter.text_answers = {std::string("Third")};
      // Editing renames the entry selected by the last Add; no new one appears.
      dialog.Edit();
      QCOMPARE(dialog.Items()->currentItem()->text(), QStringLiteral("Third"));
      c.prompter.answers = {tessary::Answer::Yes};
      // Nothing refers to "Third", so this time a yes is enough to delete it, and the entry in use
      // is left.
      dialog.Del();
      QCOMPARE(dialog.Items()->count(), 1);
    }
    c.Reopen();
    // After reopening, one borrower and one location are left, so the additions and deletions were
    // stored and the entries in use survived.
    QCOMPARE(c.dm->Borrower_T.RecordCount(), 1u);
    QCOMPARE(c.dm->Location_T.RecordCount(), 1u);
  }

  void The_Loans_Menu_Follows_The_Selection_And_Lent_Disks_Are_Red() {
    Gui_Catalogue c;
    const std::int32_t g = c.First_Group();
    const std::int32_t a = c.Add_Disk("Alpha", g);
    c.Add_Disk("Beta", g);
    const std::int32_t anna = loans::Add_Borrower(*c.dm, "Anna");
    loans::Save_Loan(*c.dm, -1, Loan(a, anna, 3));
    TMainForm_CD w(c.context);
    w.show_start_up_on_first_show = false;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* commands = w.findChild<Loan_Commands*>();
    QVERIFY(commands != nullptr);

    w.Browse()->Select_Group(g);
    // A selected group is not a selected disk: the two commands that need a disk are off, while
    // the list of all loans needs none.
    QVERIFY(commands->Selected_Disks().empty());
    QVERIFY(!w.Action("Loan_This_Disk_A")->isEnabled());
    QVERIFY(!w.Action("Loan_History_Disk_A")->isEnabled());
    QVERIFY(w.Action("View_All_Loans_A")->isEnabled());

    File_List_Model& list = w.Browse()->List_Model();
    QCOMPARE(list.Rows(), 2);
    for (int r = 0; r < 2; ++r) {
      // The expected colour is worked out from each record's ID, so the check holds in any order
      // and also proves that Beta, which is not lent, is not red.
      const bool lent = list.Record(r).ID == a;
      const QVariant colour = list.data(list.index(r, 0), Qt::ForegroundRole);
      QCOMPARE(colour.isValid() && colour.value<QBrush>().color() == QColor(Qt::red), lent);
    }

    // The disk's place in the tree is found in two steps, first the group's index, then the disk
    // below it.
    const QModelIndex disk =
        w.Browse()->Tree_Model().Disk_Child(w.Browse()->Tree_Model().Find_Group(g), a);
    QVERIFY(disk.isValid());
    w.Browse()->Tree()->setFocus();
    w.Browse()->Select_Node(disk);
    QCOMPARE(commands->Selected_Disks(), std::vector<std::int32_t>{a});
    QVERIFY(w.Action("Loan_This_Disk_A")->isEnabled());
    QVERIFY(w.Action("Loan_History_Disk_A")->isEnabled());

    // F7 opens the loan dialog on the selected disk.
    Modal_Script script;
    // The steps are prepared before the actions run, because a modal dialog holds up trigger()
    // until it is closed. Each step has to reject its dialog, or the next action would not be
    // reached. Their order follows that of the triggers.
    script.Then("Loan_Edit", [](QWidget& dialog) {
      QCOMPARE(Find<QLineEdit>(dialog, "Disk_Name_E")->text(), QStringLiteral("Alpha"));
      static_cast<QDialog&>(dialog).reject();
    });
    script.Then("Loan_ViewAll", [](QWidget& dialog) {
      QCOMPARE(Find<QTableWidget>(dialog, "Loans_SG")->rowCount(), 1);
      static_cast<QDialog&>(dialog).reject();
    });
    script.Run([&] {
      w.Action("Loan_This_Disk_A")->trigger();
      w.Action("Loan_History_Disk_A")->trigger();
    });
    // A dialog that did not open would leave its checks unrun without any failure, so the number
    // of finished steps is compared as well.
    QCOMPARE(script.Done(), script.Steps());
  }
};

QTEST_MAIN(Loans_Test)
#include "loans_test.moc"
