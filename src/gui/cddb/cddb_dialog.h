// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Extract CDDB info" (form "Plugins_CDDB"): looks a catalogued audio CD up
// on a CDDB server. "1) Find" sends the query, the matches are listed and
// the first one's entry is asked for at once; "2) Select" (or a double
// click) asks for another. The entry fills the disk name, description and
// track list, which the user may edit; Ok stores them. Every request runs
// on a worker with a time limit; Cancel stops it and closes without storing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/extensions/cddb_lookup.h"
#include "gui/support/base_form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tessary::gui {

class Worker;

class Cddb_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Cddb_Dialog(Gui_Context& context, QWidget* parent);
  ~Cddb_Dialog() override;

  // Loads the disk and sets the controls for it.
  void Open_Disk(std::int32_t disk_id);
  // The request time limit (the CDDB requests' own: 15 s).
  void Set_Time_Limit(long ms) { time_limit_ms_ = ms; }
  // The disk's new name once Ok has stored it.
  const std::string& New_Name() const { return new_name_; }
  bool Request_Running() const;

  QLabel* Status_Label() const { return status_; }
  QPushButton* Find_Button() const { return find_; }
  QPushButton* Select_Button() const { return select_; }
  QPushButton* Ok_Button() const { return ok_; }
  QPushButton* Cancel_Button() const { return cancel_; }
  QTreeWidget* Match_List() const { return matches_; }
  QLineEdit* Address_Edit() const { return address_; }
  QLineEdit* Name_Edit() const { return name_; }
  QPlainTextEdit* Description_Edit() const { return description_; }
  QPlainTextEdit* Track_List_Edit() const { return tracks_; }
  QPlainTextEdit* Page_View() const { return page_; }

 protected:
  void reject() override;
  void accept() override;

 private:
  enum class Request { Query, Entry };
  void Find();
  void Select();
  void Fetch(const std::string& url, Request kind);
  void Fetched();
  void Show_Matches();
  void Update_Controls();

  std::unique_ptr<extensions::Cddb_Lookup> lookup_;
  std::int32_t disk_id_ = 0;
  std::string new_name_;
  long time_limit_ms_ = 15000;

  // The request under way.
  std::unique_ptr<Worker> worker_;
  std::atomic<bool> stop_request_{false};
  Request request_ = Request::Query;
  std::string page_text_;
  std::string error_;

  QLabel* status_;
  QPushButton* find_;
  QPushButton* select_;
  QTreeWidget* matches_;
  QWidget* browser_;
  QPlainTextEdit* page_;
  QLineEdit* address_;
  QLineEdit* name_;
  QPlainTextEdit* description_;
  QPlainTextEdit* tracks_;
  QComboBox* plugins_;
  QPushButton* run_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* help_;
};

// Opens the dialog for the disk; true when the user confirmed with Ok, and
// then `new_name` is the disk's stored name.
bool Lookup_Cddb(Gui_Context& context, std::int32_t disk_id, std::string& new_name,
                 QWidget* parent);

// What the dialog's page box shows of a server's page: the start of it,
// each line cut to 1000 characters, 32 K characters at most.
QString Shown_Page_Text(const QString& page);

}  // namespace tessary::gui
