// SPDX-License-Identifier: GPL-3.0-or-later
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
  bool db_given = false;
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

// What a command does with the catalogue.
enum class Access {
  Read,   // shares the catalogue with other readers and changes no file
  Write,  // holds it alone; finishes interrupted changes and repairs totals
};

class Session {
 public:
  explicit Session(const Global_Options& options);
  // Opens and locks the catalogue (creating a new one in a missing or empty
  // folder) for `access`, by default the command's. A damaged catalogue
  // opens read-only: a reading command goes on after saying so on standard
  // error, a writing one stops (Cli_Error). What the open repaired or found
  // is printed as notes on standard error and written to the error log.
  void Open_Catalogue();
  void Open_Catalogue(Access access);
  // The first half of the open: finds the folder, checks it and takes its
  // lock for `access`, without reading the catalogue (check reads it itself).
  // Returns the access granted (a folder with no catalogue yet is made).
  Access Lock_Catalogue(Access access);
  // The database folder the options and settings name, ending in "/",
  // without touching it (for readers that take no lock).
  std::string Database_Folder_Path() const;
  // The database folder, ending in "/", once locked.
  std::string database_folder;
  // The catalogue's lock (a restore hands it the restored folder's).
  platform::Database_Lock& lock() { return lock_; }

  // The access of the command being run (set from the command table).
  Access command_access = Access::Write;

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
int Command_Props(Session& s, const std::vector<std::string>& args);
int Command_Search(Session& s, const std::vector<std::string>& args);
int Command_Index(Session& s, const std::vector<std::string>& args);
int Command_Rm(Session& s, const std::vector<std::string>& args);
int Command_Check(Session& s, const std::vector<std::string>& args);
int Command_Locate(Session& s, const std::vector<std::string>& args);
int Command_Backup(Session& s, const std::vector<std::string>& args);
int Command_Restore(Session& s, const std::vector<std::string>& args);
int Command_Exchange(Session& s, const std::vector<std::string>& args);
int Command_Loan(Session& s, const std::vector<std::string>& args);
int Command_Loans(Session& s, const std::vector<std::string>& args);
int Command_Borrower(Session& s, const std::vector<std::string>& args);
int Command_Location(Session& s, const std::vector<std::string>& args);
int Command_Disk(Session& s, const std::vector<std::string>& args);
int Command_Verify(Session& s, const std::vector<std::string>& args);
int Command_Duplicates(Session& s, const std::vector<std::string>& args);
int Command_Mount(Session& s, const std::vector<std::string>& args);
int Command_Serve(Session& s, const std::vector<std::string>& args);

}  // namespace tessary::cli
