// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/add_disk_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>

#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/scanning/add_disk_rules.h"
#include "core/scanning/exclude_masks.h"
#include "core/scanning/proposals.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"
#include "gui/support/form_text.h"
#include "gui/disks/waiting_dialog.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"
#include "gui/support/translate.h"
#include "gui/support/worker.h"

namespace tessary::gui {

using scanning::Drive_State;
using settings::Key;

namespace {

// Lets the user choose a drive or folder, reads it, and gathers the record and options for a scan.
// Run() is the way in: it fills the drive list, has Read_Drive() sort the disk into new or
// catalogued and fill frame_, then shows the dialog. OK passes through done() to Confirm(), which
// leaves the checked group and cover for Run() to copy into the record. The handlers share
// reading_, state_ and drives_, whose order matches the drive box; filling_ silences them while
// the code itself changes controls, and description_edited_ keeps proposals off typed text.
constexpr char kSection[] = "Add_Disk";
constexpr int kHelp_Add_Disk = 30;

// Pads to eight hex digits in capitals: 0xbeef gives 0000BEEF.
QString Serial_Text(std::uint32_t serial) {
  return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

// Where a changed rule is written; Fill_Schemes() lists the schemes of this folder together with
// those of the program folder.
std::string User_Scheme_Folder() {
  return settings::Writable_Data_Folder("Is");
}

std::string Program_Scheme_Folder(const Gui_Context& c) {
  return settings::Join_Path(c.program_folder, "Is");
}

}  // namespace

// Returns true for Yes alone. The box is local and exec() blocks, so the handlers may hold
// context, group and on_link by reference.
bool Ask_Update_With_Link(Gui_Context& context, QWidget* parent, std::int32_t disk_id,
                          const std::function<void(std::int32_t)>& on_link) {
  catalogue::TDM& dm = *context.dm;
  const std::int32_t group = dm.Get_Disk_Group(disk_id);
  const QString name = To_Q(dm.Get_Disk_Name(disk_id)).toHtmlEscaped();
  const QString path = To_Q(catalogue::Group_Path_Text(dm, group)).toHtmlEscaped();
  // The value is put in as it comes, markup included, so callers escape names before passing them.
  const auto line = [&](const char* key, const QString& value) {
    return To_Q(settings::Format_Text(context.Text(key), {From_Q(value)}));
  };
  QMessageBox box(QMessageBox::Question, To_Q(context.Text("cap_Confirm_Caption")), QString(),
                  QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("Update_Disk_Question"));
  box.setTextFormat(Qt::RichText);
  // The path goes in last: a group name containing "%1" is then not replaced by the group number.
  const QString link = QStringLiteral("<a href=\"group:%1\">%2</a>").arg(group).arg(path);
  box.setText(line("msg_Warning_Update_Disk", name) + QStringLiteral("<br>") +
              line("msg_Now_Disk_Group", link) + QStringLiteral("<br>") +
              To_Q(context.Text("msg_Update_Or_Choose_Another_Drive")).toHtmlEscaped());
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  QPushButton* no = box.addButton(QMessageBox::No);
  // Help opens the guide and leaves the question open (a message box would
  // take any of its buttons for an answer).
  QPushButton* help = box.addButton(QMessageBox::Help);
  if (auto* button_box = box.findChild<QDialogButtonBox*>())
    QObject::disconnect(help, &QAbstractButton::clicked, button_box, nullptr);
  QObject::connect(help, &QAbstractButton::clicked, &box,
                   [&context] { Open_Url(Help_Url(To_Q(context.program_folder), kHelp_Add_Disk)); });
  // Enter and Escape both mean No, so an update of a catalogued disk needs a deliberate Yes.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);
  // This is the name Qt gives the text label of a message box. Such a label opens links outside
  // the program by default, but a "group:" address has a meaning only here, so that is switched
  // off and the click goes to on_link. The click itself does not answer the question.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, &box, [&](const QString&) {
      if (on_link) on_link(group);
    });
  }
  box.exec();
  return box.clickedButton() == yes;
}

