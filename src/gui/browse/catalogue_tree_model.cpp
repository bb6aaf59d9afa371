// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/browse/catalogue_tree_model.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <algorithm>
#include <unordered_map>

#include "core/base/error.h"
#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/group_tree.h"
#include "core/catalogue/groups.h"
#include "gui/support/icons.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using catalogue::TDm_Disk;

// Serves the group, disk and folder tree from one flat list of nodes, where a node's position is
// its number, the internal id of its index and the way parents and children refer to each other. A
// rebuild creates group and disk nodes from the catalogue, while folders are read from a disk's
// listing when the view fetches more or a caller looks for a folder. Siblings stay sorted, so a
// rename writes to the catalogue first, then updates each node of that item and moves it to its
// new row. Dragging a disk carries its id and source group as bytes, and a drop ends in a queued
// signal instead of a change to the nodes.
QByteArray Encode_Disk_Drag(const std::vector<std::int32_t>& disk_ids, std::int32_t source_group) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The layout is source group, count, then the ids, each as a 32-bit integer. Disks 7 and 9
  // dragged out of group 5 become 5, 2, 7, 9, which is 16 bytes.
  out << qint32(source_group) << qint32(disk_ids.size());
  for (std::int32_t id : disk_ids) out << qint32(id);
  return bytes;
}

// Reads the fields in the order Encode_Disk_Drag writes them. The outputs may be used only when
// the result is true, since a list that ends early has already overwritten them.
bool Decode_Disk_Drag(const QByteArray& bytes, std::vector<std::int32_t>& disk_ids,
                      std::int32_t& source_group) {
  QDataStream in(bytes);
  qint32 group = 0, count = 0;
  in >> group >> count;
  // Empty data fails here because the first read runs past the end. The upper limit keeps a
  // garbled count from driving a huge loop; a count of 0 is refused too, so an encoded empty list
  // does not decode.
  if (in.status() != QDataStream::Ok || count <= 0 || count > 1'000'000) return false;
  disk_ids.clear();
  for (qint32 i = 0; i < count; ++i) {
    qint32 id = 0;
    in >> id;
    disk_ids.push_back(id);
  }
  source_group = group;
  // Reads past the end set the stream's status and it stays set, so one check after the loop
  // covers every id.
  return in.status() == QDataStream::Ok;
}

Catalogue_Tree_Model::Catalogue_Tree_Model(Gui_Context& context, QObject* parent)
    : QAbstractItemModel(parent), context_(context) {}

QIcon Catalogue_Tree_Model::Kind_Icon(Node_Kind kind) {
  switch (kind) {
    case Node_Kind::Group:
      return Program_Icon(QString(), QStringLiteral("group"));
    case Node_Kind::Disk:
      return Program_Icon(QStringLiteral("media-optical"), QStringLiteral("disk"));
    case Node_Kind::Folder:
      return Program_Icon(QStringLiteral("folder"), QStringLiteral("folder"));
  }
  return {};
}

// Appending may move the whole list in memory, so references to nodes do not survive this call but
// node numbers do. That is why callers keep numbers and index again.
int Catalogue_Tree_Model::New_Node(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size()) - 1;
}

