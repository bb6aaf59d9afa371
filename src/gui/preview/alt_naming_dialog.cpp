// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/alt_naming_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/catalogue/dm.h"
#include "gui/browse/file_list_model.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Lets the user type alternative names for the files of one disk and stores them as tags of that
// disk. The constructor copies the file rows of the list into the grid and keeps a parallel entry
// in rows_ with the file's ID, so grid row i and rows_[i] mean the same file. An edit marks the
// entry, Apply writes the marked entries in one catalogue change and clears the marks after the
// commit, and done asks about marks still set when the dialog is left without OK.
constexpr int kHelp_Alt_Naming = 300;

}  // namespace

Alt_Naming_Dialog::Alt_Naming_Dialog(Gui_Context& context, const File_List_Model& list,
                                     QWidget* parent)
    : Base_Form(context, QStringLiteral("Group_Alt_Naming"), parent) {
  const settings::Message_Catalogue& m = *context.messages;
  setWindowTitle(QStringLiteral("Group alt naming"));
  resize(560, 420);
  // Zero stands for no disk to write to: the fill loop below then adds nothing and the grid gets
  // its placeholder row.
  disk_id_ = list.Showing_Group() ? 0 : list.Shown_Disk();
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Alt_Names_Grid"));
  grid_->setColumnCount(2);
  grid_->setHorizontalHeaderLabels({To_Q(m.Cap_Text(settings::cap_Selected_File_Title)),
                                    To_Q(m.Cap_Text(settings::cap_Alt_Name))});
  grid_->verticalHeader()->hide();
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  filling_ = true;
  for (int r = 0; disk_id_ > 0 && r < list.Rows(); ++r) {
    // Skipped rows make r and the grid row drift apart: with another kind of row at r = 0, the
    // file at r = 1 lands in grid row 0. Hence the separate index.
    if (list.Kind(r) != List_Row_Kind::File) continue;
    const int at = grid_->rowCount();
    grid_->insertRow(at);
    auto* name = new QTableWidgetItem(To_Q(list.Name(r)));
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    grid_->setItem(at, 0, name);
    const Record_Extra* extra = list.Extra(r);
    grid_->setItem(at, 1,
                   new QTableWidgetItem(extra != nullptr ? To_Q(extra->Alt_Name) : QString()));
    // One entry per inserted row, in the same order; the edit handler and Apply index rows_ by
    // grid row.
    rows_.push_back({list.Record(r).ID, false});
  }
  if (rows_.empty()) {
    // No file items: one empty row that cannot be edited.
    grid_->setRowCount(1);
    for (int c = 0; c < 2; ++c) {
      auto* item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled);
      grid_->setItem(0, c, item);
    }
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  } else {
    grid_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    grid_->setCurrentCell(0, 1);
  }
  filling_ = false;
  // The row check keeps out the placeholder, which has no entry in rows_. apply_ is assigned
  // further down; the handler reads it only when a cell changes later.
  connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (filling_ || item->column() != 1 || item->row() >= static_cast<int>(rows_.size())) return;
    rows_[static_cast<std::size_t>(item->row())].changed = true;
    edited_ = true;
    apply_->setEnabled(true);
  });
  // Enter in a cell being edited moves to the row below.
  connect(grid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            // Qt's delegate sends this hint for Enter, while Escape and loss of focus send others
            // and leave the current cell alone. In the last row next equals the row count, so the
            // cell stays.
            if (hint != QAbstractItemDelegate::SubmitModelCache) return;
            const int next = grid_->currentRow() + 1;
            if (next < grid_->rowCount()) grid_->setCurrentCell(next, 1);
          });

  ok_ = new QPushButton(QStringLiteral("Ok"), this);
  ok_->setObjectName(QStringLiteral("Ok_B"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel_B"));
  apply_ = new QPushButton(QStringLiteral("Apply"), this);
  apply_->setObjectName(QStringLiteral("Apply_B"));
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("Help_B"));
  apply_->setEnabled(false);
  ok_->setAutoDefault(false);
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (Apply()) accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, &Alt_Naming_Dialog::Apply);
  connect(help, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Alt_Naming)); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ok_, cancel_, apply_, help}) {
    // Otherwise Enter pressed in the grid could click one of these buttons, as push buttons in a
    // dialog are auto-default.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  Size_Columns();
}

