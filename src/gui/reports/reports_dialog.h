// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The "Reports" dialog (form "Reports"): three pages ("Report by disks",
// "Export file list", "Disk space usage"), "Create report" with a fixed-width
// preview, and "Save" through the writer the file name's extension chooses.
// The check boxes of "Report by disks" are kept in the settings' section
// "Report_Disks"; the dialog only gathers them and calls the core builders.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/report/report_builders.h"
#include "core/report/report_data.h"
#include "gui/support/base_form.h"

class QAbstractItemView;
class QCheckBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tessary::gui {

// A list view as the report sees it: the rows and the columns it shows (a
// hidden column is left out), the selected rows, and which rows are folders.
class View_List_Source final : public report::List_Source {
 public:
  View_List_Source(QAbstractItemView& view, std::function<bool(int row)> is_folder);
  std::size_t Row_Count() const override;
  int Column_Count() const override { return static_cast<int>(columns_.size()); }
  std::string Column_Caption(int column) const override;
  std::string Cell(std::size_t row, int column) const override;
  bool Is_Folder(std::size_t row) const override;
  bool Is_Selected(std::size_t row) const override;

 private:
  QAbstractItemView& view_;
  std::function<bool(int)> is_folder_;
  std::vector<int> columns_;  // model columns shown, in order
};

class Reports_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  // `selected_group`: the group of the tree's selected node (0: none);
  // `list`: the list the main window shows (null: none).
  Reports_Dialog(Gui_Context& context, std::int32_t selected_group, const report::List_Source* list,
                 QWidget* parent);
  ~Reports_Dialog() override;

  void Translate_Self() override;

  // "Create report": builds the active page's report and fills the preview.
  void Create_Report();
  // "Save": asks for the file and writes the report.
  void Save();
  const report::Report& Built() const { return report_; }

  // The file chooser (proposed path in, chosen path out; empty: cancelled)
  // and the opener of "Execute after save"; tests replace them.
  std::function<QString(const QString& proposed)> choose_file;
  std::function<void(const QString& path)> open_file;

  QTabWidget* Pages() const { return pages_; }
  QCheckBox* Check_Box(const char* object_name) const;
  QListWidget* Column_List() const { return columns_; }
  QPlainTextEdit* Preview() const { return preview_; }
  QPushButton* Create_Button() const { return create_; }
  QPushButton* Save_Button() const { return save_; }

 protected:
  void done(int result) override;

 private:
  report::Disk_Report_Options Read_Options() const;
  report::Print_Options Print() const;
  QString Proposed_File() const;

  std::int32_t selected_group_;
  const report::List_Source* list_;
  report::Report report_;
  QTabWidget* pages_ = nullptr;
  QListWidget* columns_ = nullptr;
  QPlainTextEdit* preview_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* save_ = nullptr;
  QCheckBox* execute_ = nullptr;
  QCheckBox* dont_preview_ = nullptr;
  QCheckBox* headers_ = nullptr;
  QCheckBox* titles_ = nullptr;
  QCheckBox* only_selected_ = nullptr;
  QCheckBox* folder_upper_ = nullptr;
  std::vector<QCheckBox*> disk_boxes_;  // in the order of kDisk_Report_Keys
};

// The Report command of the main window: the dialog, modal.
void Run_Reports_Dialog(Gui_Context& context, std::int32_t selected_group,
                        const report::List_Source* list, QWidget* parent);

}  // namespace tessary::gui