// Throws away all nodes and numbers them afresh, so indexes and node numbers taken earlier are
// invalid afterwards. Without an open catalogue the result is an empty tree.
void Catalogue_Tree_Model::Build_Tree() {
  beginResetModel();
  nodes_.clear();
  top_.clear();
  if (context_.dm != nullptr) {
    const catalogue::Group_Tree tree(*context_.dm);
    // Each group's node with its disks, then its groups below it.
    std::vector<std::pair<std::int32_t, int>> pending;  // (group id, parent node)
    // Pushed in reverse because the stack is popped from its end, so groups are handled in the
    // order the catalogue gives them. Parent -1 marks the top level.
    for (auto it = tree.Top_Groups().rbegin(); it != tree.Top_Groups().rend(); ++it) pending.emplace_back(*it, -1);
    while (!pending.empty()) {
      const auto [group_id, parent] = pending.back();
      pending.pop_back();
      const catalogue::Group_Facts& facts = *tree.Group(group_id);
      Node g;
      g.kind = Node_Kind::Group;
      g.id = facts.id;
      g.text = To_Q(facts.name);
      g.parent = parent;
      const int node = New_Node(std::move(g));
      // The parent was popped and created before its child groups were pushed, so its number is
      // known here.
      Children_Of(parent).push_back(node);
      for (std::int32_t disk_id : tree.Disks_Of(group_id)) {
        const catalogue::Disk_Facts& disk = *tree.Disk(disk_id);
        Node d;
        d.kind = Node_Kind::Disk;
        d.id = disk.id;
        d.disk_id = disk.id;
        d.text = To_Q(disk.name);
        d.parent = node;
        // Folders are not read yet. Until they are, the folder count taken from the catalogue
        // decides whether the disk gets an expander.
        d.filled = false;
        d.may_have_children = disk.folders_count > 0;
        const int dn = New_Node(std::move(d));
        nodes_[node].children.push_back(dn);
      }
      const std::vector<std::int32_t>& below = tree.Child_Groups(group_id);
      for (auto it = below.rbegin(); it != below.rend(); ++it) pending.emplace_back(*it, node);
    }
    // The top level has no node of its own, so its list is sorted separately from the children of
    // the nodes.
    Sort_Children(top_);
    for (Node& n : nodes_) Sort_Children(n.children);
  }
  endResetModel();
}

// ---- Node helpers ----

int Catalogue_Tree_Model::Node_Of(const QModelIndex& index) const {
  // The invalid index is the invisible root and maps to -1, which Children_Of turns into the
  // top-level list.
  return index.isValid() ? static_cast<int>(index.internalId()) : -1;
}

QModelIndex Catalogue_Tree_Model::Index_Of(int node) const {
  if (node < 0) return {};
  return createIndex(Row_Of(node), 0, static_cast<quintptr>(node));
}

const std::vector<int>& Catalogue_Tree_Model::Children_Of(int node) const {
  return node < 0 ? top_ : nodes_[static_cast<std::size_t>(node)].children;
}

std::vector<int>& Catalogue_Tree_Model::Children_Of(int node) {
  return node < 0 ? top_ : nodes_[static_cast<std::size_t>(node)].children;
}

// Searches the siblings on each call instead of storing a row, so rows need no upkeep after sorts
// and moves. The node must already be in its parent's list.
int Catalogue_Tree_Model::Row_Of(int node) const {
  const std::vector<int>& siblings = Children_Of(nodes_[static_cast<std::size_t>(node)].parent);
  const auto it = std::find(siblings.begin(), siblings.end(), node);
  return static_cast<int>(it - siblings.begin());
}

// Orders by kind first, by enum value, then by name without regard to case. Names that differ only
// in case count as equal, so neither is less than the other.
bool Catalogue_Tree_Model::Less(int a, int b) const {
  const Node& x = nodes_[static_cast<std::size_t>(a)];
  const Node& y = nodes_[static_cast<std::size_t>(b)];
  if (x.kind != y.kind) return static_cast<int>(x.kind) < static_cast<int>(y.kind);
  return x.text.compare(y.text, Qt::CaseInsensitive) < 0;
}

void Catalogue_Tree_Model::Sort_Children(std::vector<int>& children) {
  // Stable, so siblings with equal names keep the order in which they were added.
  std::stable_sort(children.begin(), children.end(), [this](int a, int b) { return Less(a, b); });
}

Node_Kind Catalogue_Tree_Model::Kind(const QModelIndex& index) const {
  const int n = Node_Of(index);
  return n < 0 ? Node_Kind::Group : nodes_[static_cast<std::size_t>(n)].kind;
}

std::int32_t Catalogue_Tree_Model::Id(const QModelIndex& index) const {
  const int n = Node_Of(index);
  return n < 0 ? 0 : nodes_[static_cast<std::size_t>(n)].id;
}

