// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Verify disk" (form "Verify_Disk"): a catalogued disk compared with the
// disk itself without writing anything to the catalogue. The dialog names
// the disk and where it is (found by its serial, or chosen), offers the
// check of contents by CRC-32 and the masks the disk was read with, and
// after "Verify" lists what differs with the summary and both sides' totals.
// The reading runs on a worker thread under a progress dialog with Cancel;
// a cancelled check shows what it found so far.

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "core/compare/change_report.h"
#include "core/platform/volumes.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace tessary::gui {

class Change_List_Model;

class Verify_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Verify_Dialog(Gui_Context& context, platform::Volumes& volumes, std::int32_t disk_id,
                const std::string& root, QWidget* parent);

  // Reads the disk at the root shown and shows what differs. False when
  // nothing was compared (no root, another disk declined, an error).
  bool Verify();
  const std::optional<compare::Change_Report>& Report() const { return report_; }
  // The root the last comparison read (with a trailing "/").
  const std::string& Verified_Root() const { return verified_root_; }

  QLineEdit* Root_Edit() const { return root_; }
  QCheckBox* Contents_Box() const { return contents_; }
  QLineEdit* Exclude_Edit() const { return exclude_; }
  QPushButton* Verify_Button() const { return verify_; }
  QLabel* Summary_Label() const { return summary_; }
  QLabel* Totals_Label() const { return totals_; }
  QTreeView* Changes_View() const { return view_; }
  Change_List_Model& Model() const { return *model_; }

  // Picks a folder (tests replace it); empty when cancelled.
  std::function<QString(const QString& title, const QString& start)> choose_folder;

  void Translate_Self() override;

 private:
  void Show_Report();

  platform::Volumes& volumes_;
  std::int32_t disk_id_;
  QString disk_name_;
  QLabel* disk_;
  QLineEdit* root_;
  QToolButton* browse_;
  QCheckBox* contents_;
  QLineEdit* exclude_;
  QPushButton* verify_;
  QPushButton* close_;
  QLabel* summary_;
  QLabel* totals_;
  QTreeView* view_;
  Change_List_Model* model_;
  std::optional<compare::Change_Report> report_;
  std::string verified_root_;
};

}  // namespace tessary::gui
