// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The disk attributes frame ("Disks_Attr_Frame") shared by the add-disk
// dialog and the disk property dialog: the pages Common (name, group, the
// read-only disk information, description), Advanced (cover image with its
// preview, location, barcode, price, disk type, code), Specimens, Options
// (add dialog only: scan only folders, import with its scheme and rules,
// CDDB, CRC-32), AddOns (property dialog only) and Extra groups. The frame
// shows and gathers values; the rules it applies are the core's.

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/catalogue/dm.h"
#include "gui/support/gui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QToolButton;

namespace tessary::gui {

class Add_Ons_Page;

class Disks_Attr_Frame final : public QWidget {
  Q_OBJECT
 public:
  enum class Use { Add, Properties };
  Disks_Attr_Frame(Gui_Context& context, Use use, QWidget* parent);

  // ---- Pages ----
  QTabWidget* Pages() const { return pages_; }
  QWidget* Common_Page() const { return common_page_; }
  QWidget* Advanced_Page() const { return advanced_page_; }
  QWidget* Options_Page() const { return options_page_; }
  // The AddOns page (property dialog only; null in the add dialog).
  Add_Ons_Page* Add_Ons() const { return add_ons_; }

  // ---- Common ----
  QLineEdit* Name_Edit() const { return name_; }
  QComboBox* Group_Box() const { return group_; }
  QPlainTextEdit* Description_Edit() const { return description_; }
  // Refills the group box with the group paths of the tree, in tree order.
  void Fill_Groups();
  void Set_Group(std::int32_t group_id);
  QString Group_Text() const;
  // The read-only disk information; empty texts clear it.
  void Show_Disk_Info(const QString& label, const QString& serial, const QString& file_system,
                      const QString& date, const QString& size_used, const QString& free_space);
  void Set_Info_Visible(bool visible);
  // The setting that keeps whether the information is shown.
  settings::Key Info_Key() const;

  // ---- Advanced ----
  // The cover: a file, or a picture pasted from the clipboard.
  void Set_Cover_File(const QString& path);
  QString Cover_File() const;
  const QImage& Pasted_Cover() const { return pasted_; }
  bool Cover_Changed() const { return cover_changed_; }
  // The file to store for the cover in `cover`: the chosen file, or the
  // pasted picture saved into the temporary folder; empty for none. When a
  // chosen file is not a picture or the pasted one cannot be saved, the
  // user is told, the advanced page shown, and false returned.
  bool Take_Cover_To_Store(QString& cover);
  QLabel* Cover_Preview() const { return cover_preview_; }
  void Fill_Locations(std::int32_t selected);
  std::int32_t Location_Id() const;
  QLineEdit* Barcode_Edit() const { return barcode_; }
  QLineEdit* Price_Edit() const { return price_; }
  QLineEdit* Code_Edit() const { return code_; }
  // The disk type box for the kind of `code`, with `code` chosen.
  void Fill_Media_Types(std::int32_t code);
  std::int32_t Media_Code() const;
  // The "!" buttons: the estimate of the disk type and the code of the id.
  std::function<std::int32_t()> estimate_media;
  std::function<std::int32_t()> disk_id_for_code;

  // ---- Specimens and extra groups ----
  void Set_Specimens(const catalogue::TSpecimens& specimens);
  catalogue::TSpecimens Specimens() const;
  void Set_Extra_Groups(const catalogue::TAdditional_Groups& groups);
  catalogue::TAdditional_Groups Extra_Groups() const;

  // ---- Options (add dialog) ----
  QCheckBox* Scan_Only_Folders_Box() const { return scan_only_folders_; }
  QCheckBox* Import_Box() const { return import_; }
  QComboBox* Scheme_Box() const { return scheme_; }
  QToolButton* Scheme_Edit_Button() const { return scheme_edit_; }
  QListWidget* Rule_List() const { return rules_; }
  QCheckBox* CDDB_Box() const { return cddb_; }
  QCheckBox* CRC_Box() const { return crc_; }
  // The masks of entries the reading leaves out, one a line (blank lines
  // and the blanks around a mask dropped).
  QPlainTextEdit* Exclude_Edit() const { return exclude_; }
  std::vector<std::string> Exclude_Masks() const;
  void Set_Exclude_Masks(const std::vector<std::string>& masks);

  // Checks the fields checked on leaving them (barcode, price) and the
  // lengths the catalogue keeps: false with a warning and the focus on the
  // field. Run by OK before the workflow's own checks.
  bool Check_Typed_Fields();
  // The fields that both dialogs fill back.
  void Collect(catalogue::T_Disk_Params& p) const;
  // Shows the fields of a catalogued disk (its cover through the handler).
  void Show_Params(const catalogue::T_Disk_Params& p);
  // Translates the frame's own texts (the "Disks_Attr_Frame" section).
  void Translate();

 Q_SIGNALS:
  void Name_Edited();
  void Group_Edited();
  void Description_Edited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The file to store for the cover, the pasted picture saved into
  // `temp_folder`; sets `error` (to the file) when it cannot be.
  QString Cover_To_Store(const QString& temp_folder, QString& error) const;
  QWidget* Build_Common();
  QWidget* Build_Advanced();
  QWidget* Build_Specimens();
  QWidget* Build_Options();
  QWidget* Build_AddOns();
  QWidget* Build_Extra_Groups();
  void Update_Cover_Preview();
  void Choose_Cover();
  void Show_Cover_Menu(const QPoint& pos);
  bool Check_Barcode();
  bool Check_Price();
  void Warn_Wrong_Value(QWidget* field);

  Gui_Context& context_;
  Use use_;
  QTabWidget* pages_;
  QWidget* common_page_ = nullptr;
  QWidget* advanced_page_ = nullptr;
  QWidget* specimens_page_ = nullptr;
  QWidget* options_page_ = nullptr;
  QWidget* addons_page_ = nullptr;
  Add_Ons_Page* add_ons_ = nullptr;
  QWidget* extra_groups_page_ = nullptr;
  QWidget* info_box_ = nullptr;
  QPushButton* info_toggle_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* group_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QLabel* label_value_ = nullptr;
  QLabel* serial_value_ = nullptr;
  QLabel* file_system_value_ = nullptr;
  QLabel* date_value_ = nullptr;
  QLabel* size_value_ = nullptr;
  QLabel* free_value_ = nullptr;
  QLineEdit* cover_ = nullptr;
  QLabel* cover_preview_ = nullptr;
  QImage pasted_;
  bool cover_changed_ = false;
  bool checking_ = false;
  QComboBox* location_ = nullptr;
  QLineEdit* barcode_ = nullptr;
  QLineEdit* price_ = nullptr;
  QComboBox* media_ = nullptr;
  QLineEdit* code_ = nullptr;
  QListWidget* specimens_ = nullptr;
  QTreeWidget* extra_groups_ = nullptr;
  QCheckBox* scan_only_folders_ = nullptr;
  QCheckBox* import_ = nullptr;
  QComboBox* scheme_ = nullptr;
  QToolButton* scheme_edit_ = nullptr;
  QListWidget* rules_ = nullptr;
  QCheckBox* cddb_ = nullptr;
  QCheckBox* crc_ = nullptr;
  QLabel* exclude_label_ = nullptr;
  QPlainTextEdit* exclude_ = nullptr;
  std::vector<std::int32_t> group_ids_;  // the group box's items
};

}  // namespace tessary::gui