std::int32_t Catalogue_Tree_Model::Disk_Id(const QModelIndex& index) const {
  const int n = Node_Of(index);
  return n < 0 ? 0 : nodes_[static_cast<std::size_t>(n)].disk_id;
}

QString Catalogue_Tree_Model::Text(const QModelIndex& index) const {
  const int n = Node_Of(index);
  return n < 0 ? QString() : nodes_[static_cast<std::size_t>(n)].text;
}

// Climbs to the nearest group, which may be the node itself. For a disk in group B below group A
// this gives B, while Top_Group_Of gives A. The result is 0 when the index is invalid.
std::int32_t Catalogue_Tree_Model::Group_Of(const QModelIndex& index) const {
  int n = Node_Of(index);
  while (n >= 0 && nodes_[static_cast<std::size_t>(n)].kind != Node_Kind::Group) {
    n = nodes_[static_cast<std::size_t>(n)].parent;
  }
  return n < 0 ? 0 : nodes_[static_cast<std::size_t>(n)].id;
}

std::int32_t Catalogue_Tree_Model::Top_Group_Of(const QModelIndex& index) const {
  int n = Node_Of(index);
  if (n < 0) return 0;
  while (nodes_[static_cast<std::size_t>(n)].parent >= 0) n = nodes_[static_cast<std::size_t>(n)].parent;
  return nodes_[static_cast<std::size_t>(n)].id;
}

QModelIndex Catalogue_Tree_Model::Find_Group(std::int32_t group_id) const {
  // Tree order: depth first through the sorted children.
  std::vector<int> stack(top_.rbegin(), top_.rend());
  while (!stack.empty()) {
    const int n = stack.back();
    stack.pop_back();
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    // Groups hang only below groups, so disks are skipped along with any folders already read
    // below them.
    if (node.kind != Node_Kind::Group) continue;
    if (node.id == group_id) return Index_Of(n);
    // Inserted in reverse so that the first child is popped next. If a group id had more than one
    // node, the topmost would be returned.
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
  return {};
}

// Looks only at direct children, not at disks in groups further down. An invalid index searches
// the top level.
QModelIndex Catalogue_Tree_Model::Disk_Child(const QModelIndex& group, std::int32_t disk_id) const {
  for (int c : Children_Of(Node_Of(group))) {
    const Node& node = nodes_[static_cast<std::size_t>(c)];
    if (node.kind == Node_Kind::Disk && node.id == disk_id) return Index_Of(c);
  }
  return {};
}

// Not const, because the parent's folders are read first if needed. The parent index stays usable
// since rows are inserted below it, not beside it. A folder path can thus be followed one step at
// a time from the disk node.
QModelIndex Catalogue_Tree_Model::Folder_Child(const QModelIndex& parent, std::int32_t folder_id) {
  Fill(parent);
  for (int c : Children_Of(Node_Of(parent))) {
    const Node& node = nodes_[static_cast<std::size_t>(c)];
    if (node.kind == Node_Kind::Folder && node.id == folder_id) return Index_Of(c);
  }
  return {};
}

// A disk has a node in each group that lists it. The result follows node numbers, that is creation
// order, not the order on screen.
QModelIndexList Catalogue_Tree_Model::Disk_Nodes(std::int32_t disk_id) const {
  QModelIndexList out;
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    if (nodes_[n].kind == Node_Kind::Disk && nodes_[n].id == disk_id) out << Index_Of(static_cast<int>(n));
  }
  return out;
}

// ---- Folders on demand ----

