// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The list of what differs between a catalogued disk and the disk itself,
// shared by the review of a re-read and by "Verify disk": one row per added,
// deleted or changed entry with its path, what changed, and the size, date
// and CRC-32 as catalogued and as found. The texts come from the language
// file's "Change_Report" section.

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "core/compare/change_report.h"
#include "gui/support/gui_context.h"

class QTreeView;

namespace tessary::gui {

// "added", "changed: size, date", ... in the current language.
QString Change_Text(const settings::Message_Catalogue& messages, const compare::Change_Entry& e);
// "1,204 added, 17 changed, 3 deleted" (with content changed and unreadable
// when there are such entries); "nothing differs" when all is unchanged.
QString Change_Summary(const settings::Message_Catalogue& messages,
                       const compare::Change_Report& report);
// "Catalogued: 12 folders, 1,083 files, 110 MB. Found: ..."
QString Change_Totals(const settings::Message_Catalogue& messages,
                      const compare::Change_Report& report);
// A text of the language file's "Change_Report" section.
QString Change_Report_Text(const settings::Message_Catalogue& messages, const char* key,
                           const char* english);

class Change_List_Model final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column {
    kPath,
    kChange,
    kSize_Before,
    kSize_After,
    kDate_Before,
    kDate_After,
    kCrc_Before,
    kCrc_After,
    kColumn_Count
  };

  Change_List_Model(Gui_Context& context, QObject* parent);

  void Set_Entries(std::vector<compare::Change_Entry> entries);
  const compare::Change_Entry& Entry(int row) const {
    return entries_[static_cast<std::size_t>(row)];
  }
  // Re-reads the column titles (language switch).
  void Retranslate();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QString Cell(const compare::Change_Entry& e, int column) const;

  Gui_Context& context_;
  std::vector<compare::Change_Entry> entries_;
};

// A view set up for the list: no tree decoration, whole rows, sized columns.
QTreeView* Make_Change_View(Change_List_Model* model, QWidget* parent);
// Sizes the columns to what they show (a long path is held to a third of
// the view, its full text in the hint).
void Fit_Change_Columns(QTreeView* view);

}  // namespace tessary::gui
