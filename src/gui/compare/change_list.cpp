// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compare/change_list.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

#include "gui/support/form_text.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using compare::Change_Kind;

namespace {

// Words a change report and serves it as a table. The free functions turn an entry's kind, the
// counts and the totals into text; the model holds its own vector of entries, and data() passes a
// row's entry to Cell, which takes the wording of the change column from Change_Text. Texts are
// looked up in the message catalogue when asked for and none is stored, so after a language switch
// Retranslate only has to tell the views to ask again. The last two functions create the view for
// a model and later fit its columns, which is worth doing once the view has rows and a real width.
constexpr char kSection[] = "Change_Report";

QString Grouped(const settings::Message_Catalogue& m, std::int64_t n) {
  return To_Q(settings::Int64_To_Grouped_Str(n, m.Units().thousands_separator));
}

// Pads to eight digits so that the values line up: 0xAB12 becomes "0000AB12". The number is
// formatted in lower case, hence the conversion at the end.
QString Crc_Text(std::uint32_t crc) {
  return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString Change_Report_Text(const settings::Message_Catalogue& messages, const char* key,
                           const char* english) {
  return Form_Text(messages, kSection, key, english);
}

// Only Changed leaves the switch; the other kinds have one fixed text. For Changed the bits of
// `differs` are tested one by one, so several can be named, in the fixed order size, date, CRC-32.
// With none of the three set the result is the bare word "changed", without a colon.
QString Change_Text(const settings::Message_Catalogue& m, const compare::Change_Entry& e) {
  switch (e.kind) {
    case Change_Kind::Added:
      return Change_Report_Text(m, "Kind_Added", "added");
    case Change_Kind::Deleted:
      return Change_Report_Text(m, "Kind_Deleted", "deleted");
    case Change_Kind::Content_Changed:
      return Change_Report_Text(m, "Kind_Content_Changed", "content changed");
    case Change_Kind::Unreadable:
      return Change_Report_Text(m, "Kind_Unreadable", "unreadable");
    case Change_Kind::Unchanged:
      return Change_Report_Text(m, "Kind_Unchanged", "unchanged");
    case Change_Kind::Changed:
      break;
  }
  QStringList what;
  if ((e.differs & compare::kDiffers_Size) != 0) what << Change_Report_Text(m, "Differs_Size", "size");
  if ((e.differs & compare::kDiffers_Date) != 0) what << Change_Report_Text(m, "Differs_Date", "date");
  if ((e.differs & compare::kDiffers_Crc) != 0) what << QStringLiteral("CRC-32");
  const QString changed = Change_Report_Text(m, "Kind_Changed", "changed");
  return what.isEmpty() ? changed : changed + QStringLiteral(": ") + what.join(QStringLiteral(", "));
}

// Once anything differs, added, changed and deleted are listed even at zero, while the last two
// kinds appear only when they occur. Two added entries alone give "2 added, 0 changed, 0 deleted".
QString Change_Summary(const settings::Message_Catalogue& m, const compare::Change_Report& r) {
  if (!r.Differs()) return Change_Report_Text(m, "Nothing_Differs", "nothing differs");
  QStringList parts;
  parts << Change_Report_Text(m, "Count_Added", "%1 added").arg(Grouped(m, r.Count(Change_Kind::Added)));
  parts << Change_Report_Text(m, "Count_Changed", "%1 changed")
               .arg(Grouped(m, r.Count(Change_Kind::Changed)));
  parts << Change_Report_Text(m, "Count_Deleted", "%1 deleted")
               .arg(Grouped(m, r.Count(Change_Kind::Deleted)));
  if (r.Count(Change_Kind::Content_Changed) > 0) {
    parts << Change_Report_Text(m, "Count_Content_Changed", "%1 content changed")
                 .arg(Grouped(m, r.Count(Change_Kind::Content_Changed)));
  }
  if (r.Count(Change_Kind::Unreadable) > 0) {
    parts << Change_Report_Text(m, "Count_Unreadable", "%1 unreadable")
                 .arg(Grouped(m, r.Count(Change_Kind::Unreadable)));
  }
  return parts.join(QStringLiteral(", "));
}

QString Change_Totals(const settings::Message_Catalogue& m, const compare::Change_Report& r) {
  // The three values go into one arg() call, which replaces the markers in a single pass. A
  // translation may therefore put %1, %2 and %3 in another order.
  const auto side = [&](const char* key, const char* english, const compare::Side_Totals& t) {
    return Change_Report_Text(m, key, english)
        .arg(Grouped(m, t.folders), Grouped(m, t.files), To_Q(m.Size_To_Str(t.bytes)));
  };
  return side("Totals_Catalogued", "Catalogued: %1 folders, %2 files, %3.", r.catalogued) +
         QLatin1Char(' ') + side("Totals_Found", "Found: %1 folders, %2 files, %3.", r.found);
}

Change_List_Model::Change_List_Model(Gui_Context& context, QObject* parent)
    : QAbstractTableModel(parent), context_(context) {}

// The entries are replaced between the two reset calls, so attached views drop their indexes and
// selection instead of using rows of the old list.
void Change_List_Model::Set_Entries(std::vector<compare::Change_Entry> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

// The cells hold translated words and formatted numbers and dates as well, so they are announced
// along with the titles. An empty list is skipped because it has no first or last cell to name as
// the range.
void Change_List_Model::Retranslate() {
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kColumn_Count - 1);
  if (!entries_.empty())
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumn_Count - 1));
}