// Builds the controls, connects them, sets the default hooks and then applies the stored choices.
// No drive is read here; that waits for Run(), so the hooks can be replaced in between.
Add_Disk_Dialog::Add_Disk_Dialog(Gui_Context& context, platform::Volumes& volumes, QWidget* parent)
    : Base_Form(context, QString::fromLatin1(kSection), parent), volumes_(volumes) {
  setWindowTitle(QStringLiteral("Add new disk"));
  setMinimumSize(520, 500);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QGridLayout;
  selected_folder_ = new QLabel(this);
  selected_folder_->setObjectName(QStringLiteral("Root_Path_L"));
  QFont bold = selected_folder_->font();
  bold.setBold(true);
  selected_folder_->setFont(bold);
  selected_folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* drive_label = new QLabel(QStringLiteral("Drive"), this);
  drive_label->setObjectName(QStringLiteral("Drive_L"));
  drive_ = new QComboBox(this);
  drive_->setObjectName(QStringLiteral("Drive_CB"));
  // The box is sized for about 24 characters, not for its longest entry, so a long folder path
  // does not widen the dialog.
  drive_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  drive_->setMinimumContentsLength(24);
  select_folder_ = new QToolButton(this);
  select_folder_->setObjectName(QStringLiteral("Select_Folder_B"));
  select_folder_->setText(QStringLiteral("..."));
  refresh_ = new QPushButton(QStringLiteral("Refresh"), this);
  refresh_->setObjectName(QStringLiteral("Refresh_B"));
  explore_button_ = new QPushButton(QStringLiteral("Explore"), this);
  explore_button_->setObjectName(QStringLiteral("Explore_B"));
  state_label_ = new QLabel(this);
  state_label_->setObjectName(QStringLiteral("State_L"));
  top->addWidget(selected_folder_, 0, 1, 1, 4);
  top->addWidget(drive_label, 1, 0);
  top->addWidget(drive_, 1, 1);
  top->addWidget(select_folder_, 1, 2);
  top->addWidget(refresh_, 1, 3);
  top->addWidget(explore_button_, 1, 4);
  top->addWidget(state_label_, 2, 1, 1, 4);
  top->setColumnStretch(1, 1);
  layout->addLayout(top);

  frame_ = new Disks_Attr_Frame(context, Disks_Attr_Frame::Use::Add, this);
  layout->addWidget(frame_, 1);

  auto* bottom = new QHBoxLayout;
  continuous_ = new QCheckBox(QStringLiteral("Continuous adding"), this);
  continuous_->setObjectName(QStringLiteral("Continuous_CB"));
  bottom->addWidget(continuous_);
  bottom->addStretch(1);
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("Ok_B"));
  ok_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("Cancel_B"));
  bottom->addWidget(ok_);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);

  // accept() ends in the virtual done(), where Confirm() can still refuse to close.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // activated comes from the user's choice only; setCurrentIndex() in this code does not start a
  // reading through it.
  connect(drive_, &QComboBox::activated, this, &Add_Disk_Dialog::On_Drive_Chosen);
  connect(select_folder_, &QToolButton::clicked, this, &Add_Disk_Dialog::Pick_Selected_Folder);
  connect(refresh_, &QPushButton::clicked, this, &Add_Disk_Dialog::Refresh_Drives);
  connect(explore_button_, &QPushButton::clicked, this, [this] {
    // Without a selected folder the root of the chosen drive is opened; with no drive either, the
    // path is empty and nothing happens.
    const QString path =
        selected_folder_->text().isEmpty() ? To_Q(Root()) : selected_folder_->text();
    if (!path.isEmpty() && explore) explore(path);
  });
  // Edits of the name or group renew only the proposed description; proposing the name here would
  // overwrite what is being typed.
  connect(frame_, &Disks_Attr_Frame::Name_Edited, this, [this] { Propose(false); });
  connect(frame_, &Disks_Attr_Frame::Group_Edited, this, [this] { Propose(false); });
  // From here on Propose() leaves the description alone until the next reading clears the flag.
  connect(frame_, &Disks_Attr_Frame::Description_Edited, this,
          [this] { description_edited_ = true; });

  // The Options page.
  connect(frame_->Scan_Only_Folders_Box(), &QCheckBox::toggled, this, [this](bool on) {
    // Importing needs files, so the two options exclude each other. Unchecking sends the other box
    // through its own handler as well.
    if (on) frame_->Import_Box()->setChecked(false);
    Update_Option_States();
    Propose(false);
  });
  connect(frame_->Import_Box(), &QCheckBox::toggled, this, [this](bool on) {
    // A scheme that does not load takes the tick back. The signals are blocked so the handler does
    // not run a second time inside itself; the calls below bring the controls up to date.
    if (on && !filling_ && !Load_Chosen_Scheme(true)) {
      const QSignalBlocker block(frame_->Import_Box());
      frame_->Import_Box()->setChecked(false);
    }
    Update_Option_States();
    Propose(false);
  });
  connect(frame_->Scheme_Box(), &QComboBox::currentIndexChanged, this, [this] {
    // Fill_Schemes() clears and refills the box, which changes the index without any choice by the
    // user.
    if (filling_) return;
    // scheme_ has to follow the box while importing is on; if the new scheme does not load,
    // importing is switched off.
    if (frame_->Import_Box()->isChecked() && !Load_Chosen_Scheme(true))
      frame_->Import_Box()->setChecked(false);
    Fill_Rules();
    Propose(false);
  });
  connect(frame_->Rule_List(), &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Fill_Rules() also triggers this signal when it sets the ticks; writing those back would
    // store what was just read.
    if (filling_ || schemes_.Selected() == nullptr) return;
    try {
      const std::string path =
          scanning::Writable_Scheme_Path(*schemes_.Selected(), User_Scheme_Folder());
      // A program scheme is now the user's copy of the same name.
      auto& entry = schemes_.schemes[static_cast<std::size_t>(schemes_.selected)];
      // The entry is changed in place, so Scheme_Path() and the next rule change use the user's
      // file without listing the schemes again.
      entry.path = path;
      entry.user = true;
      scanning::Set_Rule_Active(path, From_Q(item->text()), item->checkState() == Qt::Checked);
      // The loaded scheme_ still has the rule's old state, so it is read again from the file just
      // written.
      if (frame_->Import_Box()->isChecked()) Load_Chosen_Scheme(true);
    } catch (const std::exception& e) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
      // Puts the ticks back to what the file holds. This waits for the event loop because
      // Fill_Rules() deletes the items, and the one that sent this signal is still in use.
      QTimer::singleShot(0, this, [this] { Fill_Rules(); });
    }
  });
  connect(frame_->Rule_List(), &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    // Setting the state raises itemChanged, so a double click is stored by the handler above just
    // like a click on the box.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  connect(frame_->Scheme_Edit_Button(), &QToolButton::clicked, this, [this] {
    if (!edit_schemes) return;
    const std::string current = Scheme_Path();
    edit_schemes(current);
    // The list is read again because editing may have changed the files. The conditional yields a
    // copy of the name, which stays valid while Fill_Schemes() replaces schemes_.
    Fill_Schemes(schemes_.Selected() != nullptr ? schemes_.Selected()->file_name : std::string());
  });
  // Looks at reading_ when called, so it follows the drive read last.
  frame_->estimate_media = [this] {
    return scanning::Estimate_Media_Type(frame_->Media_Code(), reading_.volume.label,
                                         reading_.volume.file_system, reading_.space.total);
  };
  frame_->disk_id_for_code = [this] {
    // A catalogued disk keeps its number. For a new one the next number is offered: with a counter
    // of 41 that is 42.
    return reading_.disk_id > 0 ? reading_.disk_id : context_.dm->CD_Counter + 1;
  };

  // The defaults a desktop gives.
  pick_folder = [this](const QString& title, const QString& start) {
    // Before this dialog is shown (no drive to read), over the main window.
    QWidget* over = isVisible() || parentWidget() == nullptr ? static_cast<QWidget*>(this) : parentWidget();
    return QFileDialog::getExistingDirectory(over, title, start);
  };
  ask_update = [this](std::int32_t disk_id) {
    return Ask_Update_With_Link(context_, this, disk_id,
                                [this](std::int32_t group) { Q_EMIT Group_Link_Activated(group); });
  };
  // index goes in as the drive waited for and comes back as the one chosen in the waiting dialog.
  show_waiting = [this](int& index) {
    Waiting_Dialog wait(context_, volumes_, drives_, index, this);
    wait.exec();
    index = wait.Chosen();
  };
  explore = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

  // The choices the settings give at program start.
  const settings::Settings& s = *context_.settings;
  // The scheme list is still empty at this point. The flag keeps the import box's handler from
  // trying to load a scheme and Propose() from running.
  filling_ = true;
  continuous_->setChecked(s.Get_Bool(Key::Continuous_Adding));
  frame_->Scan_Only_Folders_Box()->setChecked(s.Get_Bool(Key::Scan_Only_Folders));
  // Both may be on in the settings file; scanning folders only then wins, as it does in Options().
  frame_->Import_Box()->setChecked(s.Get_Bool(Key::Import_Files) &&
                                   !s.Get_Bool(Key::Scan_Only_Folders));
  frame_->CDDB_Box()->setChecked(s.Get_Bool(Key::CDDB_Retrieve));
  frame_->CRC_Box()->setChecked(s.Get_Bool(Key::CRC32_Calculation));
  frame_->Set_Exclude_Masks(scanning::Remembered_Exclude_Masks(s));
  remembered_group_ = s.Get_Int(Key::Last_Used_Group);
  filling_ = false;
  Fill_Schemes(s.Get_String(Key::Import_Schema));
  if (frame_->Import_Box()->isChecked() && !Load_Chosen_Scheme(false))
    frame_->Import_Box()->setChecked(false);
  Update_Option_States();
  // Keeps OK and the fields that need a disk disabled until a drive has been read.
  Set_State(Drive_State::No_Drive);
}

