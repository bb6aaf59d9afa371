// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/loans/loan_view_all_dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/catalogue/operation_messages.h"
#include "core/loans/loans.h"
#include "core/settings/messages.h"
#include "gui/support/form_text.h"
#include "gui/loans/loan_edit_dialog.h"
#include "gui/support/help.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Shows loans in a grid that is rebuilt from scratch from three filters: state, disk and borrower.
// The constructor creates the widgets, sets their texts, fills the filters, picks the starting
// ones and then builds the list, in that order. Build_List stores the loan id and completed flag
// in the cells themselves, and Current_Loan and Update_Buttons read them back from the current
// row, so they hold after a sort. Editing and deleting work on that id, rebuild the grid
// afterwards and record in changed_ whether something was written.
constexpr int kHelp_Loan_View_All = 220;
const char* const kForm = "Loan_ViewAll";
constexpr int kLoan_Id_Role = Qt::UserRole;
// Qt::UserRole + 2 is taken as well: Build_List keeps the completed flag there and Update_Buttons
// reads it. A further role has to start at + 3.
constexpr int kSort_Role = Qt::UserRole + 1;
constexpr int kMax_Column_Width = 500;

// A cell that sorts by its key (dates by day, not by their text).
class Cell final : public QTableWidgetItem {
 public:
  Cell(const QString& text, const QVariant& key) : QTableWidgetItem(text) {
    setData(kSort_Role, key);
    // Leaving out ItemIsEditable keeps the cell read-only while it can still be selected.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
  // QTableWidget calls this when it sorts. Two LongLong keys compare as numbers, so a date in
  // February follows one in January whatever the short format looks like. Other pairs, such as the
  // empty keys of the text columns, compare by their text in the user's locale.
  bool operator<(const QTableWidgetItem& other) const override {
    const QVariant a = data(kSort_Role), b = other.data(kSort_Role);
    if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong)
      return a.toLongLong() < b.toLongLong();
    return QString::localeAwareCompare(text(), other.text()) < 0;
  }
};

QString Date_Text(Stamp date) {
  if (loans::Is_No_Date(date)) return {};
  return QLocale().toString(Date_Of_Stamp(date), QLocale::ShortFormat);
}

QVariant Date_Key(Stamp date) {
  // The cast to qlonglong matters: Cell::operator< tests for exactly that type and would compare
  // another integer type by text. A missing date gets key 0, so such loans sort together.
  return QVariant(static_cast<qlonglong>(loans::Is_No_Date(date) ? 0 : date));
}

}  // namespace

Loan_View_All_Dialog::Loan_View_All_Dialog(Gui_Context& context, std::int32_t disk_id,
                                           QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kForm), parent) {
  setWindowTitle(QStringLiteral("List of all loans"));
  resize(900, 480);
  state_ = new QListWidget(this);
  state_->setObjectName(QStringLiteral("State_Filter_LB"));
  state_->setMaximumWidth(200);
  // The four rows must exist before Translate_Self runs, because it writes to item(0) to item(3)
  // without a null check. Their order is that of loans::Loan_State_Filter, to which Build_List
  // casts the row number.
  for (int i = 0; i < 4; ++i) state_->addItem(QString());
  disk_ = new QComboBox(this);
  disk_->setObjectName(QStringLiteral("Disk_Filter_CB"));
  disk_->setMinimumContentsLength(20);
  borrower_ = new QComboBox(this);
  borrower_->setObjectName(QStringLiteral("Borrower_Filter_CB"));
  borrower_->setMinimumContentsLength(20);
  show_ = new QPushButton(QStringLiteral("Show loans list"), this);
  show_->setObjectName(QStringLiteral("Show_B"));
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Loans_SG"));
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->hide();
  grid_->installEventFilter(this);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("Count_L"));

  auto button = [this](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  edit_ = button("Edit_B", "Edit");
  del_ = button("Del_B", "Del");
  complete_ = button("Complete_B", "Set completed today");
  help_ = button("Help_B", "Help");
  close_ = button("Close_B", "Close");

  auto* filters = new QVBoxLayout;
  filters->addWidget(state_);
  auto* top = new QHBoxLayout;
  auto* combos = new QVBoxLayout;
  combos->addWidget(disk_);
  combos->addWidget(borrower_);
  combos->addWidget(show_);
  combos->addStretch(1);
  top->addLayout(filters);
  top->addLayout(combos);
  top->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(count_);
  bottom->addStretch(1);
  for (QPushButton* b : {edit_, del_, complete_, help_, close_}) bottom->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_, 1);
  layout->addLayout(bottom);
  // Room for four rows, both frame edges and 4 spare pixels: with an 18 pixel row and a 1 pixel
  // frame that is 72 + 2 + 4 = 78. The rows have to be there already, as the hint is taken from
  // row 0.
  state_->setFixedHeight(state_->sizeHintForRow(0) * 4 + 2 * state_->frameWidth() + 4);

  connect(show_, &QPushButton::clicked, this, &Loan_View_All_Dialog::Build_List);
  connect(state_, &QListWidget::itemDoubleClicked, this, [this] { Build_List(); });
  connect(grid_, &QTableWidget::itemDoubleClicked, this, [this] { Edit_Current(false); });
  connect(grid_, &QTableWidget::currentCellChanged, this, [this] { Update_Buttons(); });
  connect(edit_, &QPushButton::clicked, this, [this] { Edit_Current(false); });
  connect(complete_, &QPushButton::clicked, this, [this] { Edit_Current(true); });
  connect(del_, &QPushButton::clicked, this, &Loan_View_All_Dialog::Delete_Current);
  connect(close_, &QPushButton::clicked, this, &Loan_View_All_Dialog::reject);
  connect(help_, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Loan_View_All)); });
  for (QWidget* w : std::initializer_list<QWidget*>{state_, disk_, borrower_})
    w->installEventFilter(this);

  // At this point the combos are empty and the grid has no columns, so this call sets the state
  // texts but neither touches the combos nor builds a list.
  Translate_Self();
  Fill_Filters(disk_id);
  state_->setCurrentRow(disk_id > 0 ? 3 : 0);
  // Index 0 is the entry for all disks, so index 1 is the first disk that Loan_Filter_Disks
  // returned for this disk_id.
  if (disk_id > 0) disk_->setCurrentIndex(1);
  Build_List();
}

