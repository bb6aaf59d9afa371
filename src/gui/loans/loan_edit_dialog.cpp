// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/loans/loan_edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/support/form_text.h"
#include "gui/loans/edit_list_dialog.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Enters a new loan for one or more disks, or edits a stored one. The opener calls Prepare_New or
// Prepare_Edit, which fill the widgets and set disks_ and loan_id_, and runs the dialog only if
// that returned true. Ok builds a loan from the widgets, checks it against each disk and then
// either saves over the record loan_id_ or creates loans for disks_. Signals from the pickers and
// the check box keep the length label and the enabled fields in step with the input.
constexpr int kHelp_Loan_Edit = 210;
const char* const kForm = "Loan_Edit";

// The date-time origin stands for "no return date": the picker shows it blank.
const QDate kNo_Date(1899, 12, 30);

// The label starts without text. Its object name is the field name, by which Translate_Self finds
// it and sets the caption.
QLabel* Field_Label(QWidget* owner, const char* field) {
  auto* label = new QLabel(owner);
  label->setObjectName(QString::fromLatin1(field));
  return label;
}

// Qt shows the special value text only at the minimum date, so a picker that may be empty has
// kNo_Date as its minimum. The text is one space because an empty string would switch the feature
// off. The other pickers start at 1900 and so cannot reach the date that means none.
QDateEdit* Date_Picker(QWidget* owner, const char* name, bool may_be_empty) {
  auto* edit = new QDateEdit(owner);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  if (may_be_empty) {
    edit->setMinimumDate(kNo_Date);
    edit->setSpecialValueText(QStringLiteral(" "));
  } else {
    edit->setMinimumDate(QDate(1900, 1, 1));
  }
  return edit;
}

}  // namespace

// Drops the time of day, so a stamp turned into a date and back comes out as a whole day.
QDate Date_Of_Stamp(Stamp stamp) {
  const Civil_Date_Time c = Civil_From_Stamp(stamp);
  return QDate(c.year, c.month, c.day);
}

Stamp Stamp_Of_Date(const QDate& date) {
  // An invalid date becomes 0, the same value Ok stores for a missing return date.
  if (!date.isValid()) return 0;
  return Stamp_Of_Ordinal(Ordinal_From_Civil(date.year(), date.month(), date.day()));
}

