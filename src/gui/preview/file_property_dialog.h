// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The properties dialog of groups, folders and files (form "File_Property",
// caption "Property"): read-only information on one page at a time, and for
// a file its alternative name, which can be changed and is written to the
// listing's tags. A file with a stored body gets the preview's file page.

#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

#include "core/catalogue/listing.h"
#include "gui/support/base_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QGroupBox;

namespace tessary::gui {

class TMain_Preview;

struct File_Info_Rec {
  bool Valid = true;
  std::int32_t File_ID = 0;
  QString Name;
  QString Size_Text;
  QString Date_Text;
  QString Type_Text;
  QIcon Icon;
  QString Path_Text;
  QString Disk_Name;
};

// Folder and group pages: one caption and one value per line.
struct Info_Lines_Rec {
  QString Name;
  QStringList Captions;
  QStringList Values;
};

// The stored body shown below a file page.
struct Stored_Body_Info {
  catalogue::TDm_Disk* listing = nullptr;
  std::int32_t body = -1;
  std::int64_t size = -1;
  std::string file_name;
};

class TFile_Property final : public Base_Form {
  Q_OBJECT
 public:
  static constexpr int kFolder_Rows = 4;
  static constexpr int kGroup_Rows = 3;

  TFile_Property(Gui_Context& context, QWidget* parent);

  // Fill one page. The file page's alternative name can be changed only when
  // `editable` (browse mode).
  void Set_File(std::int32_t disk_id, const File_Info_Rec& info, bool editable,
                const QString& title, const Stored_Body_Info& body);
  void Set_Folder(const Info_Lines_Rec& info, const QString& title);
  void Set_Group(const Info_Lines_Rec& info, const QString& title);

  // Writes the alternative name when it was changed; true when written.
  bool Apply();
  // Whether an alternative name was written while the dialog was open.
  bool Written() const { return written_; }

  QLineEdit* Alt_Name_Edit() const { return alt_name_; }
  QPushButton* Ok_Button() const { return ok_; }
  QPushButton* Apply_Button() const { return apply_; }
  TMain_Preview* Preview() const { return preview_; }

  void Translate_Self() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void accept() override;

 private:
  QWidget* Lines_Page(const char* name, const char* box_name, const char* box_caption, int rows,
                      QLabel*& title, QLabel*& item_name, QGroupBox*& box,
                      std::vector<QLabel*>& captions, std::vector<QLineEdit*>& values);
  void Fill_Lines(const Info_Lines_Rec& info, std::vector<QLabel*>& captions,
                  std::vector<QLineEdit*>& values);
  void Set_Preview_Shown(bool shown);

  QStackedWidget* pages_;
  // File page.
  QLabel* file_icon_;
  QLabel* file_title_;
  QLabel* file_name_;
  QLineEdit* date_;
  QLineEdit* size_;
  QLineEdit* type_;
  QLineEdit* disk_;
  QLineEdit* path_;
  QLineEdit* alt_name_;
  // Folder and group pages.
  QLabel* folder_title_;
  QLabel* folder_name_;
  QGroupBox* folder_box_;
  std::vector<QLabel*> folder_captions_;
  std::vector<QLineEdit*> folder_values_;
  QLabel* group_title_;
  QLabel* group_name_;
  QGroupBox* group_box_;
  std::vector<QLabel*> group_captions_;
  std::vector<QLineEdit*> group_values_;

  TMain_Preview* preview_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  QPushButton* help_;

  std::int32_t disk_id_ = 0;
  std::int32_t file_id_ = 0;
  bool written_ = false;
};

// The dialog, modal: true when the alternative name was written.
bool Show_File_Properties(Gui_Context& context, std::int32_t disk_id, const File_Info_Rec& info,
                          bool search_mode, const QString& title, const Stored_Body_Info& body,
                          QWidget* parent);
void Show_Folder_Properties(Gui_Context& context, const Info_Lines_Rec& info, const QString& title,
                            QWidget* parent);
void Show_Group_Properties(Gui_Context& context, const Info_Lines_Rec& info, const QString& title,
                           QWidget* parent);

}  // namespace tessary::gui
