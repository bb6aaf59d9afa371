#pragma once

// One run of the command-line tool: the settings, the message catalogue and
// the catalogue opened in a known order, and the argument reader the
// commands share.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/clock.h"
#include "core/platform/database_lock.h"
#include "core/settings/messages.h"
#include "core/settings/settings.h"

namespace tessary::cli {

struct Global_Options {
  std::string db;
  std::string ini;
  bool json = false;
  bool yes = false;
};

// The arguments of one command: options ("--name VALUE", "--name=VALUE",
// flags) and positional words.
class Arguments {
 public:
  Arguments(std::vector<std::string> args, std::vector<std::string> value_options,
            std::vector<std::string> flag_options);

  const std::vector<std::string>& Positional() const { return positional_; }
  bool Flag(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  bool Help() const { return help_; }

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::string>> values_;
  std::vector<std::string> flags_;
  bool help_ = false;
};

class Session {
 public:
  explicit Session(const Global_Options& options);
  // Opens the catalogue (creating a new one in an empty folder) and locks it.
  void Open_Catalogue();

  Global_Options options;
  std::string program_folder;
  std::unique_ptr<settings::Settings> settings;
  std::unique_ptr<settings::Message_Catalogue> messages;
  Cli_Prompter prompter;
  Terminal_Progress progress;
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;

 private:
  platform::Database_Lock lock_;
};

// Parses a positive disk id; Cli_Error (usage) otherwise.
std::int32_t Parse_Id(const std::string& text, const char* what);
// Resolves a group given as an id or a path ("Music\Rock"); Cli_Error when none.
std::int32_t Find_Group(catalogue::TDM& dm, const std::string& text);

// Commands; each returns the exit status.
int Command_Add(Session& s, const std::vector<std::string>& args);
int Command_Disks(Session& s, const std::vector<std::string>& args);
int Command_Groups(Session& s, const std::vector<std::string>& args);
int Command_Group(Session& s, const std::vector<std::string>& args);
int Command_Info(Session& s, const std::vector<std::string>& args);
int Command_Ls(Session& s, const std::vector<std::string>& args);
int Command_Body(Session& s, const std::vector<std::string>& args);
int Command_Search(Session& s, const std::vector<std::string>& args);
int Command_Rm(Session& s, const std::vector<std::string>& args);

}  // namespace tessary::cli
