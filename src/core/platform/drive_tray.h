// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Ejecting an optical disc and closing the tray.

#include "core/platform/volumes.h"

namespace tessary::platform {

class Drive_Tray {
 public:
  virtual ~Drive_Tray() = default;
  // Unmounts the disc and opens the tray. True when it failed (as the
  // callers expect); a drive that is not a CD-ROM drive always fails.
  virtual bool Eject_Drive(const Drive& drive) = 0;
  // Closes the tray. True when it failed.
  virtual bool Close_Drive_Tray(const Drive& drive) = 0;
};

// Unmounts through udisks2 ("udisksctl unmount", started without a shell,
// so no desktop password prompt is needed for a user's own media), falling
// back to nothing when the disc is not mounted; then the CDROMEJECT ioctl.
// Closing uses CDROMCLOSETRAY.
class Linux_Drive_Tray final : public Drive_Tray {
 public:
  bool Eject_Drive(const Drive& drive) override;
  bool Close_Drive_Tray(const Drive& drive) override;
};

Drive_Tray& Real_Drive_Tray();

}  // namespace tessary::platform