void Add_Disk_Dialog::Translate_Self() {
  // The frame's Options page speaks with the add dialog's texts (its
  // section), the rest of the frame with its own.
  Base_Form::Translate_Self();
  frame_->Translate();
  // The last entry is the folder entry, the only one in the box with a translated text; the others
  // name drives.
  if (drive_->count() > 0) {
    drive_->setItemText(drive_->count() - 1,
                        Form_Text(*context_.messages, kSection, "Folder_Item", "Folder..."));
  }
  // Sets the same state again to rewrite its label and the text of OK in the new language.
  Set_State(state_);
}

// ---- Drives ----

void Add_Disk_Dialog::Fill_Drive_Lists() {
  const platform::Drive* chosen =
      Chosen() >= 0 ? &drives_[static_cast<std::size_t>(Chosen())] : nullptr;
  // A copy, because drives_ is replaced next and the pointer would then refer to a drive that is
  // gone.
  const std::optional<platform::Drive> keep =
      chosen != nullptr ? std::optional(*chosen) : std::nullopt;
  drives_ = volumes_.List_Drives(context_.settings->Get_Bool(Key::Scan_Hard_Drives));
  // Picked folders go behind the machine's drives. The preselection below depends on that order,
  // and the box relies on having the same order as drives_.
  for (const platform::Drive& f : folder_drives_) drives_.push_back(f);
  const QSignalBlocker block(drive_);
  drive_->clear();
  for (const platform::Drive& d : drives_) {
    drive_->addItem(To_Q(d.display.empty() ? d.Scan_Root() : d.display));
    drive_->setItemData(drive_->count() - 1, To_Q(d.Scan_Root()), Qt::ToolTipRole);
  }
  // One entry more than drives_ has: with three drives, entries 0 to 2 are drives and 3 is the
  // folder entry, for which Chosen() gives -1.
  drive_->addItem(Form_Text(*context_.messages, kSection, "Folder_Item", "Folder..."));
  int index = -1;
  // A preferred drive comes before the one chosen until now, and both are searched for anew
  // because their positions may have moved.
  if (preferred_) index = scanning::Find_Drive(drives_, *preferred_);
  if (index < 0 && keep) index = scanning::Find_Drive(drives_, *keep);
  // The preselection looks at the machine's drives only.
  if (index < 0) {
    // Cuts the folders off the end, so an index into this list also fits drives_: with three
    // drives and two folders the first three are looked at.
    std::vector<platform::Drive> machine(
        drives_.begin(), drives_.end() - static_cast<std::ptrdiff_t>(folder_drives_.size()));
    index = scanning::Preselected_Drive(machine);
  }
  drive_->setCurrentIndex(index);
}