Loan_Edit_Dialog::Loan_Edit_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kForm), parent) {
  setWindowTitle(QStringLiteral("Edit loan"));
  setMinimumWidth(440);
  auto* grid = new QGridLayout;
  int row = 0;
  // Adds one labelled row. The widget spans columns 1 and 2 unless an extra widget takes column 2;
  // row is shared with the rows placed by hand below.
  auto add = [&](const char* field, QWidget* widget, QWidget* extra = nullptr) {
    grid->addWidget(Field_Label(this, field), row, 0);
    if (extra == nullptr) {
      grid->addWidget(widget, row, 1, 1, 2);
    } else {
      grid->addWidget(widget, row, 1);
      grid->addWidget(extra, row, 2);
    }
    ++row;
  };
  disk_names_ = new QLineEdit(this);
  disk_names_->setObjectName(QStringLiteral("Disk_Name_E"));
  disk_names_->setReadOnly(true);
  add("CD_ID", disk_names_);
  loan_type_ = new QComboBox(this);
  loan_type_->setObjectName(QStringLiteral("Loan_Type_CB"));
  add("Loan_Type", loan_type_);
  borrower_ = new QComboBox(this);
  borrower_->setObjectName(QStringLiteral("Borrower_CB"));
  borrower_->setMinimumContentsLength(24);
  borrowers_button_ = new QPushButton(QStringLiteral("..."), this);
  borrowers_button_->setObjectName(QStringLiteral("Borrowers_B"));
  borrowers_button_->setMaximumWidth(36);
  add("Borrower_ID", borrower_, borrowers_button_);
  start_ = Date_Picker(this, "Date_Start_DTP", false);
  length_ = new QLabel(this);
  length_->setObjectName(QStringLiteral("Loan_Length_L"));
  add("Date_Start", start_);
  due_ = Date_Picker(this, "Date_Max_Return_DTP", true);
  add("Date_Max_Return", due_, length_);
  complete_ = new QCheckBox(QStringLiteral("Complete date"), this);
  complete_->setObjectName(QStringLiteral("Date_Complete"));
  complete_date_ = Date_Picker(this, "Date_Complete_DTP", false);
  // The check box stands in the label column and serves as the caption of its own date picker.
  grid->addWidget(complete_, row, 0);
  grid->addWidget(complete_date_, row, 1, 1, 2);
  ++row;
  specimen_ = new QComboBox(this);
  specimen_->setObjectName(QStringLiteral("Specimen_CB"));
  add("Specimen_ID", specimen_);
  comment_ = new QPlainTextEdit(this);
  comment_->setObjectName(QStringLiteral("Comment_M"));
  comment_->setTabChangesFocus(true);
  grid->addWidget(Field_Label(this, "Comment"), row, 0, Qt::AlignTop);
  grid->addWidget(comment_, row, 1, 1, 2);
  grid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  help_ = new QPushButton(QStringLiteral("Help"), this);
  help_->setObjectName(QStringLiteral("Help_B"));
  buttons->addWidget(help_);
  buttons->addStretch(1);
  ok_ = new QPushButton(QStringLiteral("Ok"), this);
  ok_->setObjectName(QStringLiteral("Ok_B"));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel_B"));
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);

  // Kept in a member that can be reassigned. It returns whether the borrower list changed, and
  // that decides whether the combo box is refilled.
  edit_borrowers = [this](QWidget* owner) {
    Edit_List_Dialog dialog(context_, Edit_List_Dialog::List::Borrowers, owner);
    dialog.exec();
    return dialog.Changed();
  };
  connect(complete_, &QCheckBox::toggled, this, [this] { Update_Enabled(); });
  connect(start_, &QDateEdit::dateChanged, this, [this] { Update_Length(); });
  connect(due_, &QDateEdit::dateChanged, this, [this] { Update_Length(); });
  connect(borrowers_button_, &QPushButton::clicked, this, [this] {
    // Both are read before the refill clears the combo box. The ID finds the borrower again if
    // entries moved; the index serves when no borrower was chosen.
    const int index = borrower_->currentIndex();
    const std::int32_t id = borrower_->currentData().toInt();
    if (edit_borrowers(this)) Fill_Borrowers(id, index);
  });
  connect(ok_, &QPushButton::clicked, this, &Loan_Edit_Dialog::Ok);
  connect(cancel_, &QPushButton::clicked, this, &Loan_Edit_Dialog::reject);
  connect(help_, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Loan_Edit)); });
}

void Loan_Edit_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  for (const std::string& field : loans::Shown_Loan_Fields()) {
    // The check box of the completion date keeps its own caption.
    if (field == "Date_Complete") continue;
    if (auto* label = findChild<QLabel*>(To_Q(field)))
      label->setText(To_Q(loans::Loan_Field_Caption(m, field)));
  }
  // clear() loses the selection, so the index is saved first. On the first call the box is empty
  // and gives -1, which becomes 0. Entry 0 is kLoan_Type_To and entry 1 is kLoan_Type_From;
  // Prepare_Edit and Ok rely on this order.
  const int type = std::max(0, loan_type_->currentIndex());
  loan_type_->clear();
  loan_type_->addItem(To_Q(m.Loan_Type_Text(loans::kLoan_Type_To)));
  loan_type_->addItem(To_Q(m.Loan_Type_Text(loans::kLoan_Type_From)));
  loan_type_->setCurrentIndex(type);
}

// Sets up one form for all the given disks, leaving out IDs that the catalogue does not find.
// Returns false when none is left, before any widget is touched.
bool Loan_Edit_Dialog::Prepare_New(const loans::T_IDs& disks) {
  catalogue::TDM& dm = *context_.dm;
  disks_.clear();
  QStringList names;
  for (const std::int32_t id : disks) {
    if (!dm.Locate_Disk(id)) continue;
    disks_.push_back(id);
    names << To_Q(dm.Get_Disk_Name(id));
  }
  if (disks_.empty()) return false;
  // A value that is not positive makes Ok create loans instead of saving over one.
  loan_id_ = -1;
  disk_names_->setText(names.join(QStringLiteral(", ")));
  // Fills the loan type box, so it must run before an entry is selected there.
  Translate_Self();
  loan_type_->setCurrentIndex(0);
  Fill_Borrowers(0, 0);
  Fill_Specimens(0);
  const QDate today = Date_Of_Stamp(context_.clock->Now());
  start_->setDate(today);
  // The default loan period comes from the settings: with 14 days, a loan starting on 1 March is
  // due on 15 March and the length label reads +14.
  due_->setDate(today.addDays(loans::Loan_Max_Day(*context_.settings)));
  complete_date_->setDate(today);
  complete_->setChecked(false);
  comment_->clear();
  // Called outright because toggled and dateChanged fire only when a value really changes. Both
  // depend on what was filled in above, so they come last.
  Update_Enabled();
  Update_Length();
  return true;
}