void Catalogue_Tree_Model::Fill_Quietly(int n) {
  // Makes the folder nodes of one node without telling the views; Fill is responsible for the row
  // signals. The node is indexed again at each use because New_Node may move the list.
  if (nodes_[static_cast<std::size_t>(n)].filled) return;
  // Set before reading, so a listing that fails is not tried again on each fetch; the node stays
  // empty until the tree is rebuilt.
  nodes_[static_cast<std::size_t>(n)].filled = true;
  const std::int32_t disk_id = nodes_[static_cast<std::size_t>(n)].disk_id;
  const std::int32_t folder_id =
      nodes_[static_cast<std::size_t>(n)].kind == Node_Kind::Folder ? nodes_[static_cast<std::size_t>(n)].id : 0;
  if (context_.cache == nullptr) return;
  // A listing that cannot be read gives no folder nodes.
  Expected<TDm_Disk&> listing = context_.cache->Get_Listing(disk_id);
  if (!listing) return;
  const catalogue::Folder_Rows rows = listing->List_Folder(folder_id);
  std::vector<int> made;
  made.reserve(rows.folders_end - rows.folders_begin);
  for (std::size_t r = rows.folders_begin; r < rows.folders_end; ++r) {
    Node f;
    f.kind = Node_Kind::Folder;
    f.id = static_cast<std::int32_t>(listing->Folders_T.Int(listing->fo.ID, r));
    // Each folder inherits the disk id, so its own subfolders can be read later without climbing
    // to the disk node.
    f.disk_id = disk_id;
    f.text = To_Q(listing->Folders_T.Text(listing->fo.Folder_Name, r));
    f.parent = n;
    f.filled = false;
    made.push_back(New_Node(std::move(f)));
  }
  Sort_Children(made);
  // Stored only after the last New_Node call and already sorted, so the list is in display order
  // when rows are announced.
  nodes_[static_cast<std::size_t>(n)].children = std::move(made);
}

// Reads two levels: the node's folders and the folders inside those. The second level lets each
// visible folder show an expander only if it really has subfolders. Groups are left alone, as
// their children come from Build_Tree.
void Catalogue_Tree_Model::Fill(const QModelIndex& index) {
  const int n = Node_Of(index);
  if (n < 0 || nodes_[static_cast<std::size_t>(n)].kind == Node_Kind::Group) return;
  const bool was_filled = nodes_[static_cast<std::size_t>(n)].filled;
  if (!was_filled) {
    // Everything made here hangs below a node whose row count was 0 until
    // now, so one insertion announces it all.
    Node probe = nodes_[static_cast<std::size_t>(n)];
    Fill_Quietly(n);
    const auto count = static_cast<int>(nodes_[static_cast<std::size_t>(n)].children.size());
    // These nodes are still unknown to the views, so their own children need no separate signals.
    for (int c : nodes_[static_cast<std::size_t>(n)].children) Fill_Quietly(c);
    if (count > 0) {
      // Announce as an insertion into an empty parent.
      std::vector<int> children = std::move(nodes_[static_cast<std::size_t>(n)].children);
      // The row count must still be 0 when beginInsertRows is called, so the finished list is
      // taken out and put back between the begin and end calls.
      nodes_[static_cast<std::size_t>(n)].children.clear();
      beginInsertRows(index, 0, count - 1);
      nodes_[static_cast<std::size_t>(n)].children = std::move(children);
      endInsertRows();
    } else if (probe.may_have_children) {
      // The expander goes away.
      Q_EMIT dataChanged(index, index);
    }
    return;
  }
  // Filled already: make sure the level below is there too.
  const std::vector<int> children = nodes_[static_cast<std::size_t>(n)].children;
  for (int c : children) {
    if (nodes_[static_cast<std::size_t>(c)].filled) continue;
    Fill_Quietly(c);
    const auto count = static_cast<int>(nodes_[static_cast<std::size_t>(c)].children.size());
    if (count == 0) continue;
    std::vector<int> grand = std::move(nodes_[static_cast<std::size_t>(c)].children);
    nodes_[static_cast<std::size_t>(c)].children.clear();
    // Unlike the first fill, this folder is already on show, so its new rows are announced under
    // its own index. Its row can be looked up because the parent's list is untouched.
    beginInsertRows(Index_Of(c), 0, count - 1);
    nodes_[static_cast<std::size_t>(c)].children = std::move(grand);
    endInsertRows();
  }
}

// ---- Renaming ----

