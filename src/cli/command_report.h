// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reports, batch edits and table export on the command line, and the
// "-o FILE" output that ls and search share with them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "cli/session.h"
#include "core/report/report_data.h"

namespace tessary::cli {

// Where a listing command's records go: without a file, one line each on
// standard output (tab-separated or JSON); with "-o FILE", into a report
// whose columns are the record fields, written with the writer the file's
// extension chooses once the command has finished (a command that fails
// writes nothing); "-o -" writes the text layout to standard output.
class Record_Output {
 public:
  // Usage errors (a file name without extension) are raised here, before
  // any work is done.
  Record_Output(const std::optional<std::string>& file, bool json, std::string page_caption);
  void Put(const Record& record);
  // Writes the report (nothing without -o).
  void Finish(Session& s);
  bool To_File() const { return file_.has_value(); }
  // Whether every field is wanted (--json).
  bool Json() const { return json_; }

 private:
  std::optional<std::string> file_;
  bool json_;
  std::string page_caption_;
  report::Report report_;
  bool headings_done_ = false;
};

// Checks a report file name given with -o: "-" or a name with an extension.
void Check_Report_File_Name(const std::string& file);
// Writes a built report to `file` ("-": the text layout on standard output).
void Write_Report_File(Session& s, const report::Report& report, const std::string& file,
                       const report::Print_Options& print);

int Command_Report(Session& s, const std::vector<std::string>& args);
int Command_Codify(Session& s, const std::vector<std::string>& args);
int Command_Export_Tables(Session& s, const std::vector<std::string>& args);
// "disk set ..."; "disk" with any other word goes on to Command_Disk.
int Command_Disk_Set(Session& s, const std::vector<std::string>& args);
int Command_Disk_Commands(Session& s, const std::vector<std::string>& args);

}  // namespace tessary::cli
