// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The disk properties' "AddOns" page: "Get disk description from Orvanel"
// asks the metadata add-ons for the disk's metadata and shows it in a
// two-column grid (a "key=value" line as key and value, any other line as a
// value alone). With no add-on to ask it offers the page about add-ons.

#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "gui/support/gui_context.h"

class QPushButton;
class QTableWidget;

namespace tessary::gui {

class Add_Ons_Page final : public QWidget {
  Q_OBJECT
 public:
  Add_Ons_Page(Gui_Context& context, QWidget* parent);

  // The disk the page asks about (0: none).
  void Set_Disk(std::int32_t disk_id) { disk_id_ = disk_id; }
  QPushButton* Get_Button() const { return get_; }
  QTableWidget* Grid() const { return grid_; }
  // Asks the add-ons and fills the grid (the button's click).
  void Get_Disk_Metadata();
  void Translate();

  // Opens the page about add-ons; tests record it instead.
  std::function<bool(const QUrl&)> open_url;

 private:
  Gui_Context& context_;
  std::int32_t disk_id_ = 0;
  QPushButton* get_ = nullptr;
  QTableWidget* grid_ = nullptr;
};

}  // namespace tessary::gui
