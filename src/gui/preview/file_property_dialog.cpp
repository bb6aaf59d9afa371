// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/preview/file_property_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "gui/support/form_text.h"
#include "gui/support/help.h"
#include "gui/preview/preview_pane.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {
namespace {

// Shows the properties of a file, a folder or a group on one of three stacked pages, and lets the
// file's alternative name be changed. The constructor builds all pages; one of Set_File,
// Set_Folder and Set_Group must then pick and fill a page before the dialog is run, as the Show_
// functions at the end do. The enabled state of the Apply button doubles as the mark for an
// unsaved name: typing sets it, Apply writes the tag and clears it, and accept consults it. A file
// with a stored body also gets a preview below the page, which changes the height limits of the
// dialog.
const char* const kSection = "File_Property";
constexpr int kHelp_Properties = 45;
constexpr int kMin_Width = 530;
constexpr int kHeight_Plain = 300;
constexpr int kHeight_With_Preview = 600;

// Hands the widget back with its own type, so creating, naming and assigning fit in one
// expression.
template <typename W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A value field: borderless, read-only, in the button-face colour.
QLineEdit* Value_Field(const QString& name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setReadOnly(true);
  e->setFrame(false);
  e->setBackgroundRole(QPalette::Button);
  e->setAutoFillBackground(true);
  // A line edit paints its background with the Base colour, so that entry is replaced by the
  // button colour.
  QPalette p = e->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  e->setPalette(p);
  return e;
}

QLabel* Title_Label(const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(parent), name);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  // A label otherwise guesses the format, and a name that looks like markup would be rendered
  // instead of shown as it is.
  l->setTextFormat(Qt::PlainText);
  return l;
}

}  // namespace

