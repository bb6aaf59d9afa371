// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tests of unreadable files and folders need the permission checks in force.
// Running as root they are not: this guard drops the capabilities that
// bypass file permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) from the
// effective set while it lives, and raises them again afterwards.

namespace tessary::testing {

class Without_File_Access_Override {
 public:
  Without_File_Access_Override();
  ~Without_File_Access_Override();
  Without_File_Access_Override(const Without_File_Access_Override&) = delete;
  Without_File_Access_Override& operator=(const Without_File_Access_Override&) = delete;

  // False when permissions still cannot be enforced (the caller should skip).
  bool Enforced() const { return enforced_; }

 private:
  bool dropped_ = false;
  bool enforced_ = false;
};

}  // namespace tessary::testing
