// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// libudev (drives, volume properties, device arrival), opened on first use:
// see shared_library.h. Most commands never ask about devices.

#include <libudev.h>

#include <string>

namespace tessary::platform {

// clang-format off
#define TESSARY_UDEV_FUNCTIONS(X)                      \
  X(udev_new)                                          \
  X(udev_unref)                                        \
  X(udev_enumerate_new)                                \
  X(udev_enumerate_unref)                              \
  X(udev_enumerate_add_match_subsystem)                \
  X(udev_enumerate_add_match_property)                 \
  X(udev_enumerate_scan_devices)                       \
  X(udev_enumerate_get_list_entry)                     \
  X(udev_list_entry_get_next)                          \
  X(udev_list_entry_get_name)                          \
  X(udev_device_new_from_syspath)                      \
  X(udev_device_new_from_devnum)                       \
  X(udev_device_unref)                                 \
  X(udev_device_get_devnode)                           \
  X(udev_device_get_devnum)                            \
  X(udev_device_get_devtype)                           \
  X(udev_device_get_sysname)                           \
  X(udev_device_get_property_value)                    \
  X(udev_device_get_sysattr_value)                     \
  X(udev_device_get_parent_with_subsystem_devtype)     \
  X(udev_monitor_new_from_netlink)                     \
  X(udev_monitor_filter_add_match_subsystem_devtype)   \
  X(udev_monitor_enable_receiving)                     \
  X(udev_monitor_get_fd)                               \
  X(udev_monitor_receive_device)                       \
  X(udev_monitor_unref)
// clang-format on

struct Udev_Functions {
#define TESSARY_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
  TESSARY_UDEV_FUNCTIONS(TESSARY_FUNCTION_POINTER)
#undef TESSARY_FUNCTION_POINTER
};

// libudev's functions, the library loaded by the first call from any
// thread. Where it cannot be loaded, udev_new gives null, as it does where
// udev cannot be used (a container): every other function needs what it
// gives, so callers need no check of their own. `Udev_Error` says why.
const Udev_Functions& Udev_Library();
std::string Udev_Error();

}  // namespace tessary::platform