// Loads the loan into stored_, which Ok later hands to Check_Loan as the earlier state. With
// complete_now the completion box comes up ticked, but nothing is saved until Ok. Returns false if
// the loan cannot be loaded.
bool Loan_Edit_Dialog::Prepare_Edit(std::int32_t loan_id, bool complete_now) {
  catalogue::TDM& dm = *context_.dm;
  if (!loans::Load_Loan(dm, loan_id, stored_)) return false;
  loan_id_ = loan_id;
  disks_ = {stored_.CD_ID};
  disk_names_->setText(To_Q(dm.Get_Disk_Name(stored_.CD_ID)));
  Translate_Self();
  loan_type_->setCurrentIndex(stored_.Loan_Type == loans::kLoan_Type_From ? 1 : 0);
  Fill_Borrowers(stored_.Borrower_ID, 0);
  Fill_Specimens(stored_.Specimen_ID);
  const QDate today = Date_Of_Stamp(context_.clock->Now());
  start_->setDate(Date_Of_Stamp(stored_.Date_Start));
  due_->setDate(loans::Is_No_Date(stored_.Date_Max_Return)
                    ? kNo_Date
                    : Date_Of_Stamp(stored_.Date_Max_Return));
  // An open loan gets today's date ready in the picker, though Ok stores it only if the box is
  // ticked.
  complete_date_->setDate(stored_.Completed ? Date_Of_Stamp(stored_.Date_Complete) : today);
  complete_->setChecked(stored_.Completed || complete_now);
  comment_->setPlainText(To_Q(stored_.Comment));
  Update_Enabled();
  Update_Length();
  // With the completion already filled in, Enter or Space is enough to confirm.
  if (complete_now && !stored_.Completed) ok_->setFocus();
  return true;
}

// Refills the box, with each borrower's ID as item data. A positive select_id is looked up by that
// data; otherwise select_index picks the entry.
void Loan_Edit_Dialog::Fill_Borrowers(std::int32_t select_id, int select_index) {
  borrower_->clear();
  catalogue::MemTable& t = context_.dm->Borrower_T;
  if (t.Active()) {
    const int id = context_.dm->borrower_col.ID, name = context_.dm->borrower_col.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      borrower_->addItem(To_Q(t.Text(name, r)), static_cast<int>(t.Int(id, r)));
    }
  }
  const int by_id = select_id > 0 ? borrower_->findData(select_id) : -1;
  if (by_id >= 0) {
    borrower_->setCurrentIndex(by_id);
  } else if (select_id > 0) {
    // A borrower that is gone: nothing is selected, and Ok asks for one.
    borrower_->setCurrentIndex(-1);
  } else {
    // The entry index kept across a refill; the first entry when none was.
    borrower_->setCurrentIndex(std::min(std::max(select_index, 0), borrower_->count() - 1));
  }
}

// A specimen belongs to one disk, so the box stays empty when the loan covers several disks or the
// disk has no specimens.
void Loan_Edit_Dialog::Fill_Specimens(std::int32_t select_id) {
  specimen_->clear();
  if (disks_.size() == 1) {
    const catalogue::TSpecimens list = context_.dm->Get_Specimens(disks_[0]);
    if (!list.empty()) {
      // The blank first entry, with -1 as its data, means that no specimen is named.
      specimen_->addItem(QString(), -1);
      for (const auto& s : list) specimen_->addItem(To_Q(s.Specimen_Code), s.ID);
    }
  }
  const int at = select_id > 0 ? specimen_->findData(select_id) : -1;
  // An unknown or missing specimen selects the blank entry; an empty box has no selection at all.
  specimen_->setCurrentIndex(at >= 0 ? at : (specimen_->count() > 0 ? 0 : -1));
}

// Ticking the completion box locks the other loan fields but not the comment. Ok still reads the
// locked widgets, so their values are saved with the loan.
void Loan_Edit_Dialog::Update_Enabled() {
  const bool completing = complete_->isChecked();
  complete_date_->setEnabled(completing);
  for (QWidget* w :
       std::initializer_list<QWidget*>{loan_type_, borrower_, borrowers_button_, start_, due_}) {
    w->setEnabled(!completing);
  }
  // Depends on disks_ and on the filled box, so it must be updated after Fill_Specimens.
  specimen_->setEnabled(!completing && disks_.size() == 1 && specimen_->count() > 0);
  ok_->setEnabled(context_.Writable());
}