void Add_Disk_Dialog::Prefer_Drive(const platform::Drive& drive) {
  // Takes effect at the next Fill_Drive_Lists(). Run() clears it after filling, so it has to be
  // set before each run it is meant for.
  preferred_ = drive;
}

// Gives an index that is valid in drives_, or -1 when nothing or the folder entry is selected.
// Callers test it before they index.
int Add_Disk_Dialog::Chosen() const {
  const int index = drive_->currentIndex();
  return index >= 0 && static_cast<std::size_t>(index) < drives_.size() ? index : -1;
}

// Empty when no drive is chosen.
std::string Add_Disk_Dialog::Root() const {
  const int index = Chosen();
  return index < 0 ? std::string() : drives_[static_cast<std::size_t>(index)].Scan_Root();
}

// Adds a picked folder to the drive list and selects it. False when the choice was cancelled or is
// not a readable folder; the list is then unchanged.
bool Add_Disk_Dialog::Pick_Folder_Disk() {
  const QString folder =
      pick_folder
          ? pick_folder(To_Q(context_.Text("cap_Select_Folders_For_Scan")), QDir::homePath())
          : QString();
  if (folder.isEmpty()) return false;
  std::error_code ec;
  // Resolves links and relative parts, so one folder reached by two paths is recognised as the
  // same. Errors come back in ec instead of as an exception.
  const std::filesystem::path real = std::filesystem::canonical(From_Q(folder), ec);
  if (ec || !std::filesystem::is_directory(real, ec)) {
    context_.prompter->Show_Warning(
        {"msg_Wrong_Path", context_.Text("cap_Warning"), context_.Text("msg_Wrong_Path"), true});
    return false;
  }
  platform::Drive d;
  d.root = real.string();
  // Roots end in "/" here; Pick_Selected_Folder() cuts that character off and compares with it.
  if (d.root.back() != '/') d.root += '/';
  d.kind = platform::Drive_Kind::Fixed;
  d.display = d.root;
  // A folder picked twice is kept once. The list lives as long as the dialog, so the folder is
  // still offered after a refresh.
  if (scanning::Find_Drive(folder_drives_, d) < 0) folder_drives_.push_back(d);
  // Lends preferred_ to Fill_Drive_Lists() to select this folder, then clears it so that a later
  // refresh keeps the user's own choice.
  preferred_ = d;
  Fill_Drive_Lists();
  preferred_.reset();
  return true;
}

void Add_Disk_Dialog::On_Drive_Chosen(int index) {
  if (index == drive_->count() - 1) {
    // "Folder...": a folder becomes a disk of its own.
    if (!Pick_Folder_Disk()) {
      // Nothing is left selected after a cancelled pick, and Read_Drive() below then shows the
      // state without a drive.
      const QSignalBlocker block(drive_);
      drive_->setCurrentIndex(-1);
    }
  }
  // The folder belonged to the drive chosen before and cannot limit the scan of this one.
  selected_folder_->clear();
  Read_Drive(false);
}

void Add_Disk_Dialog::Refresh_Drives() {
  Fill_Drive_Lists();
  // If the search found no drive to select, the first one is taken, so a refresh reads something
  // whenever there is a drive.
  if (Chosen() < 0 && !drives_.empty()) drive_->setCurrentIndex(0);
  Read_Drive(false);
}

void Add_Disk_Dialog::Pick_Selected_Folder() {
  const std::string root = Root();
  if (root.empty() || !pick_folder) return;
  const QString start = selected_folder_->text().isEmpty() ? To_Q(root) : selected_folder_->text();
  const QString folder = pick_folder(To_Q(context_.Text("cap_Select_Folders_For_Scan")), start);
  if (folder.isEmpty()) return;
  std::error_code ec;
  const std::string real = std::filesystem::canonical(From_Q(folder), ec).string();
  // The root without its final "/", for comparing with a canonical path: "/media/cd/" gives
  // "/media/cd", while "/" is kept. The prefix test below uses the full root, so "/media/cd/music"
  // is inside it and "/media/cd2" is not.
  const std::string bare_root = root.size() > 1 ? root.substr(0, root.size() - 1) : root;
  // Only a folder inside the chosen drive limits its scan.
  if (ec || real == bare_root || real.compare(0, root.size(), root) != 0) {
    // Picking the root itself means the whole drive, so the limit is lifted without a warning.
    if (!ec && real == bare_root)
      selected_folder_->clear();
    else
      context_.prompter->Show_Warning(
          {"msg_Wrong_Path", context_.Text("cap_Warning"), context_.Text("msg_Wrong_Path"), true});
    return;
  }
  selected_folder_->setText(To_Q(real));
}

// ---- Reading ----

