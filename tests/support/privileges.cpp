// SPDX-License-Identifier: GPL-3.0-or-later
#include "privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessary::testing {
namespace {

// Clears two bits from the calling thread's effective capability set on construction and raises
// them again on destruction, but only if clearing them succeeded.
constexpr unsigned kOverride_Bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Get(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

Without_File_Access_Override::Without_File_Access_Override() {
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  if ((data[0].effective & kOverride_Bits) == 0) {
    enforced_ = true;  // nothing to drop: permissions apply already
    return;
  }
  // The permitted set stays as it was, which is what lets the destructor raise the bits again.
  data[0].effective &= ~kOverride_Bits;
  if (Set(data)) {
    dropped_ = true;
    enforced_ = true;
  }
}

Without_File_Access_Override::~Without_File_Access_Override() {
  if (!dropped_) return;
  __user_cap_data_struct data[2]{};
  if (!Get(data)) return;
  // Masked with the permitted set, because capset refuses effective bits that are not permitted.
  data[0].effective |= kOverride_Bits & data[0].permitted;
  Set(data);
}

}  // namespace tessary::testing
