// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/loans/edit_list_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/catalogue/operation_messages.h"
#include "core/loans/loans.h"
#include "gui/support/form_text.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Edits either the borrower table or the location table in one dialog, where list_ decides the
// table, columns, captions, help topic and loans functions used. Fill copies the names into rows
// and keeps each record's ID in the row's Qt::UserRole, and Edit and Del read that ID back to find
// their record. Add and Edit take their text from Ask_Name. After a write the rows are rebuilt
// from the table instead of being patched, and changed_ is set so that the opener knows to
// refresh.
constexpr int kHelp_Borrowers = 230;
constexpr int kHelp_Locations = 280;

}  // namespace

Edit_List_Dialog::Edit_List_Dialog(Gui_Context& context, List list, QWidget* parent)
    : Base_Form(
          context,
          list == List::Borrowers ? QStringLiteral("Loan_Borrowers") : QStringLiteral("Locations"),
          parent),
      list_(list) {
  setWindowTitle(list == List::Borrowers ? QStringLiteral("List of borrowers")
                                         : QStringLiteral("List of locations"));
  setMinimumSize(360, 320);
  items_ = new QListWidget(this);
  items_->setObjectName(QStringLiteral("Items_LB"));
  // The list's key presses pass through eventFilter first, so Insert, Enter and Delete work as
  // commands only while the list has the focus.
  items_->installEventFilter(this);
  auto* side = new QVBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    side->addWidget(b);
    return b;
  };
  add_ = button("Add_B", "Add");
  edit_ = button("Edit_B", "Edit");
  del_ = button("Del_B", "Del");
  side->addStretch(1);
  help_ = button("Help_B", "Help");
  close_ = button("Close_B", "Close");
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(items_, 1);
  layout->addLayout(side);

  connect(add_, &QPushButton::clicked, this, &Edit_List_Dialog::Add);
  connect(edit_, &QPushButton::clicked, this, &Edit_List_Dialog::Edit);
  connect(del_, &QPushButton::clicked, this, &Edit_List_Dialog::Del);
  connect(close_, &QPushButton::clicked, this, &Edit_List_Dialog::reject);
  connect(items_, &QListWidget::itemDoubleClicked, this, [this] { Edit(); });
  connect(items_, &QListWidget::currentRowChanged, this, [this](int row) {
    // The row is -1 when nothing is current, as in an emptied list, and that turns both buttons
    // off.
    edit_->setEnabled(row >= 0 && context_.Writable());
    del_->setEnabled(row >= 0 && context_.Writable());
  });
  connect(help_, &QPushButton::clicked, this, [this] {
    Open_Url(Help_Url(To_Q(context_.program_folder),
                      list_ == List::Borrowers ? kHelp_Borrowers : kHelp_Locations));
  });
  add_->setEnabled(context_.Writable());
  // Fill comes last because it uses items_, edit_ and del_ and its selection fires the connection
  // above.
  Fill(0);
}

// Rebuilds the rows in table order and makes the record with select_id current. Callers with no
// particular record in mind pass 0. An inactive table leaves the list empty.
void Edit_List_Dialog::Fill(std::int32_t select_id) {
  items_->clear();
  catalogue::MemTable& t =
      list_ == List::Borrowers ? context_.dm->Borrower_T : context_.dm->Location_T;
  if (t.Active()) {
    const catalogue::Named_Columns& c =
        list_ == List::Borrowers ? context_.dm->borrower_col : context_.dm->location_col;
    const int id = c.ID, name = c.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      auto* item = new QListWidgetItem(To_Q(t.Text(name, r)), items_);
      item->setData(Qt::UserRole, static_cast<int>(t.Int(id, r)));
      if (t.Int(id, r) == select_id) items_->setCurrentItem(item);
    }
  }
  // An ID that matched no row falls back to the first one, so a list with entries has a current
  // row.
  if (items_->currentRow() < 0 && items_->count() > 0) items_->setCurrentRow(0);
  // Set here as well as in the currentRowChanged handler, because that signal stays silent when
  // the row does not change: an empty table keeps -1 from start to end.
  edit_->setEnabled(items_->currentRow() >= 0 && context_.Writable());
  del_->setEnabled(items_->currentRow() >= 0 && context_.Writable());
}

