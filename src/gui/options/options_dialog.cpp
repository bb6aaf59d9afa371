// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/options/options_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "core/platform/folder_storage.h"
#include "core/platform/host_identity.h"
#include "core/scanning/templates.h"
#include "core/search/saved_query.h"
#include "core/settings/database_path_rule.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "gui/options/play_sound.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

using settings::Key;

namespace {

// The double-click choices after "-": the actions whose captions name them.
struct Double_Click_Action {
  // Object name under which Fill_Double_Click_Items looks for the action in the main window.
  const char* action;
  // Shown when there is no main window or it has no action of that name.
  const char* caption;
};
// The order is part of the settings format: Save stores the combo index, where 0 is "-" and entry
// n of this table is n + 1. "Execute_A", at position 1, is stored as 2, so reordering or inserting
// entries would change what saved settings mean.
constexpr Double_Click_Action kDouble_Click_Actions[] = {
    {"Properties_A", "Properties"},
    {"Execute_A", "Execute"},
    {"Copy_To_A", "Copy to"},
    {"Open_FileBody_A", "Open from storage"},
    {"View_FileBody_A", "View from storage"},
};

// Settings keep a colour with red in the lowest byte: 0xFF8000 becomes red 0, green 128, blue 255.
// Bits above the low 24 are ignored.
QColor Color_Of(std::uint32_t bgr) {
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}
// Reverse of Color_Of; the alpha channel is dropped and the top byte stays 0.
std::uint32_t Bgr_Of(const QColor& color) {
  return static_cast<std::uint32_t>(color.red()) |
         (static_cast<std::uint32_t>(color.green()) << 8) |
         (static_cast<std::uint32_t>(color.blue()) << 16);
}

QFont Font_Of(const settings::Font_Spec& spec) {
  QFont font(To_Q(spec.name));
  // Qt accepts only positive point sizes, so a size of 0 or less leaves the font's default size.
  if (spec.size > 0) font.setPointSize(spec.size);
  font.setBold(spec.bold);
  font.setItalic(spec.italic);
  return font;
}

// The family and size of a font; the sample label shows its look.
QString Font_Text(const QFont& font) {
  return font.family() + QStringLiteral(", ") + QString::number(font.pointSize());
}

}  // namespace

// Collects the paths the dialog works on in one place; the dialog uses what it is given, so a
// caller can point it at other folders.
Options_Places Default_Options_Places(const Gui_Context& context) {
  Options_Places places;
  places.temp_folder = settings::Temp_Folder_Path();
  places.last_search_file =
      search::Last_Search_File(settings::Writable_Data_Folder(search::kQueries_Folder_Name));
  places.user_database_folder = settings::Default_Database_Folder();
  places.description_template =
      settings::Join_Path(settings::User_Config_Folder(), scanning::kNew_Disk_Template_Name);
  places.shipped_template_folder = context.program_folder;
  return places;
}