TFile_Property::TFile_Property(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent) {
  setWindowTitle(QStringLiteral("Property"));
  setMinimumWidth(kMin_Width);
  pages_ = Named(new QStackedWidget(this), "Property_PageControl");

  // ---- File page ----
  auto* file_page = Named(new QWidget(pages_), "File_TabSheet");
  file_icon_ = Named(new QLabel(file_page), "File_Icon_Image");
  file_icon_->setFixedSize(32, 32);
  file_title_ = Title_Label("File_Title_L", file_page);
  file_name_ = Named(new QLabel(file_page), "File_Name_L");
  file_name_->setTextFormat(Qt::PlainText);
  file_name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* head = new QHBoxLayout;
  head->addWidget(file_icon_);
  auto* head_texts = new QVBoxLayout;
  head_texts->addWidget(file_title_);
  head_texts->addWidget(file_name_);
  head->addLayout(head_texts, 1);
  auto* file_box = Named(new QGroupBox(QStringLiteral("File info"), file_page), "File_Info_GB");
  auto* grid = new QGridLayout(file_box);
  // Puts a caption and its field into row r of the grid. It captures local variables by reference
  // and is used only inside the constructor.
  auto row = [&](int r, const char* label_name, const char* caption, QLineEdit* field) {
    grid->addWidget(Named(new QLabel(QString::fromUtf8(caption), file_box), label_name), r, 0);
    grid->addWidget(field, r, 1);
  };
  date_ = Value_Field(QStringLiteral("Change_Date_E"), file_box);
  size_ = Value_Field(QStringLiteral("Size_E"), file_box);
  type_ = Value_Field(QStringLiteral("File_Type_E"), file_box);
  disk_ = Value_Field(QStringLiteral("Disk_E"), file_box);
  path_ = Value_Field(QStringLiteral("Path_E"), file_box);
  alt_name_ = Named(new QLineEdit(file_box), "Alt_Name_E");
  row(0, "Change_Date_L", "Change date", date_);
  row(1, "Size_L", "Size", size_);
  row(2, "File_Type_L", "File type", type_);
  row(3, "Disk_L", "Disk", disk_);
  row(4, "Path_L", "Path", path_);
  row(5, "Alt_Name_L", "Alt. name", alt_name_);
  grid->setColumnStretch(1, 1);
  auto* file_layout = new QVBoxLayout(file_page);
  file_layout->setContentsMargins(0, 0, 0, 0);
  file_layout->addLayout(head);
  file_layout->addWidget(file_box);
  // The order of the addWidget calls fixes the page indexes: file 0, folder 1, group 2. The Set_
  // methods and Apply rely on these numbers.
  pages_->addWidget(file_page);

  // ---- Folder and group pages ----
  pages_->addWidget(Lines_Page("Folder_TabSheet", "Folder_Info_GB", "Folder info", kFolder_Rows,
                               folder_title_, folder_name_, folder_box_, folder_captions_,
                               folder_values_));
  pages_->addWidget(Lines_Page("Group_TabSheet", "Group_Info_GB", "Group info", kGroup_Rows,
                               group_title_, group_name_, group_box_, group_captions_,
                               group_values_));

  preview_ = new TMain_Preview(context_, this);
  preview_->Set_Pages(false, true);
  // Stays hidden until Set_File finds a stored body to show.
  preview_->hide();
  // The preview's only menu entry here: its text search.
  QAction* find = preview_->Popup_Menu()->addAction(QStringLiteral("Search text in preview"));
  find->setObjectName(QStringLiteral("Search_Text_in_Preview_A"));
  find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F3")));
  // With this context the shortcut works only while the focus is in the preview or one of its
  // children. It is bound to the widgets that hold the action, so the menu entry alone is not
  // enough and the action is added to the preview as well.
  find->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  preview_->addAction(find);
  connect(find, &QAction::triggered, preview_, &TMain_Preview::Find_In_Preview);

  ok_ = Named(new QPushButton(QStringLiteral("OK"), this), "Ok_B");
  cancel_ = Named(new QPushButton(QStringLiteral("Cancel"), this), "Cancel_B");
  apply_ = Named(new QPushButton(QStringLiteral("Apply"), this), "Apply_B");
  help_ = Named(new QPushButton(QStringLiteral("Help"), this), "Help_B");
  ok_->setDefault(true);
  // The form starts with OK disabled; only the file page enables it (the
  // other pages change nothing, Cancel is their way out).
  ok_->setEnabled(false);
  apply_->setEnabled(false);
  connect(ok_, &QPushButton::clicked, this, &TFile_Property::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, &TFile_Property::Apply);
  connect(help_, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Properties)); });
  // textEdited is sent for the user's typing but not for setText, so filling the field in Set_File
  // does not count as a change.
  connect(alt_name_, &QLineEdit::textEdited, this, [this] { apply_->setEnabled(true); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ok_, cancel_, apply_, help_}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(preview_, 1);
  layout->addLayout(buttons);
  // Keys typed right after opening therefore do not go into the alternative name.
  cancel_->setFocus();
}

// Builds a page of caption and value rows for folders and groups. The widgets are handed out
// through the reference parameters, which the constructor binds to the members of the page in
// question. pages_ must exist already, as it is the parent.
QWidget* TFile_Property::Lines_Page(const char* name, const char* box_name, const char* box_caption,
                                    int rows, QLabel*& title, QLabel*& item_name, QGroupBox*& box,
                                    std::vector<QLabel*>& captions,
                                    std::vector<QLineEdit*>& values) {
  auto* page = Named(new QWidget(pages_), name);
  // The joined name is a temporary that lives to the end of the statement; Named copies it into a
  // QString before that.
  title = Title_Label((std::string(name) + "_Title_L").c_str(), page);
  item_name = Named(new QLabel(page), (std::string(name) + "_Name_L").c_str());
  item_name->setTextFormat(Qt::PlainText);
  box = Named(new QGroupBox(QString::fromUtf8(box_caption), page), box_name);
  // Row k at 16 + 21 k pixels from the top of the box: caption at 10, the
  // value at 104, stretching with the box.
  box->setMinimumHeight(16 + 21 * rows + 8);
  auto* grid = new QGridLayout(box);
  // The left margin of 10 and the first column of 94 put the values at 104. With no vertical
  // spacing and both widgets fixed at 21 pixels, row 3 starts at 16 + 63 = 79.
  grid->setContentsMargins(10, 16, 10, 8);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  grid->setColumnMinimumWidth(0, 94);
  grid->setColumnStretch(1, 1);
  for (int k = 0; k < rows; ++k) {
    auto* c = new QLabel(box);
    c->setObjectName(QStringLiteral("%1_Caption_%2").arg(QString::fromLatin1(box_name)).arg(k));
    c->setFixedHeight(21);
    QLineEdit* v =
        Value_Field(QStringLiteral("%1_Value_%2").arg(QString::fromLatin1(box_name)).arg(k), box);
    v->setFixedHeight(21);
    v->setMinimumWidth(394);
    grid->addWidget(c, k, 0);
    grid->addWidget(v, k, 1);
    // Both vectors grow together, so captions[k] and values[k] belong to the same row; Fill_Lines
    // depends on that.
    captions.push_back(c);
    values.push_back(v);
  }
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title);
  layout->addWidget(item_name);
  layout->addWidget(box);
  layout->addStretch(1);
  return page;
}

