// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/scope_picker.h"

#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/browse/catalogue_tree_model.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Fills a popup tree with a copy of the main tree's groups and disks and reports the chosen node
// as a scope. Fill stores a kind and an id in the item data of the nodes it makes, and Scope_Of
// turns them back into a scope, both when Fill looks for the current node and when a choice is
// made. Pop_Up shows whatever the tree holds, so Fill has to come first. A click and the Enter
// keys meet in Choose, which hides the popup and then emits Chosen.
constexpr int kKind_Role = Qt::UserRole;
constexpr int kId_Role = Qt::UserRole + 1;

QTreeWidgetItem* Make_Item(const QString& text, std::uint8_t kind, std::int32_t id,
                           const QIcon& icon) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, kKind_Role, kind);
  item->setData(0, kId_Role, id);
  item->setIcon(0, icon);
  return item;
}

// Copies the groups and disks below `parent` of the main tree; folders are
// left out, and only groups are gone into.
void Copy_Children(const Catalogue_Tree_Model& tree, const QModelIndex& parent,
                   QTreeWidgetItem* into, QTreeWidget* widget) {
  for (int row = 0; row < tree.rowCount(parent); ++row) {
    const QModelIndex node = tree.index(row, 0, parent);
    const Node_Kind kind = tree.Kind(node);
    // Skipping here also drops whatever lies below the folder, as the recursion further down is
    // not reached.
    if (kind == Node_Kind::Folder) continue;
    const bool group = kind == Node_Kind::Group;
    QTreeWidgetItem* item =
        Make_Item(tree.Text(node), group ? search::kScope_Group : search::kScope_Disk,
                  tree.Id(node), Catalogue_Tree_Model::Kind_Icon(kind));
    // A null `into` marks the top level, whose nodes belong to the widget itself; deeper calls
    // pass the group item just made.
    if (into != nullptr) {
      into->addChild(item);
    } else {
      widget->addTopLevelItem(item);
    }
    if (group) Copy_Children(tree, node, item, widget);
  }
}

}  // namespace

Scope_Picker::Scope_Picker(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("Select_Disk_from_Tree"));
  setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("Disk_Tree"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  // The tree has the keyboard focus, so Enter and Escape go to it and not to this frame; the
  // filter sees them first.
  tree_->installEventFilter(this);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { Choose(item); });
}

search::TSelected Scope_Picker::Scope_Of(const QTreeWidgetItem* item) {
  search::TSelected scope;
  // No item gives a default scope.
  if (item == nullptr) return scope;
  scope.Kind = static_cast<std::uint8_t>(item->data(0, kKind_Role).toInt());
  scope.ID = item->data(0, kId_Role).toInt();
  scope.Name = From_Q(item->text(0));
  return scope;
}

void Scope_Picker::Fill(const Catalogue_Tree_Model& tree, const search::TSelected& current,
                        const QString& all_groups_caption) {
  // Deletes the old items, so no item pointer may be kept across a Fill.
  tree_->clear();
  QTreeWidgetItem* all = Make_Item(all_groups_caption, search::kScope_All, -1,
                                   Catalogue_Tree_Model::Kind_Icon(Node_Kind::Group));
  tree_->addTopLevelItem(all);
  Copy_Children(tree, {}, nullptr, tree_);
  // Has to follow the copying, since it expands the items present at the time.
  tree_->expandAll();
  // The chosen group or disk stays selected.
  QTreeWidgetItem* selected = all;
  for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
    const search::TSelected scope = Scope_Of(*it);
    // Kind and id are compared together: group 5 must not match disk 5. With the whole catalogue
    // as the current scope nothing matches, and the first node stays selected.
    if (current.Kind != search::kScope_All && scope.Kind == current.Kind &&
        scope.ID == current.ID) {
      selected = *it;
      break;
    }
  }
  tree_->setCurrentItem(selected);
}

void Scope_Picker::Pop_Up(QWidget* box, const QString& typed) {
  const QPoint below = box->mapToGlobal(QPoint(0, box->height()));
  // At least 200 pixels high, else half the window: a window of 900 gives 450, one of 300 gives
  // 200.
  resize(box->width(), std::max(200, box->window()->height() / 2));
  move(below);
  show();
  tree_->setFocus();
  if (tree_->currentItem() != nullptr) tree_->scrollToItem(tree_->currentItem());
  if (!typed.isEmpty()) tree_->keyboardSearch(typed);
}

void Scope_Picker::Choose(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // Hidden before the signal, so the receivers run with the popup already closed.
  hide();
  Q_EMIT Chosen(Scope_Of(item));
}

bool Scope_Picker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Choose(tree_->currentItem());
      // Returning true keeps the key from the tree, which would otherwise handle it as well.
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      hide();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tessary::gui