void Add_Disk_Dialog::Read_Drive(bool first) {
  // Starts from an empty reading, so nothing of the previous disk survives an early return. first
  // is true only for the reading Run() starts with; it allows the folder question and the error
  // message for a missing drive.
  reading_ = {};
  description_edited_ = false;
  if (Chosen() < 0 && first && drives_.empty()) {
    // No drive on this machine: reading a folder is what is left.
    Pick_Folder_Disk();
  }
  int index = Chosen();
  if (index < 0) {
    Clear_Disk_Info();
    Set_State(Drive_State::No_Drive);
    // Later readings without a drive only show the state; the message belongs to the start, where
    // Run() gives up afterwards.
    if (first) {
      context_.prompter->Show_Error({"err_Need_CD_Path", context_.Text("cap_Error"),
                                     context_.Text("err_Need_CD_Path"), true});
    }
    return;
  }
  // Passes the wait on to the show_waiting hook. The index is a reference, so the user can turn to
  // another drive while waiting; without a hook it stays as it was.
  struct Waiting final : scanning::Wait_Front_End {
    Add_Disk_Dialog& d;
    explicit Waiting(Add_Disk_Dialog& dialog) : d(dialog) {}
    void Show_Waiting(int& i) override {
      if (d.show_waiting) d.show_waiting(i);
    }
  } waiting(*this);
  const bool ready = scanning::Wait_For_Disk(volumes_, drives_, index, waiting);
  // The wait may have ended on another drive. The box has to follow before Root() is called,
  // because Root() reads the box.
  if (index != Chosen() && index >= 0 && static_cast<std::size_t>(index) < drives_.size()) {
    const QSignalBlocker block(drive_);
    drive_->setCurrentIndex(index);
  }
  if (!ready) {
    Clear_Disk_Info();
    Set_State(Drive_State::No_Disk);
    return;
  }
  const std::string root = Root();
  reading_ = scanning::Read_Drive(*context_.dm, volumes_, root);
  // Tested again because the reading itself can still report that there is no disk.
  if (reading_.state == Drive_State::No_Disk) {
    Clear_Disk_Info();
    Set_State(Drive_State::No_Disk);
    return;
  }
  const settings::Message_Catalogue& m = *context_.messages;
  frame_->Fill_Media_Types(reading_.media_code);
  frame_->Set_Cover_File(QString());
  // A catalogued disk may not be the one the user wants to add, so another drive can be looked
  // for. If a better one is found, the call with first as false does the whole reading for it, and
  // this one must return without filling the fields again.
  if (reading_.state == Drive_State::Catalogued_Disk &&
      scanning::Try_Smart_Drive_Select(first, drives_.size(),
                                       context_.settings->Get_Bool(Key::Smart_Drive_Select),
                                       reading_.disk_id)) {
    const int better = scanning::Smart_Drive_Select(*context_.dm, volumes_, drives_);
    if (better >= 0 && better != Chosen()) {
      const QSignalBlocker block(drive_);
      drive_->setCurrentIndex(better);
      Read_Drive(false);
      return;
    }
  }
  // The date stays empty here; Enter_New_Disk() and Enter_Catalogued_Disk() show the values again
  // once loading_date_ is known.
  frame_->Show_Disk_Info(To_Q(reading_.volume.label), Serial_Text(reading_.volume.serial),
                         To_Q(reading_.volume.file_system), QString(),
                         To_Q(m.Size_To_Str(reading_.space.total)),
                         To_Q(m.Size_To_Str(reading_.space.free)));
  if (reading_.state == Drive_State::New_Disk) {
    Enter_New_Disk();
  } else {
    Enter_Catalogued_Disk();
  }
  // A selected folder that is gone no longer limits the scan.
  if (!selected_folder_->text().isEmpty() && !QFileInfo(selected_folder_->text()).isDir())
    selected_folder_->clear();
}

void Add_Disk_Dialog::Clear_Disk_Info() {
  frame_->Show_Disk_Info({}, {}, {}, {}, {}, {});
  // Without a disk there is nothing the selected folder could limit.
  selected_folder_->clear();
}

void Add_Disk_Dialog::Enter_New_Disk() {
  // A new disk is dated now; Run() later passes the same date to the record, so it matches what is
  // shown.
  loading_date_ = context_.dm->Now();
  frame_->Fill_Groups();
  frame_->Set_Group(scanning::Group_For_New_Disk(*context_.dm, default_group_, remembered_group_));
  frame_->Fill_Locations(0);
  frame_->Barcode_Edit()->clear();
  frame_->Price_Edit()->clear();
  frame_->Set_Specimens({});
  frame_->Show_Disk_Info(To_Q(reading_.volume.label), Serial_Text(reading_.volume.serial),
                         To_Q(reading_.volume.file_system),
                         To_Q(context_.messages->DateTime_To_Str(loading_date_)),
                         To_Q(context_.messages->Size_To_Str(reading_.space.total)),
                         To_Q(context_.messages->Size_To_Str(reading_.space.free)));
  // Has to come before Propose(), which does nothing unless state_ says the disk is new.
  Set_State(Drive_State::New_Disk);
  Propose(true);
}

void Add_Disk_Dialog::Enter_Catalogued_Disk() {
  catalogue::T_Disk_Params old;
  context_.dm->Get_Disk_Params(reading_.disk_id, old);
  // Keeps the date of the catalogue entry, so an update does not make the disk look newly added.
  loading_date_ = old.Loading_Date;
  frame_->Fill_Groups();
  const catalogue::TAdditional_Groups extra = frame_->Extra_Groups();
  old.Additional_Groups = extra;  // the extra groups offered stay as the run chose them
  frame_->Show_Params(old);
  // The disk type is the new reading's when the catalogue has none.
  frame_->Fill_Media_Types(old.CDType != 0 ? old.CDType : reading_.media_code);
  frame_->Show_Disk_Info(To_Q(reading_.volume.label), Serial_Text(reading_.volume.serial),
                         To_Q(reading_.volume.file_system),
                         To_Q(context_.messages->DateTime_To_Str(loading_date_)),
                         To_Q(context_.messages->Size_To_Str(reading_.space.total)),
                         To_Q(context_.messages->Size_To_Str(reading_.space.free)));
  // No proposals follow: the stored name and description stand, and Propose() would return for
  // this state.
  Set_State(Drive_State::Catalogued_Disk);
}