void TFile_Property::Translate_Self() {
  // The base goes first, so the caption set below is the one that remains.
  Base_Form::Translate_Self();
  const settings::Message_Catalogue& m = *context_.messages;
  // The alternative name's caption is the catalogue's own.
  if (auto* l = findChild<QLabel*>(QStringLiteral("Alt_Name_L")))
    l->setText(To_Q(m.Cap_Text(settings::cap_Alt_Name)));
}

// Switches between the tall, resizable form and the fixed plain one. A width above the minimum is
// kept: 700 stays 700, while 400 becomes 530.
void TFile_Property::Set_Preview_Shown(bool shown) {
  preview_->setVisible(shown);
  if (shown) {
    setMinimumHeight(kHeight_Plain);
    // setFixedHeight in the other branch sets the maximum too; without lifting it here the dialog
    // could not grow past 300.
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(std::max(width(), kMin_Width), kHeight_With_Preview);
  } else {
    setFixedHeight(kHeight_Plain);
    resize(std::max(width(), kMin_Width), kHeight_Plain);
  }
}

void TFile_Property::Set_File(std::int32_t disk_id, const File_Info_Rec& info, bool editable,
                              const QString& title, const Stored_Body_Info& body) {
  // Apply uses these two IDs to address the tag it writes.
  disk_id_ = disk_id;
  file_id_ = info.File_ID;
  pages_->setCurrentIndex(0);
  file_icon_->setPixmap(info.Icon.pixmap(32, 32));
  file_title_->setText(title);
  file_name_->setText(info.Name);
  date_->setText(info.Date_Text);
  size_->setText(info.Size_Text);
  type_->setText(info.Type_Text);
  disk_->setText(info.Disk_Name);
  path_->setText(info.Path_Text);
  QString alt;
  if (context_.cache != nullptr) {
    // A listing that cannot be had, or a file without this tag, leaves the field empty and reports
    // nothing.
    if (Expected<catalogue::TDm_Disk&> l = context_.cache->Get_Listing(disk_id)) {
      alt = To_Q(l->Get_Tag({disk_id, info.File_ID, 0, catalogue::kTag_Alt_Name, {}})
                     .value_or(std::string()));
    }
  }
  alt_name_->setText(alt);
  // Both conditions are needed to type a name. OK depends on editable alone, so with a catalogue
  // that is not writable it still closes the dialog, with nothing to apply.
  const bool can_edit = editable && context_.Writable();
  alt_name_->setEnabled(can_edit);
  alt_name_->setReadOnly(!can_edit);
  ok_->setEnabled(editable);
  apply_->setEnabled(false);
  const bool with_body = body.body > 0 && body.listing != nullptr;
  // The preview is loaded only with both a positive body number and a listing; otherwise the
  // dialog takes its plain height.
  if (with_body) preview_->Show_File_Body(body.listing, body.body, body.size, body.file_name);
  Set_Preview_Shown(with_body);
}

// Writes to every row, so rows without a line are blanked: with 8 rows and 5 captions, captions 5
// to 7 become empty. Captions and values are checked separately because the two lists may differ
// in length.
void TFile_Property::Fill_Lines(const Info_Lines_Rec& info, std::vector<QLabel*>& captions,
                                std::vector<QLineEdit*>& values) {
  // Lines beyond the rows are left out.
  for (std::size_t k = 0; k < captions.size(); ++k) {
    captions[k]->setText(k < static_cast<std::size_t>(info.Captions.size())
                             ? info.Captions[static_cast<int>(k)]
                             : QString());
    values[k]->setText(k < static_cast<std::size_t>(info.Values.size())
                           ? info.Values[static_cast<int>(k)]
                           : QString());
  }
}

