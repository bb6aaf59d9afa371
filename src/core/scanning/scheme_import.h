// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An import scheme ready for a scan: the scheme file found by name (the
// user's writable copy first, then the program's), its rules, and the
// converter host that runs its converters.

#include <memory>
#include <string>

#include "core/scanning/converter_host.h"
#include "core/scanning/file_import.h"
#include "core/scanning/import_scheme.h"

namespace tessary {
class Prompter;
}

namespace tessary::scanning {

class Scheme_Import {
 public:
  Scheme_Import(std::string scheme_path, std::unique_ptr<Converter_Host> host);

  const std::string& Path() const { return path_; }
  const TImport_Scheme_Parser& Scheme() const { return scheme_; }
  TImport_Scheme_Parser& Scheme() { return scheme_; }
  // The rule lookup for the scanner.
  Rule_Matcher Rules() const;
  Converter_Host* Host() { return host_.get(); }

 private:
  friend std::unique_ptr<Scheme_Import> Open_Scheme_Import(const std::string&, const std::string&,
                                                           Prompter&, std::string&);
  std::string path_;
  TImport_Scheme_Parser scheme_;
  std::unique_ptr<Converter_Host> host_;
};

// The path of a scheme named `name` ("default", "default.tsy_is" or a path):
// the user's copy in the writable scheme folder, else the program folder's
// "Is/". Empty when neither exists.
std::string Find_Scheme_File(const std::string& name, const std::string& program_folder);

// Loads a scheme for a scan; nullptr with a message in `error` when it
// cannot be used.
std::unique_ptr<Scheme_Import> Open_Scheme_Import(const std::string& name,
                                                  const std::string& program_folder,
                                                  Prompter& prompter, std::string& error);

}  // namespace tessary::scanning
