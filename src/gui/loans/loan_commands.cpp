// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/loans/loan_commands.h"

#include <QAbstractItemView>
#include <QAction>
#include <QItemSelectionModel>
#include <QListView>
#include <QTableView>
#include <QTreeView>

#include "gui/loans/edit_list_dialog.h"
#include "gui/loans/loan_edit_dialog.h"
#include "gui/loans/loan_view_all_dialog.h"
#include "gui/browse/browse_panel.h"
#include "gui/support/command_window.h"
#include "gui/search/result_list_model.h"
#include "gui/search/search_commands.h"
#include "gui/search/search_panel.h"

namespace tessary::gui {

// Connects the loan actions of the main window to dialogs and keeps those actions enabled to match
// the selection. Changes of browse state, file list selection or search result lead to
// Update_Actions, which asks Selected_Disks what a command would act on; the disk commands ask it
// again when they run. Each command opens a modal dialog on the stack, and a reported change leads
// to Refresh_Lists. The object is a child of the window and keeps only references to its
// collaborators.
Loan_Commands::Loan_Commands(Gui_Context& context, Command_Window& window, Search_Commands& search)
    : QObject(&window), context_(context), window_(window), search_(search) {
  setObjectName(QStringLiteral("Loan_Commands"));
  auto on = [this](const char* name, auto slot) {
    if (QAction* a = window_.Action(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("Loan_This_Disk_A", [this] { Loan_This_Disk(); });
  on("Loan_History_Disk_A", [this] { Loan_History(); });
  on("View_All_Loans_A", [this] { View_All_Loans(); });
  on("View_Borrowers_List_A", [this] { View_List(true); });
  on("View_Locations_List_A", [this] { View_List(false); });
  Browse_Panel* browse = window_.Browse();
  connect(browse, &Browse_Panel::State_Changed, this, &Loan_Commands::Update_Actions);
  // The file list's selection changes without a new browse position.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(browse->Details()),
                                  static_cast<QAbstractItemView*>(browse->Icons())}) {
    // The connections bind to the selection model the view has now. Qt gives a view a new one when
    // its model is set, so the models must be in place before this constructor runs.
    if (view != nullptr && view->selectionModel() != nullptr) {
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              &Loan_Commands::Update_Actions);
      connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
              &Loan_Commands::Update_Actions);
    }
  }
  {
    if (Search_Panel* panel = search_.Panel()) {
      QAbstractItemView* results = panel->Results_View();
      if (results != nullptr && results->selectionModel() != nullptr) {
        connect(results->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &Loan_Commands::Update_Actions);
      }
    }
  }
  // No signal has arrived yet, so the first enabled state is set by hand.
  Update_Actions();
}

// In search mode the focused result alone decides, and an empty answer does not fall back to the
// browse panel. In browse mode the file list is asked first and the tree second.
std::vector<std::int32_t> Loan_Commands::Selected_Disks() const {
  std::vector<std::int32_t> disks;
  if (context_.dm == nullptr) return disks;
  if (search_.Search_Mode()) {
    Search_Panel* panel = search_.Panel();
    const int row = panel->Focused_Row();
    if (row >= 0 && row < panel->Results_Model().Rows()) {
      const search::Found_Row& r = panel->Results_Model().Row(row);
      if (r.Is_Disk()) disks.push_back(r.Disk_ID);
    }
    return disks;
  }
  Browse_Panel* browse = window_.Browse();
  File_List_Model& list = browse->List_Model();
  // Selected list rows count only while the tree lacks the focus. If they include no disk, the
  // tree's node decides: with two folders selected and disk 7 current in the tree, the result is
  // {7}; with a folder current in the tree, it is empty.
  if (!browse->Tree_Has_Focus()) {
    for (const int row : browse->Selected_Rows()) {
      if (list.Kind(row) == catalogue::List_Row_Kind::Disk) disks.push_back(list.Record(row).ID);
    }
    if (!disks.empty()) return disks;
  }
  const QModelIndex node = browse->Current_Node();
  if (node.isValid() && browse->Tree_Model().Kind(node) == Node_Kind::Disk) {
    disks.push_back(browse->Tree_Model().Id(node));
  }
  return disks;
}

void Loan_Commands::Update_Actions() {
  const bool open = context_.dm != nullptr;
  const bool has_disk = open && !Selected_Disks().empty();
  auto set = [this](const char* name, bool enabled) {
    if (QAction* a = window_.Action(name)) a->setEnabled(enabled);
  };
  set("Loan_This_Disk_A", has_disk && context_.Writable());
  set("Loan_History_Disk_A", has_disk);
  set("View_All_Loans_A", open);
  set("View_Borrowers_List_A", open);
  set("View_Locations_List_A", open);
}

void Loan_Commands::Loan_This_Disk() {
  const std::vector<std::int32_t> disks = Selected_Disks();
  // Checked here too, since this method is public and can be called without going through the
  // disabled action.
  if (disks.empty() || !context_.Writable()) return;
  Loan_Edit_Dialog dialog(context_, &window_);
  // Fails when none of the disks can be found in the catalogue; then no dialog appears.
  if (!dialog.Prepare_New(disks)) return;
  if (dialog.exec() == QDialog::Accepted) Refresh_Lists();
}

void Loan_Commands::Loan_History() {
  const std::vector<std::int32_t> disks = Selected_Disks();
  if (disks.empty()) return;
  Loan_View_All_Dialog dialog(context_, disks.front(), &window_);
  dialog.exec();
  if (dialog.Changed()) Refresh_Lists();
}

void Loan_Commands::View_All_Loans() {
  if (context_.dm == nullptr) return;
  Loan_View_All_Dialog dialog(context_, 0, &window_);
  dialog.exec();
  if (dialog.Changed()) Refresh_Lists();
}

void Loan_Commands::View_List(bool borrowers) {
  if (context_.dm == nullptr) return;
  Edit_List_Dialog dialog(
      context_, borrowers ? Edit_List_Dialog::List::Borrowers : Edit_List_Dialog::List::Locations,
      &window_);
  dialog.exec();
  // The result of exec() would not do here: the list dialog's Close button rejects, although its
  // edits are already written by then.
  if (dialog.Changed()) Refresh_Lists();
}

void Loan_Commands::Refresh_Lists() {
  window_.Browse()->Refresh();
  // Called directly, so the actions are right even if the refresh sends no signal.
  Update_Actions();
}

}  // namespace tessary::gui