// The pickers wrap the modal Qt dialogs and return nullopt when the user cancels, which callers
// take as "change nothing". An empty function in this struct turns its command off, since each use
// tests it first.
Options_Pickers Default_Options_Pickers() {
  Options_Pickers p;
  p.folder = [](QWidget* parent, const QString& title,
                const QString& start) -> std::optional<QString> {
    const QString dir = QFileDialog::getExistingDirectory(parent, title, start);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
  };
  p.file = [](QWidget* parent, const QString& title, const QString& start,
              const QString& filter) -> std::optional<QString> {
    const QString file = QFileDialog::getOpenFileName(parent, title, start, filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  p.font = [](QWidget* parent, const QFont& start) -> std::optional<QFont> {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, start, parent);
    if (!ok) return std::nullopt;
    return font;
  };
  p.color = [](QWidget* parent, const QColor& start) -> std::optional<QColor> {
    const QColor color = QColorDialog::getColor(start, parent);
    if (!color.isValid()) return std::nullopt;
    return color;
  };
  p.open_file = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  return p;
}

// ---- construction ----------------------------------------------------------

Options_Dialog::Options_Dialog(Gui_Context& context, Options_Start start, Options_Places places,
                               Options_Pickers pickers, QWidget* parent)
    : Base_Form(context, QStringLiteral("Options"), parent),
      places_(std::move(places)),
      pickers_(std::move(pickers)) {
  setWindowTitle(QStringLiteral("Options"));
  setSizeGripEnabled(true);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Options_PC"));
  // Every page's tab stays in sight: the dialog is as wide as its tab row.
  pages_->setUsesScrollButtons(false);
  // The order must match Options_Page, because its values are cast to tab indexes when a page is
  // selected.
  const struct {
    const char* name;
    const char* caption;
    void (Options_Dialog::*build)(QWidget*);
  } pages[] = {
      {"Display_TabSheet", "Display", &Options_Dialog::Build_Display_Page},
      {"Search_TabSheet", "Search", &Options_Dialog::Build_Search_Page},
      {"Operation_TabSheet", "Operation", &Options_Dialog::Build_Operation_Page},
      {"Defaults_TabSheet", "Defaults", &Options_Dialog::Build_Defaults_Page},
      {"Control_TabSheet", "Control", &Options_Dialog::Build_Control_Page},
      {"Maintenance_TabSheet", "Maintenance", &Options_Dialog::Build_Maintenance_Page},
      {"External_TabSheet", "External", &Options_Dialog::Build_External_Page},
  };
  for (const auto& page : pages) {
    auto* widget = new QWidget(pages_);
    widget->setObjectName(QLatin1String(page.name));
    (this->*page.build)(widget);
    pages_->addTab(widget, QLatin1String(page.caption));
  }

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("Ok_B"));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("Cancel_B"));
  apply_ = buttons->addButton(QDialogButtonBox::Apply);
  apply_->setObjectName(QStringLiteral("Apply_B"));
  connect(buttons, &QDialogButtonBox::accepted, this, &Options_Dialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Apply keeps the dialog open. The result of Save can be ignored here because Save reports its
  // own failures and leaves the button enabled.
  connect(apply_, &QPushButton::clicked, this, [this] { Save(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addWidget(buttons);

  // Must follow the page builders, since it writes to controls from several pages. It must also
  // precede the focus choice below, so the dialog opens with its values in place.
  Load();

  switch (start) {
    case Options_Start::First_Page:
      pages_->setCurrentIndex(0);
      break;
    case Options_Start::Database_Path:
      pages_->setCurrentIndex(static_cast<int>(Options_Page::Maintenance));
      database_path_->setFocus();
      break;
    case Options_Start::Text_Viewer:
      pages_->setCurrentIndex(static_cast<int>(Options_Page::External));
      // The object name has to match the line edit made by the External page's builder.
      findChild<QLineEdit*>(QStringLiteral("External_Vewer_TXT_E"))->setFocus();
      break;
  }
}

// Creates a check box tied to a settings key. Registering it in checks_ is what makes Load fill it
// and Save store it; Watch makes a toggle enable Apply. A new boolean option needs no further code
// in Load or Save.
QCheckBox* Options_Dialog::Bound_Check(Key key, const char* name, const char* caption) {
  auto* box = new QCheckBox(QLatin1String(caption), this);
  box->setObjectName(QLatin1String(name));
  checks_.push_back({key, box});
  Watch(box);
  return box;
}

// The text counterpart of Bound_Check, registered in edits_. Save stores the text as typed, except
// for the database path, which it trims and checks first.
QLineEdit* Options_Dialog::Bound_Edit(Key key, const char* name) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QLatin1String(name));
  edits_.push_back({key, edit});
  Watch(edit);
  return edit;
}

QPushButton* Options_Dialog::Button(const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QLatin1String(name));
  // Push buttons in a QDialog are auto-default otherwise, and pressing Enter could then trigger
  // one of these instead of OK.
  button->setAutoDefault(false);
  return button;
}

