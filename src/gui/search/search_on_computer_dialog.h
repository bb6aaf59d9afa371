// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Search selected file on computer" (form "Search_On_Computer"): looks for
// a catalogued file or folder below a folder of the computer, by name and,
// for files, optionally by size; a copy found can be opened in the file
// manager, its path copied, and its CRC-32 checked against the catalogued
// one. The walk runs on a worker thread; Cancel stops it at the next folder.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/search/locate.h"
#include "gui/support/base_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessary::platform {
class Directory_Walker;
}

namespace tessary::gui {

class Worker;

class Search_On_Computer_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Search_On_Computer_Dialog(Gui_Context& context, const search::Locate_Item& item,
                            QWidget* parent = nullptr);
  ~Search_On_Computer_Dialog() override;

  // "Compare": starts the walk (nothing for an empty or missing folder).
  void Compare();
  void Cancel();
  bool Comparing() const;
  // Blocks until the walk has ended and its hits are listed (tests).
  void Wait();
  // The result commands, on the selected line or else the first one.
  void Open_In_File_Manager();
  void Copy_To_Clipboard();
  void Check_Crc();

  QLineEdit* Path_Box() const { return path_; }
  QCheckBox* Compare_Size_Box() const { return compare_size_; }
  QListWidget* Results() const { return results_; }
  QStringList Hits() const;

  // Replaceable for tests: the folder picker, the file manager, the walker.
  std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& start)>
      pick_folder;
  std::function<void(const QString& folder)> explore;
  std::unique_ptr<platform::Directory_Walker> walker;

 protected:
  void done(int result) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Walk;
  void Set_Comparing(bool comparing);
  void Walk_Done();
  QString Chosen_Line() const;

  search::Locate_Item item_;
  QLineEdit* path_ = nullptr;
  QCheckBox* compare_size_ = nullptr;
  QLabel* scanning_ = nullptr;
  QListWidget* results_ = nullptr;
  QPushButton* compare_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* close_ = nullptr;
  QPushButton* explore_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* check_crc_ = nullptr;
  std::unique_ptr<Walk> walk_;
};

// Search_On_Computer: the modal dialog for an item.
void Search_On_Computer(Gui_Context& context, const search::Locate_Item& item, QWidget* parent);

}  // namespace tessary::gui
