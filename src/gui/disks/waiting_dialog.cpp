// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disks/waiting_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/scanning/add_disk_rules.h"
#include "gui/support/qt_text.h"

namespace tessary::gui {

// Polls the chosen drive on a timer and accepts itself once a volume is found; Cancel rejects.
// Entries are added in the order of drives_, so the box's index is also the index into that
// vector, both in Poll and for a caller reading Chosen. The drives are copied, while volumes_ is a
// reference and must outlive the dialog.
Waiting_Dialog::Waiting_Dialog(Gui_Context& context, platform::Volumes& volumes,
                               const std::vector<platform::Drive>& drives, int index,
                               QWidget* parent)
    : Base_Form(context, QStringLiteral("Wait_Disk"), parent), volumes_(volumes), drives_(drives) {
  setWindowTitle(QStringLiteral("Waiting for the disk"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("Please, insert disk into CD-ROM!"), this);
  text->setObjectName(QStringLiteral("Wait_Disk_L"));
  layout->addWidget(text);
  drive_ = new QComboBox(this);
  drive_->setObjectName(QStringLiteral("Drive_CB"));
  // A drive without a display text is listed by its scan root.
  for (const platform::Drive& d : drives_)
    drive_->addItem(To_Q(d.display.empty() ? d.Scan_Root() : d.display));
  drive_->setCurrentIndex(index);
  layout->addWidget(drive_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel_B"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(&timer_, &QTimer::timeout, this, &Waiting_Dialog::Poll);
  timer_.start(kPoll_Interval_Ms);
}

int Waiting_Dialog::Chosen() const {
  return drive_->currentIndex();
}

void Waiting_Dialog::Poll() {
  // An open drop-down list is the user choosing: leave them be.
  if (drive_->view() != nullptr && drive_->view()->isVisible()) return;
  const int index = Chosen();
  // The index is -1 when nothing is selected; tested before the cast, which would turn it into a
  // huge number.
  if (index >= 0 && static_cast<std::size_t>(index) < drives_.size() &&
      scanning::Drive_Has_Volume(volumes_, drives_[static_cast<std::size_t>(index)])) {
    // Returns straight after accepting, so the closing window is not raised again.
    accept();
    return;
  }
  if (isVisible()) {
    raise();
    activateWindow();
  }
}

}  // namespace tessary::gui