// Routes a control's change signal to Mark_Modified, choosing the signal by widget type. A type
// not listed here is silently left unwatched, so a new kind of control needs its own branch.
void Options_Dialog::Watch(QWidget* control) {
  if (auto* box = qobject_cast<QCheckBox*>(control)) {
    connect(box, &QCheckBox::toggled, this, &Options_Dialog::Mark_Modified);
  } else if (auto* radio = qobject_cast<QRadioButton*>(control)) {
    connect(radio, &QRadioButton::toggled, this, &Options_Dialog::Mark_Modified);
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textChanged, this, &Options_Dialog::Mark_Modified);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::currentIndexChanged, this, &Options_Dialog::Mark_Modified);
    // Typing in an editable combo box changes its text without necessarily changing the index, so
    // both signals are needed.
    if (combo->isEditable())
      connect(combo, &QComboBox::editTextChanged, this, &Options_Dialog::Mark_Modified);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    connect(spin, &QSpinBox::valueChanged, this, &Options_Dialog::Mark_Modified);
  }
}

// ---- texts -----------------------------------------------------------------

void Options_Dialog::Translate_Self() {
  Base_Form::Translate_Self();
  const QString select_file = To_Q(context_.messages->Cap_Text(settings::cap_Select_File));
  for (const char* name : {"DoneWav_B", "External_Vewer_TXT_B", "External_Vewer_PIC_B"}) {
    if (auto* button = findChild<QPushButton*>(QLatin1String(name)))
      button->setToolTip(select_file);
  }
  // Copied after the base class has translated the widgets, so that both titles read the same.
  external_preview_->setTitle(file_preview_->title());
  // In the order of the stored mode number and of the radio buttons: 0 default, 1 empty, 2 file.
  const int mode_captions[] = {settings::cap_New_Disk_Description_Def,
                               settings::cap_New_Disk_Description_Empty,
                               settings::cap_New_Disk_Description_File};
  for (std::size_t i = 0; i < description_mode_.size(); ++i)
    description_mode_[i]->setText(To_Q(context_.messages->Cap_Text(mode_captions[i])));
  // Refilling the combo box changes its index, which must not count as a user edit. The old flag
  // is restored rather than cleared because Load calls this function in the middle of its own
  // loading.
  const bool was_loading = loading_;
  loading_ = true;
  Fill_Category_List();
  Fill_Double_Click_Items();
  loading_ = was_loading;
}

// Names and colours are paired by position, and the shorter of the two sets the length. Colours
// come from the edited copy, so a retranslation keeps choices that aren't saved yet.
void Options_Dialog::Fill_Category_List() {
  const std::vector<std::string> names = context_.messages->Common_File_Names(true);
  categories_->clear();
  for (std::size_t i = 0; i < names.size() && i < colors_.size(); ++i) {
    auto* item = new QListWidgetItem(To_Q(names[i]), categories_);
    item->setForeground(Color_Of(colors_[i]));
  }
}

void Options_Dialog::Fill_Double_Click_Items() {
  // The captions of the main window's actions, in the current language.
  const int index = std::max(0, double_click_->currentIndex());
  QStringList items{QStringLiteral("-")};
  // The parent may be a widget inside the main window, so the search for actions starts from its
  // top-level window.
  QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  for (const auto& choice : kDouble_Click_Actions) {
    QString caption = QLatin1String(choice.caption);
    if (main != nullptr) {
      if (auto* action = main->findChild<QAction*>(QLatin1String(choice.action)))
        caption = action->text().remove(QLatin1Char('&'));
    }
    // An item is added even when its action was not found; skipping it would shift the later
    // indexes away from their stored numbers.
    items << caption;
  }
  // Clearing resets the current index to -1, which is why the selection was read beforehand.
  double_click_->clear();
  double_click_->addItems(items);
  double_click_->setCurrentIndex(std::min(index, static_cast<int>(items.size()) - 1));
}

// ---- reading and writing ---------------------------------------------------