// Shows the days from start to due date with a sign: 10 May to 24 May gives +14, and a due date
// three days before the start gives -3. A blank due date gives 0, not a large negative number.
void Loan_Edit_Dialog::Update_Length() {
  const QDate start = start_->date(), due = due_->date();
  qint64 days = 0;
  if (start.isValid() && due.isValid() && due != kNo_Date) days = start.daysTo(due);
  length_->setText(days > 0 ? QStringLiteral("+%1").arg(days) : QString::number(days));
}

// The key names the prompt and also looks up the form's text, with the English text passed along
// for it.
void Loan_Edit_Dialog::Warn(const char* key, const char* english) {
  context_.prompter->Show_Warning({key, context_.Text("cap_Warning"),
                                   From_Q(Form_Text(*context_.messages, kForm, key, english)),
                                   true});
}

void Loan_Edit_Dialog::Ok() {
  if (!context_.Writable()) return;
  // A box without a selection yields data that converts to 0. The focus moves to the box and the
  // dialog stays open without a message.
  if (borrower_->currentIndex() < 0 || borrower_->currentData().toInt() <= 0) {
    borrower_->setFocus();
    return;
  }
  std::int32_t specimen = -1;
  // A filled box holds the blank entry and at least one specimen, hence two or more; index 0 is
  // the blank one and leaves -1.
  if (disks_.size() == 1 && specimen_->count() >= 2 && specimen_->currentIndex() > 0) {
    specimen = specimen_->currentData().toInt();
  }
  loans::TLoans loan;
  loan.Borrower_ID = borrower_->currentData().toInt();
  loan.Loan_Type = loan_type_->currentIndex() == 1 ? loans::kLoan_Type_From : loans::kLoan_Type_To;
  loan.Date_Start = Stamp_Of_Date(start_->date());
  loan.Date_Max_Return = due_->date() == kNo_Date ? 0 : Stamp_Of_Date(due_->date());
  loan.Completed = complete_->isChecked();
  loan.Date_Complete = loan.Completed ? Stamp_Of_Date(complete_date_->date()) : 0;
  loan.Comment = From_Q(comment_->toPlainText());
  loan.Specimen_ID = specimen;
  // Null for a new loan; for an edited one, the record as it was when the dialog was prepared.
  const loans::TLoans* before = loan_id_ > 0 ? &stored_ : nullptr;
  // Every disk is checked before anything is written, so a problem with the last disk does not
  // leave loans saved for the earlier ones. The continue under None moves on to the next disk;
  // each other case ends Ok with the dialog still open.
  for (const std::int32_t disk : disks_) {
    loan.CD_ID = disk;
    switch (loans::Check_Loan(*context_.dm, loan, before)) {
      case loans::Loan_Problem::None:
        continue;
      case loans::Loan_Problem::No_Borrower:
        borrower_->setFocus();
        return;
      case loans::Loan_Problem::Due_Before_Start:
        due_->setFocus();
        return Warn("Due_Before_Start_Text", "The latest return date is before the start date.");
      case loans::Loan_Problem::Complete_Before_Start:
        complete_date_->setFocus();
        return Warn("Complete_Before_Start_Text", "The return date is before the start date.");
      case loans::Loan_Problem::No_Start:
        start_->setFocus();
        return Warn("No_Start_Text", "The loan needs a start date.");
      case loans::Loan_Problem::No_Disk:
        return Warn("No_Disk_Text", "The disk of this loan is no longer in the catalogue.");
      case loans::Loan_Problem::Wrong_Specimen:
        return Warn("Wrong_Specimen_Text", "The specimen is not a copy of this disk.");
    }
  }
  try {
    if (loan_id_ > 0) {
      loan.CD_ID = disks_[0];
      saved_ = {loans::Save_Loan(*context_.dm, loan_id_, loan)};
    } else {
      saved_ = loans::Save_New_Loans(*context_.dm, disks_, loan);
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    // The dialog stays open after a failed save, so the input is kept and can be tried again.
    return;
  }
  // Reached only after the save went through, so an accepted dialog tells the opener to refresh
  // its lists.
  accept();
}

}  // namespace tessary::gui