void Loan_View_All_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  for (int i = 0; i < 4; ++i) state_->item(i)->setText(To_Q(m.Loans_Filter_Text(i)));
  if (disk_->count() > 0) disk_->setItemText(0, To_Q(m.Text("loans_All")));
  if (borrower_->count() > 0) borrower_->setItemText(0, To_Q(m.Text("loans_All")));
  // Captions, loan types and dates are stored in the grid as finished text, so a list that is
  // already built has to be made again in the new language.
  if (grid_->columnCount() > 0) Build_List();
}

// Each entry carries its id as item data, and the first entry of both combos carries 0, which
// Build_List passes on as the filter value.
void Loan_View_All_Dialog::Fill_Filters(std::int32_t disk_id) {
  catalogue::TDM& dm = *context_.dm;
  const QString all = To_Q(context_.Text("loans_All"));
  disk_->clear();
  disk_->addItem(all, 0);
  for (const std::int32_t id : loans::Loan_Filter_Disks(dm, disk_id)) {
    const std::string name = dm.Get_Disk_Name(id);
    disk_->addItem(
        name.empty() && !dm.Locate_Disk(id)
            ? Form_Text(*context_.messages, kForm, "Missing_Disk_Text", "(deleted disk %1)").arg(id)
            : To_Q(name),
        id);
  }
  borrower_->clear();
  borrower_->addItem(all, 0);
  catalogue::MemTable& t = dm.Borrower_T;
  if (t.Active()) {
    const int id = dm.borrower_col.ID, name = dm.borrower_col.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      borrower_->addItem(To_Q(t.Text(name, r)), static_cast<int>(t.Int(id, r)));
    }
  }
}

