// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search command's result lines, printed as the engine finds them: one
// line per result, tab-separated or JSON, the same bytes as a Record of the
// result's fields would print. Lines are formatted into one buffer that is
// written out whole when it fills, when the first result arrives and when a
// result has waited a moment, so a million results cost a few hundred
// writes and no allocation each, and the first one shows at once.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/search/results.h"

namespace tessary::cli {

class Search_Output {
 public:
  // `before_write` is called before each write (to take a progress bar off
  // the terminal); it may be empty.
  Search_Output(bool json, bool terminal, std::FILE* to, std::function<void()> before_write = {});
  ~Search_Output();
  Search_Output(const Search_Output&) = delete;
  Search_Output& operator=(const Search_Output&) = delete;

  // Formats the result `row` of `page` (it may be dropped from the page
  // afterwards: nothing of it is kept but shared texts).
  void Put(const search::Found_Page& page, const search::Found_Row& row);
  // Writes what waits when it has waited long enough to be seen; called
  // between disks and results.
  void Tick();
  // Writes everything that waits.
  void Flush();
  // Lines made, one per result put.
  std::int64_t Lines() const { return lines_; }
  // Whether Ctrl+C stopped a write that waited for the reader (nothing is
  // written after it), and how many lines had been written whole by then.
  bool Printing_Stopped() const { return printing_stopped_; }
  std::int64_t Lines_Written() const { return lines_written_; }

 private:
  void Write();

  bool json_;
  bool terminal_;
  std::FILE* to_;
  std::function<void()> before_write_;
  std::string buffer_;
  std::int64_t lines_ = 0;
  std::int64_t lines_written_ = 0;
  std::int64_t lines_waiting_ = 0;  // in the buffer
  bool printing_stopped_ = false;
  long long pending_since_ms_ = -1;  // when the oldest waiting line was made
  // The path text of the last result, formatted (results of one folder share it).
  std::shared_ptr<const std::string> path_;
  std::string path_field_;
  // The disk texts of the last result, formatted for --json.
  std::shared_ptr<const search::Found_Disk_Texts> disk_;
  std::string disk_fields_;
};

}  // namespace tessary::cli
