// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a scan could not read, shown when the scan is done: the count, then
// each folder or file with the reason, as the command line prints them.

#include "core/scanning/scan_warnings.h"
#include "gui/support/base_form.h"

class QTreeWidget;

namespace tessary::gui {

class Scan_Warnings_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Scan_Warnings_Dialog(Gui_Context& context, const std::string& disk_name,
                       const scanning::Scan_Warnings& warnings, QWidget* parent);
  QTreeWidget* List() const { return list_; }

 private:
  QTreeWidget* list_;
};

}  // namespace tessary::gui
