// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Raw access to the CD drives of this computer: the list of drives, SCSI
// commands sent through the pass-through call, the drive's SCSI address and
// the CD-ROM control calls that read a table of contents. The audio CD
// reader (scanning/audio_cd_data.h) decides what to send and how to read the
// answers; it sees the drives only through this interface, so its tests run
// on a fake drive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/audio_cd.h"

namespace tessary::platform {

// How a pass-through command ended.
enum class Scsi_Outcome {
  Done,          // the drive answered; `data` holds what it sent
  Cannot_Open,   // the device node could not be opened
  Refused,       // the pass-through call is not allowed or not supported here
  Io_Error,      // the drive reported an error (an empty tray, a bad disc)
  No_Resources,  // the system lacked memory for the call
  Failed,        // any other error of the call (`error` is its errno)
};

struct Scsi_Answer {
  Scsi_Outcome outcome = Scsi_Outcome::Failed;
  int error = 0;  // errno of the failed call, 0 when there is none
  std::vector<std::uint8_t> data;
};

struct Scsi_Address {
  int host_adapter = 0;
  int target = 0;
  int lun = 0;
};

class Cd_Devices {
 public:
  virtual ~Cd_Devices() = default;
  // The device nodes of the CD drives ("/dev/sr0", …), in the system's order.
  virtual std::vector<std::string> List_Cd_Devices() = 0;
  // Sends a command that reads `length` bytes from the drive.
  virtual Scsi_Answer Scsi_Read(const std::string& device, const std::vector<std::uint8_t>& cdb,
                                std::size_t length) = 0;
  // Host adapter, target and LUN of the drive; zeros when they are unknown.
  virtual Scsi_Address Address_Of(const std::string& device) = 0;
  // The table of contents through the CD-ROM control calls; nothing when
  // the device cannot be opened or read.
  virtual std::optional<Cd_Toc> Read_Toc_Control(const std::string& device) = 0;
};

// udev (ID_CDROM) for the list, SG_IO for the commands, SG_GET_SCSI_ID for
// the address, CDROMREADTOCHDR / CDROMREADTOCENTRY for the control calls.
class Linux_Cd_Devices final : public Cd_Devices {
 public:
  std::vector<std::string> List_Cd_Devices() override;
  Scsi_Answer Scsi_Read(const std::string& device, const std::vector<std::uint8_t>& cdb,
                        std::size_t length) override;
  Scsi_Address Address_Of(const std::string& device) override;
  std::optional<Cd_Toc> Read_Toc_Control(const std::string& device) override;
};

Cd_Devices& Real_Cd_Devices();

}  // namespace tessary::platform
