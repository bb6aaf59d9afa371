// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/compare/compare_commands.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>

#include "core/compare/verify.h"
#include "gui/browse/browse_panel.h"
#include "gui/compare/verify_dialog.h"
#include "gui/support/form_text.h"
#include "gui/support/command_window.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

namespace {

// Ties the verify action to the window's selection and runs the check. The action is enabled only
// while a catalogue is open and a disk is selected, which is tested again at each state change of
// the browse panel. Verify looks for the disk's root, asks the user when the search gives none,
// runs the dialog modally and remembers the root it reports, so that the next run for that disk
// can start from it.
constexpr char kSection[] = "Verify_Disk";
constexpr char kAction[] = "Verify_Disk_A";

}  // namespace

Compare_Commands::Compare_Commands(Gui_Context& context, Command_Window& window)
    : QObject(&window),
      context_(context),
      window_(window),
      volumes_(context.volumes != nullptr ? *context.volumes : platform::Real_Volumes()) {
  setObjectName(QStringLiteral("Compare_Commands"));
  choose_folder = [this](const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(&window_, title, start);
  };
  if (QAction* a = window_.Action(kAction)) {
    connect(a, &QAction::triggered, this, [this] {
      if (const std::int32_t disk = Current_Disk(); disk > 0) Verify(disk);
    });
  }
  connect(window_.Browse(), &Browse_Panel::State_Changed, this, &Compare_Commands::Update_Actions);
  // The signal reports later changes only, so the first state is set here.
  Update_Actions();
}

std::int32_t Compare_Commands::Current_Disk() const {
  return window_.Browse()->Selected_Disk();
}

void Compare_Commands::Update_Actions() {
  if (QAction* a = window_.Action(kAction))
    a->setEnabled(context_.dm != nullptr && Current_Disk() > 0);
}

bool Compare_Commands::Verify(std::int32_t disk_id) {
  if (context_.dm == nullptr || !context_.dm->Locate_Disk(disk_id)) return false;
  const auto known = known_roots_.find(disk_id);
  std::string root;
  try {
    // The folder it was verified at in this run (a disk read from a folder
    // is found only there), else a drive whose volume carries its serial.
    root = compare::Find_Disk_Root(*context_.dm, volumes_, disk_id,
                                   known == known_roots_.end() ? std::string() : known->second)
               .value_or(std::string());
  } catch (const std::exception&) {
    // A search that fails counts as one that found nothing, and the user is asked for the folder
    // below.
    root.clear();
  }
  if (root.empty()) {
    const QString title =
        Form_Text(*context_.messages, kSection, "Where_Is", "Where is the disk \"%1\"?")
            .arg(To_Q(context_.dm->Get_Disk_Name(disk_id)));
    const QString chosen = choose_folder ? choose_folder(title, QDir::homePath()) : QString();
    if (chosen.isEmpty()) return false;
    root = From_Q(chosen);
  }
  // The dialog lives on the stack and exec() blocks until it closes, so its result can still be
  // read afterwards.
  Verify_Dialog dialog(context_, volumes_, disk_id, root, &window_);
  if (on_dialog) on_dialog(dialog);
  dialog.exec();
  // A root is kept only when the dialog reports one, so a wrongly chosen folder does not replace
  // an earlier entry by an empty one.
  if (!dialog.Verified_Root().empty()) known_roots_[disk_id] = dialog.Verified_Root();
  // True means that the dialog was opened, whatever its outcome.
  return true;
}

}  // namespace tessary::gui
