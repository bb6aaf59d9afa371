// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The browse panel of the main window: the catalogue tree with the
// quick-info panel below it, a splitter, and on the right the path bar over
// the file list (details or icons). It keeps the browse position (disk,
// folder, the folder chain, the path text), navigates, computes the status
// bar and quick-info texts, and runs the group and disk commands the tree
// offers through the catalogue's own operations.

#include <QWidget>
#include <cstdint>
#include <vector>

#include "core/catalogue/listing.h"
#include "gui/browse/catalogue_tree_model.h"
#include "gui/browse/file_list_model.h"
#include "gui/browse/quick_info_panel.h"
#include "gui/support/gui_context.h"

class QLineEdit;
class QListView;
class QSplitter;
class QStackedWidget;
class QTreeView;
class QItemSelection;
class QAbstractItemView;

namespace tessary::gui {

class Browse_Panel final : public QWidget {
  Q_OBJECT
 public:
  explicit Browse_Panel(Gui_Context& context, QWidget* parent = nullptr);

  Catalogue_Tree_Model& Tree_Model() { return *tree_model_; }
  const Catalogue_Tree_Model& Tree_Model() const { return *tree_model_; }
  File_List_Model& List_Model() { return *list_model_; }
  const File_List_Model& List_Model() const { return *list_model_; }
  QTreeView* Tree() const { return tree_; }
  QTreeView* Details() const { return details_; }
  QListView* Icons() const { return icons_; }
  QSplitter* File_Splitter() const { return file_splitter_; }
  Quick_Info_Panel* Quick_Info_Widget() const { return quick_info_; }
  QLineEdit* Path_Bar() const { return path_; }

  // ---- Tree ----
  // Rebuilds the tree and selects its first node (or `group_id`'s node).
  void Build_Tree(std::int32_t select_group = 0);
  QModelIndex Current_Node() const;
  void Select_Node(const QModelIndex& index);
  void Select_Group(std::int32_t group_id);
  // The disk a disk command acts on: a disk row focused in the list of a
  // group, else the disk of the tree's current node; 0 when none.
  std::int32_t Selected_Disk() const;
  // The group of the tree's current node; 0 when it is no group.
  std::int32_t Selected_Group() const;

  // ---- Browse position ----
  std::int32_t Current_Disk() const { return disk_id_; }
  std::int32_t Current_Folder() const { return folder_id_; }
  const std::vector<std::int32_t>& Browse_Stack() const { return stack_; }
  QString Path_Text() const;

  // Opens a list row as a double-click does.
  void Open_Row(int row);
  // One folder up (Backspace, "Up"); nothing at a disk's root or in a group.
  void Level_Up();
  bool Can_Level_Up() const;
  // Shows the folder of a path and selects the row named `item_name`.
  void Go_To_Path(const catalogue::TFolderPath& path, const std::string& item_name);

  // ---- View ----
  // 1 large icons, 2 small icons, 3 list, 4 details.
  void Set_View_Mode(int mode);
  int View_Mode() const { return view_mode_; }
  void Sort_List(int column, bool descending);
  void Set_Quick_Info_Visible(bool visible);
  bool Quick_Info_Visible() const;
  QAbstractItemView* List_View() const;
  // Selected list rows (display order), ascending.
  std::vector<int> Selected_Rows() const;
  // The row with the list's focus; -1 when none.
  int Focused_Row() const;
  void Select_All();
  QString Copy_Names_Text() const;

  // ---- Texts ----
  QString Status_Text() const;
  Quick_Info Quick_Info_For_Node(const QModelIndex& node) const;
  Quick_Info Quick_Info_For_Rows() const;
  // Refreshes the texts built from the catalogue (after a language switch,
  // an option change).
  void Refresh();

  // ---- Commands (each writes through the catalogue's operations) ----
  void Add_Group(bool at_top);
  void Rename_Selected();
  void Delete_Selected();
  void Drop_File_Storage();
  void Assign_Codes();
  bool Tree_Has_Focus() const;
  // Whether Del has something to delete.
  bool Can_Delete() const;

 Q_SIGNALS:
  // The status bar text, quick info or what the actions act on changed.
  void State_Changed();
  // A file row was opened; the main window runs the double-click action.
  void File_Opened(int row);
  void Quick_Info_Closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void On_Tree_Current(const QModelIndex& current);
  void On_List_Selection();
  void Show_Node(const QModelIndex& index);
  void Update_Header_Marks();
  // The icon view's item size for the shown folder and view mode.
  void Fit_Icon_Items();
  void Update_Quick_Info(bool from_list);
  void On_Disks_Dropped(const std::vector<std::int32_t>& disk_ids, std::int32_t source_group,
                        std::int32_t target_group);
  void Report(const std::exception& e);
  std::string Ask_Group_Name();

  Gui_Context& context_;
  Catalogue_Tree_Model* tree_model_;
  File_List_Model* list_model_;
  QTreeView* tree_;
  Quick_Info_Panel* quick_info_;
  QLineEdit* path_;
  QTreeView* details_;
  QListView* icons_;
  QStackedWidget* list_stack_;
  QSplitter* file_splitter_;
  QSplitter* left_splitter_;

  std::int32_t disk_id_ = 0;
  std::int32_t folder_id_ = 0;
  std::vector<std::int32_t> stack_;
  std::string disk_name_;
  int view_mode_ = 4;
  bool last_change_from_list_ = false;
};

}  // namespace tessary::gui
