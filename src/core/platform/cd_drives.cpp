// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/cd_drives.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/platform/udev_library.h"

namespace tessary::platform {

namespace {

// The longest a drive may take over INQUIRY or READ TOC (a disc spinning up).
constexpr unsigned kScsi_Timeout_Ms = 20000;

// Closes the descriptor when the scope ends, so the early returns below need no close of their
// own. A negative value, left by a failed open, is skipped.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int Open_Drive(const std::string& device) {
  // Non-blocking: an empty tray or an open door must not stall the open.
  return ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

// Asks udev for block devices marked as CD-ROM and collects their nodes. When udev gives no
// context or no enumeration, the list is simply empty.
std::vector<std::string> Linux_Cd_Devices::List_Cd_Devices() {
  std::vector<std::string> devices;
  udev* u = Udev_Library().udev_new();
  if (!u) return devices;
  udev_enumerate* e = Udev_Library().udev_enumerate_new(u);
  if (e) {
    Udev_Library().udev_enumerate_add_match_subsystem(e, "block");
    Udev_Library().udev_enumerate_add_match_property(e, "ID_CDROM", "1");
    Udev_Library().udev_enumerate_scan_devices(e);
    // The entries belong to the enumeration, so it may be released only after this loop.
    for (udev_list_entry* item = Udev_Library().udev_enumerate_get_list_entry(e); item;
         item = Udev_Library().udev_list_entry_get_next(item)) {
      udev_device* d = Udev_Library().udev_device_new_from_syspath(u, Udev_Library().udev_list_entry_get_name(item));
      if (!d) continue;
      const char* devtype = Udev_Library().udev_device_get_devtype(d);
      const char* node = Udev_Library().udev_device_get_devnode(d);
      // Keeps whole disks and devices without a type, leaving out partitions. The node string
      // belongs to the udev device, so it is copied into the list before the unref.
      if (node && (!devtype || std::strcmp(devtype, "disk") == 0)) devices.emplace_back(node);
      Udev_Library().udev_device_unref(d);
    }
    Udev_Library().udev_enumerate_unref(e);
  }
  Udev_Library().udev_unref(u);
  // sr0, sr1, …, sr10: by number, as the kernel named them.
  std::sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
    // A shorter name sorts first, so "/dev/sr2" comes before "/dev/sr10", which plain text order
    // would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return devices;
}

// Fails in two separate stages: the ioctl itself may be rejected, or it may succeed while the
// command did not. Data is filled in only when both went well.
Scsi_Answer Linux_Cd_Devices::Scsi_Read(const std::string& device,
                                        const std::vector<std::uint8_t>& cdb,
                                        std::size_t length) {
  Scsi_Answer answer;
  Fd f;
  f.fd = Open_Drive(device);
  if (f.fd < 0) {
    answer.outcome = Scsi_Outcome::Cannot_Open;
    answer.error = errno;
    return answer;
  }
  std::vector<std::uint8_t> data(length);
  // The request header takes a non-const pointer, so the command is copied. This copy, the data
  // and the sense buffer must outlive the ioctl.
  std::vector<std::uint8_t> cmd(cdb);
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = static_cast<unsigned char>(cmd.size());
  io.cmdp = cmd.data();
  io.dxfer_len = static_cast<unsigned>(data.size());
  io.dxferp = data.data();
  io.mx_sb_len = sizeof sense;
  io.sbp = sense;
  io.timeout = kScsi_Timeout_Ms;
  if (::ioctl(f.fd, SG_IO, &io) != 0) {
    // errno is saved at once, before another call can change it.
    answer.error = errno;
    switch (answer.error) {
      case EPERM:
      case EACCES:
      case ENOTTY:
      case EINVAL:
      case ENOSYS:
        // Not allowed for this user, or no pass-through on this device.
        answer.outcome = Scsi_Outcome::Refused;
        break;
      case EIO:
        answer.outcome = Scsi_Outcome::Io_Error;
        break;
      case ENOMEM:
        answer.outcome = Scsi_Outcome::No_Resources;
        break;
      default:
        answer.outcome = Scsi_Outcome::Failed;
    }
    return answer;
  }
  if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) {
    // A check condition (no disc, not ready) or a transport error: the
    // drive said no.
    answer.outcome = Scsi_Outcome::Io_Error;
    answer.error = EIO;
    return answer;
  }
  // resid is the part of the request that was not transferred: 2048 bytes asked for with a resid
  // of 2000 leave 48. A negative resid counts as 0, so the result never exceeds the request.
  const std::size_t got = data.size() - static_cast<std::size_t>(std::max(io.resid, 0));
  data.resize(std::min(got, data.size()));
  answer.outcome = Scsi_Outcome::Done;
  answer.data = std::move(data);
  return answer;
}

Scsi_Address Linux_Cd_Devices::Address_Of(const std::string& device) {
  Scsi_Address address;
  Fd f;
  f.fd = Open_Drive(device);
  if (f.fd < 0) return address;
  sg_scsi_id id{};
  // When the driver does not answer, the address keeps its default zeros, just as after a failed
  // open.
  if (::ioctl(f.fd, SG_GET_SCSI_ID, &id) == 0) {
    address.host_adapter = id.host_no;
    address.target = id.scsi_id;
    address.lun = id.lun;
  }
  return address;
}

std::optional<Cd_Toc> Linux_Cd_Devices::Read_Toc_Control(const std::string& device) {
  return Read_Cd_Toc(device);
}

// One shared object, created on the first call and alive until the program ends; it has no data
// members, as each request opens the drive anew.
Cd_Devices& Real_Cd_Devices() {
  static Linux_Cd_Devices devices;
  return devices;
}

}  // namespace tessary::platform