void Add_Disk_Dialog::Set_State(Drive_State state) {
  state_ = state;
  // Indexed by the value of the state, so the order of these keys has to match the order of the
  // Drive_State values.
  const char* keys[] = {"cap_No_Drive", "cap_No_Disk", "cap_New_Disk", "cap_Update_Disk"};
  state_label_->setText(To_Q(context_.Text(keys[static_cast<int>(state)])));
  const bool disk = state == Drive_State::New_Disk || state == Drive_State::Catalogued_Disk;
  ok_->setText(To_Q(context_.Text(state == Drive_State::Catalogued_Disk ? "cap_Button_Update_Disk"
                                                                        : "cap_Button_New_Disk")));
  ok_->setEnabled(disk);
  frame_->Group_Box()->setEnabled(disk);
  frame_->Description_Edit()->setEnabled(disk);
  explore_button_->setEnabled(disk);
  // A folder picked as a disk is already the limit of its scan, so no second folder is offered
  // inside it.
  select_folder_->setEnabled(disk && !reading_.volume.is_folder);
}

// With name_and_code true, after a new disk was read, name, code and description are proposed.
// With false, after an edit or a changed option, only the description is.
void Add_Disk_Dialog::Propose(bool name_and_code) {
  // Proposals are for a new disk, and the description only while the user
  // has not typed into it since the drive was read.
  if (filling_ || context_.dm == nullptr || state_ != Drive_State::New_Disk) return;
  if (description_edited_ && !name_and_code) return;
  scanning::Proposal_Input in;
  in.reading = &reading_;
  in.root = Root();
  const int index = Chosen();
  // Stands in for the device name when no drive is chosen.
  in.device_name = index >= 0 ? drives_[static_cast<std::size_t>(index)].Device_Name() : "-";
  in.group_path = From_Q(frame_->Group_Text());
  in.options = Options();
  in.scheme_name = Scheme_Name();
  // The typed name is given only on an edit, so the description can use it; for a new disk it is
  // left empty.
  if (!name_and_code) in.disk_name = From_Q(frame_->Name_Edit()->text());
  const scanning::Proposals p =
      scanning::Make_Proposals(*context_.dm, *context_.settings, *context_.messages, in);
  if (!description_edited_ && !p.description.empty()) {
    // Blocked so that text set here does not count as typing, which would set description_edited_
    // and end the proposals.
    const QSignalBlocker block(frame_->Description_Edit());
    frame_->Description_Edit()->setPlainText(To_Q(p.description));
  }
  if (name_and_code) {
    frame_->Name_Edit()->setText(To_Q(p.name));
    frame_->Code_Edit()->setText(To_Q(p.code));
  }
}

// ---- Schemes ----

void Add_Disk_Dialog::Fill_Schemes(const std::string& select) {
  // Clearing and refilling moves the current index; the flag stops the box's handler from loading
  // a scheme at each step.
  filling_ = true;
  schemes_ =
      scanning::List_All_Schemes(User_Scheme_Folder(), Program_Scheme_Folder(context_), select);
  QComboBox* box = frame_->Scheme_Box();
  box->clear();
  for (const scanning::Scheme_Entry& e : schemes_.schemes)
    box->addItem(To_Q(scanning::Scheme_Display_Name(e.file_name)));
  box->setCurrentIndex(schemes_.selected);
  filling_ = false;
  // Runs after filling_ is cleared, so that unchecking the box also reaches Propose() through its
  // handler. A scheme gone from the list cannot stay switched on.
  if (frame_->Import_Box()->isChecked() && !Load_Chosen_Scheme(true))
    frame_->Import_Box()->setChecked(false);
  Fill_Rules();
}

// The box and schemes_.schemes have the same order. Empty when no scheme is selected.
std::string Add_Disk_Dialog::Scheme_Path() const {
  const int index = frame_->Scheme_Box()->currentIndex();
  if (index < 0 || static_cast<std::size_t>(index) >= schemes_.schemes.size()) return {};
  return schemes_.schemes[static_cast<std::size_t>(index)].path;
}

std::string Add_Disk_Dialog::Scheme_Name() const {
  return From_Q(frame_->Scheme_Box()->currentText());
}

// Loads the selected scheme into scheme_ and returns whether that worked. tell decides whether the
// user hears why not; switching importing off is left to the caller.
bool Add_Disk_Dialog::Load_Chosen_Scheme(bool tell) {
  const int index = frame_->Scheme_Box()->currentIndex();
  if (index >= 0) {
    // Keeps the list's own selection in step with the box; the rule handler works through
    // Selected().
    schemes_.selected = index;
  }
  const std::string path = Scheme_Path();
  // Set beforehand, so that with an empty path the result of an earlier load is not taken for
  // success.
  scheme_.Result = scanning::TImport_Scheme_Parser::kNo_File;
  if (!path.empty()) scheme_.Load_Scheme(path);
  if (scheme_.Result == scanning::TImport_Scheme_Parser::kLoaded) return true;
  if (tell) {
    const std::string why =
        path.empty() ? std::string("no import scheme") : scanning::Scheme_Load_Error(scheme_);
    context_.prompter->Show_Error({"scheme", context_.Text("cap_Error"), why, true});
  }
  return false;
}

