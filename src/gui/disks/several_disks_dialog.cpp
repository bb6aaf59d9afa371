// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/several_disks_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/catalogue/disks.h"
#include "core/catalogue/groups.h"
#include "core/catalogue/media_types.h"
#include "core/report/disk_batch.h"
#include "gui/loans/edit_list_dialog.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {
// Builds a grid of editors and turns a press on a row's button into a Disk_Batch_Edit with one
// field set. The click handler passes the price and barcode through their checks first, then Apply
// hands the edit and disk_ids_ to the report code. Leaving one of those two boxes runs the same
// check through eventFilter and a zero timer, with checking_ shared between them so that one
// warning does not set off another. applied_ keeps any success until Edit_Several_Disks_Dialog
// returns it.
constexpr int kHelp_Several_Disks = 46;
}  // namespace

namespace {

// The object name is the row name plus "_Apply_B", for example "Price_Apply_B". Apply_Button finds
// the button by that name, so the two must change together.
QPushButton* Apply_Button_For(QWidget* parent, const QString& row) {
  auto* b = new QPushButton(QStringLiteral(">"), parent);
  b->setObjectName(row + QStringLiteral("_Apply_B"));
  b->setMaximumWidth(32);
  return b;
}

}  // namespace

// Runs in an order that matters: the editors and rows come first, then the handlers that use them,
// and last the switch-off for a catalogue that is not writable, which has to find the buttons
// already made. The catalogue pointer is dereferenced here, so it must not be null.
Several_Disks_Dialog::Several_Disks_Dialog(Gui_Context& context, std::vector<std::int32_t> disk_ids,
                                           QWidget* parent)
    : Base_Form(context, QStringLiteral("Edit_Several_Disks"), parent),
      disk_ids_(std::move(disk_ids)) {
  setWindowTitle(QStringLiteral("MultiDisk property"));
  resize(520, 420);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  int row = 0;
  // Lays out label, editor and apply button in the next free grid row. The row counter is captured
  // by reference, so the order of the calls is the order on screen. The button is returned so that
  // its handler can be connected further down.
  auto add_row = [&](const QString& name, const QString& caption, QWidget* editor) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(name + QStringLiteral("_L"));
    label->setBuddy(editor);
    grid->addWidget(label, row, 0, Qt::AlignTop);
    grid->addWidget(editor, row, 1);
    QPushButton* apply = Apply_Button_For(this, name);
    grid->addWidget(apply, row, 2, Qt::AlignTop);
    ++row;
    return apply;
  };
  catalogue::TDM& dm = *context_.dm;

  auto* location_row = new QWidget(this);
  auto* location_layout = new QHBoxLayout(location_row);
  location_layout->setContentsMargins(0, 0, 0, 0);
  location_ = new QComboBox(location_row);
  location_->setObjectName(QStringLiteral("Location_CB"));
  auto* locations = new QPushButton(QStringLiteral("..."), location_row);
  locations->setObjectName(QStringLiteral("Locations_B"));
  locations->setMaximumWidth(32);
  location_layout->addWidget(location_, 1);
  location_layout->addWidget(locations);
  // Needs location_ to exist. The box is still empty here, so the earlier choice reads as 0 and
  // the blank entry ends up selected.
  Fill_Locations();
  QPushButton* location_apply =
      add_row(QStringLiteral("Location"), QStringLiteral("Location"), location_row);
  // The location list editor; the choice is refilled after it, keeping the
  // chosen location when it still exists.
  connect(locations, &QPushButton::clicked, this, [this] {
    Edit_List_Dialog editor(context_, Edit_List_Dialog::List::Locations, this);
    editor.exec();
    if (editor.Changed()) Fill_Locations();
  });

  media_ = new QComboBox(this);
  media_->setObjectName(QStringLiteral("Disk_Type_CB"));
  // Steps through the media kinds as consecutive integers, both ends included. Each entry carries
  // its media code as item data, which is what the apply handler reads, not the position in the
  // list.
  for (int kind = catalogue::kMedia_None; kind <= catalogue::kMedia_Hard; ++kind) {
    for (const auto& c : catalogue::Media_Choices(kind)) media_->addItem(To_Q(c.name), c.code);
  }
  QPushButton* media_apply = add_row(QStringLiteral("Media"), QStringLiteral("Media type"), media_);

  price_ = new QLineEdit(this);
  price_->setObjectName(QStringLiteral("Price_E"));
  // Sends the box's events through eventFilter, which watches for the loss of focus.
  price_->installEventFilter(this);
  QPushButton* price_apply = add_row(QStringLiteral("Price"), QStringLiteral("Price"), price_);

  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("Description_M"));
  description_->setMaximumHeight(90);
  QPushButton* description_apply =
      add_row(QStringLiteral("Description"), QStringLiteral("Description"), description_);

  barcode_ = new QLineEdit(this);
  barcode_->setObjectName(QStringLiteral("Barcode_E"));
  barcode_->installEventFilter(this);
  QPushButton* barcode_apply =
      add_row(QStringLiteral("Barcode"), QStringLiteral("Barcode"), barcode_);

  group_ = new QComboBox(this);
  group_->setObjectName(QStringLiteral("Group_CB"));
  {
    const auto& t = dm.Heading_T;
    const int id = dm.heading_col.Id;
    // Path comes first in the pair, so the sort below orders by path and falls back to the id
    // where two paths are equal.
    std::vector<std::pair<std::string, int>> groups;
    for (std::size_t r = 0; r < t.Row_Count(); ++r) {
      const auto g = static_cast<std::int32_t>(t.Int(id, r));
      groups.emplace_back(catalogue::Group_Path_Text(dm, g), g);
    }
    std::sort(groups.begin(), groups.end());
    for (const auto& [path, g] : groups) group_->addItem(To_Q(path), g);
    // Shown at the first disk's group, so ">" alone changes nothing there.
    if (!disk_ids_.empty())
      group_->setCurrentIndex(std::max(0, group_->findData(dm.Get_Disk_Group(disk_ids_.front()))));
  }
  QPushButton* group_apply = add_row(QStringLiteral("Group"), QStringLiteral("Group"), group_);

  auto* codes_row = new QWidget(this);
  auto* codes_layout = new QHBoxLayout(codes_row);
  codes_layout->setContentsMargins(0, 0, 0, 0);
  code_template_ = new QLineEdit(codes_row);
  code_template_->setObjectName(QStringLiteral("Code_Template_E"));
  code_template_->setEnabled(false);  // takes part in no operation
  codes_ = new QLineEdit(codes_row);
  codes_->setObjectName(QStringLiteral("Codes_E"));
  codes_->setReadOnly(true);
  codes_layout->addWidget(code_template_, 1);
  codes_layout->addWidget(codes_, 3);
  QPushButton* code_apply = add_row(QStringLiteral("Code"), QStringLiteral("Disk code"), codes_row);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("Close_B"));
  buttons->addWidget(close);
  auto* help = new QPushButton(QStringLiteral("Help"), this);
  help->setObjectName(QStringLiteral("Help_B"));
  // Push buttons in a dialog are auto-default; without this, Enter could trigger Help.
  help->setAutoDefault(false);
  connect(help, &QPushButton::clicked, this,
          [this] { Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Several_Disks)); });
  buttons->addWidget(help);
  layout->addStretch(1);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &Several_Disks_Dialog::reject);

  // Each of these handlers starts from a fresh edit and sets a single field, leaving the others at
  // their defaults, so a press on one row does not carry along what stands in the other editors.
  connect(location_apply, &QPushButton::clicked, this, [this] {
    report::Disk_Batch_Edit e;
    e.location_id = location_->currentData().toInt();
    Apply(e);
  });
  connect(media_apply, &QPushButton::clicked, this, [this] {
    report::Disk_Batch_Edit e;
    e.media_code = media_->currentData().toInt();
    Apply(e);
  });
  connect(price_apply, &QPushButton::clicked, this, [this] {
    // The check is repeated on the press, since the one made on leaving the box only warns and
    // does not block the button. A wrong price ends here, before the question is asked.
    if (!Check_Price()) return;
    report::Disk_Batch_Edit e;
    e.price = report::Parse_Price_Text(From_Q(price_->text()),
                                       context_.messages->Units().decimal_separator);
    Apply(e);
  });
  connect(description_apply, &QPushButton::clicked, this, [this] {
    report::Disk_Batch_Edit e;
    e.description = From_Q(description_->toPlainText());
    Apply(e);
  });
  connect(barcode_apply, &QPushButton::clicked, this, [this] {
    if (!Check_Barcode()) return;
    report::Disk_Batch_Edit e;
    e.barcode = From_Q(barcode_->text());
    Apply(e);
  });
  connect(group_apply, &QPushButton::clicked, this, [this] {
    // With no entry in the box the index is -1 and the item data would read as group 0.
    if (group_->currentIndex() < 0) return;
    report::Disk_Batch_Edit e;
    e.group_id = group_->currentData().toInt();
    Apply(e);
  });
  connect(code_apply, &QPushButton::clicked, this, [this] {
    // Only a flag is set: the edit carries no text from the code boxes.
    report::Disk_Batch_Edit e;
    e.codes_from_ids = true;
    Apply(e);
  });
  codes_->setText(To_Q(catalogue::Codes_From_Ids_Text(dm, disk_ids_)));
  if (!context_.Writable()) {
    // The search goes through nested widgets too, so it also reaches the "..." button inside the
    // location row. Close is the one button left enabled.
    for (QPushButton* b : findChildren<QPushButton*>()) {
      if (b != close) b->setEnabled(false);
    }
  }
}

