// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/drive_tray.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/platform/mount_table.h"

// Works the tray with ioctls on the drive's device node, after a child process has unmounted the
// disc. The helpers return true for success but the tray methods return true for failure, so the
// ioctl's result is negated on the way out.
extern char** environ;

namespace tessary::platform {
namespace {

// Runs a program with arguments as a list (no shell) and waits for it.
bool Run_Program(const std::vector<std::string>& args) {
  // Borrows the strings of `args`, which must outlive the spawn; `args` needs at least the program
  // name, and the list must end in a null pointer.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // Waiting also reaps the child; a signal that interrupts the wait only restarts it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Is_Mounted(const std::string& device) {
  for (const Mount& m : Read_Mount_Table()) {
    if (m.source == device) return true;
  }
  return false;
}

bool Tray_Ioctl(const std::string& device, unsigned long request) {
  // O_NONBLOCK lets the open succeed with no disc in the drive, as when an empty tray is to be
  // closed.
  const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, request, 0) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool Linux_Drive_Tray::Eject_Drive(const Drive& drive) {
  if (drive.kind != Drive_Kind::Cd_Rom || drive.device.empty()) return true;
  if (Is_Mounted(drive.device)) {
    // The exit status is not looked at: the mount table, read again below, decides whether the
    // disc is free.
    Run_Program({"udisksctl", "unmount", "--no-user-interaction", "-b", drive.device});
    if (Is_Mounted(drive.device)) return true;  // still in use: the tray stays shut
  }
  return !Tray_Ioctl(drive.device, CDROMEJECT);
}

bool Linux_Drive_Tray::Close_Drive_Tray(const Drive& drive) {
  if (drive.kind != Drive_Kind::Cd_Rom || drive.device.empty()) return true;
  return !Tray_Ioctl(drive.device, CDROMCLOSETRAY);
}

Drive_Tray& Real_Drive_Tray() {
  static Linux_Drive_Tray tray;
  return tray;
}

}  // namespace tessary::platform