void Add_Disk_Dialog::Fill_Rules() {
  // The flag is false when this ends, so a caller that still needs it set cannot call this in
  // between.
  filling_ = true;
  QListWidget* list = frame_->Rule_List();
  list->clear();
  const int index = frame_->Scheme_Box()->currentIndex();
  if (index >= 0) schemes_.selected = index;
  // A parser of its own: showing the rules leaves scheme_ alone. A scheme that does not load gives
  // an empty list.
  scanning::TImport_Scheme_Parser shown;
  if (!Scheme_Path().empty() &&
      shown.Load_Scheme(Scheme_Path()) == scanning::TImport_Scheme_Parser::kLoaded) {
    for (const scanning::T_Scheme_Element& rule : shown.Rules) {
      auto* item = new QListWidgetItem(To_Q(rule.Name), list);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(rule.Active ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = false;
}

// Each of the two exclusive options disables the other while it is on; the scheme and its rules
// can be used only with importing on.
void Add_Disk_Dialog::Update_Option_States() {
  const bool folders_only = frame_->Scan_Only_Folders_Box()->isChecked();
  const bool import = frame_->Import_Box()->isChecked();
  frame_->Import_Box()->setEnabled(!folders_only);
  frame_->Scan_Only_Folders_Box()->setEnabled(!import);
  frame_->Scheme_Box()->setEnabled(import);
  frame_->Rule_List()->setEnabled(import);
}

scanning::Scan_Options Add_Disk_Dialog::Options() const {
  scanning::Scan_Options o;
  o.scan_only_folders = frame_->Scan_Only_Folders_Box()->isChecked();
  // Folders only overrules importing even if both boxes should be ticked.
  o.import_files = frame_->Import_Box()->isChecked() && !o.scan_only_folders;
  o.calculate_crc = frame_->CRC_Box()->isChecked();
  o.exclude_masks = frame_->Exclude_Masks();
  return o;
}

void Add_Disk_Dialog::Save_Choices() {
  settings::Settings& s = *context_.settings;
  // With no scheme selected the stored one is kept and not overwritten with an empty name.
  if (frame_->Scheme_Box()->currentIndex() >= 0) s.Set_String(Key::Import_Schema, Scheme_Name());
  s.Set_Bool(Key::Continuous_Adding, continuous_->isChecked());
  s.Set_Bool(Key::Scan_Only_Folders, frame_->Scan_Only_Folders_Box()->isChecked());
  s.Set_Bool(Key::Import_Files, frame_->Import_Box()->isChecked());
  s.Set_Bool(Key::CDDB_Retrieve, frame_->CDDB_Box()->isChecked());
  s.Set_Bool(Key::CRC32_Calculation, frame_->CRC_Box()->isChecked());
  // Zero means no group was remembered, and the stored group then stays.
  if (remembered_group_ > 0) s.Set_Int(Key::Last_Used_Group, remembered_group_);
}

// ---- Running ----

bool Add_Disk_Dialog::Run(catalogue::T_Disk_Params& p, std::int32_t default_group,
                          scanning::Scan_Options& options, bool& continuous) {
  // The dialog object can be run again, so each run first clears what the last one left. p brings
  // the extra groups in and carries the finished record out; it is filled only after OK, and false
  // means nothing is to be scanned.
  selected_folder_->clear();
  default_group_ = default_group;
  {
    const QSignalBlocker block(frame_->Description_Edit());
    frame_->Description_Edit()->clear();
  }
  description_edited_ = false;
  frame_->Pages()->setCurrentIndex(0);
  frame_->Fill_Groups();
  frame_->Set_Group(0);
  frame_->Fill_Locations(0);
  // Set before the reading, because Enter_Catalogued_Disk() takes the extra groups from the frame.
  frame_->Set_Extra_Groups(p.Additional_Groups);
  Set_State(Drive_State::No_Drive);
  Fill_Drive_Lists();
  // The preference holds for this one filling; later refreshes follow the user's choice.
  preferred_.reset();
  Read_Drive(true);
  // Asked only about the disk found at the start. If the user turns to a catalogued disk later,
  // the changed text of OK tells of the update.
  if (state_ == Drive_State::Catalogued_Disk) {
    if (!ask_update || !ask_update(reading_.disk_id)) return false;
  }
  // Without a disk the dialog is not shown at all.
  if (state_ != Drive_State::New_Disk && state_ != Drive_State::Catalogued_Disk) return false;
  frame_->Set_Extra_Groups(p.Additional_Groups);
  // The name is what a user looks at and types over first.
  frame_->Name_Edit()->setFocus();
  frame_->Name_Edit()->selectAll();
  // Accepted means Confirm() has succeeded, so confirmed_group_ and confirmed_cover_ below belong
  // to this run.
  if (exec() != QDialog::Accepted) return false;

  // OK: the record for the scan.
  scanning::Fill_From_Reading(p, reading_, Root(), loading_date_);
  // -1 marks a new disk; a catalogued one is updated under its own number.
  p.Disk_ID = state_ == Drive_State::Catalogued_Disk ? reading_.disk_id : -1;
  frame_->Collect(p);
  // Follows Collect(), so the group and cover that Confirm() settled replace those taken from the
  // fields.
  p.Heading_ID = confirmed_group_;
  p.Cover_Image_File = confirmed_cover_;
  options = Options();
  p.Adding_Mode = scanning::Adding_Mode_Code(options);
  // The options, the masks and the group are offered again next time, also
  // after a start that did not end well.
  try {
    scanning::Remember_Exclude_Masks(*context_.settings, options.exclude_masks);
    Save_Choices();
  } catch (const std::exception&) {
    // A settings file that cannot be written costs the remembered choices only.
  }
  p.Selected_Folder.clear();
  // Looked at once more, since the folder may have gone while the dialog was open; the whole drive
  // is then scanned.
  if (!selected_folder_->text().isEmpty() && QFileInfo(selected_folder_->text()).isDir()) {
    p.Selected_Folder = From_Q(selected_folder_->text());
  }
  continuous = continuous_->isChecked();
  return true;
}

// Checks everything that can stop the scan while the dialog is still open. Each failure returns
// false, so the user can correct the field and press OK again.
bool Add_Disk_Dialog::Confirm() {
  if (!frame_->Check_Typed_Fields()) return false;
  // The cover must be a picture; a pasted one is saved for the scan.
  QString cover;
  if (!frame_->Take_Cover_To_Store(cover)) return false;
  const QString group_text = frame_->Group_Text();
  // An empty group text passes here and is left to Check_Add_Confirm() below.
  if (!group_text.trimmed().isEmpty() && !scanning::Group_Path_Well_Formed(From_Q(group_text))) {
    context_.prompter->Show_Warning({"err_Wrong_New_Group_Name", context_.Text("cap_Warning"),
                                     context_.Text("err_Wrong_New_Group_Name"), true});
    frame_->Pages()->setCurrentWidget(frame_->Common_Page());
    frame_->Group_Box()->setFocus();
    return false;
  }
  // A trial record for the checks; only its group is kept, and Run() collects the fields again.
  catalogue::T_Disk_Params p;
  frame_->Collect(p);
  p.Disk_Size = reading_.space.total;
  scanning::Confirm_Checks checks;
  checks.group_text = From_Q(group_text);
  const scanning::Scan_Options o = Options();
  checks.import_files = o.import_files;
  checks.calculate_crc = o.calculate_crc;
  if (o.import_files) checks.scheme_file = Scheme_Path();
  // Measured only when an option reads file contents and the size is not known yet. It is kept in
  // reading_, so a second OK need not walk the folder again.
  if (reading_.volume.is_folder && (o.import_files || o.calculate_crc) && !reading_.folder_size) {
    // A folder is weighed by what it holds; the walk runs off the window.
    Progress_Dialog measuring(To_Q(context_.Text("cap_Add_Disk_Progress_Caption")), this);
    scanning::Drive_Reading& r = reading_;
    // Taken before the run, because Root() reads the drive box and the work must not touch
    // controls.
    const std::string root = Root();
    measuring.Run([this, &r, root](Progress&) { scanning::Measure_Folder(volumes_, r, root); });
  }
  checks.folder_size = reading_.folder_size;
  // Given as a pointer, so the check can change the group that Save_Choices() stores.
  checks.remembered_group = &remembered_group_;
  std::string failed;
  if (!scanning::Check_Add_Confirm(*context_.dm, p, checks, failed)) {
    // failed names the check that refused. Group and name problems lead to the common page, the
    // others to the options page, with the focus on the field concerned.
    if (failed == "group" || failed == "msg_Disk_Name_Required" || failed == "name_too_long") {
      frame_->Pages()->setCurrentWidget(frame_->Common_Page());
      if (failed == "group") {
        frame_->Group_Box()->setFocus();
      } else {
        frame_->Name_Edit()->setFocus();
      }
    } else {
      frame_->Pages()->setCurrentWidget(frame_->Options_Page());
      if (failed == "msg_Confirm_CRC32_Big_Disk") {
        frame_->CRC_Box()->setFocus();
      } else {
        // Importing is switched off, so pressing OK again goes on without the scheme.
        if (failed == "scheme") frame_->Import_Box()->setChecked(false);
        frame_->Import_Box()->setFocus();
      }
    }
    return false;
  }
  confirmed_group_ = p.Heading_ID;
  confirmed_cover_ = From_Q(cover);
  return true;
}

void Add_Disk_Dialog::done(int result) {
  // Returning without the base call keeps the dialog open. Cancel and Escape arrive with another
  // result and skip the checks.
  if (result == QDialog::Accepted && !Confirm()) return;
  Base_Form::done(result);
}

void Add_Disk_Dialog::wheelEvent(QWheelEvent* event) {
  // The wheel over the dialog turns the pages of the frame.
  QTabWidget* pages = frame_->Pages();
  // Turning the wheel down goes to the next page, turning it up to the one before.
  const int step = event->angleDelta().y() < 0 ? 1 : -1;
  int index = pages->currentIndex();
  // Skips hidden pages. At most one full round is made, so with no other visible page the index
  // ends where it began.
  for (int i = 0; i < pages->count(); ++i) {
    // Adding the count keeps the value from going negative: from page 0 of 3 a step back gives (0
    // - 1 + 3) % 3 = 2.
    index = (index + step + pages->count()) % pages->count();
    if (pages->isTabVisible(index)) break;
  }
  pages->setCurrentIndex(index);
  event->accept();
}

}  // namespace tessary::gui