bool Catalogue_Tree_Model::Rename(const QModelIndex& index, const QString& name) {
  const int n = Node_Of(index);
  // Returns true only when the catalogue has taken the new name. On each refusal or caught error
  // the nodes keep their old text.
  if (n < 0 || context_.dm == nullptr || !context_.Writable()) return false;
  const Node_Kind kind = nodes_[static_cast<std::size_t>(n)].kind;
  if (kind == Node_Kind::Folder) return false;
  const std::string text = From_Q(name);
  // An empty name is refused silently.
  if (Trim(text).empty()) return false;
  catalogue::TDM& dm = *context_.dm;
  const std::int32_t id = nodes_[static_cast<std::size_t>(n)].id;
  try {
    if (kind == Node_Kind::Group) {
      // A name holding the path separator is refused in an error box.
      if (catalogue::Check_Group_Name(text) != catalogue::Group_Name_Check::Ok) {
        context_.prompter->Show_Warning({"err_Wrong_New_Group_Name", context_.Text("cap_Error"),
                                         context_.Text("err_Wrong_New_Group_Name"), true});
        return false;
      }
      if (!catalogue::Rename_Group(dm, id, text)) return false;
    } else if (!catalogue::Rename_Disk(dm, id, text)) {
      return false;
    }
  } catch (const Error& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return false;
  }
  // Every node of a disk shows the new name; the stored text may be cut to
  // the column's size.
  const QString stored = To_Q(kind == Node_Kind::Group ? dm.Get_Heading_Name(id) : dm.Get_Disk_Name(id));
  std::vector<int> renamed;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    // The kind is compared as well as the id, so that a group and a disk with the same number are
    // not confused.
    if (nodes_[i].kind == kind && nodes_[i].id == id) {
      nodes_[i].text = stored;
      renamed.push_back(static_cast<int>(i));
    }
  }
  for (int r : renamed) {
    // The index is built afresh for each node and used before Resort, which may change the row it
    // holds.
    const QModelIndex at = Index_Of(r);
    Q_EMIT dataChanged(at, at);
    Resort(r);
  }
  return true;
}

// Expects the other siblings to be sorted already and only this node to be out of place.
void Catalogue_Tree_Model::Resort(int node) {
  const int parent = nodes_[static_cast<std::size_t>(node)].parent;
  std::vector<int>& siblings = Children_Of(parent);
  const int from = Row_Of(node);
  std::vector<int> others = siblings;
  others.erase(others.begin() + from);
  // Searches among the others without the node itself, whose new name would break the sorted
  // order. With equal names the node lands after them.
  const auto place = std::upper_bound(others.begin(), others.end(), node,
                                      [this](int a, int b) { return Less(a, b); });
  const int to = static_cast<int>(place - others.begin());
  if (to == from) return;
  const QModelIndex parent_index = Index_Of(parent);
  // beginMoveRows counts the destination before the row is taken out.
  if (!beginMoveRows(parent_index, from, from, parent_index, to > from ? to + 1 : to)) return;
  others.insert(others.begin() + to, node);
  siblings = std::move(others);
  endMoveRows();
}

// ---- QAbstractItemModel ----

QModelIndex Catalogue_Tree_Model::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  const std::vector<int>& children = Children_Of(Node_Of(parent));
  if (row >= static_cast<int>(children.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex Catalogue_Tree_Model::parent(const QModelIndex& child) const {
  const int n = Node_Of(child);
  if (n < 0) return {};
  return Index_Of(nodes_[static_cast<std::size_t>(n)].parent);
}

int Catalogue_Tree_Model::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as is usual for Qt tree models.
  if (parent.column() > 0) return 0;
  return static_cast<int>(Children_Of(Node_Of(parent)).size());
}

int Catalogue_Tree_Model::columnCount(const QModelIndex&) const { return 1; }

QVariant Catalogue_Tree_Model::data(const QModelIndex& index, int role) const {
  const int n = Node_Of(index);
  if (n < 0) return {};
  const Node& node = nodes_[static_cast<std::size_t>(n)];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // The editor gets the same text as the display, so renaming starts from the current name.
      return node.text;
    case Qt::DecorationRole:
      return Kind_Icon(node.kind);
    default:
      return {};
  }
}

bool Catalogue_Tree_Model::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  return Rename(index, value.toString());
}

