// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/browse_panel.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/columns/column_types.h"
#include "core/columns/properties.h"
#include "gui/support/form_text.h"
#include "gui/support/icons.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Format_Text;

namespace {

// Joins the catalogue tree to a file list that appears either as a details table or as icons. A
// change of the tree's current node runs Show_Node, which sets the shown disk and folder, fills
// list_model_ and updates the path, the quick info and, through State_Changed, the listeners.
// Opening a list row normally selects the matching tree node and so takes the same path. Both list
// views work on list_model_ and on the selection model of details_, so code asking for selected
// rows need not know which view is showing. Commands that add, delete or move entries rebuild the
// tree afterwards.
void Set_Up_List_View(QAbstractItemView* view) {
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setDragEnabled(true);
  view->setAcceptDrops(true);
  view->setDropIndicatorShown(true);
  view->setDragDropMode(QAbstractItemView::DragDrop);
  view->setDefaultDropAction(Qt::MoveAction);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
}

// The icon view's items: in the small-icon and list modes every item is as
// wide as the folder's longest name (up to a limit, past which a name is
// elided), so the view can keep one size for all of them without cutting
// the names to the first one's width.
class Icon_Item_Delegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize size;  // invalid: the style's own size
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Fit_Icon_Items sets the size; until it does, or in details mode, the style decides from the
    // item.
    return size.isValid() ? size : QStyledItemDelegate::sizeHint(option, index);
  }
};

}  // namespace

// Builds the widgets from the inside out: models, tree and quick info on the left, path and list
// on the right, then the splitters. Set_View_Mode comes last because it uses both list views, the
// model and the stack.
Browse_Panel::Browse_Panel(Gui_Context& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("Browse_P"));
  tree_model_ = new Catalogue_Tree_Model(context_, this);
  list_model_ = new File_List_Model(context_, this);

  tree_ = new QTreeView(this);
  tree_->setObjectName(QStringLiteral("Groups_TreeView"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setModel(tree_model_);
  tree_->setEditTriggers(QAbstractItemView::EditKeyPressed);
  tree_->setDragEnabled(true);
  tree_->setAcceptDrops(true);
  tree_->setDropIndicatorShown(true);
  tree_->setDragDropMode(QAbstractItemView::DragDrop);
  tree_->setDefaultDropAction(Qt::MoveAction);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  tree_->setMinimumWidth(100);
  // A right click selects the node before its menu opens.
  connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex at = tree_->indexAt(pos);
    if (at.isValid()) Select_Node(at);
  });
  // setModel gives a view a new selection model, so this connection has to come after it. The same
  // holds for the connections to the selection model of details_ further down.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { On_Tree_Current(current); });
  // A drop on the tree and one on the list end in the same handler, so both ask, move and rebuild
  // in the same way.
  connect(tree_model_, &Catalogue_Tree_Model::Disks_Dropped, this, &Browse_Panel::On_Disks_Dropped);
  connect(list_model_, &File_List_Model::Disks_Dropped, this, &Browse_Panel::On_Disks_Dropped);

  quick_info_ = new Quick_Info_Panel(this);
  quick_info_->setMinimumHeight(130);
  quick_info_->setMaximumHeight(250);
  connect(quick_info_, &Quick_Info_Panel::Close_Requested, this, [this] {
    Set_Quick_Info_Visible(false);
    Q_EMIT Quick_Info_Closed();
  });

  left_splitter_ = new QSplitter(Qt::Vertical, this);
  left_splitter_->setObjectName(QStringLiteral("Quick_Info_Splitter"));
  left_splitter_->addWidget(tree_);
  left_splitter_->addWidget(quick_info_);
  left_splitter_->setStretchFactor(0, 1);
  left_splitter_->setStretchFactor(1, 0);
  left_splitter_->setChildrenCollapsible(false);

  path_ = new QLineEdit(this);
  path_->setObjectName(QStringLiteral("Path_E"));
  path_->setReadOnly(true);
  path_->setFocusPolicy(Qt::ClickFocus);

  details_ = new QTreeView(this);
  details_->setObjectName(QStringLiteral("Files_ListView"));
  details_->setRootIsDecorated(false);
  details_->setItemsExpandable(false);
  details_->setUniformRowHeights(true);
  details_->setAllColumnsShowFocus(true);
  details_->setModel(list_model_);
  Set_Up_List_View(details_);
  details_->header()->setSectionsClickable(true);
  details_->header()->setSortIndicatorShown(true);
  details_->header()->setStretchLastSection(true);
  details_->header()->setMinimumSectionSize(40);
  connect(details_->header(), &QHeaderView::sectionClicked, this, [this](int section) {
    // Clicking the sorted column again reverses; another column starts ascending.
    const bool descending = section == list_model_->Sort_Column() ? !list_model_->Sort_Descending() : false;
    Sort_List(section, descending);
  });

  // The icon view gets the model only while it is shown: a hidden list view
  // would still lay out every row of a big folder.
  icons_ = new QListView(this);
  icons_->setObjectName(QStringLiteral("Files_IconView"));
  icons_->setUniformItemSizes(true);
  icons_->setResizeMode(QListView::Adjust);
  icons_->setLayoutMode(QListView::Batched);
  icons_->setBatchSize(2000);
  icons_->setTextElideMode(Qt::ElideRight);
  // Fit_Icon_Items casts the view's delegate back to this class without a check, so a delegate of
  // another class must not be set here.
  icons_->setItemDelegate(new Icon_Item_Delegate(icons_));
  Set_Up_List_View(icons_);
  connect(list_model_, &QAbstractItemModel::modelReset, this, [this] { Fit_Icon_Items(); });

  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
    connect(v, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { Open_Row(i.row()); });
    // With hot tracking a single click opens the row, as long as it is the
    // only one selected (a click that extends a selection opens nothing).
    connect(v, &QAbstractItemView::clicked, this, [this, v](const QModelIndex& i) {
      if (!i.isValid() || !context_.settings->Get_Bool(settings::Key::File_List_HotTrack)) return;
      if (v->selectionModel()->selectedRows().size() == 1 && v->selectionModel()->isRowSelected(i.row())) {
        Open_Row(i.row());
      }
    });
    // Both objects are watched because Qt sends key presses to the view itself but mouse enter
    // events to its viewport.
    v->installEventFilter(this);
    v->viewport()->installEventFilter(this);
  }
  connect(details_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { On_List_Selection(); });
  // The current row can move while the selection stays as it is, for example with Ctrl and an
  // arrow key, and the quick info follows the current row.
  connect(details_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { On_List_Selection(); });

  list_stack_ = new QStackedWidget(this);
  list_stack_->addWidget(details_);
  list_stack_->addWidget(icons_);

  auto* right = new QWidget(this);
  right->setObjectName(QStringLiteral("Files_P"));
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(2);
  right_layout->addWidget(path_);
  right_layout->addWidget(list_stack_, 1);

  file_splitter_ = new QSplitter(Qt::Horizontal, this);
  file_splitter_->setObjectName(QStringLiteral("File_Splitter"));
  file_splitter_->addWidget(left_splitter_);
  file_splitter_->addWidget(right);
  file_splitter_->setStretchFactor(0, 0);
  file_splitter_->setStretchFactor(1, 1);
  file_splitter_->setChildrenCollapsible(false);
  file_splitter_->setSizes({260, 640});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(file_splitter_);
  Set_View_Mode(4);
}

