// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a scan could not read. A folder that cannot be opened, a listing cut
// short, a file that cannot be read for its checksum or its import, an
// archive that cannot be listed, archive entries left out and totals too
// large to store each add one warning; the disk is still added, and the
// front end shows the list when the scan is done. Plain data, so the
// desktop program and the command line show the same list.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tessary::scanning {

struct Scan_Warning {
  std::string path;    // the folder, file or archive concerned
  std::string reason;  // what went wrong, in words: "cannot open the folder: Permission denied"
};

using Scan_Warnings = std::vector<Scan_Warning>;

// a + b for counts and sizes that are never negative, held at the type's
// largest value instead of wrapping. Sets `capped` when it had to.
template <typename T>
T Add_Capped(T a, T b, bool& capped) {
  if (b > std::numeric_limits<T>::max() - a) {
    capped = true;
    return std::numeric_limits<T>::max();
  }
  return a + b;
}

}  // namespace tessary::scanning
