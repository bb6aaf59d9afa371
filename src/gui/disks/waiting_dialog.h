// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "Waiting for the disk": shown while the chosen drive holds no readable
// volume. Every second it looks at the chosen drive (not while its drop-down
// list is open); when a volume can be read there it closes by itself,
// otherwise it comes to the front. The user may choose another drive or
// cancel.

#include <QTimer>
#include <vector>

#include "core/platform/volumes.h"
#include "gui/support/base_form.h"

class QComboBox;
class QLabel;

namespace tessary::gui {

class Waiting_Dialog final : public Base_Form {
  Q_OBJECT
 public:
  Waiting_Dialog(Gui_Context& context, platform::Volumes& volumes,
                 const std::vector<platform::Drive>& drives, int index, QWidget* parent);

  int Chosen() const;
  QComboBox* Drive_Box() const { return drive_; }
  // One look at the chosen drive (the timer's tick).
  void Poll();

  static constexpr int kPoll_Interval_Ms = 1000;

 private:
  platform::Volumes& volumes_;
  std::vector<platform::Drive> drives_;
  QComboBox* drive_;
  QTimer timer_;
};

}  // namespace tessary::gui