void Options_Dialog::Load() {
  // Filling the controls fires their change signals; with this flag set, Mark_Modified ignores
  // them. It is cleared last, after Apply has been disabled.
  loading_ = true;
  const settings::Settings& s = *context_.settings;
  for (const auto& b : checks_) b.box->setChecked(s.Get_Bool(b.key));
  for (const auto& b : edits_) b.edit->setText(To_Q(s.Get_String(b.key)));
  alt_format_->setEditText(To_Q(s.Get_String(Key::Display_Alt_File_Names_Format)));
  for (auto& f : fonts_) {
    settings::Font_Spec spec;
    // Dropped first, so a key without a stored font, or with an empty family name, ends up with no
    // font rather than an earlier one.
    f.font.reset();
    if (s.Get_Font(f.key, spec) && !spec.name.empty()) f.font = spec;
  }
  Show_Fonts();
  // Needed before Translate_Self below, which builds the category list from these colours.
  colors_ = s.Load_Category_Colors();
  loan_days_->setValue(s.Get_Int(Key::Loan_Max_Day));
  cd_interface_->setCurrentIndex(s.Read_CD_Audio_Interface());
  // The stored mode is used directly as an index into the radio buttons, so it has to lie within
  // that array.
  description_mode_[static_cast<std::size_t>(s.Read_New_Disk_Description())]->setChecked(true);
  // The items must exist before a stored index can be checked against their count and selected.
  Fill_Double_Click_Items();
  const int action = s.Get_Int(Key::Dblclick_file_action);
  // A stored number outside the list falls back to "-": with six items, 0 to 5 are kept, while 6
  // or -1 becomes 0.
  double_click_->setCurrentIndex(action >= 0 && action < double_click_->count() ? action : 0);
  // These two values are the baseline from which Save tells the caller what changed.
  loaded_database_path_ = s.Get_String(Key::Database_Path);
  loaded_scan_hard_drives_ = s.Get_Bool(Key::Scan_Hard_Drives);
  restart_->setVisible(false);
  Translate_Self();
  Update_Enabled_States();
  Update_Template_Demos();
  modified_ = false;
  apply_->setEnabled(false);
  loading_ = false;
}

// Called by the watched controls and directly by the font and colour pickers, whose values live
// outside those controls.
void Options_Dialog::Mark_Modified() {
  if (loading_) return;
  modified_ = true;
  apply_->setEnabled(true);
}

