// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/preview_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cstdio>

#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/columns/properties.h"
#include "core/preview/preview_rules.h"
#include "core/settings/paths.h"
#include "core/shell/stored_body.h"
#include "gui/support/form_text.h"
#include "gui/support/file_access.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Shows a disk's description and cover on one page and a file's stored body on the other.
// Set_Pages decides which pages take part; Show_Disk and Show_File_Body do nothing while theirs is
// off, so it has to be called first. A stored body is written to a temporary file, read back,
// shown as picture, table, archive grid or text, and the file is removed. Widgets without content
// are hidden, and copying and finding rely on that to choose their source. The cover's zoom
// changes only the label's size, while cover_pixmap_ keeps the original picture.
const char* const kSection = "Main_Preview";

// Returns the widget it was given, with its own type, so that creating and naming fit in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QPlainTextEdit* Memo(const char* name, QWidget* parent) {
  auto* m = Named(new QPlainTextEdit(parent), name);
  // Must come before the interaction flags below, because setReadOnly sets flags of its own and
  // would replace them.
  m->setReadOnly(true);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A read-only memo still shows where a found text is.
  m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return m;
}

// The area takes ownership of the label, which is why the labels are created without a parent. As
// the area does not resize its widget and the label scales its contents, the label's own size
// decides how large the picture appears.
QScrollArea* Picture_Area(QLabel* picture, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setAlignment(Qt::AlignCenter);
  area->setWidget(picture);
  area->setWidgetResizable(false);
  picture->setScaledContents(true);
  return area;
}

}  // namespace

// Builds both pages with everything hidden; content appears only through Show_Disk and
// Show_File_Body. The pop-up menu is created empty and is filled from outside.
TMain_Preview::TMain_Preview(Gui_Context& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QString::fromLatin1(kSection));
  pages_ = Named(new QTabWidget(this), "Preview_PageControl");
  pages_->setTabPosition(QTabWidget::South);

  disk_page_ = Named(new QWidget(pages_), "Disk_Preview_TabSheet");
  description_ = Memo("Disk_Description_M", disk_page_);
  cover_ = Named(new QLabel, "Cover_Image_Image");
  cover_area_ = Picture_Area(cover_, disk_page_);
  cover_area_->setObjectName(QStringLiteral("Cover_Image_ScrollBox"));
  zoom_bar_ = Named(new QSlider(Qt::Vertical, disk_page_), "ImageCover_TrackBar");
  zoom_bar_->setRange(0, preview::kZoom_Steps);
  zoom_bar_->setTickPosition(QSlider::TicksRight);
  zoom_bar_->setTickInterval(1);
  zoom_bar_->setPageStep(5);
  // Upwards is larger.
  zoom_bar_->setValue(preview::kZoom_Steps / 2);
  // Connected after the starting value is set, so that construction does not run the zoom.
  connect(zoom_bar_, &QSlider::valueChanged, this, &TMain_Preview::Set_Zoom_Position);
  auto* disk_layout = new QHBoxLayout(disk_page_);
  disk_layout->setContentsMargins(2, 2, 2, 2);
  disk_layout->addWidget(description_, 1);
  disk_layout->addWidget(cover_area_, 1);
  disk_layout->addWidget(zoom_bar_);

  file_page_ = Named(new QWidget(pages_), "File_Preview_TabSheet");
  text_ = Memo("Preview_M", file_page_);
  grid_ = Named(new QTableWidget(file_page_), "Preview_Arcs_Grid");
  grid_->setColumnCount(preview::kArchive_Columns);
  QStringList titles;
  // A string_view need not end in a null character, so its length is passed along.
  for (std::string_view t : preview::kArchive_Titles)
    titles << QString::fromLatin1(t.data(), static_cast<int>(t.size()));
  grid_->setHorizontalHeaderLabels(titles);
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  picture_ = Named(new QLabel, "Preview_Image");
  picture_area_ = Picture_Area(picture_, file_page_);
  picture_area_->setObjectName(QStringLiteral("Preview_Image_ScrollBox"));
  properties_ = Named(new QTableWidget(file_page_), "Preview_Properties_Grid");
  properties_->setColumnCount(2);
  properties_->verticalHeader()->hide();
  // The value column takes up the remaining width, while Fill_Properties fits the name column to
  // its text.
  properties_->horizontalHeader()->setStretchLastSection(true);
  properties_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  properties_->setSelectionBehavior(QAbstractItemView::SelectRows);
  properties_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  properties_->setWordWrap(false);
  // Rows as tall as a line of text: the pane is often short.
  properties_->verticalHeader()->setDefaultSectionSize(properties_->fontMetrics().height() + 6);
  // The picture (a photo's thumbnail, a film's frame) beside its properties.
  auto* top = new QHBoxLayout;
  top->addWidget(picture_area_, 1);
  top->addWidget(properties_, 1);
  // The picture row, the text and the grid are stacked with equal stretch. Hidden widgets take no
  // room, so whatever is shown shares the whole page.
  auto* file_layout = new QVBoxLayout(file_page_);
  file_layout->setContentsMargins(2, 2, 2, 2);
  file_layout->addLayout(top, 1);
  file_layout->addWidget(text_, 1);
  file_layout->addWidget(grid_, 1);

  // The order of the two tabs must match kDisk_Page and kFile_Page, which are used as tab indices.
  pages_->addTab(disk_page_, QString());
  pages_->addTab(file_page_, QString());
  // Needs both tabs and the property grid's two columns, so it runs only after they have been set
  // up.
  Translate();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("Preview_PopupMenu"));
  for (QWidget* w : {static_cast<QWidget*>(description_), static_cast<QWidget*>(text_),
                     static_cast<QWidget*>(grid_), static_cast<QWidget*>(cover_area_),
                     static_cast<QWidget*>(picture_area_), static_cast<QWidget*>(properties_)}) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position is relative to the clicked widget, so that widget is captured to turn it into a
    // screen position. An empty menu is not opened.
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
      if (!menu_->isEmpty()) menu_->popup(w->mapToGlobal(pos));
    });
  }

  description_->hide();
  cover_area_->hide();
  zoom_bar_->hide();
  // Puts the file page into the same empty state that each later Show_File_Body starts from.
  Clear_File_Page();
  Set_Word_Wrap(context_.settings->Get_Bool(settings::Key::PreviewText_WordWrap));
}

