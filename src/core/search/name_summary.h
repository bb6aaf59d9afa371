// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The name summary of a catalogue: one file, "ni_all.idx" in the database
// folder, that tells for every trigram of the disks' names which disks hold
// it in some name. A search with a name condition asks it first and looks
// only at the disks that may hold a match, instead of opening every disk's
// own name index: over thousands of disks those few system calls a disk are
// most of a rare name's search.
//
// It is derived from the disks' name indexes, like them it is no part of
// the catalogue, and it never stands in the way: adding, reading again or
// deleting a disk writes only that disk's files, which leaves the summary
// out of date; it is then not used (every disk is looked at by its own
// index) until it is built again, which the desktop program does in the
// background and the command line after a search. To know that it is up
// to date without looking at every disk's files, it is stamped with the
// state of the database folder's names once it is written: every change of
// a listing creates or renames a file there, which changes that state.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/file_system.h"
#include "core/search/name_index.h"

namespace tessary::catalogue {
class TDM;
}  // namespace tessary::catalogue

namespace tessary::search {

class Name_Condition;

std::string Name_Summary_File(const catalogue::TDM& dm);

enum class Name_Summary_State { Current, Missing, Out_Of_Date, Damaged };
const char* Name_Summary_State_Text(Name_Summary_State state);

class Name_Summary {
 public:
  // The summary when it is current (the folder's names are as they were
  // when it was stamped) and its head reads whole; otherwise nothing, with
  // `state` telling why.
  static std::optional<Name_Summary> Load(catalogue::TDM& dm, Name_Summary_State* state = nullptr);

  // The disks it covers (their indexes were current when it was built),
  // ascending; a disk it does not cover is looked at by its own index.
  const std::vector<std::int32_t>& Disks() const { return disk_ids_; }
  // The place of a disk in Disks(); -1 when it is not covered.
  std::int64_t Place_Of(std::int32_t disk_id) const;

  // The places (ascending) of the covered disks that may hold a file or a
  // folder whose name matches; every other covered disk holds none.
  // Nothing when the condition gives no trigram to look for or a list read
  // for it is damaged: then every disk is looked at.
  std::optional<std::vector<std::uint32_t>> Disks_That_May_Match(const Name_Condition& name) const;

  std::size_t Trigram_Count() const { return key_count_; }

 private:
  struct Lookup;
  std::optional<std::vector<std::uint32_t>> Text_Disks(std::string_view upper,
                                                       Lookup& lookup) const;

  std::shared_ptr<platform::File_System::Range_Reader> file_;
  std::vector<std::int32_t> disk_ids_;
  std::vector<std::uint32_t> always_;  // places of disks with names every query gets
  std::vector<std::uint32_t> block_first_keys_;
  std::uint32_t key_count_ = 0;
  std::uint64_t key_blocks_at_ = 0, lists_at_ = 0, file_size_ = 0;
};

// The summary's state now, without reading more than its head.
Name_Summary_State Check_Name_Summary(catalogue::TDM& dm);

struct Name_Summary_Build {
  bool written = false;    // a summary was written
  bool stamped = false;    // and stamped current
  std::size_t disks = 0;   // disks covered
  std::size_t reused = 0;  // of them, taken from the summary there before
  std::string error;       // why nothing was written, or why it is not stamped
};

// Builds the summary of the disks `disk_ids` whose indexes are current (the
// others are left out, to be looked at by their own index) and writes it
// atomically; then stamps it current, unless the folder's names change
// meanwhile. Disks whose listings are as the summary there before says
// are taken from it, so that after a change of a few disks only their
// indexes are read. Once `stop` says so, nothing more is written.
Name_Summary_Build Build_Name_Summary(catalogue::TDM& dm, const std::vector<std::int32_t>& disk_ids,
                                      const std::function<bool()>& stop = {});

// Removes the summary; true when none is left.
bool Delete_Name_Summary(catalogue::TDM& dm);

}  // namespace tessary::search