// Renaming, dragging a disk and dropping on a group all need a writable catalogue. Folders can be
// neither renamed nor dragged. The empty area accepts drops by flag, but canDropMimeData still
// refuses an invalid parent.
Qt::ItemFlags Catalogue_Tree_Model::flags(const QModelIndex& index) const {
  const int n = Node_Of(index);
  if (n < 0) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const Node& node = nodes_[static_cast<std::size_t>(n)];
  const bool writable = context_.Writable();
  if (node.kind != Node_Kind::Folder && writable && editing_allowed) f |= Qt::ItemIsEditable;
  if (node.kind == Node_Kind::Disk && writable) f |= Qt::ItemIsDragEnabled;
  if (node.kind == Node_Kind::Group && writable) f |= Qt::ItemIsDropEnabled;
  return f;
}

bool Catalogue_Tree_Model::hasChildren(const QModelIndex& parent) const {
  const int n = Node_Of(parent);
  if (n < 0) return !top_.empty();
  const Node& node = nodes_[static_cast<std::size_t>(n)];
  // An unread folder is assumed to have children, so it can be expanded and thereby read. A disk
  // uses its known folder count instead.
  if (!node.filled) return node.kind == Node_Kind::Disk ? node.may_have_children : true;
  return !node.children.empty();
}

bool Catalogue_Tree_Model::canFetchMore(const QModelIndex& parent) const {
  const int n = Node_Of(parent);
  if (n < 0) return false;
  const Node& node = nodes_[static_cast<std::size_t>(n)];
  if (node.kind == Node_Kind::Group) return false;
  if (!node.filled) return true;
  // A node that is filled still has more to fetch while a child is unread. If disk D holds folder
  // X and X holds Y, filling D reads X as well, so D is done but X is not, because Y is unread.
  for (int c : node.children) {
    if (!nodes_[static_cast<std::size_t>(c)].filled) return true;
  }
  return false;
}

void Catalogue_Tree_Model::fetchMore(const QModelIndex& parent) { Fill(parent); }

QStringList Catalogue_Tree_Model::mimeTypes() const { return {QString::fromLatin1(kDisk_Drag_Mime)}; }

QMimeData* Catalogue_Tree_Model::mimeData(const QModelIndexList& indexes) const {
  // A single disk node is dragged, from the group it sits under.
  if (indexes.size() != 1 || Kind(indexes.front()) != Node_Kind::Disk) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDisk_Drag_Mime),
                Encode_Disk_Drag({Id(indexes.front())}, Group_Of(indexes.front())));
  return data;
}

Qt::DropActions Catalogue_Tree_Model::supportedDragActions() const { return Qt::MoveAction; }
Qt::DropActions Catalogue_Tree_Model::supportedDropActions() const { return Qt::MoveAction; }

bool Catalogue_Tree_Model::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                           const QModelIndex& parent) const {
  if (data == nullptr || !parent.isValid() || Kind(parent) != Node_Kind::Group) return false;
  std::vector<std::int32_t> ids;
  std::int32_t source = 0;
  if (!Decode_Disk_Drag(data->data(QString::fromLatin1(kDisk_Drag_Mime)), ids, source)) return false;
  // Dropping a disk on the group it came from is refused, as nothing would move.
  return Id(parent) != source;
}

bool Catalogue_Tree_Model::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                        int column, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  std::vector<std::int32_t> ids;
  std::int32_t source = 0;
  // The result needs no check, since canDropMimeData has just decoded the same bytes.
  Decode_Disk_Drag(data->data(QString::fromLatin1(kDisk_Drag_Mime)), ids, source);
  // The move rebuilds the tree: it is done after the drop has returned.
  const std::int32_t target = Id(parent);
  // The lambda copies its values, as the locals are gone when the event loop runs it. With the
  // model as context object, the call is dropped if the model is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, ids, source, target] { Q_EMIT Disks_Dropped(ids, source, target); }, Qt::QueuedConnection);
  // The view must not remove the dragged node itself.
  return false;
}

}  // namespace tessary::gui