// Checks the path, writes the settings, then updates the result and the Apply state. On a refused
// path or a failed write it returns false with modified_ still set, so the user can correct the
// entry and try again.
bool Options_Dialog::Save() {
  const QString path = database_path_->text().trimmed();
  // An empty path is accepted without a check. The warning is held back here so that the
  // Maintenance page and its field are in front before the message appears.
  if (!path.isEmpty() && !Accept_Database_Path(path, false)) {
    pages_->setCurrentIndex(static_cast<int>(Options_Page::Maintenance));
    database_path_->setFocus();
    Show_Warning("msg_Wrong_Path_to_DB");
    return false;
  }
  settings::Settings& s = *context_.settings;
  try {
    // The batch object ends with the try block, before the settings are read back below.
    settings::Ini_File::Batch batch(s.Ini());
    for (const auto& b : checks_) s.Set_Bool(b.key, b.box->isChecked());
    for (const auto& b : edits_) {
      // Stores the trimmed path, the same text that was checked above, rather than the raw field
      // content.
      const QString text = b.key == Key::Database_Path ? path : b.edit->text();
      s.Set_String(b.key, From_Q(text));
    }
    // A blank format is replaced by the setting's default in the stored value; the field itself is
    // not changed.
    QString format = alt_format_->currentText();
    if (format.trimmed().isEmpty())
      format = To_Q(settings::Setting_Default(Key::Display_Alt_File_Names_Format));
    s.Set_String(Key::Display_Alt_File_Names_Format, From_Q(format));
    for (const auto& f : fonts_) {
      if (f.font) {
        s.Set_Font(f.key, *f.font);
      } else {
        // Writing an empty value, instead of skipping the key, replaces a font stored there
        // earlier.
        s.Set_String(f.key, "");
      }
    }
    s.Save_Category_Colors(colors_);
    s.Set_Int(Key::Loan_Max_Day, loan_days_->value());
    s.Set_Int(Key::CDAudioInterface, cd_interface_->currentIndex());
    for (std::size_t i = 0; i < description_mode_.size(); ++i) {
      if (description_mode_[i]->isChecked()) s.Write_New_Disk_Description(static_cast<int>(i));
    }
    // A combo box without a selection has index -1 and is stored as 0, the "-" entry.
    s.Set_Int(Key::Dblclick_file_action, std::max(0, double_click_->currentIndex()));
  } catch (const std::exception& e) {
    context_.prompter->Show_Error(
        {"err_Cant_Write_On_Disk", context_.messages->Cap_Text(settings::cap_Error),
         context_.messages->Err_Text(settings::err_Cant_Write_On_Disk) + "\n" + e.what(), true});
    return false;
  }
  const bool scan_hard = s.Get_Bool(Key::Scan_Hard_Drives);
  // Accumulated with |= because Apply can run several times. If one Apply turns the option on and
  // a later one changes nothing, the caller still learns of the change. The baseline then moves
  // on, so each save is compared with the one before.
  result_.scan_hard_drives_changed |= scan_hard != loaded_scan_hard_drives_;
  loaded_scan_hard_drives_ = scan_hard;
  // Compared with the path from Load, which is not moved on. After a change from A to B and back
  // to A the flag stays set, because the first Apply already stored B.
  result_.database_path_changed |= From_Q(path) != loaded_database_path_;
  result_.applied = true;
  modified_ = false;
  apply_->setEnabled(false);
  return true;
}

// An unchanged dialog closes without writing anything; when saving fails, it stays open.
void Options_Dialog::accept() {
  if (modified_ && !Save()) return;
  Base_Form::accept();
}

// ---- display of the edited values -------------------------------------------

void Options_Dialog::Show_Fonts() {
  for (const auto& f : fonts_) {
    // A key without a font shows the font the window uses instead.
    const QFont shown = f.font ? Font_Of(*f.font) : QApplication::font();
    f.sample->setText(Font_Text(shown));
    f.sample->setFont(shown);
  }
}

// Recolours the existing items instead of rebuilding the list, so the selected row stays selected
// after a colour is picked.
void Options_Dialog::Show_Colors() {
  for (int i = 0; i < categories_->count() && i < static_cast<int>(colors_.size()); ++i)
    categories_->item(i)->setForeground(Color_Of(colors_[static_cast<std::size_t>(i)]));
}

// Enables the dependent controls from the check boxes as they stand now, including changes that
// aren't saved yet.
void Options_Dialog::Update_Enabled_States() {
  alt_format_->setEnabled(
      findChild<QCheckBox*>(QStringLiteral("Display_Alt_File_Names_CB"))->isChecked());
  // While the list's menu opens on a left click there is no double-click action.
  double_click_->setEnabled(
      !findChild<QCheckBox*>(QStringLiteral("LeftClick_Menu_CB"))->isChecked());
}