// ---- Tree ----

void Browse_Panel::Build_Tree(std::int32_t select_group) {
  tree_model_->Build_Tree();
  QModelIndex target = select_group > 0 ? tree_model_->Find_Group(select_group) : QModelIndex();
  if (!target.isValid()) target = tree_model_->index(0, 0);
  if (target.isValid()) {
    Select_Node(target);
  } else {
    // With no node to select, Show_Node does not run, so the ids, list, path and quick info are
    // emptied here and the listeners are told.
    disk_id_ = folder_id_ = 0;
    stack_.clear();
    list_model_->Clear();
    path_->clear();
    Update_Quick_Info(false);
    Q_EMIT State_Changed();
  }
}

std::int32_t Browse_Panel::Selected_Disk() const {
  const QModelIndex node = Current_Node();
  // A disk row focused in the list of a group, else the disk of the tree.
  const int row = Focused_Row();
  if (List_View()->hasFocus() && row >= 0 && List_Model().Kind(row) == catalogue::List_Row_Kind::Disk) {
    return List_Model().Record(row).ID;
  }
  // A folder node answers with the disk it belongs to; a group, or no node, answers 0.
  if (!node.isValid() || Tree_Model().Kind(node) == Node_Kind::Group) return 0;
  return Tree_Model().Disk_Id(node);
}

std::int32_t Browse_Panel::Selected_Group() const {
  const QModelIndex node = Current_Node();
  if (!node.isValid() || Tree_Model().Kind(node) != Node_Kind::Group) return 0;
  return Tree_Model().Id(node);
}

QModelIndex Browse_Panel::Current_Node() const { return tree_->currentIndex(); }