void Loan_View_All_Dialog::Build_List() {
  catalogue::TDM& dm = *context_.dm;
  const settings::Message_Catalogue& m = *context_.messages;
  const Stamp now = context_.clock->Now();
  loans::Loan_Filter filter;
  // currentRow() is -1 when no state is selected; max turns that into 0, the first state.
  filter.state = static_cast<loans::Loan_State_Filter>(std::max(0, state_->currentRow()));
  filter.disk_id = disk_->currentData().toInt();
  filter.borrower_id = borrower_->currentData().toInt();
  const std::vector<loans::Loan_Row> rows = loans::List_Loans(dm, filter, now);

  const std::vector<std::string>& fields = loans::Shown_Loan_Fields();
  // Sorting must be off while the cells are set. Otherwise a row could move as soon as its sort
  // column is filled, and its remaining cells would land in another loan's row.
  grid_->setSortingEnabled(false);
  grid_->clear();
  grid_->setColumnCount(static_cast<int>(fields.size()) + 1);
  QStringList headers;
  for (const std::string& f : fields) headers << To_Q(loans::Loan_Field_Caption(m, f));
  headers << To_Q(m.Frame_Caption_Text("Disk_Code_L", "Code"));
  grid_->setHorizontalHeaderLabels(headers);
  // With no loans one row without items remains, for which Current_Loan returns 0. The count label
  // uses rows.size() and so still says 0.
  grid_->setRowCount(std::max<int>(1, static_cast<int>(rows.size())));

  const QString missing_disk = Form_Text(m, kForm, "Missing_Disk_Text", "(deleted disk %1)");
  const QString missing_borrower =
      Form_Text(m, kForm, "Missing_Borrower_Text", "(deleted borrower %1)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const loans::Loan_Row& r = rows[i];
    const loans::TLoans& l = r.loan;
    QString comment = To_Q(l.Comment);
    // The pair goes first so that a Windows line break becomes one space; replacing the single
    // characters first would leave two.
    comment.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    comment.replace(QLatin1Char('\n'), QLatin1Char(' '));
    comment.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The order follows Shown_Loan_Fields, with the disk's code last. The loop below indexes cells
    // and keys by column, so a change to the shown fields needs the same change in both arrays.
    const QString cells[] = {
        r.disk_missing ? missing_disk.arg(l.CD_ID) : To_Q(r.disk_name),
        To_Q(m.Loan_Type_Text(l.Loan_Type == loans::kLoan_Type_From ? 1 : 0)),
        r.borrower_missing ? missing_borrower.arg(l.Borrower_ID) : To_Q(r.borrower_name),
        Date_Text(l.Date_Start),
        Date_Text(l.Date_Max_Return),
        l.Completed ? Date_Text(l.Date_Complete) : QString(),
        comment,
        To_Q(r.specimen_code),
        To_Q(r.disk_code),
    };
    const QVariant keys[] = {QVariant(),
                             QVariant(),
                             QVariant(),
                             Date_Key(l.Date_Start),
                             Date_Key(l.Date_Max_Return),
                             Date_Key(l.Completed ? l.Date_Complete : 0),
                             QVariant(),
                             QVariant(),
                             QVariant()};
    for (int c = 0; c < grid_->columnCount(); ++c) {
      auto* cell = new Cell(cells[c], keys[c]);
      // The id is put on each cell of the row, though Current_Loan reads it from column 0.
      cell->setData(kLoan_Id_Role, r.id);
      cell->setData(Qt::UserRole + 2, l.Completed);
      if (r.overdue) cell->setForeground(Readable_On(Qt::red, grid_->palette().color(QPalette::Base)));
      grid_->setItem(static_cast<int>(i), c, cell);
    }
  }
  count_->setText(
      To_Q(settings::Format_Text(m.Text("cap_Found_Count"), {std::to_string(rows.size())})));

  // Each column as wide as its widest text, header included, up to a limit.
  const QFontMetrics cell_font(grid_->font());
  const QFontMetrics header_font(grid_->horizontalHeader()->font());
  for (int c = 0; c < grid_->columnCount(); ++c) {
    int width = header_font.horizontalAdvance(headers[c]);
    for (int r = 0; r < grid_->rowCount(); ++r) {
      if (const QTableWidgetItem* item = grid_->item(r, c))
        width = std::max(width, cell_font.horizontalAdvance(item->text()));
    }
    // The limit applies before the 15 pixels of padding: a text 120 wide gives 135, one 620 wide
    // gives 515.
    grid_->setColumnWidth(c, std::min(width, kMax_Column_Width) + 15);
  }
  // Turning sorting on sorts the rows at once, so the current cell is set afterwards to land on
  // the first row as displayed.
  grid_->setSortingEnabled(!rows.empty());
  if (!rows.empty()) grid_->setCurrentCell(0, 0);
  // Called directly because an empty list sets no current cell, and the buttons would otherwise
  // depend on a signal that may not come.
  Update_Buttons();
}

std::int32_t Loan_View_All_Dialog::Current_Loan() const {
  const QTableWidgetItem* item = grid_->item(grid_->currentRow(), 0);
  return item == nullptr ? 0 : item->data(kLoan_Id_Role).toInt();
}

void Loan_View_All_Dialog::Update_Buttons() {
  const std::int32_t id = Current_Loan();
  const bool writable = context_.Writable();
  edit_->setEnabled(id > 0 && writable);
  del_->setEnabled(id > 0 && writable);
  const QTableWidgetItem* item = grid_->item(grid_->currentRow(), 0);
  complete_->setEnabled(id > 0 && writable && item != nullptr &&
                        !item->data(Qt::UserRole + 2).toBool());
}

void Loan_View_All_Dialog::Edit_Current(bool complete_now) {
  const std::int32_t id = Current_Loan();
  // Double click and Enter reach this method without passing the buttons, so their enabled state
  // is not enough and the conditions are tested again.
  if (id <= 0 || !context_.Writable()) return;
  Loan_Edit_Dialog dialog(context_, this);
  if (!dialog.Prepare_Edit(id, complete_now)) return;
  if (dialog.exec() == QDialog::Accepted) changed_ = true;
  // Runs after a cancelled dialog too; changed_ is set only when the dialog was accepted.
  Build_List();
}

void Loan_View_All_Dialog::Delete_Current() {
  const std::int32_t id = Current_Loan();
  if (id <= 0 || !context_.Writable()) return;
  const std::string text = context_.Text("msg_Confirm_Record_Delete") +
                           std::string(catalogue::kMessage_Line_Break) +
                           context_.Text("msg_Command_Has_No_Undo");
  if (!context_.prompter->Ask_Yes_No(
          {"msg_Confirm_Record_Delete", context_.Text("cap_Confirm_Caption"), text, false})) {
    return;
  }
  // A failed delete is reported and leaves changed_ as it was. The rebuild that follows runs in
  // either case, so the grid shows what is really stored.
  try {
    if (loans::Delete_Loan(*context_.dm, id)) changed_ = true;
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  Build_List();
}

bool Loan_View_All_Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == grid_) {
        Edit_Current(false);
      } else {
        Build_List();
      }
      // Enter is consumed here, so the dialog does not also press its default button. On the grid
      // it edits the current loan, on the three filters it builds the list.
      return true;
    }
  }
  return Base_Form::eventFilter(watched, event);
}

}  // namespace tessary::gui