// Previews the description, name and code from the current controls, so the effect of an edit can
// be seen before it is saved. It does nothing until all three preview widgets exist.
void Options_Dialog::Update_Template_Demos() {
  if (description_demo_ == nullptr || name_demo_ == nullptr || code_demo_ == nullptr) return;
  scanning::Template_Environment env(*context_.clock, platform::Real_Host_Identity(),
                                     *context_.messages);
  env.short_date_pattern = context_.messages->Dates().short_date;
  env.language = context_.messages->Current_Language().Language;
  // Uses the file that would be read now, which is the shipped one while the user has no copy.
  env.template_file = Description_Template_To_Read();
  // Stays 0, the default description, if no radio button is checked.
  int mode = 0;
  for (std::size_t i = 0; i < description_mode_.size(); ++i)
    if (description_mode_[i]->isChecked()) mode = static_cast<int>(i);
  description_demo_->setPlainText(To_Q(
      scanning::Preview_Template(scanning::Description_Mode_Of(mode), std::string_view(), env)));

  const auto expanded = [&](const char* edit_name) {
    const auto* edit = findChild<QLineEdit*>(QLatin1String(edit_name));
    return scanning::Preview_Template(scanning::Description_Mode::Empty, From_Q(edit->text()), env);
  };
  // With the box checked, "My_Disk" is previewed as "My Disk". Only the preview text is altered,
  // not the template, and the code preview below keeps its underscores.
  std::string name = expanded("NDN_Template_E");
  if (findChild<QCheckBox*>(QStringLiteral("NDN_Underscores_CB"))->isChecked())
    std::replace(name.begin(), name.end(), '_', ' ');
  name_demo_->setText(To_Q(name));
  code_demo_->setText(To_Q(expanded("NDC_Template_E")));
}

// ---- commands ---------------------------------------------------------------

void Options_Dialog::Pick_Font(Key key) {
  // The chosen font goes into the edited copy only; Save writes it to the settings, and cancelling
  // the picker leaves everything as it was.
  auto it =
      std::find_if(fonts_.begin(), fonts_.end(), [key](const auto& f) { return f.key == key; });
  if (it == fonts_.end() || !pickers_.font) return;
  // Without a font for this key, the picker starts from the dialog's own font.
  const QFont start = it->font ? Font_Of(*it->font) : font();
  const std::optional<QFont> picked = pickers_.font(this, start);
  if (!picked) return;
  settings::Font_Spec spec = Font_Spec_Of(*picked);
  // The file list shows bold for files with a stored body: its own font is
  // never bold.
  if (key == Key::FileList_Font) spec.bold = false;
  it->font = spec;
  // The dialog itself shows the main font being edited.
  if (key == Key::Main_Font) setFont(Font_Of(spec));
  Show_Fonts();
  Mark_Modified();
}

void Options_Dialog::Pick_Category_Color(int row) {
  // Rejects -1, the row of an empty selection, as well as rows beyond the colours, before
  // indexing.
  if (row < 0 || row >= static_cast<int>(colors_.size()) || !pickers_.color) return;
  const std::optional<QColor> picked =
      pickers_.color(this, Color_Of(colors_[static_cast<std::size_t>(row)]));
  if (!picked || !picked->isValid()) return;
  // 0 is "keep the built-in colour" in the file: pure black is stored as
  // the nearest colour that is not 0.
  std::uint32_t bgr = Bgr_Of(*picked);
  if (bgr == 0) bgr = 0x010101;
  colors_[static_cast<std::size_t>(row)] = bgr;
  Show_Colors();
  Mark_Modified();
}

// The one path check shared by typing, browsing and the user folder button. With `warn` false the
// caller shows the message itself, as Save does.
bool Options_Dialog::Accept_Database_Path(const QString& path, bool warn) {
  const bool accepted = settings::Check_Database_Path(From_Q(path), places_.read_storage) ==
                        settings::Database_Path_Verdict::Accepted;
  if (!accepted && warn) Show_Warning("msg_Wrong_Path_to_DB");
  return accepted;
}

void Options_Dialog::Browse_Database_Path() {
  if (!pickers_.folder) return;
  const auto folder = pickers_.folder(
      this, To_Q(context_.messages->Cap_Text(settings::cap_Database_Path)), database_path_->text());
  if (!folder) return;
  // A refused folder leaves the field as it was, so the earlier path isn't lost.
  if (Accept_Database_Path(*folder, true)) database_path_->setText(*folder);
}

void Options_Dialog::Set_User_Database_Folder() {
  const QString folder = To_Q(places_.user_database_folder);
  if (Accept_Database_Path(folder, true)) database_path_->setText(folder);
}