std::optional<std::string> Edit_List_Dialog::Ask_Name(const std::string& initial) {
  const std::string label = list_ == List::Borrowers
                                ? loans::Loan_Field_Caption(*context_.messages, "Borrower_ID")
                                : loans::Location_Caption(*context_.messages);
  const auto text = context_.prompter->Ask_Text(
      {"cap_InputBox_Edit_Record", context_.Text("cap_InputBox_Edit_Record"), label, true},
      initial);
  // A cancel and an empty text look the same to the callers, so Edit cannot blank out an existing
  // name.
  if (!text || text->empty()) return std::nullopt;
  if (loans::Check_Name(*text) == loans::Name_Problem::Too_Long) {
    // The size shown counts bytes, not characters, so a name with accented letters can be refused
    // although it looks short enough.
    const QString message = Form_Text(*context_.messages, "Loan_Borrowers", "Name_Too_Long_Text",
                                      "A name holds at most %1 bytes; this one has %2.")
                                .arg(loans::kMax_Name_Bytes)
                                .arg(text->size());
    context_.prompter->Show_Warning(
        {"Name_Too_Long_Text", context_.Text("cap_Warning"), From_Q(message), true});
    return std::nullopt;
  }
  return text;
}

void Edit_List_Dialog::Add() {
  if (!context_.Writable()) return;
  const auto name = Ask_Name({});
  if (!name) return;
  try {
    const std::int32_t id = list_ == List::Borrowers ? loans::Add_Borrower(*context_.dm, *name)
                                                     : loans::Add_Location(*context_.dm, *name);
    changed_ = true;
    // Selects the new record by its returned ID, wherever the table's order puts it. After an
    // exception changed_ keeps its earlier value and the first row is selected instead.
    Fill(id);
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    Fill(0);
  }
}

void Edit_List_Dialog::Edit() {
  QListWidgetItem* item = items_->currentItem();
  if (item == nullptr || !context_.Writable()) return;
  const std::int32_t id = item->data(Qt::UserRole).toInt();
  const auto name = Ask_Name(From_Q(item->text()));
  if (!name) return;
  try {
    if (list_ == List::Borrowers) {
      loans::Rename_Borrower(*context_.dm, id, *name);
    } else {
      loans::Rename_Location(*context_.dm, id, *name);
    }
    changed_ = true;
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  // Runs after a failed rename too, so the row shows what the table really holds and the same
  // record stays current.
  Fill(id);
}

void Edit_List_Dialog::Del() {
  QListWidgetItem* item = items_->currentItem();
  if (item == nullptr || !context_.Writable()) return;
  catalogue::TDM& dm = *context_.dm;
  const std::int32_t id = item->data(Qt::UserRole).toInt();
  // The check for use comes before the question, so the user is not asked to confirm a deletion
  // that would then be refused.
  const bool unused = list_ == List::Borrowers ? loans::Borrower_Is_Unused(dm, id)
                                               : loans::Location_Is_Unused(dm, id);
  if (!unused) {
    context_.prompter->Show_Warning(
        catalogue::Message_Prompt(dm, "msg_Cant_Delete_Record_RefInt", "cap_Warning", true));
    return;
  }
  const std::string text = context_.Text("msg_Confirm_Record_Delete") +
                           std::string(catalogue::kMessage_Line_Break) +
                           context_.Text("msg_Command_Has_No_Undo");
  if (!context_.prompter->Ask_Yes_No(
          {"msg_Confirm_Record_Delete", context_.Text("cap_Confirm_Caption"), text, false})) {
    return;
  }
  // Taken before Fill, which resets the current row.
  const int row = items_->currentRow();
  try {
    if (list_ == List::Borrowers) {
      loans::Delete_Borrower(dm, id);
    } else {
      loans::Delete_Location(dm, id);
    }
    changed_ = true;
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  Fill(0);
  // Keeps the selection near the deleted row. With 5 rows, deleting row 1 leaves row 1 current,
  // now the next name; deleting row 4 gives min(4, 3) = 3, the new last row. After a failed
  // deletion the count is unchanged and the same row returns.
  if (items_->count() > 0) items_->setCurrentRow(std::min(row, items_->count() - 1));
}

// Returning true consumes the key, so Enter neither reaches the list nor travels on to the dialog,
// where it could press a default button. Other keys and events go to the base class.
bool Edit_List_Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == items_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Insert:
        Add();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Edit();
        return true;
      case Qt::Key_Delete:
        Del();
        return true;
      default:
        break;
    }
  }
  return Base_Form::eventFilter(watched, event);
}

}  // namespace tessary::gui
