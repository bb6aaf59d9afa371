// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Add a kind of disk" (form "Reg_Kind_Of_Disk"): a box where the user types
// the names of new empty disks, one per line, for the group chosen in the
// tree. "Add" makes them (after a question) and empties the box; "Close"
// asks first when names are still typed.

#include <cstdint>

#include "gui/support/base_form.h"

class QPlainTextEdit;
class QPushButton;

namespace tessary::gui {

class Empty_Disks_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Empty_Disks_Dialog(Gui_Context& context, std::int32_t group_id, QWidget* parent);

  QPlainTextEdit* Names_Edit() const { return names_; }
  QPushButton* Add_Button() const { return add_; }
  QPushButton* Close_Button() const { return close_; }
  // Disks made while the dialog was open.
  int Created() const { return created_; }

 protected:
  void reject() override;

 private:
  void Add();

  std::int32_t group_id_;
  QPlainTextEdit* names_;
  QPushButton* add_;
  QPushButton* close_;
  int created_ = 0;
};

}  // namespace tessary::gui