// The way to change what the panel shows: setting the current index fires currentChanged, which
// leads through On_Tree_Current to Show_Node. An invalid index is ignored, so callers may pass on
// the result of a search that found nothing.
void Browse_Panel::Select_Node(const QModelIndex& index) {
  if (!index.isValid()) return;
  if (index.parent().isValid()) tree_->expand(index.parent());
  // Setting the same index again fires no signal, so the node is shown directly. Callers can thus
  // rely on the list being filled anew either way.
  if (tree_->currentIndex() == index) {
    Show_Node(index);
    return;
  }
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

void Browse_Panel::Select_Group(std::int32_t group_id) {
  const QModelIndex g = tree_model_->Find_Group(group_id);
  if (g.isValid()) Select_Node(g);
}

// An invalid index means there is no current node; it is passed over here, and Build_Tree deals
// with the empty tree.
void Browse_Panel::On_Tree_Current(const QModelIndex& current) {
  if (current.isValid()) Show_Node(current);
}

// The folder part of the path line. It is empty at a disk's root or without a cached listing, so
// callers, who put the disk name and a colon in front, then show just "Name:".
QString Browse_Panel::Path_Text() const {
  if (disk_id_ == 0 || context_.cache == nullptr) return {};
  catalogue::TDm_Disk* listing = context_.cache->Cached(disk_id_);
  if (listing == nullptr || folder_id_ == 0) return {};
  return To_Q(listing->Folder_Path(folder_id_).Text);
}

// Brings the panel's state in line with a tree node. A group clears the disk and folder ids; a
// disk sets folder_id_ to 0, which stands for its root; a folder sets both. Listeners are told
// last, when the members, list and path agree.
void Browse_Panel::Show_Node(const QModelIndex& index) {
  const Node_Kind kind = tree_model_->Kind(index);
  stack_.clear();
  if (kind == Node_Kind::Group) {
    disk_id_ = folder_id_ = 0;
    disk_name_.clear();
    list_model_->Show_Group(tree_model_->Id(index));
    path_->clear();
  } else {
    // Expanding or selecting fills the folders one level ahead.
    tree_model_->Fill(index);
    disk_id_ = tree_model_->Disk_Id(index);
    folder_id_ = kind == Node_Kind::Folder ? tree_model_->Id(index) : 0;
    // Walks up from the folder and inserts each id at the front, so stack_ runs from the top
    // folder down: for folder 9 inside folder 5 it becomes {5, 9}. For a disk node it stays empty.
    for (QModelIndex i = index; i.isValid() && tree_model_->Kind(i) == Node_Kind::Folder; i = i.parent()) {
      stack_.insert(stack_.begin(), tree_model_->Id(i));
    }
    QModelIndex disk = index;
    while (disk.isValid() && tree_model_->Kind(disk) != Node_Kind::Disk) disk = disk.parent();
    disk_name_ = From_Q(tree_model_->Text(disk));
    list_model_->Show_Folder(disk_id_, folder_id_);
    // Path_Text reads disk_id_ and folder_id_, so both must be set before this line.
    path_->setText(To_Q(disk_name_) + QLatin1Char(':') + Path_Text());
  }
  Update_Header_Marks();
  // The node is now the latest choice; On_List_Selection turns the flag on again when the list's
  // selection or current row changes.
  last_change_from_list_ = false;
  Update_Quick_Info(false);
  Q_EMIT State_Changed();
}

// Display settings and columns are taken over first, so that Show_Node fills the list with the new
// ones in force. Without a current node just the settings change.
void Browse_Panel::Refresh() {
  list_model_->Read_Display_Settings();
  const QModelIndex current = Current_Node();
  list_model_->Set_Columns(File_List_Columns(context_));
  if (current.isValid()) Show_Node(current);
}

// ---- Navigation ----

void Browse_Panel::Open_Row(int row) {
  // The row comes from a view's signal or from a caller, so it is checked before the model is
  // asked for its record. The record is a reference that may point into the model, which is why
  // its id is read before the list is filled again.
  if (row < 0 || row >= list_model_->Rows()) return;
  const File_Item_Record& r = list_model_->Record(row);
  const QModelIndex node = Current_Node();
  switch (list_model_->Kind(row)) {
    case List_Row_Kind::Group: {
      QModelIndex target;
      // The group is looked for among the children of the current node first; the search through
      // the whole tree is the fallback.
      for (int i = 0; i < tree_model_->rowCount(node); ++i) {
        const QModelIndex c = tree_model_->index(i, 0, node);
        if (tree_model_->Kind(c) == Node_Kind::Group && tree_model_->Id(c) == r.ID) target = c;
      }
      if (!target.isValid()) target = tree_model_->Find_Group(r.ID);
      Select_Node(target);
      break;
    }
    case List_Row_Kind::Disk:
      Select_Node(tree_model_->Disk_Child(node, r.ID));
      break;
    case List_Row_Kind::Folder: {
      const QModelIndex child = tree_model_->Folder_Child(node, r.ID);
      if (child.isValid()) {
        Select_Node(child);
      } else {
        // No node for it (a listing changed under the tree): show the folder.
        stack_.push_back(r.ID);
        folder_id_ = r.ID;
        list_model_->Show_Folder(disk_id_, folder_id_);
        path_->setText(To_Q(disk_name_) + QLatin1Char(':') + Path_Text());
        Update_Quick_Info(false);
        Q_EMIT State_Changed();
      }
      break;
    }
    case List_Row_Kind::File:
      // Opening a file is left to whoever is connected to the signal; the panel itself stays where
      // it is.
      Q_EMIT File_Opened(row);
      break;
  }
}

// True on folder nodes alone. Going up therefore ends at the disk and does not lead on into its
// group.
bool Browse_Panel::Can_Level_Up() const {
  return Current_Node().isValid() && tree_model_->Kind(Current_Node()) == Node_Kind::Folder;
}

void Browse_Panel::Level_Up() {
  if (!Can_Level_Up()) return;
  // Taken before Select_Node, because Show_Node overwrites folder_id_ with the parent's id.
  const std::int32_t left = folder_id_;
  Select_Node(Current_Node().parent());
  // The folder we came from stays selected in the parent's list.
  for (int row = 0; row < list_model_->Rows(); ++row) {
    if (list_model_->Kind(row) == List_Row_Kind::Folder && list_model_->Record(row).ID == left) {
      List_View()->setCurrentIndex(list_model_->index(row, 0));
      break;
    }
  }
}

// Shows the folder that a path names and selects an item in it. It goes by group, disk and then
// folder after folder, and gives up without changing anything when the disk has no group or no
// node in the tree.
void Browse_Panel::Go_To_Path(const catalogue::TFolderPath& path, const std::string& item_name) {
  if (context_.dm == nullptr) return;
  const std::int32_t home = context_.dm->Get_Disk_Group(path.Disk_Id);
  if (home < 0) return;
  const QModelIndex group = tree_model_->Find_Group(home);
  const QModelIndex disk = tree_model_->Disk_Child(group, path.Disk_Id);
  if (!disk.isValid()) return;
  // The disk is selected before its folders are looked up, and each folder before the one below
  // it, because Show_Node fills the nodes of the next level.
  Select_Node(disk);
  stack_.clear();
  QModelIndex node = disk;
  // The chain runs from the folder up to the root (0).
  std::vector<std::int32_t> down;
  for (std::int32_t id : path.Chain) {
    // Turns the chain round and drops the root: {9, 5, 0} becomes {5, 9}, the order in which the
    // tree is walked.
    if (id != 0) down.insert(down.begin(), id);
  }
  for (std::int32_t id : down) {
    stack_.push_back(id);
    const QModelIndex child = tree_model_->Folder_Child(node, id);
    if (child.isValid()) {
      node = child;
      Select_Node(child);
    }
  }
  const std::int32_t target = down.empty() ? 0 : down.back();
  // When a folder has no node, the walk ends at a higher level than asked. The list is then
  // pointed at the wanted folder directly, and stack_ gets the full chain, while the tree stays on
  // the deepest node it found.
  if (folder_id_ != target || list_model_->Shown_Disk() != path.Disk_Id) {
    folder_id_ = target;
    stack_ = down;
    list_model_->Show_Folder(path.Disk_Id, target);
  }
  path_->setText(To_Q(disk_name_) + QLatin1Char(':') + To_Q(path.Text));
  // A negative row means the item is not in the list; the folder is still shown, with nothing
  // selected for it.
  const int row = list_model_->Find_Row(item_name);
  if (row >= 0) {
    const QModelIndex at = list_model_->index(row, 0);
    // The Rows flag selects across all columns. selectedRows, on which Selected_Rows relies,
    // reports a row only when the whole of it is selected.
    List_View()->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    List_View()->scrollTo(at);
    List_View()->setFocus();
  }
  Q_EMIT State_Changed();
}

bool Browse_Panel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == details_ || watched == icons_)) {
    // Returning true ends the event here, so the view does not handle the key as well. Other keys
    // go on to the view.
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
      Level_Up();
      return true;
    }
  }
  if (event->type() == QEvent::Enter && (watched == details_->viewport() || watched == icons_->viewport())) {
    // Hot tracking: the list takes the focus under the mouse.
    if (context_.settings->Get_Bool(settings::Key::File_List_HotTrack)) List_View()->setFocus();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- View ----

void Browse_Panel::Set_View_Mode(int mode) {
  if (mode < 1 || mode > 4) mode = 1;
  view_mode_ = mode;
  if (mode == 4) {
    list_stack_->setCurrentWidget(details_);
    icons_->setModel(nullptr);
    return;
  }
  // A null model means the icon view was hidden until now. Going from one icon mode to another
  // keeps the model and the shared selection.
  if (icons_->model() == nullptr) {
    icons_->setModel(list_model_);
    // One selection for both views.
    QItemSelectionModel* own = icons_->selectionModel();
    // The model has to be set first, since a selection model must belong to the same model as its
    // view. setSelectionModel does not delete the one it replaces, so without the delete below one
    // more would be left behind on each return from the details mode.
    icons_->setSelectionModel(details_->selectionModel());
    delete own;
  }
  if (mode == 1) {
    icons_->setViewMode(QListView::IconMode);
    icons_->setIconSize(QSize(48, 48));
    // Fit_Icon_Items derives the item size from this cell: 110 x 86 less 4 each way gives 106 x
    // 82. Changing the cell changes the width at which names wrap.
    icons_->setGridSize(QSize(110, 86));
    icons_->setWordWrap(true);
    icons_->setFlow(QListView::LeftToRight);
  } else {
    icons_->setViewMode(QListView::ListMode);
    icons_->setIconSize(QSize(16, 16));
    // An empty size switches the grid off, so in mode 3 the delegate's size alone spaces the
    // items. Mode 2 does get a grid below, which Fit_Icon_Items then replaces with the measured
    // size.
    icons_->setGridSize(QSize());
    icons_->setWordWrap(false);
    // Mode 2 fills a line from left to right before starting the next one; mode 3 fills a column
    // downwards and goes on to its right.
    icons_->setFlow(mode == 2 ? QListView::LeftToRight : QListView::TopToBottom);
    icons_->setWrapping(true);
    if (mode == 2) icons_->setGridSize(QSize(200, 22));
  }
  icons_->setMovement(QListView::Static);
  icons_->setWrapping(true);
  // Reads view_mode_, the icon size and the grid size, so it has to run after they are set.
  Fit_Icon_Items();
  list_stack_->setCurrentWidget(icons_);
}

// Works out the one size the delegate reports for every item. It runs when the view mode changes
// and after each reset of the list model, because another folder has other names.
void Browse_Panel::Fit_Icon_Items() {
  auto* delegate = static_cast<Icon_Item_Delegate*>(icons_->itemDelegate());
  if (view_mode_ == 4) {
    // Details have columns.
    delegate->size = QSize();
  } else if (view_mode_ == 1) {
    // Large icons: every item is as wide as its grid cell, so a name wraps
    // and is elided at the cell's width, not at that of the first name
    // (the view keeps one item size for all).
    delegate->size = icons_->gridSize() - QSize(4, 4);
  } else {
    // The name with the most characters, measured, with room to spare.
    int longest = -1;
    qsizetype chars = -1;
    // Compares names by their number of characters and measures just the winner, which spares a
    // font measurement for each row of a big folder. Among names of equal length the first one is
    // taken.
    for (int r = 0; r < list_model_->Rows(); ++r) {
      const qsizetype n = list_model_->Caption(r).size();
      if (n > chars) {
        chars = n;
        longest = r;
      }
    }
    const QFontMetrics fm(icons_->font());
    // A tenth is added because a name with fewer characters can still be wider in a proportional
    // font: 200 pixels become 220. An empty list counts as 60.
    const int text = longest < 0 ? 60 : fm.horizontalAdvance(list_model_->Caption(longest)) * 11 / 10;
    constexpr int kMost = 360;
    // With 16-pixel icons, a text of 220 gives 220 + 16 + 16 = 252 pixels. A text of 440 would
    // give 472 and is held to 360, where the view elides the name. With a font 15 pixels high the
    // item is 16 + 6 = 22 high.
    delegate->size = QSize(std::min(kMost, std::max(60, text + icons_->iconSize().width() + 16)),
                           std::max(fm.height(), icons_->iconSize().height()) + 6);
    if (view_mode_ == 2) icons_->setGridSize(delegate->size);
  }
  // The delegate's size is a plain field, so the view does not learn of a change by itself and has
  // to be told to lay the items out again.
  icons_->doItemsLayout();
}

QAbstractItemView* Browse_Panel::List_View() const {
  return view_mode_ == 4 ? static_cast<QAbstractItemView*>(details_) : static_cast<QAbstractItemView*>(icons_);
}

// The model does the sorting; the header is updated afterwards from the model's state, so its mark
// is also right when the call does not come from a click on it.
void Browse_Panel::Sort_List(int column, bool descending) {
  list_model_->Sort_List(column, descending);
  Update_Header_Marks();
}

void Browse_Panel::Update_Header_Marks() {
  const int c = list_model_->Sort_Column();
  details_->header()->setSortIndicator(c, list_model_->Sort_Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void Browse_Panel::Set_Quick_Info_Visible(bool visible) { quick_info_->setVisible(visible); }
// Asks for the panel's own hidden flag. isVisible would also be false as long as the window around
// it is not shown.
bool Browse_Panel::Quick_Info_Visible() const { return !quick_info_->isHidden(); }

// Reads the selection model of details_, which the icon view shares, so the answer holds in each
// view mode. The selection model gives rows in no promised order, hence the sort; Copy_Names_Text
// and the others get them from top to bottom.
std::vector<int> Browse_Panel::Selected_Rows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : details_->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The current row, which need not be selected; -1 when there is none.
int Browse_Panel::Focused_Row() const {
  const QModelIndex i = details_->selectionModel()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

void Browse_Panel::Select_All() {
  // One notification for the whole selection.
  QItemSelection all(list_model_->index(0, 0),
                     list_model_->index(list_model_->Rows() - 1, list_model_->columnCount() - 1));
  // With no rows the range above has invalid ends, so it is not used.
  if (list_model_->Rows() > 0) details_->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

// One name per line in list order. With nothing selected, the whole list is taken.
QString Browse_Panel::Copy_Names_Text() const {
  std::vector<int> rows = Selected_Rows();
  if (rows.empty()) {
    rows.resize(static_cast<std::size_t>(list_model_->Rows()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  }
  QStringList lines;
  for (int r : rows) lines << list_model_->Caption(r);
  return lines.join(QLatin1Char('\n'));
}

// Connected to both the selection and the current row, so a single click can run it twice. That
// does no harm, because each run works from the state of that moment and adds nothing up.
void Browse_Panel::On_List_Selection() {
  last_change_from_list_ = true;
  Update_Quick_Info(true);
  Q_EMIT State_Changed();
}

// ---- Texts ----

QString Browse_Panel::Status_Text() const {
  const settings::Message_Catalogue& m = *context_.messages;
  const std::vector<int> rows = Selected_Rows();
  // The model's message about a listing it cannot show goes before any counts.
  if (!list_model_->Unavailable().isEmpty()) return list_model_->Unavailable();
  if (rows.size() == 1) {
    const int r = rows.front();
    return To_Q(m.Cap_Text(settings::cap_File_Type_Title)) + QLatin1Char(' ') + list_model_->Type_Text(r) +
           QLatin1Char(' ') + To_Q(m.Cap_Text(settings::cap_File_Size_Title)) + QLatin1Char(' ') +
           list_model_->Size_Text(r) + QLatin1Char(' ') + To_Q(m.Cap_Text(settings::cap_File_Date_Title)) +
           QLatin1Char(' ') + list_model_->Date_Text(r);
  }
  // With several rows selected their sizes are summed; with none, the count and total are those of
  // the whole list.
  std::int64_t total = 0;
  std::size_t count = 0;
  if (rows.empty()) {
    total = list_model_->Total_Size();
    count = static_cast<std::size_t>(list_model_->Rows());
  } else {
    for (int r : rows) total += list_model_->Record(r).Size;
    count = rows.size();
  }
  return To_Q(Format_Text(m.Cap_Text(settings::cap_Status_For_Objects),
                          {std::to_string(count), m.Size_To_Str(total)}));
}

namespace {

// A property's caption: its column's, translated, when it has a column.
QString Property_Caption(const std::string& name, const settings::Message_Catalogue& m) {
  // Looks through the column types for one that shows this property. A property without a column
  // keeps its own name as the caption.
  for (int type = 0; type < columns::kColumn_Type_Count; ++type) {
    if (columns::Column_Property_Name(type) == name) return To_Q(columns::Column_Caption(type, m));
  }
  return To_Q(name);
}

}  // namespace

// Title, icon and name are set before the details are read, so a node whose details cannot be had
// still shows what it is, just without lines. Without a node or a database the result is empty.
Quick_Info Browse_Panel::Quick_Info_For_Node(const QModelIndex& node) const {
  Quick_Info info;
  if (!node.isValid() || context_.dm == nullptr) return info;
  const settings::Message_Catalogue& m = *context_.messages;
  auto cap = [&m](int id) { return To_Q(m.Cap_Text(id)); };
  catalogue::TDM& dm = *context_.dm;
  const Node_Kind kind = tree_model_->Kind(node);
  const std::int32_t id = tree_model_->Id(node);
  info.icon = Catalogue_Tree_Model::Kind_Icon(kind);
  info.name = tree_model_->Text(node);
  if (kind == Node_Kind::Group) {
    info.title = cap(settings::cap_Selected_Group_Title);
    catalogue::THeading_Info h;
    if (dm.Get_Heading_Info(id, h)) {
      info.lines = {{cap(settings::cap_Group_Disk_Count_Title), QString::number(h.Disk_Count)},
                    {cap(settings::cap_Group_Disks_Size_Title), To_Q(m.Size_To_Str_Exact(h.Disks_Size))},
                    {cap(settings::cap_Group_Create_Date_Title), To_Q(m.DateTime_To_Str(h.Create_Date))}};
    }
  } else if (kind == Node_Kind::Disk) {
    info.title = cap(settings::cap_Selected_Disk_Title);
    catalogue::T_Disk_Params p;
    if (dm.Get_Disk_Params(id, p)) {
      info.lines = {{cap(settings::cap_Volume_Label), To_Q(p.Volume_Label)},
                    {cap(settings::cap_CDType), To_Q(catalogue::Media_Type_Name(p.CDType))},
                    {cap(settings::cap_Used_Size), To_Q(m.Size_To_Str_Exact(p.Disk_Size))},
                    {cap(settings::cap_Disk_Adding_Date), To_Q(m.DateTime_To_Str(p.Loading_Date))}};
    }
  } else {
    info.title = cap(settings::cap_Selected_Folder_Title);
    // Folder figures come from the cached listing of the disk, not from the database. With no
    // listing in the cache the lines stay empty.
    catalogue::TDm_Disk* listing =
        context_.cache != nullptr ? context_.cache->Cached(tree_model_->Disk_Id(node)) : nullptr;
    catalogue::Folder_Info_Result f;
    if (listing != nullptr && listing->Folder_Info(id, f)) {
      info.lines = {{cap(settings::cap_Folder_Size), To_Q(m.Size_To_Str_Exact(f.Size))},
                    {cap(settings::cap_Folder_Sub_Folders), QString::number(f.Sub_Folders)},
                    {cap(settings::cap_Folder_Sub_Files), QString::number(f.Sub_Files)},
                    {cap(settings::cap_Folder_Create_Date), To_Q(m.DateTime_To_Str(f.Folder_Date))}};
    }
  }
  return info;
}

// Several selected rows give a count and a total size. Otherwise the current row is described,
// selected or not, and without one the tree's node.
Quick_Info Browse_Panel::Quick_Info_For_Rows() const {
  const settings::Message_Catalogue& m = *context_.messages;
  auto cap = [&m](int id) { return To_Q(m.Cap_Text(id)); };
  const std::vector<int> rows = Selected_Rows();
  if (rows.size() > 1) {
    Quick_Info info;
    info.title = cap(settings::cap_Selected_Objects_Title);
    info.icon = Program_Icon(QStringLiteral("edit-select-all"), QStringLiteral("file"));
    std::int64_t total = 0;
    for (int r : rows) total += list_model_->Record(r).Size;
    info.lines = {{cap(settings::cap_Objects_Count), QString::number(rows.size())},
                  {cap(settings::cap_Objects_Size), To_Q(m.Size_To_Str_Exact(total))}};
    return info;
  }
  const int row = Focused_Row();
  if (row < 0) return Quick_Info_For_Node(Current_Node());
  const File_Item_Record& r = list_model_->Record(row);
  switch (list_model_->Kind(row)) {
    case List_Row_Kind::Group: {
      // A group or disk row is described through its tree node, so list and tree show the same
      // lines for it. If the node is missing, the result is empty.
      const QModelIndex g = tree_model_->Find_Group(r.ID);
      if (g.isValid()) return Quick_Info_For_Node(g);
      break;
    }
    case List_Row_Kind::Disk: {
      const QModelIndex d = tree_model_->Disk_Child(Current_Node(), r.ID);
      if (d.isValid()) return Quick_Info_For_Node(d);
      break;
    }
    case List_Row_Kind::Folder: {
      Quick_Info info;
      info.title = cap(settings::cap_Selected_Folder_Title);
      info.icon = list_model_->Icon(row);
      info.name = To_Q(list_model_->Name(row));
      // Folder rows belong to the disk being shown, so disk_id_ names the listing to ask.
      catalogue::TDm_Disk* listing = context_.cache != nullptr ? context_.cache->Cached(disk_id_) : nullptr;
      catalogue::Folder_Info_Result f;
      if (listing != nullptr && listing->Folder_Info(r.ID, f)) {
        info.lines = {{cap(settings::cap_Folder_Size), To_Q(m.Size_To_Str_Exact(f.Size))},
                      {cap(settings::cap_Folder_Sub_Folders), QString::number(f.Sub_Folders)},
                      {cap(settings::cap_Folder_Sub_Files), QString::number(f.Sub_Files)},
                      {cap(settings::cap_Folder_Create_Date), To_Q(m.DateTime_To_Str(f.Folder_Date))}};
      }
      return info;
    }
    case List_Row_Kind::File: {
      Quick_Info info;
      info.title = cap(settings::cap_Selected_File_Title);
      info.icon = list_model_->Icon(row);
      info.name = To_Q(list_model_->Name(row));
      info.lines = {{cap(settings::cap_File_Size_Title), To_Q(m.Size_To_Str_Exact(r.Size))},
                    {cap(settings::cap_File_Type_Title), list_model_->Type_Text(row)},
                    {cap(settings::cap_File_Date_Title), list_model_->Date_Text(row)}};
      // The extra record may be null, so it is tested before its name is read; the line appears
      // only for a name that is not empty.
      if (const Record_Extra* e = list_model_->Extra(row); e != nullptr && !e->Alt_Name.empty()) {
        info.lines.emplace_back(cap(settings::cap_Alt_Name), To_Q(e->Alt_Name));
      }
      // What is in it: a photo's date and camera, a song's artist and title ...
      for (const columns::Property& p : columns::Main_Properties(list_model_->Properties(row)))
        info.lines.emplace_back(Property_Caption(p.name, m), To_Q(columns::Shown_Value(p.value)));
      return info;
    }
  }
  return {};
}

void Browse_Panel::Update_Quick_Info(bool from_list) {
  // A hidden panel costs nothing: no listing or property is read for it.
  if (!Quick_Info_Visible()) return;
  quick_info_->Show_Info(from_list ? Quick_Info_For_Rows() : Quick_Info_For_Node(Current_Node()));
}

// ---- Commands ----

bool Browse_Panel::Tree_Has_Focus() const { return tree_->hasFocus(); }

// Commands that change the catalogue catch exceptions and pass them here, because Qt does not
// support an exception passing through its event loop.
void Browse_Panel::Report(const std::exception& e) {
  context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
}

// Returns an empty string when the user cancels, which callers take as "do nothing". The name
// stays in the variable from one round to the next, so a refused one comes back in the prompt to
// be corrected.
std::string Browse_Panel::Ask_Group_Name() {
  std::string name;
  for (;;) {
    const auto answer = context_.prompter->Ask_Text(
        {"cap_New_Group_Caption", context_.Text("cap_New_Group_Caption"), context_.Text("cap_New_Group_Label"), true},
        name);
    if (!answer) return {};
    // Cut before the check, so the name that is judged already keeps within kMax_Group_Name.
    name = std::string(Cut_Utf8(*answer, catalogue::kMax_Group_Name));
    // An empty name or one holding "\" keeps the question open.
    if (catalogue::Accept_Group_Name(*context_.dm, name)) return name;
  }
}

void Browse_Panel::Add_Group(bool at_top) {
  if (!context_.Writable()) return;
  // Parent 0 places the group at the top level; otherwise the new group goes into the group of the
  // current node.
  const std::int32_t parent = at_top ? 0 : tree_model_->Group_Of(Current_Node());
  const std::string name = Ask_Group_Name();
  if (name.empty()) return;
  try {
    const std::int32_t id = catalogue::Create_Group(*context_.dm, name, parent);
    // The new group is selected right after the rebuild. If creating it throws, the tree is
    // rebuilt on the parent instead.
    if (id > 0) Build_Tree(id);
  } catch (const std::exception& e) {
    Report(e);
    Build_Tree(parent);
  }
}

void Browse_Panel::Rename_Selected() {
  if (!context_.Writable()) return;
  QModelIndex node = Current_Node();
  // Names are edited in the tree, as the list views have no edit triggers. With the focus
  // elsewhere, a single selected disk or group row is therefore first turned into its tree node.
  if (!Tree_Has_Focus()) {
    const std::vector<int> rows = Selected_Rows();
    if (rows.size() == 1) {
      const int r = rows.front();
      if (list_model_->Kind(r) == List_Row_Kind::Disk) {
        node = tree_model_->Disk_Child(node, list_model_->Record(r).ID);
      } else if (list_model_->Kind(r) == List_Row_Kind::Group) {
        node = tree_model_->Find_Group(list_model_->Record(r).ID);
      }
      if (node.isValid()) Select_Node(node);
    }
  }
  // Folder nodes come from a disk's listing and are not renamed; groups and disks are.
  if (!node.isValid() || tree_model_->Kind(node) == Node_Kind::Folder) return;
  tree_->setFocus();
  tree_->edit(node);
}

// Delete_Selected starts with this check and chooses its target by the same rules, so a change to
// one has to be made in the other as well.
bool Browse_Panel::Can_Delete() const {
  if (!context_.Writable()) return false;
  if (!Tree_Has_Focus()) {
    // One row that can be deleted is enough; files and folders selected along with it do not stand
    // in the way.
    for (int r : Selected_Rows()) {
      const List_Row_Kind k = list_model_->Kind(r);
      if (k == List_Row_Kind::Disk) return true;
      if (k == List_Row_Kind::Group && !catalogue::Group_Has_Content(*context_.dm, list_model_->Record(r).ID)) {
        return true;
      }
    }
    // A selection with nothing to delete in it answers no. Falling through would offer the tree's
    // node, which is not what the user has selected.
    if (!Selected_Rows().empty()) return false;
  }
  const QModelIndex node = Current_Node();
  if (!node.isValid()) return false;
  switch (tree_model_->Kind(node)) {
    case Node_Kind::Disk:
      return true;
    case Node_Kind::Group:
      // A group node with any child (sub-group or disk) is not deletable,
      // nor is the catalogue's last group.
      return tree_model_->rowCount(node) == 0 && context_.dm->Heading_T.Row_Count() > 1;
    case Node_Kind::Folder:
      return false;
  }
  return false;
}

void Browse_Panel::Delete_Selected() {
  if (!Can_Delete()) return;
  catalogue::TDM& dm = *context_.dm;
  std::vector<std::int32_t> disks;
  std::int32_t group = 0;
  const QModelIndex node = Current_Node();
  const std::int32_t shown_group = tree_model_->Group_Of(node);
  if (!Tree_Has_Focus() && !Selected_Rows().empty()) {
    for (int r : Selected_Rows()) {
      if (list_model_->Kind(r) == List_Row_Kind::Disk) disks.push_back(list_model_->Record(r).ID);
    }
    // Disks go first. Only when none is selected does the first group without content get its
    // turn, one group for each command.
    if (disks.empty()) {
      for (int r : Selected_Rows()) {
        const std::int32_t id = list_model_->Record(r).ID;
        if (list_model_->Kind(r) == List_Row_Kind::Group && !catalogue::Group_Has_Content(dm, id)) {
          group = id;
          break;
        }
      }
    }
  } else if (tree_model_->Kind(node) == Node_Kind::Disk) {
    disks.push_back(tree_model_->Id(node));
  } else {
    // Can_Delete has already turned away folders and a missing node, so what is left here is a
    // group.
    group = tree_model_->Id(node);
  }
  std::int32_t select_after = shown_group;
  try {
    if (!disks.empty()) {
      // A refusal returns before anything has changed, so the tree need not be rebuilt.
      if (!catalogue::Confirm_Delete_Disks(dm, disks)) return;
      // One change for all of them; the warnings are the core's.
      catalogue::Delete_Disks(dm, *context_.cache, disks, false);
    } else if (group > 0) {
      if (!catalogue::Confirm_Delete_Group(dm, group)) return;
      // The group about to go cannot be selected afterwards. Its ancestors are read while it still
      // exists, and the second entry is taken: {7, 3} for group 7 selects 3. With a single entry
      // it becomes 0, for which Build_Tree takes the first node.
      if (group == shown_group) {
        const std::vector<std::int32_t> up = catalogue::Group_Ancestors(dm, group);
        select_after = up.size() > 1 ? up[1] : 0;
      }
      catalogue::Delete_Group(dm, group);
    }
  } catch (const std::exception& e) {
    Report(e);
  }
  // Runs after a failure too, so the tree shows what the database now holds.
  Build_Tree(select_after);
}

void Browse_Panel::Drop_File_Storage() {
  if (!context_.Writable()) return;
  const QModelIndex node = Current_Node();
  // A folder node stands for its whole disk, since bodies are stored for each disk; a group has
  // none, and 0 ends the command in the test below.
  const std::int32_t disk = tree_model_->Kind(node) == Node_Kind::Group ? 0 : tree_model_->Disk_Id(node);
  catalogue::TDM& dm = *context_.dm;
  if (disk == 0 || !dm.Disk_Has_Bodies(disk)) return;
  // Looked up for its size, which the question tells the user along with the disk's name.
  const QFileInfo store(To_Q(dm.Listing_File("fs_", disk)));
  const std::string text = Format_Text(context_.messages->Msg_Text(settings::msg_Confirm_Drop_FileStorage),
                                       {dm.Get_Disk_Name(disk), context_.messages->Size_To_Str(store.size())});
  if (!context_.prompter->Ask_Yes_No({"msg_Confirm_Drop_FileStorage", context_.Text("cap_Confirm_Caption"), text, false})) {
    return;
  }
  try {
    context_.cache->Remove_Bodies(disk);
  } catch (const std::exception& e) {
    Report(e);
  }
  // Fills the list again, as its rows may depend on the bodies just removed.
  Show_Node(Current_Node());
}

void Browse_Panel::Assign_Codes() {
  if (!context_.Writable()) return;
  const settings::Message_Catalogue& m = *context_.messages;
  // Line breaks are written \n in the language file.
  auto text = [&m](const char* key, const char* english) {
    return From_Q(Form_Text(m, "MainForm_CD", key, english).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
  };
  const std::string question =
      text("Codify_Question",
           "Do you want to assign the default CODE for all disks in base?\n"
           "CODE is disk parameter, accessible in Disk Property dialog.\n"
           "If Yes, when through sequenced code (1,2,3...) will be assigned for all empty codes.");
  if (!context_.prompter->Ask_Yes_No({"Codify_Question", context_.Text("cap_Confirm_Caption"), question, false}))
    return;
  // Declared outside the try block because the closing message needs its numbers: 3 assigned of 10
  // disks reads "3 disk(s) (from 10 overall counts)". After an error the function returns before
  // that message.
  catalogue::Code_Assignment done;
  try {
    done = catalogue::Assign_Missing_Codes(*context_.dm);
  } catch (const std::exception& e) {
    Report(e);
    return;
  }
  context_.prompter->Show_Info(
      {"Codify_Done", context_.Text("cap_Info"),
       Format_Text(text("Codify_Done", "Codifying operation finished successfully!\n"
                                       "%d disk(s) (from %d overall counts) has takes the new codes."),
                   {std::to_string(done.assigned), std::to_string(done.disks)}),
       true});
  // The codes are disk data that the list or the quick info may show, so the node is shown again.
  if (Current_Node().isValid()) Show_Node(Current_Node());
}

// Moves the dropped disks after the user has agreed; a refusal leaves both the catalogue and the
// tree as they are. The tree is then rebuilt on the target group, after an error as well, so it
// matches the database.
void Browse_Panel::On_Disks_Dropped(const std::vector<std::int32_t>& disk_ids, std::int32_t source_group,
                                    std::int32_t target_group) {
  if (!context_.Writable() || disk_ids.empty()) return;
  catalogue::TDM& dm = *context_.dm;
  if (!catalogue::Confirm_Move_Disk(dm, disk_ids, target_group)) return;
  try {
    catalogue::Move_Disk(dm, disk_ids, source_group, target_group);
  } catch (const std::exception& e) {
    Report(e);
  }
  Build_Tree(target_group);
}

}  // namespace tessary::gui
