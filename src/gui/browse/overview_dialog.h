// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The catalogue overview ("Catalog overview"): every disk and every group
// by name, with a filter box each; choosing one selects it in the tree.

#include "gui/support/base_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;

namespace tessary::gui {

class Catalogue_Overview_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Catalogue_Overview_Dialog(Gui_Context& context, QWidget* parent);

  // What OK or a double-click chose (0: nothing of that kind).
  std::int32_t Chosen_Disk() const { return chosen_disk_; }
  std::int32_t Chosen_Group() const { return chosen_group_; }

  // Applies the filter texts (also called as they are typed).
  void Filter_Disks();
  void Filter_Groups();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Choose();

  QTabWidget* pages_;
  QLineEdit* disk_filter_;
  QLabel* count_;
  QTreeWidget* disks_;
  QCheckBox* show_code_;
  QLineEdit* group_filter_;
  QListWidget* groups_;
  std::int32_t chosen_disk_ = 0;
  std::int32_t chosen_group_ = 0;
  int disk_total_ = 0;
};

}  // namespace tessary::gui
