// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/disk_attributes_frame.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "core/catalogue/group_tree.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/scanning/add_disk_rules.h"
#include "gui/support/form_text.h"
#include "gui/extensions/add_ons_page.h"
#include "gui/support/file_access.h"
#include "core/settings/paths.h"
#include "gui/support/qt_text.h"
#include "gui/support/translate.h"

namespace tessary::gui {

namespace {

// The cover preview is a square of this many pixels a side. Update_Cover_Preview scales into the
// same square and keeps the proportions, so a 420 x 280 picture is drawn as 105 x 70 and the page
// layout never moves.
constexpr int kPreview_Size = 105;

// Hands back the pointer with its own type, so a widget can be made, named and stored in one
// expression. The name is read as Latin-1.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent) {
  return Named(new QLabel(text, parent), name);
}

}  // namespace

// Builds the pages once. After that Fill_Groups, Show_Params and the setters put a disk's values
// in, the user edits them, and Collect, Group_Text and Take_Cover_To_Store read them back.
// Fill_Groups has to run before Set_Group and Set_Extra_Groups, which only search the lists it
// made. Set_Info_Visible stays the last call here, since it and the Translate it ends with touch
// widgets of several pages.
Disks_Attr_Frame::Disks_Attr_Frame(Gui_Context& context, Use use, QWidget* parent)
    : QWidget(parent), context_(context), use_(use) {
  setObjectName(QStringLiteral("Disks_Attr_Frame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pages_ = Named(new QTabWidget(this), "Disk_PageControl");
  layout->addWidget(pages_);
  common_page_ = Build_Common();
  advanced_page_ = Build_Advanced();
  specimens_page_ = Build_Specimens();
  pages_->addTab(common_page_, QStringLiteral("Common"));
  pages_->addTab(advanced_page_, QStringLiteral("Advanced"));
  pages_->addTab(specimens_page_, QStringLiteral("Specimens"));
  // The fourth tab depends on the use, so the widgets of the Options page exist only when adding
  // and the add-ons page only otherwise. Code that serves both uses tests those pointers for null.
  if (use == Use::Add) {
    options_page_ = Build_Options();
    pages_->addTab(options_page_, QStringLiteral("Options"));
  } else {
    addons_page_ = Build_AddOns();
    pages_->addTab(addons_page_, QStringLiteral("AddOns"));
  }
  extra_groups_page_ = Build_Extra_Groups();
  pages_->addTab(extra_groups_page_, QStringLiteral("Extra groups"));
  // The disk information is shown or hidden as the user left it, in the
  // adding dialog and the disk edit dialog each.
  Set_Info_Visible(context_.settings->Get_Bool(Info_Key()));
}

// The constructor reads the setting and the toggle button writes it through this one choice, so a
// frame cannot load from one key and save to the other.
settings::Key Disks_Attr_Frame::Info_Key() const {
  return use_ == Use::Add ? settings::Key::CD_Prop_Adv_Add : settings::Key::CD_Prop_Adv_Edit;
}

// ---- Building ----

QWidget* Disks_Attr_Frame::Build_Common() {
  auto* page = Named(new QWidget(pages_), "Common_TabSheet");
  auto* form = new QGridLayout(page);
  name_ = Named(new QLineEdit(page), "Disk_Name_E");
  // The disk table keeps 255 bytes; OK refuses a name that does not fit.
  name_->setMaxLength(static_cast<int>(scanning::kMax_Disk_Name));
  group_ = Named(new QComboBox(page), "Group_CB");
  group_->setEditable(true);
  // A typed path must not become a list entry: the rows of the box run parallel to group_ids_, and
  // Set_Group uses a position in one as the index into the other.
  group_->setInsertPolicy(QComboBox::NoInsert);
  form->addWidget(Label("Disk_Name_L", QStringLiteral("Disk name"), page), 0, 0);
  form->addWidget(name_, 0, 1, 1, 2);
  form->addWidget(Label("Group_L", QStringLiteral("Group"), page), 1, 0);
  form->addWidget(group_, 1, 1, 1, 2);

  // The six values share one container, so Set_Info_Visible hides them all with a single call and
  // the description below gets the freed height.
  info_box_ = Named(new QWidget(page), "Disk_Info_P");
  auto* info = new QFormLayout(info_box_);
  info->setContentsMargins(0, 0, 0, 0);
  auto value = [this](const char* name) {
    auto* l = Named(new QLabel(info_box_), name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  label_value_ = value("Volume_Label_V");
  serial_value_ = value("Serial_V");
  file_system_value_ = value("File_System_V");
  date_value_ = value("Loading_Date_V");
  size_value_ = value("Size_Used_V");
  free_value_ = value("Free_Space_V");
  info->addRow(Label("Volume_Label_L", QStringLiteral("Label"), info_box_), label_value_);
  info->addRow(Label("Serial_L", QStringLiteral("S/N"), info_box_), serial_value_);
  info->addRow(Label("File_System_L", QStringLiteral("File system"), info_box_),
               file_system_value_);
  info->addRow(Label("Loading_Date_L", QStringLiteral("Loading date"), info_box_), date_value_);
  info->addRow(Label("Size_Used_L", QStringLiteral("Size used"), info_box_), size_value_);
  info->addRow(Label("Free_Space_L", QStringLiteral("Free space"), info_box_), free_value_);
  form->addWidget(info_box_, 2, 0, 1, 3);

  form->addWidget(Label("Description_L", QStringLiteral("Description"), page), 3, 0, 1, 2);
  info_toggle_ = Named(new QPushButton(QStringLiteral("Hide disk info"), page), "Show_Info_B");
  form->addWidget(info_toggle_, 3, 2, Qt::AlignRight);
  description_ = Named(new QPlainTextEdit(page), "Description_M");
  form->addWidget(description_, 4, 0, 1, 3);
  form->setRowStretch(4, 1);
  form->setColumnStretch(1, 1);

  connect(info_toggle_, &QPushButton::clicked, this, [this] {
    const bool shown = !info_box_->isVisibleTo(this);
    Set_Info_Visible(shown);
    // The view has already changed when the setting is written, so a failed write still leaves the
    // box as the user wanted it for now.
    try {
      context_.settings->Set_Bool(Info_Key(), shown);
    } catch (const std::exception&) {
      // A settings file that cannot be written costs this choice only.
    }
  });
  connect(name_, &QLineEdit::textEdited, this, &Disks_Attr_Frame::Name_Edited);
  // Unlike textEdited of the name, this signal also comes when the program changes the text.
  // Set_Group therefore reports an edit too, while Fill_Groups blocks the signal.
  connect(group_, &QComboBox::currentTextChanged, this, &Disks_Attr_Frame::Group_Edited);
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged fires for setPlainText as well. The focus test lets through what happens while
    // the user is in the box and holds back a fill by the program made while the focus is
    // elsewhere.
    if (description_->hasFocus()) Q_EMIT Description_Edited();
  });
  return page;
}

QWidget* Disks_Attr_Frame::Build_Advanced() {
  auto* page = Named(new QWidget(pages_), "Advanced_TabSheet");
  auto* grid = new QGridLayout(page);
  cover_ = Named(new QLineEdit(page), "Cover_Image_E");
  // The path changes only through the buttons, the preview's menu and Set_Cover_File, because each
  // of them must also set pasted_ and cover_changed_ to match.
  cover_->setReadOnly(true);
  auto* choose = Named(new QToolButton(page), "Cover_Image_B");
  choose->setText(QStringLiteral("..."));
  auto* clear = Named(new QToolButton(page), "Cover_Clear_B");
  clear->setText(QStringLiteral("X"));
  cover_preview_ = Named(new QLabel(page), "Cover_Image_Preview");
  cover_preview_->setFixedSize(kPreview_Size, kPreview_Size);
  cover_preview_->setAlignment(Qt::AlignCenter);
  cover_preview_->setFrameShape(QFrame::StyledPanel);
  cover_preview_->setContextMenuPolicy(Qt::CustomContextMenu);
  cover_preview_->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so eventFilter catches the left click that opens the cover.
  cover_preview_->installEventFilter(this);
  grid->addWidget(Label("Cover_Image_L", QStringLiteral("Cover image"), page), 0, 0);
  auto* cover_row = new QHBoxLayout;
  cover_row->addWidget(cover_);
  cover_row->addWidget(choose);
  cover_row->addWidget(clear);
  grid->addLayout(cover_row, 0, 1, 1, 2);
  grid->addWidget(cover_preview_, 1, 1, Qt::AlignLeft);

  location_ = Named(new QComboBox(page), "Location_CB");
  grid->addWidget(Label("Location_L", QStringLiteral("Location"), page), 2, 0);
  grid->addWidget(location_, 2, 1, 1, 2);
  barcode_ = Named(new QLineEdit(page), "Barcode_E");
  barcode_->setMaxLength(static_cast<int>(scanning::kMax_Barcode));
  // The filter sees the focus leave the field, which is when eventFilter checks the barcode; the
  // price field below is watched the same way.
  barcode_->installEventFilter(this);
  grid->addWidget(Label("Barcode_L", QStringLiteral("Barcode"), page), 3, 0);
  grid->addWidget(barcode_, 3, 1, 1, 2);
  price_ = Named(new QLineEdit(page), "Price_E");
  price_->installEventFilter(this);
  grid->addWidget(Label("Price_L", QStringLiteral("Price"), page), 4, 0);
  grid->addWidget(price_, 4, 1, 1, 2);
  media_ = Named(new QComboBox(page), "Disk_Type_CB");
  auto* estimate = Named(new QToolButton(page), "Disk_Type_Estimate_B");
  estimate->setText(QStringLiteral("!"));
  grid->addWidget(Label("Disk_Type_L", QStringLiteral("Disk type"), page), 5, 0);
  grid->addWidget(media_, 5, 1);
  grid->addWidget(estimate, 5, 2);
  code_ = Named(new QLineEdit(page), "Code_E");
  code_->setMaxLength(255);
  auto* code_button = Named(new QToolButton(page), "Code_From_Id_B");
  code_button->setText(QStringLiteral("!"));
  grid->addWidget(Label("Code_L", QStringLiteral("Code"), page), 6, 0);
  grid->addWidget(code_, 6, 1);
  grid->addWidget(code_button, 6, 2);
  grid->setRowStretch(7, 1);
  grid->setColumnStretch(1, 1);

  connect(choose, &QToolButton::clicked, this, &Disks_Attr_Frame::Choose_Cover);
  connect(clear, &QToolButton::clicked, this, [this] {
    cover_->clear();
    pasted_ = QImage();
    // Removing the cover counts as a change by the user, as choosing or pasting one does. Only
    // Set_Cover_File resets the flag.
    cover_changed_ = true;
    Update_Cover_Preview();
  });
  connect(cover_preview_, &QWidget::customContextMenuRequested, this,
          &Disks_Attr_Frame::Show_Cover_Menu);
  connect(estimate, &QToolButton::clicked, this, [this] {
    // The owner of the frame supplies this callback; while it is unset the button does nothing.
    // The list is rebuilt rather than just reselected, because its entries depend on the kind of
    // the estimated code.
    if (estimate_media) Fill_Media_Types(estimate_media());
  });
  connect(code_button, &QToolButton::clicked, this, [this] {
    // Replaces whatever code was typed, and needs the owner's callback for the disk's ID. Without
    // the callback the click has no effect.
    if (disk_id_for_code) code_->setText(To_Q(catalogue::Disk_Code_Of_Id(disk_id_for_code())));
  });
  return page;
}

QWidget* Disks_Attr_Frame::Build_Specimens() {
  auto* page = Named(new QWidget(pages_), "Specimens_TabSheet");
  auto* layout = new QHBoxLayout(page);
  specimens_ = Named(new QListWidget(page), "Specimens_LB");
  layout->addWidget(specimens_, 1);
  auto* buttons = new QVBoxLayout;
  auto* add = Named(new QPushButton(QStringLiteral("Add"), page), "Specimen_Add_B");
  auto* edit = Named(new QPushButton(QStringLiteral("Edit"), page), "Specimen_Edit_B");
  auto* del = Named(new QPushButton(QStringLiteral("Del"), page), "Specimen_Del_B");
  buttons->addWidget(add);
  buttons->addWidget(edit);
  buttons->addWidget(del);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  auto ask = [this](const QString& initial, bool& ok) {
    return QInputDialog::getText(this, To_Q(context_.Text("cap_InputBox_New_Record")), QString(),
                                 QLineEdit::Normal, initial, &ok);
  };
  // `ask` is captured by copy, since the local lambda is gone once Build_Specimens returns while
  // the button lives on.
  connect(add, &QPushButton::clicked, this, [this, ask] {
    bool ok = false;
    const QString code = ask(QString(), ok).trimmed();
    // A cancelled question and a text of nothing but blanks both add no entry. Equal codes are not
    // refused.
    if (ok && !code.isEmpty()) {
      auto* item = new QListWidgetItem(code.left(255), specimens_);
      // A new entry carries 0 in the place where Set_Specimens keeps the ID of a record;
      // Specimens() hands the number back with the code.
      item->setData(Qt::UserRole, 0);
    }
  });
  connect(edit, &QPushButton::clicked, this, [this, ask] {
    QListWidgetItem* item = specimens_->currentItem();
    if (item == nullptr) return;
    bool ok = false;
    const QString code = ask(item->text(), ok).trimmed();
    // Only the text changes. The ID kept under Qt::UserRole stays, so an edited specimen is still
    // the same record.
    if (ok && !code.isEmpty()) item->setText(code.left(255));
  });
  // Deleting a QListWidgetItem also takes it out of its list, and with nothing selected the
  // pointer is null and the delete does nothing.
  connect(del, &QPushButton::clicked, this, [this] { delete specimens_->currentItem(); });
  return page;
}

QWidget* Disks_Attr_Frame::Build_Options() {
  auto* page = Named(new QWidget(pages_), "Options_TabSheet");
  auto* layout = new QGridLayout(page);
  scan_only_folders_ =
      Named(new QCheckBox(QStringLiteral("Scan only folders"), page), "Scan_Only_Folders_CB");
  import_ =
      Named(new QCheckBox(QStringLiteral("Import files to storage"), page), "Import_Files_Data_CB");
  scheme_ = Named(new QComboBox(page), "Import_Schema_CB");
  scheme_edit_ = Named(new QToolButton(page), "Import_Files_Data_Edit_B");
  scheme_edit_->setText(QStringLiteral("..."));
  scheme_edit_->setToolTip(QStringLiteral("Edit import schemes"));
  rules_ = Named(new QListWidget(page), "Import_Rules_LB");
  cddb_ = Named(new QCheckBox(QStringLiteral("Extract CDDB information for audio CDs"), page),
                "CDDB_Retrieve_CB");
  crc_ =
      Named(new QCheckBox(QStringLiteral("Calculate CRC32 for files"), page), "Calculate_CRC_CB");
  layout->addWidget(scan_only_folders_, 0, 0, 1, 3);
  layout->addWidget(import_, 1, 0, 1, 3);
  layout->addWidget(Label("Import_Schema_L", QStringLiteral("Import scheme"), page), 2, 0);
  layout->addWidget(scheme_, 2, 1);
  layout->addWidget(scheme_edit_, 2, 2);
  layout->addWidget(rules_, 3, 0, 1, 3);
  layout->addWidget(cddb_, 4, 0, 1, 3);
  layout->addWidget(crc_, 5, 0, 1, 3);
  // Entries to leave out of the reading, one mask a line.
  exclude_label_ = Label("Exclude_Masks_L", QStringLiteral("Leave out (one mask a line)"), page);
  exclude_ = Named(new QPlainTextEdit(page), "Exclude_Masks_M");
  // Tab moves on to the next field, as elsewhere in the dialog, instead of putting a tab character
  // into a mask.
  exclude_->setTabChangesFocus(true);
  // Each line is one mask, so a long one must not wrap and look like two.
  exclude_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Room for about four lines plus 12 pixels: with a line spacing of 16 the limit is 4 * 16 + 12 =
  // 76 pixels. The spare height goes to the list of rules instead.
  exclude_->setMaximumHeight(exclude_->fontMetrics().lineSpacing() * 4 + 12);
  exclude_label_->setBuddy(exclude_);
  layout->addWidget(exclude_label_, 6, 0, 1, 3);
  layout->addWidget(exclude_, 7, 0, 1, 3);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(3, 1);
  return page;
}

QWidget* Disks_Attr_Frame::Build_AddOns() {
  add_ons_ = new Add_Ons_Page(context_, pages_);
  return add_ons_;
}

QWidget* Disks_Attr_Frame::Build_Extra_Groups() {
  auto* page = Named(new QWidget(pages_), "Extra_Groups_TabSheet");
  auto* layout = new QVBoxLayout(page);
  extra_groups_ = Named(new QTreeWidget(page), "Extra_Groups_TV");
  extra_groups_->setHeaderHidden(true);
  layout->addWidget(extra_groups_);
  return page;
}

// Also called by Set_Info_Visible at each switch, not just for a new language, so it has to be
// repeatable and must not change any value of the disk.
void Disks_Attr_Frame::Translate() {
  const settings::Message_Catalogue& m = *context_.messages;
  Translate_Components(this, m);
  if (add_ons_ != nullptr) add_ons_->Translate();
  const struct {
    QWidget* page;
    const char* name;
    const char* english;
  } pages[] = {{common_page_, "Common_TabSheet", "Common"},
               {advanced_page_, "Advanced_TabSheet", "Advanced"},
               {specimens_page_, "Specimens_TabSheet", "Specimens"},
               {options_page_, "Options_TabSheet", "Options"},
               {addons_page_, "AddOns_TabSheet", "AddOns"},
               {extra_groups_page_, "Extra_Groups_TabSheet", "Extra groups"}};
  for (const auto& p : pages) {
    if (p.page == nullptr) continue;
    // Tabs are found by their page and not by a fixed number, because the fourth one is Options or
    // AddOns depending on the use. A page that this frame does not have was skipped above.
    const int index = pages_->indexOf(p.page);
    if (index >= 0) pages_->setTabText(index, To_Q(m.Frame_Caption_Text(p.name, p.english)));
  }
  if (exclude_label_ != nullptr) {
    exclude_label_->setText(Form_Text(m, "Exclude_Masks", "Exclude_Masks_L",
                                      "Leave out (one mask a line)"));
    exclude_->setToolTip(Form_Text(
        m, "Exclude_Masks", "Exclude_Masks_M",
        "Folders and files whose name or path below the root matches a mask are not read "
        "(\"*.tmp\", \"Thumbs.db\", \"cache/*\")"));
  }
  const bool shown = info_box_->isVisibleTo(this);
  info_toggle_->setText(Form_Text(m, "Disks_Attr_Frame", shown ? "Hide_Info" : "Show_Info",
                                  shown ? "Hide disk info" : "Show disk info"));
}

std::vector<std::string> Disks_Attr_Frame::Exclude_Masks() const {
  std::vector<std::string> masks;
  if (exclude_ == nullptr) return masks;
  for (const QString& line : exclude_->toPlainText().split(QLatin1Char('\n'))) {
    const QString mask = line.trimmed();
    if (!mask.isEmpty()) masks.push_back(From_Q(mask));
  }
  return masks;
}

// Replaces the whole text, one mask a line, in the form Exclude_Masks splits again.
void Disks_Attr_Frame::Set_Exclude_Masks(const std::vector<std::string>& masks) {
  if (exclude_ == nullptr) return;
  QStringList lines;
  for (const std::string& m : masks) lines << To_Q(m);
  exclude_->setPlainText(lines.join(QLatin1Char('\n')));
}

// ---- Common ----

void Disks_Attr_Frame::Fill_Groups() {
  // Kept aside because clear() also empties the edit field; the text is put back once the list is
  // full.
  const QString typed = group_->currentText();
  // Clearing and adding entries change the current text, and without the block each of those steps
  // could reach Group_Edited as if the user had chosen a group.
  const QSignalBlocker block(group_);
  group_->clear();
  group_ids_.clear();
  extra_groups_->clear();
  catalogue::TDM* dm = context_.dm;
  if (dm == nullptr || !dm->Heading_T.Active()) return;
  const std::vector<std::int32_t> order = catalogue::Group_Tree(*dm).In_Tree_Order();
  // Maps a group to its node in the tree. A parent is found only if it was added earlier, so the
  // loop relies on an order with parents before their children; a group whose parent is not in the
  // map yet becomes a top-level node.
  std::map<std::int32_t, QTreeWidgetItem*> items;
  for (const std::int32_t g : order) {
    const QString path = To_Q(catalogue::Group_Path_Text(*dm, g));
    const int depth = static_cast<int>(path.count(QLatin1Char('\\')));
    // The box shows the last part of the path, indented by two blanks a level, and keeps the full
    // path as data. "Music\Rock\Live" holds two separators, so it is listed as four blanks and
    // "Live".
    group_->addItem(QString(depth * 2, QLatin1Char(' ')) + path.section(QLatin1Char('\\'), -1),
                    path);
    group_ids_.push_back(g);
    const std::vector<std::int32_t> up = catalogue::Group_Ancestors(*dm, g);
    // The list of ancestors starts with the group itself, so the direct parent is entry 1 and a
    // list of one entry means a top-level group.
    QTreeWidgetItem* parent = up.size() > 1 && items.count(up[1]) ? items[up[1]] : nullptr;
    auto* item =
        parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(extra_groups_);
    item->setText(0, path.section(QLatin1Char('\\'), -1));
    item->setData(0, Qt::UserRole, g);
    // Setting a state is what makes the check box appear. Every refill starts unchecked, so the
    // marks of a disk have to be set again with Set_Extra_Groups afterwards.
    item->setCheckState(0, Qt::Unchecked);
    items[g] = item;
  }
  extra_groups_->expandAll();
  // A QComboBox selects the first entry added to an empty list. Without this reset the first group
  // would look chosen although nobody picked it.
  group_->setCurrentIndex(-1);
  group_->setEditText(typed);
}

// Selects the group by its ID and then replaces the indented entry text with the full path. An ID
// that is not in the list clears the box.
void Disks_Attr_Frame::Set_Group(std::int32_t group_id) {
  for (std::size_t i = 0; i < group_ids_.size(); ++i) {
    if (group_ids_[i] == group_id) {
      group_->setCurrentIndex(static_cast<int>(i));
      group_->setEditText(group_->itemData(static_cast<int>(i)).toString());
      return;
    }
  }
  group_->setCurrentIndex(-1);
  group_->setEditText(QString());
}

QString Disks_Attr_Frame::Group_Text() const {
  // A group picked from the list is its path; anything typed is a path too.
  const int index = group_->currentIndex();
  // The index alone proves nothing, since it can stay on an old entry while the user types. Only
  // if the text still equals the entry was it picked, and then "    Live" is answered with its
  // full path.
  if (index >= 0 && group_->currentText() == group_->itemText(index))
    return group_->itemData(index).toString();
  return group_->currentText().trimmed();
}

void Disks_Attr_Frame::Show_Disk_Info(const QString& label, const QString& serial,
                                      const QString& file_system, const QString& date,
                                      const QString& size_used, const QString& free_space) {
  label_value_->setText(label);
  serial_value_->setText(serial);
  file_system_value_->setText(file_system);
  date_value_->setText(date);
  size_value_->setText(size_used);
  free_value_->setText(free_space);
}

void Disks_Attr_Frame::Set_Info_Visible(bool visible) {
  // Affects the specimens tab too, which is hidden and not removed, so the tabs keep their
  // positions. Translate comes last because it chooses the caption of the toggle button from the
  // state of this box.
  info_box_->setVisible(visible);
  // With the information hidden the description takes its place, and the
  // specimens are not offered.
  const int index = pages_->indexOf(specimens_page_);
  if (index >= 0) pages_->setTabVisible(index, visible);
  Translate();
}

// ---- Advanced ----

void Disks_Attr_Frame::Set_Cover_File(const QString& path) {
  // For a cover that comes from the program: it drops a pasted picture and leaves the cover marked
  // as unchanged, where Choose_Cover marks it as changed.
  cover_->setText(path);
  pasted_ = QImage();
  cover_changed_ = false;
  Update_Cover_Preview();
}

QString Disks_Attr_Frame::Cover_File() const {
  return cover_->text();
}

// Wraps Cover_To_Store for the dialogs: it picks the folder for a pasted picture, falling back to
// the system's temporary folder, and on failure warns and opens the Advanced page. False means
// that the dialog should not go on with this cover.
bool Disks_Attr_Frame::Take_Cover_To_Store(QString& cover) {
  QString temp;
  try {
    temp = To_Q(settings::Temp_Folder());
  } catch (const std::exception&) {
    temp = QDir::tempPath();
  }
  QString error;
  cover = Cover_To_Store(temp, error);
  // The error text decides, not the path: a disk without a cover gives an empty path and still
  // succeeds.
  if (error.isEmpty()) return true;
  context_.prompter->Show_Warning(
      {"msg_Wrong_Value_Please_Change", context_.Text("cap_Warning"),
       context_.Text("msg_Wrong_Value_Please_Change") + "\n" + From_Q(error), true});
  Pages()->setCurrentWidget(Advanced_Page());
  return false;
}

QString Disks_Attr_Frame::Cover_To_Store(const QString& temp_folder, QString& error) const {
  error.clear();
  // A file path goes before a pasted picture and is handed back as it is, provided the file passes
  // as an image. The picture itself is not copied here.
  if (!cover_->text().isEmpty()) {
    if (!Is_Image_File(cover_->text())) {
      error = cover_->text();
      return {};
    }
    return cover_->text();
  }
  if (pasted_.isNull()) return {};
  // The name is fixed, so every pasted cover gets the same path within a folder. The file has to
  // be used before the next call writes there.
  const QString path = QDir(temp_folder).filePath(QStringLiteral("$temp_cover.bmp"));
  // The picture is encoded in memory first, so a failure of the encoder is noticed before anything
  // is written to the disk.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QString why;
  if (!pasted_.save(&buffer, "BMP") || !Write_File_Bytes(path, bytes, why)) {
    error = path;
    return {};
  }
  return path;
}

void Disks_Attr_Frame::Update_Cover_Preview() {
  QImage image = pasted_;
  if (image.isNull() && !cover_->text().isEmpty()) image = Read_Image_File(cover_->text());
  if (image.isNull()) {
    cover_preview_->setPixmap(QPixmap());
    // A path whose picture cannot be read shows "?", which tells it apart from no cover at all,
    // shown as an empty square.
    cover_preview_->setText(cover_->text().isEmpty() ? QString() : QStringLiteral("?"));
    return;
  }
  cover_preview_->setPixmap(QPixmap::fromImage(
      image.scaled(kPreview_Size, kPreview_Size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void Disks_Attr_Frame::Choose_Cover() {
  const QString filter = QStringLiteral(
      "Pictures (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.pcx *.tga *.psd *.pnm)");
  const QString path =
      QFileDialog::getOpenFileName(this, To_Q(context_.Text("cap_Select_File")), QString(), filter);
  if (path.isEmpty()) return;
  // Path and pasted picture exclude each other: setting one empties the other, here and in the
  // paste command. Leaving pasted_ filled would make the preview show the old picture, as it looks
  // there first.
  cover_->setText(path);
  pasted_ = QImage();
  cover_changed_ = true;
  Update_Cover_Preview();
}

void Disks_Attr_Frame::Show_Cover_Menu(const QPoint& pos) {
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("Cover_Image_PopupMenu"));
  QAction* copy = menu.addAction(
      Form_Text(*context_.messages, "Disks_Attr_Frame", "Copy_Image", "Copy image to clipboard"));
  QAction* paste = menu.addAction(Form_Text(*context_.messages, "Disks_Attr_Frame", "Paste_Image",
                                            "Paste image from clipboard"));
  copy->setEnabled(!cover_preview_->pixmap().isNull());
  paste->setEnabled(!QApplication::clipboard()->image().isNull());
  QAction* chosen = menu.exec(cover_preview_->mapToGlobal(pos));
  if (chosen == copy) {
    // Copies the picture in full size, from memory or from its file, and not the reduced preview.
    // If it cannot be loaded, the clipboard keeps what it had.
    QImage image = pasted_;
    if (image.isNull()) image.load(cover_->text());
    if (!image.isNull()) QApplication::clipboard()->setImage(image);
  } else if (chosen == paste) {
    pasted_ = QApplication::clipboard()->image();
    cover_->clear();
    cover_changed_ = true;
    Update_Cover_Preview();
  }
}

void Disks_Attr_Frame::Fill_Locations(std::int32_t selected) {
  location_->clear();
  // The empty first entry with ID 0 means no location. It is there even without an open location
  // table, so row 0 below can always be selected.
  location_->addItem(QString(), 0);
  catalogue::TDM* dm = context_.dm;
  if (dm != nullptr && dm->Location_T.Active()) {
    const auto& t = dm->Location_T;
    const int id = dm->location_col.ID;
    const int name = dm->location_col.Name;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      location_->addItem(To_Q(t.Text(name, r)), static_cast<int>(t.Int(id, r)));
    }
  }
  const int index = location_->findData(static_cast<int>(selected));
  // A location that is no longer in the table falls back to the empty entry, and Location_Id then
  // gives 0.
  location_->setCurrentIndex(index >= 0 ? index : 0);
}

std::int32_t Disks_Attr_Frame::Location_Id() const {
  return location_->currentData().toInt();
}

// Offers only the choices of the same kind as `code`, so the list is made anew for every disk. A
// code without any choices becomes the single entry itself, which keeps Media_Code able to return
// it.
void Disks_Attr_Frame::Fill_Media_Types(std::int32_t code) {
  media_->clear();
  for (const catalogue::Media_Choice& c : catalogue::Media_Choices(catalogue::Media_Kind(code))) {
    media_->addItem(To_Q(c.name), c.code);
  }
  if (media_->count() == 0) media_->addItem(To_Q(catalogue::Media_Type_Name(code)), code);
  const int index = media_->findData(code);
  media_->setCurrentIndex(index >= 0 ? index : 0);
}

std::int32_t Disks_Attr_Frame::Media_Code() const {
  return media_->currentData().toInt();
}

// ---- Specimens and extra groups ----

void Disks_Attr_Frame::Set_Specimens(const catalogue::TSpecimens& specimens) {
  specimens_->clear();
  for (const catalogue::TSpecimen& s : specimens) {
    auto* item = new QListWidgetItem(To_Q(s.Specimen_Code), specimens_);
    item->setData(Qt::UserRole, s.ID);
  }
}

catalogue::TSpecimens Disks_Attr_Frame::Specimens() const {
  catalogue::TSpecimens out;
  for (int i = 0; i < specimens_->count(); ++i) {
    out.push_back(
        {specimens_->item(i)->data(Qt::UserRole).toInt(), From_Q(specimens_->item(i)->text())});
  }
  return out;
}

void Disks_Attr_Frame::Set_Extra_Groups(const catalogue::TAdditional_Groups& groups) {
  // Goes through every node, nested ones included, and sets both states, so no mark of the disk
  // shown before is left. A group ID that has no node is ignored and will not come back from
  // Extra_Groups.
  for (QTreeWidgetItemIterator it(extra_groups_); *it; ++it) {
    const auto id = (*it)->data(0, Qt::UserRole).toInt();
    (*it)->setCheckState(0, std::find(groups.begin(), groups.end(), id) != groups.end()
                                ? Qt::Checked
                                : Qt::Unchecked);
  }
}

catalogue::TAdditional_Groups Disks_Attr_Frame::Extra_Groups() const {
  catalogue::TAdditional_Groups out;
  for (QTreeWidgetItemIterator it(extra_groups_); *it; ++it) {
    if ((*it)->checkState(0) == Qt::Checked) out.push_back((*it)->data(0, Qt::UserRole).toInt());
  }
  return out;
}

// ---- Checks ----

void Disks_Attr_Frame::Warn_Wrong_Value(QWidget* field) {
  context_.prompter->Show_Warning({"msg_Wrong_Value_Please_Change", context_.Text("cap_Warning"),
                                   context_.Text("msg_Wrong_Value_Please_Change"), true});
  // The page comes to the front before the focus is set, so that the cursor lands in a field the
  // user can see. Both fields checked this way are on the Advanced page.
  pages_->setCurrentWidget(advanced_page_);
  field->setFocus();
}

bool Disks_Attr_Frame::Check_Barcode() {
  if (scanning::Barcode_Valid(From_Q(barcode_->text()))) return true;
  Warn_Wrong_Value(barcode_);
  return false;
}

bool Disks_Attr_Frame::Check_Price() {
  // Tests whether the text could be read as a price, not the amount, so a price that reads as 0
  // passes.
  if (scanning::Parse_Price(From_Q(price_->text()))) return true;
  Warn_Wrong_Value(price_);
  return false;
}

bool Disks_Attr_Frame::Check_Typed_Fields() {
  // Stops at the first wrong field, so the user gets one warning at a time, the barcode before the
  // price.
  return Check_Barcode() && Check_Price();
}

bool Disks_Attr_Frame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !checking_ &&
      (watched == barcode_ || watched == price_)) {
    // Leaving the box with a wrong value warns and keeps the focus there;
    // a focus that leaves the window (the warning itself) is not a leave.
    auto* focus = static_cast<QFocusEvent*>(event);
    if (focus->reason() != Qt::ActiveWindowFocusReason && focus->reason() != Qt::PopupFocusReason) {
      // The warning and the setFocus after it move the focus again while the check still runs. The
      // flag keeps those events from starting a second check inside the first.
      checking_ = true;
      if (watched == barcode_) {
        Check_Barcode();
      } else {
        Check_Price();
      }
      checking_ = false;
    }
  } else if (watched == cover_preview_ && event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
             !cover_->text().isEmpty()) {
    // Opens the cover in the program the desktop has for it. A pasted picture has no path, so a
    // click on it does nothing.
    QDesktopServices::openUrl(QUrl::fromLocalFile(cover_->text()));
  }
  return QWidget::eventFilter(watched, event);
}

// Fills only what the frame's own fields hold. The group and the cover are not written to `p`; the
// caller takes them from Group_Text and the cover methods.
void Disks_Attr_Frame::Collect(catalogue::T_Disk_Params& p) const {
  p.Name = From_Q(name_->text().trimmed());
  p.Descript = From_Q(description_->toPlainText());
  p.Location_ID = Location_Id();
  p.CDType = Media_Code();
  p.Barcode = From_Q(barcode_->text());
  // A text that is not a price turns into -1 without a message, so Check_Typed_Fields has to run
  // first if the user is to hear of it.
  p.Price = scanning::Parse_Price(From_Q(price_->text())).value_or(-1.0);
  p.Specimens = Specimens();
  p.Additional_Groups = Extra_Groups();
  p.Code = From_Q(code_->text());
}

// The counterpart of Collect. The lists of locations and media types are rebuilt here, but the
// groups must already be there from Fill_Groups. The cover and the disk information have their own
// setters.
void Disks_Attr_Frame::Show_Params(const catalogue::T_Disk_Params& p) {
  name_->setText(To_Q(p.Name));
  Set_Group(p.Heading_ID);
  description_->setPlainText(To_Q(p.Descript));
  Fill_Locations(p.Location_ID);
  barcode_->setText(To_Q(p.Barcode));
  price_->setText(To_Q(scanning::Price_Text(p.Price)));
  Fill_Media_Types(p.CDType);
  code_->setText(To_Q(p.Code));
  Set_Specimens(p.Specimens);
  Set_Extra_Groups(p.Additional_Groups);
  if (add_ons_ != nullptr) add_ons_->Set_Disk(p.Disk_ID);
}

}  // namespace tessary::gui