// With a single page on, that page becomes the current one; with both on, the current tab is left
// alone. With both off the whole pane is hidden.
void TMain_Preview::Set_Pages(bool disk_page, bool file_page) {
  disk_on_ = disk_page;
  file_on_ = file_page;
  pages_->setTabVisible(kDisk_Page, disk_page);
  pages_->setTabVisible(kFile_Page, file_page);
  if (!disk_page && file_page) pages_->setCurrentIndex(kFile_Page);
  if (disk_page && !file_page) pages_->setCurrentIndex(kDisk_Page);
  setVisible(disk_page || file_page);
}

// Takes a number from the settings, so any value must be accepted. It looks at which tabs are
// visible and therefore has to run after Set_Pages.
void TMain_Preview::Set_Active_Page(int page) {
  // Anything else, or a page whose tab is hidden, gives the disk page.
  if (page != kFile_Page || !pages_->isTabVisible(kFile_Page)) page = kDisk_Page;
  pages_->setCurrentIndex(page);
}

// Gives one of the two page constants even when the tab widget reports no current tab, which
// counts as the disk page.
int TMain_Preview::Active_Page() const {
  return pages_->currentIndex() == kFile_Page ? kFile_Page : kDisk_Page;
}

void TMain_Preview::Set_Word_Wrap(bool on) {
  // Wrapped lines fit the width, so the horizontal scroll bar goes away with wrapping on and is
  // always there with it off.
  text_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  text_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void TMain_Preview::Set_Text_Font(const QFont& font) {
  text_->setFont(font);
}

// ---- Disk page ----

void TMain_Preview::Show_Disk(std::int32_t disk_id) {
  // Leaves before disk_id_ is changed, so a disk asked for while the page is off is still loaded
  // once the page is on.
  if (!disk_on_) return;
  // Only a real disk is skipped when repeated. A call with -1 always goes on and empties the page.
  if (disk_id == disk_id_ && disk_id > 0) return;
  disk_id_ = disk_id;
  // Counts the loads that got past both checks above, not the calls.
  ++disk_loads_;
  catalogue::T_Disk_Params p;
  const bool found =
      disk_id > 0 && context_.dm != nullptr && context_.dm->Get_Disk_Params(disk_id, p);
  // Dropped before the new cover is looked up, so that a disk without one does not keep the
  // previous disk's picture.
  cover_pixmap_ = QPixmap();
  if (found) {
    const std::string path = catalogue::Cover_File(*context_.dm, disk_id, p.Cover_Image_File);
    // A cover that went missing or does not decode hides the picture area.
    if (!path.empty()) cover_pixmap_ = QPixmap::fromImage(Read_Image_File(To_Q(path)));
  }
  cover_->setPixmap(cover_pixmap_);
  cover_area_->setVisible(!cover_pixmap_.isNull());
  zoom_bar_->setVisible(!cover_pixmap_.isNull());
  if (found && !p.Descript.empty()) {
    description_->setPlainText(To_Q(p.Descript));
    description_->show();
  } else {
    description_->clear();
    description_->hide();
  }
  zoom_ = 1.0;
  // Halved as an integer: a maximum of 41 would give 20. Set_Zoom_Position measures every later
  // slider position against this middle.
  zoom_middle_ = zoom_bar_->maximum() / 2;
  {
    // Without the blocker, moving the slider would call Set_Zoom_Position through its signal; the
    // new zoom is applied once, below.
    const QSignalBlocker block(zoom_bar_);
    zoom_bar_->setValue(zoom_middle_);
  }
  Apply_Zoom();
}

// Serves both the slider's signal and direct calls. From the slider the value already matches; a
// direct call moves the slider with its signals blocked, so the zoom is not applied twice.
void TMain_Preview::Set_Zoom_Position(int position) {
  zoom_ = preview::Zoom_Factor(position, zoom_middle_);
  if (zoom_bar_->value() != position) {
    const QSignalBlocker block(zoom_bar_);
    zoom_bar_->setValue(position);
  }
  Apply_Zoom();
}

void TMain_Preview::Apply_Zoom() {
  // There is nothing to scale without a cover, and its area is hidden then.
  if (cover_pixmap_.isNull()) return;
  // Computed from the original picture and not from the label's present size, so repeated zooming
  // does not add up rounding errors.
  const preview::Pixel_Size s =
      preview::Zoomed_Size(cover_pixmap_.width(), cover_pixmap_.height(), zoom_);
  // Each side stays at least one pixel, even if a very flat or narrow cover shrinks to zero by
  // calculation.
  cover_->resize(std::max(1, s.width), std::max(1, s.height));
}

// ---- File page ----

void TMain_Preview::Clear_File_Page() {
  // Empties and hides every widget of the page; whoever fills one afterwards has to show it. A
  // body that cannot be read thus leaves an empty page and not the previous file's content.
  text_->clear();
  text_->hide();
  grid_->clearContents();
  grid_->setRowCount(0);
  grid_->hide();
  picture_->clear();
  picture_area_->hide();
  properties_->clearContents();
  properties_->setRowCount(0);
  properties_->hide();
  pages_->setToolTip({});
}

// Returns true only when the table was filled and shown. Copy_Preview relies on both cells of each
// row being set.
bool TMain_Preview::Fill_Properties(const std::string& text) {
  const std::vector<columns::Property> lines = columns::Parse_Properties(text);
  // A single line does not count as a property table: a text with only one such line is left to
  // the text view.
  if (lines.size() < 2) return false;
  // The rows must exist before the cells are set, because an item for a row outside the table is
  // not stored.
  properties_->setRowCount(static_cast<int>(lines.size()));
  for (std::size_t r = 0; r < lines.size(); ++r) {
    // Values are shown escaped: a stored line break or control character
    // never breaks a row.
    properties_->setItem(static_cast<int>(r), 0, new QTableWidgetItem(To_Q(lines[r].name)));
    properties_->setItem(static_cast<int>(r), 1,
                         new QTableWidgetItem(To_Q(columns::Shown_Value(lines[r].value))));
  }
  properties_->resizeColumnToContents(0);
  properties_->show();
  return true;
}

// Fills the grid in any case and returns whether the body really was a listing. The caller shows
// the grid only on true; otherwise it stays hidden and the body goes to the text view.
bool TMain_Preview::Fill_Grid(const std::string& body) {
  const preview::Archive_Listing listing = preview::Parse_Archive_Listing(body);
  grid_->clearContents();
  grid_->setRowCount(static_cast<int>(listing.rows.size()));
  for (std::size_t r = 0; r < listing.rows.size(); ++r) {
    // Each cell gets an item, even for an empty text, so the width loop below can read them
    // without a null check.
    for (int c = 0; c < preview::kArchive_Columns; ++c) {
      grid_->setItem(static_cast<int>(r), c,
                     new QTableWidgetItem(To_Q(listing.rows[r][static_cast<std::size_t>(c)])));
    }
  }
  // Each column as wide as its widest text, titles included, plus 10 pixels.
  // The title is measured as the header draws it (its own font and margins),
  // so a bold header font does not clip it.
  const QFontMetrics metrics(grid_->font());
  for (int c = 0; c < preview::kArchive_Columns; ++c) {
    // If the title measures 40 pixels and the widest cell 90, the column starts at 50 and ends at
    // 100, unless the header asks for more.
    int width = metrics.horizontalAdvance(grid_->horizontalHeaderItem(c)->text()) + 10;
    width = std::max(width, grid_->horizontalHeader()->sectionSizeHint(c));
    for (int r = 0; r < grid_->rowCount(); ++r)
      width = std::max(width, metrics.horizontalAdvance(grid_->item(r, c)->text()) + 10);
    grid_->setColumnWidth(c, width);
  }
  // With the first row selected, copying has something to take right away.
  if (grid_->rowCount() > 0) grid_->selectRow(0);
  return listing.is_listing;
}

// Tries the views in order: picture, archive grid, then text with or without a property table. The
// page is cleared before any check, so a missing listing, body, store or temporary folder leaves
// it empty. Once the temporary file exists, each return below has to remove it.
void TMain_Preview::Show_File_Body(catalogue::TDm_Disk* listing, std::int32_t body,
                                   std::int64_t size, const std::string& file_name) {
  if (!file_on_) return;
  Clear_File_Page();
  if (listing == nullptr || body <= 0 || context_.cache == nullptr) return;
  catalogue::Body_Store* store = context_.cache->Bodies_For_Reading(*listing);
  if (store == nullptr) return;
  std::string folder;
  try {
    folder = settings::Temp_Folder();
  } catch (const std::exception&) {
    return;  // no temporary folder: nothing is shown
  }
  const std::string written = shell::Write_Stored_Body(*store, body, folder, file_name);
  // An empty path means that no file was written, so there is nothing to show or remove.
  if (written.empty()) return;
  const std::size_t slash = written.find_last_of('/');
  // "/tmp/a.jpg" gives "a.jpg". Without a slash, npos plus one wraps round to zero and the whole
  // text is the name.
  const std::string written_name = written.substr(slash + 1);
  const preview::Body_View view = preview::View_Of(written_name, file_name);
  bool shown = false;
  QByteArray bytes = Read_File_Bytes(To_Q(written));
  // Only a view into bytes, which must therefore stay alive and unchanged for as long as the view
  // is used.
  const std::string_view body_bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (view == preview::Body_View::Picture) {
    // A picture that does not decode shows nothing but its properties.
    const QImage image = Read_Image_File(To_Q(written), true);
    if (!image.isNull()) {
      picture_->setPixmap(QPixmap::fromImage(image));
      // The area does not size the label, so it gets the image's own size here and the picture
      // appears unscaled.
      picture_->resize(image.size());
      picture_area_->show();
    }
    const std::size_t dot = written_name.find_last_of('.');
    // "photo.JPG" gives "jpg", and a name without a dot gives an empty extension, which matches no
    // case below.
    const std::string extension = dot == std::string::npos ? std::string() : Lower_Case(written_name.substr(dot + 1));
    if (extension == "jpg" || extension == "jpeg") {
      // The properties come from the file's bytes and not from the decoded image, so they can
      // appear even when decoding failed.
      if (auto text = columns::Property_Text_Of(body_bytes, "jpg")) Fill_Properties(*text);
    }
    // Set even when the image did not decode, so that its raw bytes do not end up in the text
    // view.
    shown = true;
  }
  if (!shown && view == preview::Body_View::Archive) {
    // A body that is no listing after all leaves shown at false and falls through to the text
    // view.
    if (Fill_Grid(bytes.toStdString())) {
      grid_->show();
      shown = true;
    }
  }
  if (!shown) {
    // A converter's properties as a table; the text shows only what follows
    // them (a document's pages), or the whole text when it holds none.
    const std::string body_text(body_bytes);
    const bool table = Fill_Properties(body_text);
    if (table && columns::Text_After_Properties(body_text).empty()) {
      // This path returns early and so removes the temporary file itself; the text view stays
      // hidden because the table already holds everything.
      std::remove(written.c_str());
      return;
    }
    text_->setPlainText(To_Q(body_bytes));
    text_->show();
    // A negative size means it is unknown. The tip sets the file's size beside that of the body as
    // read: 4096 and 512 give "4096 b / 512 b".
    if (size >= 0) {
      pages_->setToolTip(QStringLiteral("%1 b / %2 b").arg(size).arg(bytes.size()));
    }
  }
  std::remove(written.c_str());
}

// ---- Clipboard and find ----

void TMain_Preview::Translate() {
  const settings::Message_Catalogue& m = *context_.messages;
  // Form_Text gets the English wording as its last argument. The archive grid's titles are not
  // touched here; they are set once in the constructor.
  pages_->setTabText(kDisk_Page, Form_Text(m, kSection, "Disk_Page", "Disk description"));
  pages_->setTabText(kFile_Page, Form_Text(m, kSection, "File_Page", "File preview"));
  properties_->setHorizontalHeaderLabels({Form_Text(m, kSection, "Property_Title", "Property"),
                                          Form_Text(m, kSection, "Value_Title", "Value")});
}

// Copies from the active page only. On the disk page selected description text goes before the
// cover; on the file page the first visible of text, grid, properties with a selection and picture
// is used.
void TMain_Preview::Copy_Preview() {
  QClipboard* clipboard = QApplication::clipboard();
  if (Active_Page() == kDisk_Page) {
    if (!description_->isHidden() && description_->textCursor().hasSelection()) {
      // Qt separates the paragraphs of a selection with U+2029, which other programs may not show
      // as a line break, so it is replaced.
      clipboard->setText(description_->textCursor().selectedText().replace(
          QChar::ParagraphSeparator, QLatin1Char('\n')));
    } else if (!cover_pixmap_.isNull()) {
      // The original cover is copied, whatever the zoom is.
      clipboard->setPixmap(cover_pixmap_);
    }
    return;
  }
  if (!text_->isHidden()) {
    clipboard->setText(
        text_->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
  } else if (!grid_->isHidden()) {
    // Selected cells row by row: each cell after a blank, each row ended by
    // a line break.
    QString text;
    // Selected cells "a.txt" and "120" of one row give " a.txt 120" and a line break; a row
    // without selected cells adds nothing.
    for (int r = 0; r < grid_->rowCount(); ++r) {
      QString line;
      bool any = false;
      for (int c = 0; c < grid_->columnCount(); ++c) {
        QTableWidgetItem* item = grid_->item(r, c);
        if (item != nullptr && item->isSelected()) {
          line += QLatin1Char(' ') + item->text();
          any = true;
        }
      }
      if (any) text += line + QLatin1Char('\n');
    }
    clipboard->setText(text);
  } else if (!properties_->isHidden() && !properties_->selectedItems().isEmpty()) {
    // The selected properties, one "name : value" line each.
    QString text;
    // The grid selects whole rows, so looking at the first cell is enough to know whether a row
    // belongs to the copy.
    for (int r = 0; r < properties_->rowCount(); ++r) {
      if (properties_->item(r, 0) == nullptr || !properties_->item(r, 0)->isSelected()) continue;
      text += properties_->item(r, 0)->text() + QStringLiteral(" : ") + properties_->item(r, 1)->text() +
              QLatin1Char('\n');
    }
    clipboard->setText(text);
  } else if (!picture_area_->isHidden() && !picture_->pixmap().isNull()) {
    clipboard->setPixmap(picture_->pixmap());
  }
}

// Gives null when the active page has no text to search; both find methods check for that.
QPlainTextEdit* TMain_Preview::Find_Target() const {
  // The memos are hidden while they have nothing to show.
  if (Active_Page() == kDisk_Page) return description_->isHidden() ? nullptr : description_;
  return text_->isHidden() ? nullptr : text_;
}

// Searching "abc" in "abcabc" selects 0 to 3, then 3 to 6. The third call finds nothing from 6 on,
// drops the selection and returns false, so the fourth starts again at 0.
bool TMain_Preview::Find_Next(const QString& text, bool match_case) {
  QPlainTextEdit* target = Find_Target();
  if (target == nullptr || text.isEmpty()) return false;
  // Kept even when the search misses, because the find dialog opens with the last text and case
  // choice.
  last_find_ = text;
  last_match_case_ = match_case;
  QTextCursor cursor = target->textCursor();
  // From the character after the selection; from the start when nothing is
  // selected.
  const int from = cursor.hasSelection() ? cursor.selectionEnd() : 0;
  // Line breaks count as one character both here and in the cursor's positions, so an index in
  // this text can be used as a position.
  const QString all = target->document()->toPlainText();
  const int at = all.indexOf(text, from, match_case ? Qt::CaseSensitive : Qt::CaseInsensitive);
  if (at < 0) {
    // A miss leaves the caret at the start of the previous selection.
    cursor.setPosition(cursor.selectionStart());
    target->setTextCursor(cursor);
    return false;
  }
  cursor.setPosition(at);
  // Keeping the anchor selects the hit; the next call reads the end of that selection as its
  // starting point.
  cursor.setPosition(at + static_cast<int>(text.size()), QTextCursor::KeepAnchor);
  target->setTextCursor(cursor);
  target->ensureCursorVisible();
  return true;
}

// Opens only when there is text to search. The dialog lives on the stack and owns its widgets, so
// they go when this method returns.
void TMain_Preview::Find_In_Preview() {
  QPlainTextEdit* target = Find_Target();
  if (target == nullptr) return;
  const settings::Message_Catalogue& m = *context_.messages;
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("Preview_Find_Dialog"));
  dialog.setWindowTitle(Form_Text(m, kSection, "Find_Caption", "Find"));
  auto* edit = Named(new QLineEdit(last_find_, &dialog), "Find_Text_E");
  auto* match_case = Named(
      new QCheckBox(Form_Text(m, kSection, "Match_Case", "Match case"), &dialog), "Match_Case_CB");
  match_case->setChecked(last_match_case_);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* next = buttons->addButton(Form_Text(m, kSection, "Find_Next", "Find next"),
                                         QDialogButtonBox::AcceptRole);
  next->setObjectName(QStringLiteral("Find_Next_B"));
  // As the default button it also answers the Enter key, so Enter in the text field searches.
  next->setDefault(true);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("Close_B"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(edit);
  layout->addWidget(match_case);
  layout->addWidget(buttons);
  // "Find next" keeps the dialog open for the next hit.
  connect(next, &QPushButton::clicked, &dialog,
          [this, edit, match_case] { Find_Next(edit->text(), match_case->isChecked()); });
  // Connected directly to the button, as the button box's own signals are not connected to the
  // dialog. That is also why "Find next" does not close it.
  connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
  dialog.exec();
}

}  // namespace tessary::gui
