// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/reports/report_command.h"

#include <QTableView>
#include <QTreeView>

#include "gui/browse/browse_panel.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/browse/file_list_model.h"
#include "gui/reports/reports_dialog.h"
#include "gui/search/result_list_model.h"
#include "gui/search/search_panel.h"

namespace tessary::gui {

// Wraps the list the window currently shows as a report source and runs the modal reports dialog
// over it, together with the group of the tree's current node. Does nothing when the context has
// no dm. The source is owned here, so it outlives the dialog that reads it.
void Run_Report_Command(Gui_Context& context, Browse_Panel& browse, QWidget& window) {
  if (context.dm == nullptr) return;
  const std::int32_t group = browse.Tree_Model().Group_Of(browse.Current_Node());
  std::unique_ptr<View_List_Source> list;
  auto* search = window.findChild<Search_Panel*>();
  // The file list wins when both panels are visible. A missing search panel also counts as
  // browsing, so the other branch can dereference it.
  const bool browsing = search == nullptr || !search->isVisible() || browse.isVisible();
  if (browsing) {
    File_List_Model& model = browse.List_Model();
    list = std::make_unique<View_List_Source>(*browse.Details(), [&model](int row) {
      return model.Kind(row) == catalogue::List_Row_Kind::Folder;
    });
  } else {
    Result_List_Model& model = search->Results_Model();
    list = std::make_unique<View_List_Source>(
        *search->Results_View(), [&model](int row) { return model.Row(row).Is_Folder(); });
  }
  Run_Reports_Dialog(context, group, list.get(), &window);
}

}  // namespace tessary::gui
