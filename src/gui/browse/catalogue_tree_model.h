// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue tree: groups, the disks in them and the disks' folders.
// Groups and disks come from the catalogue tables; a disk is one node under
// its primary group and one under each additional group. Folder nodes are
// made on demand from the listing cache when a disk or folder is expanded,
// one level further than shown, so that expanders are right. Siblings are
// kept sorted: groups before disks, then by text without regard to case;
// folders by text.

#include <QAbstractItemModel>
#include <QIcon>
#include <cstdint>
#include <vector>

#include "gui/support/gui_context.h"

namespace tessary::gui {

enum class Node_Kind : int { Group = 0, Disk = 1, Folder = 2 };

// The MIME type of disks dragged from the tree or the list: the disk ids and
// the group they were dragged from.
inline constexpr const char* kDisk_Drag_Mime = "application/x-tessary-disks";
QByteArray Encode_Disk_Drag(const std::vector<std::int32_t>& disk_ids, std::int32_t source_group);
bool Decode_Disk_Drag(const QByteArray& bytes, std::vector<std::int32_t>& disk_ids,
                      std::int32_t& source_group);

class Catalogue_Tree_Model final : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit Catalogue_Tree_Model(Gui_Context& context, QObject* parent = nullptr);

  // Rebuilds the whole tree from the catalogue (after adding, deleting or
  // moving disks and groups).
  void Build_Tree();

  // ---- Nodes ----
  Node_Kind Kind(const QModelIndex& index) const;
  std::int32_t Id(const QModelIndex& index) const;
  // The disk of a disk or folder node; 0 for a group.
  std::int32_t Disk_Id(const QModelIndex& index) const;
  // The group a disk node sits under; for a group node the group itself.
  std::int32_t Group_Of(const QModelIndex& index) const;
  // The top-level group above a node.
  std::int32_t Top_Group_Of(const QModelIndex& index) const;
  QString Text(const QModelIndex& index) const;

  // The first group node with this id, in tree order.
  QModelIndex Find_Group(std::int32_t group_id) const;
  // The node of a disk among a node's direct children.
  QModelIndex Disk_Child(const QModelIndex& group, std::int32_t disk_id) const;
  // The folder node with this id among a node's children (filled first).
  QModelIndex Folder_Child(const QModelIndex& parent, std::int32_t folder_id);
  // Every node of a disk (one per place).
  QModelIndexList Disk_Nodes(std::int32_t disk_id) const;
  // Fills the node's children (and one level below them) now.
  void Fill(const QModelIndex& index);

  // Renames a group or disk through the catalogue, with the name rules'
  // refusals; every node of a renamed disk follows. False when refused.
  bool Rename(const QModelIndex& index, const QString& name);

  // The icon of a node kind (group, disk, folder), also used by the list.
  static QIcon Kind_Icon(Node_Kind kind);

  // ---- QAbstractItemModel ----
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // Whether renaming in place is allowed (the main window is active).
  bool editing_allowed = true;

 Q_SIGNALS:
  // Disks were dropped onto a group node; the browse panel asks and moves.
  void Disks_Dropped(std::vector<std::int32_t> disk_ids, std::int32_t source_group,
                     std::int32_t target_group);

 private:
  struct Node {
    Node_Kind kind = Node_Kind::Group;
    std::int32_t id = 0;
    std::int32_t disk_id = 0;  // disks and folders
    int parent = -1;           // node index; -1: top level
    std::vector<int> children;
    QString text;
    bool filled = true;        // children complete (folders of a disk come later)
    bool may_have_children = false;  // a disk whose listing is not read yet
  };

  int Node_Of(const QModelIndex& index) const;
  QModelIndex Index_Of(int node) const;
  const std::vector<int>& Children_Of(int node) const;
  std::vector<int>& Children_Of(int node);
  int Row_Of(int node) const;
  int New_Node(Node node);
  // Child lists are kept in this order.
  bool Less(int a, int b) const;
  void Sort_Children(std::vector<int>& children);
  // Makes the node's children from the listing without announcing them.
  void Fill_Quietly(int node);
  // Moves a renamed node to its sorted place among its siblings.
  void Resort(int node);

  Gui_Context& context_;
  std::vector<Node> nodes_;
  std::vector<int> top_;
};

}  // namespace tessary::gui
