// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Open catalogue in file manager": the open catalogue mounted read-only
// through `tessary-cli mount` (FUSE) in the user's runtime folder and that
// folder opened with the desktop's file manager. The mount follows the
// catalogue's changes and holds no lock, so it may stay while the program
// runs; the program unmounts it when it closes.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "gui/support/gui_context.h"

class QProcess;
class QWidget;

namespace tessary::gui {

class Catalogue_Mount final : public QObject {
  Q_OBJECT
 public:
  // `cli`: the tessary-cli beside this program; `mount_point`: where the
  // catalogue is shown.
  Catalogue_Mount(Gui_Context& context, QString cli, QString mount_point, QObject* parent);
  ~Catalogue_Mount() override;

  // The command can work here: the command-line tool is there and FUSE is
  // usable (the device can be opened and fusermount3 is found).
  bool Available() const;
  const QString& Mount_Point() const { return mount_point_; }
  // True while this program's mount is in place.
  bool Mounted() const;

  // Mounts the catalogue (when not mounted yet) and opens the folder; a
  // failure is shown with what the tool said.
  void Open();

  // What opens the folder; tests replace it.
  std::function<void(const QString& folder)> open_folder;

 private:
  void Show_Failure(const QString& detail);
  void Unmount();

  Gui_Context& context_;
  QString cli_;
  QString mount_point_;
  QString mounted_db_;  // the catalogue folder this program mounted
  mutable std::optional<bool> available_;
  QProcess* process_ = nullptr;
};

// The tool beside the running program and the default mount point
// ($XDG_RUNTIME_DIR/tessary-catalogue).
QString Default_Cli_Path();
QString Default_Mount_Point();

}  // namespace tessary::gui