void Alt_Naming_Dialog::Size_Columns() {
  // The names as wide as the widest + 14, at most half the grid; the
  // alternative names take the rest less 24.
  const int width = grid_->viewport()->width() > 0 ? grid_->width() : 520;
  const QFontMetrics metrics(grid_->font());
  int widest = metrics.horizontalAdvance(grid_->horizontalHeaderItem(0)->text());
  for (int r = 0; r < grid_->rowCount(); ++r) {
    if (QTableWidgetItem* item = grid_->item(r, 0))
      widest = std::max(widest, metrics.horizontalAdvance(item->text()));
  }
  // With a width of 520 and a widest text of 200 the columns get 214 and 282; a widest text of 400
  // is cut to 260 and leaves 236.
  const int first = std::min(widest + 14, width / 2);
  grid_->setColumnWidth(0, first);
  grid_->setColumnWidth(1, std::max(40, width - first - 24));
}

void Alt_Naming_Dialog::resizeEvent(QResizeEvent* event) {
  Base_Form::resizeEvent(event);
  Size_Columns();
}

// The texts are taken from the grid at the moment of writing, so rows_ holds only the mark. A
// false result keeps the dialog open, both for OK and for the question in done.
bool Alt_Naming_Dialog::Apply() {
  if (context_.cache == nullptr || context_.dm == nullptr) return false;
  bool any = false;
  for (const Row& r : rows_) any = any || r.changed;
  // Nothing to write counts as success, so OK closes without opening a catalogue change.
  if (!any) return true;
  try {
    // One change of the catalogue: the disk's listing files are written once.
    catalogue::Catalogue_Change change(*context_.dm);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].changed) continue;
      const std::string text = From_Q(grid_->item(static_cast<int>(i), 1)->text());
      const Status set =
          context_.cache->Set_Tag({disk_id_, rows_[i].file_id, 0, catalogue::kTag_Alt_Name, text});
      if (!set.Ok()) {
        // The throw skips Commit, so one row that fails keeps the whole batch from being
        // committed.
        throw std::runtime_error(set.kind() == Status::Kind::Not_Found
                                     ? "the listing cannot be read"
                                     : catalogue::Listing_Problem_Text(set));
      }
    }
    change.Commit();
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return false;
  }
  // Reached only after the commit. After an error the marks and the Apply button stay as they
  // were, and the next try takes the same rows again.
  for (Row& r : rows_) r.changed = false;
  apply_->setEnabled(false);
  return true;
}

void Alt_Naming_Dialog::done(int result) {
  bool marks = false;
  for (const Row& r : rows_) marks = marks || r.changed;
  // QDialog's accept and reject both end in done, so this covers Cancel and Escape too. OK has
  // already cleared the marks through Apply.
  if (result != QDialog::Accepted && marks) {
    const settings::Message_Catalogue& m = *context_.messages;
    const Answer a = context_.prompter->Ask_Yes_No_Cancel(
        {"msg_Data_Changed_Save_Before_Exit", m.Cap_Text(settings::cap_Confirm_Caption),
         m.Msg_Text(settings::msg_Data_Changed_Save_Before_Exit), true});
    // Returning without the base call keeps the dialog open, here and after a failed Apply. The
    // answer No falls through and drops the edits.
    if (a == Answer::Cancel) return;
    if (a == Answer::Yes && !Apply()) return;
  }
  Base_Form::done(result);
}

bool Edit_Alt_Names(Gui_Context& context, const File_List_Model& list, QWidget* parent) {
  Alt_Naming_Dialog dialog(context, list, parent);
  dialog.exec();
  // True also when the edits were dropped on closing, since edited_ is not reset.
  return dialog.Edited();
}

}  // namespace tessary::gui