// Gives null for a name that matches no row.
QPushButton* Several_Disks_Dialog::Apply_Button(const QString& row) const {
  return findChild<QPushButton*>(row + QStringLiteral("_Apply_B"));
}

// Parses with the decimal separator of the message catalogue, the same call the apply handler
// makes, so a price accepted here is read the same way there. When a warning is already open, a
// wrong value returns false without showing a second one.
bool Several_Disks_Dialog::Check_Price() {
  if (report::Parse_Price_Text(From_Q(price_->text()),
                               context_.messages->Units().decimal_separator))
    return true;
  if (checking_) return false;
  checking_ = true;
  context_.prompter->Show_Warning({"msg_Wrong_Value_Please_Change", context_.Text("cap_Warning"),
                                   context_.Text("msg_Wrong_Value_Please_Change"), true});
  price_->setFocus();
  // Cleared only after the focus is back. Moving it to the price box may take it from the barcode
  // box, and that FocusOut must be ignored or it would start a barcode check of its own.
  checking_ = false;
  return false;
}

// Same pattern as Check_Price, with the same checking_ flag: while either warning is open, a check
// of the other box stays silent too.
bool Several_Disks_Dialog::Check_Barcode() {
  if (report::Is_Barcode_Text(From_Q(barcode_->text()))) return true;
  if (checking_) return false;
  checking_ = true;
  context_.prompter->Show_Warning({"msg_Wrong_Value_Please_Change", context_.Text("cap_Warning"),
                                   context_.Text("msg_Wrong_Value_Please_Change"), true});
  barcode_->setFocus();
  checking_ = false;
  return false;
}

