// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scope picker of the search panel (form "Select_Disk_from_Tree"): a tree
// that drops down below the scope box, as wide as the box, holding a first
// node "All_Groups" and a copy of the main tree's groups and disks (no
// folders). Enter or a click chooses; Escape or leaving it cancels.

#include <QFrame>

#include "core/search/search_params.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tessary::gui {

class Catalogue_Tree_Model;

class Scope_Picker final : public QFrame {
  Q_OBJECT
 public:
  explicit Scope_Picker(QWidget* parent = nullptr);

  // Copies the groups and disks of `tree`; the node of `current` is selected.
  void Fill(const Catalogue_Tree_Model& tree, const search::TSelected& current,
            const QString& all_groups_caption);
  // Shows the picker just below `box`, as wide as it, with the keyboard in
  // the tree; `typed` (a key typed into the box) starts a type-ahead.
  void Pop_Up(QWidget* box, const QString& typed = {});
  QTreeWidget* Tree() const { return tree_; }
  // The scope a node stands for.
  static search::TSelected Scope_Of(const QTreeWidgetItem* item);

 Q_SIGNALS:
  void Chosen(const search::TSelected& scope);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose(QTreeWidgetItem* item);

  QTreeWidget* tree_;
};

}  // namespace tessary::gui