// OK is not touched here and stays disabled as the constructor left it; the same holds for groups.
void TFile_Property::Set_Folder(const Info_Lines_Rec& info, const QString& title) {
  pages_->setCurrentIndex(1);
  folder_title_->setText(title);
  folder_name_->setText(info.Name);
  Fill_Lines(info, folder_captions_, folder_values_);
  Set_Preview_Shown(false);
}

void TFile_Property::Set_Group(const Info_Lines_Rec& info, const QString& title) {
  pages_->setCurrentIndex(2);
  group_title_->setText(title);
  group_name_->setText(info.Name);
  Fill_Lines(info, group_captions_, group_values_);
  Set_Preview_Shown(false);
}

// Returns false both for a failed write and when there is nothing to write, so a caller has to
// look at the button first, as accept does.
bool TFile_Property::Apply() {
  if (!apply_->isEnabled() || pages_->currentIndex() != 0 || context_.cache == nullptr)
    return false;
  try {
    const catalogue::TTag_Info tag{disk_id_, file_id_, 0, catalogue::kTag_Alt_Name,
                                   From_Q(alt_name_->text())};
    // On failure the button stays enabled and the typed text remains, so the user can try again.
    if (const Status set = context_.cache->Set_Tag(tag); !set.Ok()) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"),
                                     set.kind() == Status::Kind::Not_Found
                                         ? context_.Text("cap_Error")
                                         : catalogue::Listing_Problem_Text(set),
                                     true});
      return false;
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return false;
  }
  // Set only after a successful write and not reset, so a later Cancel still reports the change to
  // the caller.
  written_ = true;
  apply_->setEnabled(false);
  return true;
}

void TFile_Property::accept() {
  if (!ok_->isEnabled()) return;
  // A change that cannot be written keeps the dialog open.
  if (apply_->isEnabled() && !Apply()) return;
  Base_Form::accept();
}

void TFile_Property::showEvent(QShowEvent* event) {
  // The base runs first, so the check below sees the height it leaves behind.
  Base_Form::showEvent(event);
  // The placement saved by a dialog of another page (300 pixels high) must
  // not clip the page of a stored body.
  if (preview_->isVisibleTo(this) && height() < kHeight_With_Preview) {
    resize(std::max(width(), kMin_Width), kHeight_With_Preview);
  }
}

// Only keys that the focused child did not use arrive here. F5 closes like Cancel, without writing
// a pending name.
void TFile_Property::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    reject();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier) {
    // The key is consumed even with OK disabled, so the base does not get to click a default
    // button.
    if (ok_->isEnabled()) accept();
    return;
  }
  Base_Form::keyPressEvent(event);
}

bool Show_File_Properties(Gui_Context& context, std::int32_t disk_id, const File_Info_Rec& info,
                          bool search_mode, const QString& title, const Stored_Body_Info& body,
                          QWidget* parent) {
  TFile_Property dialog(context, parent);
  // In search mode the name is locked and OK stays disabled, which leaves the dialog for viewing
  // only.
  dialog.Set_File(disk_id, info, !search_mode, title, body);
  dialog.exec();
  // True also when the name was written with Apply and the dialog then left with Cancel.
  return dialog.Written();
}

// Returns nothing, as Apply refuses to write on any page but the file page.
void Show_Folder_Properties(Gui_Context& context, const Info_Lines_Rec& info, const QString& title,
                            QWidget* parent) {
  TFile_Property dialog(context, parent);
  dialog.Set_Folder(info, title);
  dialog.exec();
}

void Show_Group_Properties(Gui_Context& context, const Info_Lines_Rec& info, const QString& title,
                           QWidget* parent) {
  TFile_Property dialog(context, parent);
  dialog.Set_Group(info, title);
  dialog.exec();
}

}  // namespace tessary::gui