// Takes effect at once and isn't undone by Cancel. The flag is set only when the erase call
// returns true, and it reaches the caller even if `applied` stays false.
void Options_Dialog::Delete_Search_History() {
  try {
    if (search::Erase_Search_History(*context_.settings, places_.last_search_file,
                                     *context_.prompter, *context_.messages)) {
      result_.search_history_cleared = true;
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"err_Cant_Write_On_Disk",
                                   context_.messages->Cap_Text(settings::cap_Error), e.what(),
                                   true});
  }
}

// Runs immediately after a yes, independent of OK or Apply. An empty folder path is skipped rather
// than passed on for emptying.
void Options_Dialog::Delete_Temp_Files() {
  const settings::Message_Catalogue& m = *context_.messages;
  const Prompt question{"msg_Confirm_Temp_Files_Delete", m.Cap_Text(settings::cap_Confirm_Caption),
                        m.Msg_Text(settings::msg_Confirm_Temp_Files_Delete) + "\n" +
                            m.Msg_Text(settings::msg_Command_Has_No_Undo),
                        false};
  if (!context_.prompter->Ask_Yes_No(question)) return;
  // Quietly, as the rule says: what cannot be deleted (a file still open
  // elsewhere) stays for the next time.
  if (!places_.temp_folder.empty()) platform::Empty_Folder(places_.temp_folder);
}

// Picks the user's file if it exists, then the shipped one if that exists. When neither does, or
// no shipped folder is set, the user's path is returned, so the result may name a file that isn't
// there.
std::string Options_Dialog::Description_Template_To_Read() const {
  const std::string& user = places_.description_template;
  if (places_.shipped_template_folder.empty() || platform::Real_File_System().Exists(user))
    return user;
  const std::string shipped =
      settings::Join_Path(places_.shipped_template_folder, scanning::kNew_Disk_Template_Name);
  return platform::Real_File_System().Exists(shipped) ? shipped : user;
}

// Prepares the user's template, selects the "file" mode and opens the template for editing. On an
// exception it stops before the mode is switched, so the radio buttons keep their state.
void Options_Dialog::Edit_Description_Template() {
  if (places_.description_template.empty()) return;
  try {
    // The user's copy, seeded from the shipped file when there is one.
    const std::string path = scanning::New_Disk_Template_File(
        platform::Real_File_System(), settings::Folder_Of(places_.description_template),
        places_.shipped_template_folder);
    scanning::Create_New_Disk_Template_File(platform::Real_File_System(), path, *context_.prompter,
                                            *context_.messages);
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"err_Cant_Write_On_Disk",
                                   context_.messages->Cap_Text(settings::cap_Error), e.what(),
                                   true});
    return;
  }
  description_mode_[static_cast<std::size_t>(scanning::Description_Mode::From_File)]->setChecked(
      true);
  if (pickers_.open_file) pickers_.open_file(To_Q(places_.description_template));
  // The user's copy may have just come into being, and it takes precedence over the shipped file
  // that the preview read until now.
  Update_Template_Demos();
}

// Starts the picker from the path already in the field; cancelling keeps that text.
void Options_Dialog::Browse_File(QLineEdit* edit, const QString& filter) {
  if (!pickers_.file) return;
  const auto file = pickers_.file(
      this, To_Q(context_.messages->Cap_Text(settings::cap_Select_File)), edit->text(), filter);
  if (file) edit->setText(*file);
}

// The key serves twice: as the identifier handed to the prompter and to look up the message text.
void Options_Dialog::Show_Warning(const std::string& text_key) {
  context_.prompter->Show_Warning({text_key, context_.messages->Cap_Text(settings::cap_Warning),
                                   context_.messages->Text(text_key), true});
}

Options_Result Run_Options_Dialog(Gui_Context& context, Options_Start start, QWidget* parent) {
  Options_Dialog dialog(context, start, Default_Options_Places(context), Default_Options_Pickers(),
                        parent);
  dialog.exec();
  // Returned whether the dialog ended with OK or Cancel, because Apply or clearing the search
  // history may already have taken effect.
  return dialog.Result();
}

}  // namespace tessary::gui