// A valid parent is a cell of this table, and cells have no children; only the invisible root has
// rows.
int Change_List_Model::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int Change_List_Model::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumn_Count;
}

// An added entry has no catalogued side and a deleted one no found side, so those cells stay
// blank: a new file fills only the "after" columns. A date or CRC of 0 is left blank too, but a
// file size of 0 is shown as 0. Folders show no size and get a slash after their path.
QString Change_List_Model::Cell(const compare::Change_Entry& e, int column) const {
  const settings::Message_Catalogue& m = *context_.messages;
  const bool before = e.kind != Change_Kind::Added;
  const bool after = e.kind != Change_Kind::Deleted;
  switch (column) {
    case kPath:
      return To_Q(e.path) + (e.is_folder ? QStringLiteral("/") : QString());
    case kChange:
      return Change_Text(m, e);
    case kSize_Before:
      return before && !e.is_folder ? Grouped(m, e.before.size) : QString();
    case kSize_After:
      return after && !e.is_folder ? Grouped(m, e.after.size) : QString();
    case kDate_Before:
      return before && e.before.date != 0 ? To_Q(m.DateTime_To_Str(e.before.date)) : QString();
    case kDate_After:
      return after && e.after.date != 0 ? To_Q(m.DateTime_To_Str(e.after.date)) : QString();
    case kCrc_Before:
      return before && e.before.crc32 != 0 ? Crc_Text(e.before.crc32) : QString();
    case kCrc_After:
      return after && e.after.crc32 != 0 ? Crc_Text(e.after.crc32) : QString();
    default:
      return {};
  }
}

QVariant Change_List_Model::data(const QModelIndex& index, int role) const {
  // Entry() does not check its row, so the bound is tested here first. The column needs no test,
  // since Cell returns an empty text for an unknown one.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const compare::Change_Entry& e = Entry(index.row());
  if (role == Qt::DisplayRole) return Cell(e, index.column());
  if (role == Qt::ToolTipRole && index.column() == kPath) return To_Q(e.path);
  // Right alignment puts digits of the same weight under each other, so sizes can be compared down
  // the column.
  if (role == Qt::TextAlignmentRole && (index.column() == kSize_Before || index.column() == kSize_After))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ForegroundRole && index.column() == kChange) {
    // What was lost or damaged stands out.
    if (e.kind == Change_Kind::Deleted || e.kind == Change_Kind::Content_Changed ||
        e.kind == Change_Kind::Unreadable)
      return QBrush(Readable_On_List(kProblem_Color));
    // Changed and Unchanged fall through to the empty value, which leaves the view's normal text
    // colour.
    if (e.kind == Change_Kind::Added) return QBrush(Readable_On_List(kAdded_Color));
  }
  return {};
}

QVariant Change_List_Model::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const settings::Message_Catalogue& m = *context_.messages;
  switch (section) {
    case kPath:
      return Change_Report_Text(m, "Column_Path", "Path");
    case kChange:
      return Change_Report_Text(m, "Column_Change", "Change");
    case kSize_Before:
      return Change_Report_Text(m, "Column_Size_Before", "Size (catalogued)");
    case kSize_After:
      return Change_Report_Text(m, "Column_Size_After", "Size (found)");
    case kDate_Before:
      return Change_Report_Text(m, "Column_Date_Before", "Date (catalogued)");
    case kDate_After:
      return Change_Report_Text(m, "Column_Date_After", "Date (found)");
    case kCrc_Before:
      return Change_Report_Text(m, "Column_Crc_Before", "CRC-32 (catalogued)");
    case kCrc_After:
      return Change_Report_Text(m, "Column_Crc_After", "CRC-32 (found)");
    default:
      return {};
  }
}

// The view belongs to `parent`, but the model does not become the view's: setModel takes no
// ownership, so the model must be kept by its creator.
QTreeView* Make_Change_View(Change_List_Model* model, QWidget* parent) {
  auto* view = new QTreeView(parent);
  view->setObjectName(QStringLiteral("Changes_ListView"));
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  // Lets the view measure one row and use that height for the rest, which keeps long lists quick.
  // It holds only while each row is equally high.
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setModel(model);
  view->header()->setStretchLastSection(false);
  view->header()->setSectionResizeMode(QHeaderView::Interactive);
  view->setColumnWidth(Change_List_Model::kPath, 260);
  view->setColumnWidth(Change_List_Model::kChange, 140);
  // Relies on the order of the Column enum: everything from kSize_Before on is sized by content,
  // and the two columns before it have the fixed widths above.
  for (int c = Change_List_Model::kSize_Before; c < Change_List_Model::kColumn_Count; ++c)
    view->resizeColumnToContents(c);
  return view;
}

void Fit_Change_Columns(QTreeView* view) {
  for (int c = 0; c < Change_List_Model::kColumn_Count; ++c) view->resizeColumnToContents(c);
  // The limit is a third of the visible width but at least 200 pixels: a viewport of 900 gives
  // 300, while one of 450 would give 150 and is raised to 200.
  const int most = std::max(200, view->viewport()->width() / 3);
  if (view->columnWidth(Change_List_Model::kPath) > most)
    view->setColumnWidth(Change_List_Model::kPath, most);
}

}  // namespace tessary::gui
