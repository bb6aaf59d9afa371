// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The exchange dialog (form "Exchange"): the exchange folder with its ".."
// browser, the "Export" page (a warning, the disks to export, "Do export")
// and the "Import" page (the disks of the folder with their states, "Show
// list", "Do import"). The folder comes from the setting Exchange_Path and
// goes back to it when the dialog closes. The work itself is the core's
// (core/exchange); it runs under a progress dialog.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/support/base_form.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace tessary::gui {

class TExchange final : public Base_Form {
  Q_OBJECT
 public:
  enum class Page { Export, Import };

  // `disk_ids`: the disks to export; `group_id`: the group imports go to
  // (below 1: the first group).
  TExchange(Gui_Context& context, Page page, std::vector<std::int32_t> disk_ids,
            std::int32_t group_id, QWidget* parent);

  // True once a disk was imported: the main window then refreshes.
  bool Imported() const { return imported_; }

  void Do_Export();
  void Show_List();
  void Do_Import();
  void Browse_Folder();

  QLineEdit* Path_Edit() const { return path_; }
  QListWidget* Export_List() const { return export_list_; }
  QListWidget* Result_List() const { return result_list_; }
  QTabWidget* Pages() const { return pages_; }

  // Picks a folder for ".." (tests replace the folder browser).
  std::function<QString(const QString& start)> choose_folder;

 protected:
  void done(int result) override;

 private:
  // The path as typed; false (after msg_Wrong_Path, focus on the path) when
  // it is not an existing folder.
  bool Checked_Path(std::string& path);
  void Show_Failure(const std::exception& e);

  std::vector<std::int32_t> disk_ids_;
  std::int32_t group_id_;
  bool imported_ = false;
  QLineEdit* path_ = nullptr;
  QPushButton* browse_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QLabel* warning_ = nullptr;
  QListWidget* export_list_ = nullptr;
  QPushButton* do_export_ = nullptr;
  QListWidget* result_list_ = nullptr;
  QPushButton* show_list_ = nullptr;
  QPushButton* do_import_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace tessary::gui