// Only observes: the event is passed on to the base class in every case, so the boxes still handle
// their own focus change. Using the dialog as the timers' context drops a pending check if the
// dialog is destroyed first.
bool Several_Disks_Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !checking_) {
    // Checked once the focus has moved on, so the warning does not fight
    // the focus change that caused it.
    if (watched == price_) QTimer::singleShot(0, this, [this] { Check_Price(); });
    if (watched == barcode_) QTimer::singleShot(0, this, [this] { Check_Barcode(); });
  }
  return Base_Form::eventFilter(watched, event);
}

// Common end of all the apply handlers. A "no" leaves at once with nothing written. An exception
// from the write is shown as an error and goes no further, and applied_ is not touched, so an
// earlier success still counts.
void Several_Disks_Dialog::Apply(const report::Disk_Batch_Edit& edit) {
  const std::string caption = context_.Text("cap_Confirm_Caption");
  if (!context_.prompter->Ask_Yes_No({"cap_Confirm_Caption", caption, caption, false})) return;
  try {
    report::Apply_Disk_Batch_Edit(*context_.dm, disk_ids_, edit);
    applied_ = true;
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  // Reached after success and after failure alike, so the codes box is refreshed in both cases.
  Fill_Codes();
}

void Several_Disks_Dialog::Fill_Locations() {
  // Must be read before clear(), which drops the entries together with their data.
  const int chosen = location_->currentData().toInt();
  location_->clear();
  // The blank entry carries id 0, so applying it writes location 0.
  location_->addItem(QString(), 0);
  const auto& t = context_.dm->Location_T;
  const int id = context_.dm->location_col.ID, name = context_.dm->location_col.Name;
  for (std::size_t r = 0; r < t.Row_Count(); ++r)
    location_->addItem(To_Q(t.Text(name, r)), static_cast<int>(t.Int(id, r)));
  // If location 7 was chosen and the editor removed it, findData(7) gives -1 and max selects entry
  // 0, the blank one. If it is still there, it is found by id even when its name or place has
  // changed.
  location_->setCurrentIndex(std::max(0, location_->findData(chosen)));
}

void Several_Disks_Dialog::Fill_Codes() {
  codes_->setText(To_Q(catalogue::Codes_From_Ids_Text(*context_.dm, disk_ids_)));
}

bool Edit_Several_Disks_Dialog(QWidget* parent, Gui_Context& context,
                               const std::vector<std::int32_t>& disk_ids) {
  // Has to come before the dialog is made, as the constructor dereferences the catalogue pointer.
  if (context.dm == nullptr || disk_ids.empty()) return false;
  Several_Disks_Dialog dialog(context, disk_ids, parent);
  dialog.exec();
  return dialog.Applied();
}

}  // namespace tessary::gui
