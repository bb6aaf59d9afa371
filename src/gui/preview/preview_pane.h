// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview pane (frame "Main_Preview"): the disk page with the current
// disk's description and cover picture (with its zoom bar), and the file
// page with the body stored for the focused file: a picture, an archive
// listing as a grid, or text. A body that carries properties (a converter's
// tags of a song, a photo, a film or a PDF) shows them as a table beside
// the picture or above the text that follows them. It copies to the clipboard and searches its
// text. The main window docks it below the lists; the properties dialog
// shows only its file page.

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

#include "core/catalogue/listing.h"
#include "gui/support/gui_context.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTableWidget;

namespace tessary::gui {

class TMain_Preview final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDisk_Page = 0;
  static constexpr int kFile_Page = 1;

  explicit TMain_Preview(Gui_Context& context, QWidget* parent = nullptr);

  // Each page's tab is shown only while it is on.
  void Set_Pages(bool disk_page, bool file_page);
  bool Disk_Page_On() const { return disk_on_; }
  bool File_Page_On() const { return file_on_; }

  // The disk page for disk `disk_id` (-1 or 0: none). Another call for the
  // disk already shown changes nothing.
  void Show_Disk(std::int32_t disk_id);
  std::int32_t Shown_Disk() const { return disk_id_; }
  // How many times the disk page was filled (tests: no reload for the same disk).
  int Disk_Loads() const { return disk_loads_; }

  // The file page for stored body `body` of `listing` (nullptr or body <= 0:
  // the page is emptied). `size` is the catalogued size (negative: unknown).
  void Show_File_Body(catalogue::TDm_Disk* listing, std::int32_t body, std::int64_t size,
                      const std::string& file_name);

  // "Copy to clipboard" and "Search text in preview".
  void Copy_Preview();
  // The page captions in the current language.
  void Translate();
  void Find_In_Preview();
  // The find dialog's "Find next" on the page's text (public for tests):
  // true on a hit, which is selected.
  bool Find_Next(const QString& text, bool match_case);

  // The zoom bar moved to `position` (0 .. 20).
  void Set_Zoom_Position(int position);
  double Zoom() const { return zoom_; }

  void Set_Active_Page(int page);
  int Active_Page() const;
  void Set_Word_Wrap(bool on);
  void Set_Text_Font(const QFont& font);
  // The pop-up menu over the pane (filled by its owner).
  QMenu* Popup_Menu() const { return menu_; }

  QTabWidget* Pages() const { return pages_; }
  QPlainTextEdit* Description() const { return description_; }
  QPlainTextEdit* Text() const { return text_; }
  QTableWidget* Grid() const { return grid_; }
  QLabel* Cover() const { return cover_; }
  QLabel* Picture() const { return picture_; }
  QTableWidget* Properties() const { return properties_; }
  QSlider* Zoom_Bar() const { return zoom_bar_; }

 private:
  void Apply_Zoom();
  void Clear_File_Page();
  bool Fill_Grid(const std::string& body);
  // Fills the property table from a property text; false when it holds
  // fewer than two properties (then it is no converter's and stays text).
  bool Fill_Properties(const std::string& text);
  QPlainTextEdit* Find_Target() const;

  Gui_Context& context_;
  QTabWidget* pages_;
  QWidget* disk_page_;
  QWidget* file_page_;
  QPlainTextEdit* description_;
  QScrollArea* cover_area_;
  QLabel* cover_;
  QSlider* zoom_bar_;
  QPlainTextEdit* text_;
  QTableWidget* grid_;
  QScrollArea* picture_area_;
  QLabel* picture_;
  QTableWidget* properties_;
  QMenu* menu_;
  QPixmap cover_pixmap_;
  bool disk_on_ = true;
  bool file_on_ = true;
  std::int32_t disk_id_ = -1;
  int disk_loads_ = 0;
  double zoom_ = 1.0;
  int zoom_middle_ = 10;
  QString last_find_;
  bool last_match_case_ = false;
};

}  // namespace tessary::gui
