// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Who runs the program and on which computer (used by templates).

#include <string>

namespace tessary::platform {

class Host_Identity {
 public:
  virtual ~Host_Identity() = default;
  // The login name of the user running the program.
  virtual std::string User_Name() const = 0;
  // The computer's network (host) name.
  virtual std::string Computer_Name() const = 0;
};

// getpwuid(getuid()) and gethostname; $USER or the uid number when the
// password database has no entry.
class System_Host_Identity final : public Host_Identity {
 public:
  std::string User_Name() const override;
  std::string Computer_Name() const override;
};

class Fixed_Host_Identity final : public Host_Identity {
 public:
  Fixed_Host_Identity(std::string user, std::string computer)
      : user_(std::move(user)), computer_(std::move(computer)) {}
  std::string User_Name() const override { return user_; }
  std::string Computer_Name() const override { return computer_; }

 private:
  std::string user_;
  std::string computer_;
};

Host_Identity& Real_Host_Identity();

}  // namespace tessary::platform
