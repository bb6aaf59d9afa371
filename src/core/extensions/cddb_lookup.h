// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The steps of the "Extract CDDB info" dialog without its window: opening
// for a disk, "1) Find" (the query), the answer listing the matches (the
// first one is asked for at once), "2) Select" (an entry), the entry's
// fields, and Ok storing them. The front end fetches the addresses it is
// given (on a worker, with a time limit and Cancel) and hands the answers
// back; nothing here touches the network.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/texts.h"
#include "core/extensions/cddb.h"

namespace tessary::extensions {

class Cddb_Lookup {
 public:
  enum class State { Closed, Ready, Query_Sent, Matches_Listed, Entry_Requested, Entry_Shown };

  Cddb_Lookup(catalogue::TDM& dm, catalogue::Listing_Cache& cache, Cddb_Settings settings)
      : dm_(dm), cache_(cache), settings_(std::move(settings)) {}

  // Loads the disk. The status text is empty when the disk can be looked
  // up ("1) Find" enabled), else "Please, select a disk first!" or the
  // text of cap_CDDB_Not_CD_Audio.
  void Open(std::int32_t disk_id, const Texts& texts);
  const std::string& Status() const { return status_; }
  State Current_State() const { return state_; }
  const Cddb_Disc& Disc() const { return disc_; }

  // "1) Find": the address to load; nothing when the disk cannot be looked up.
  std::optional<std::string> Find();
  // The query answer (the page as loaded). When it lists matches, the first
  // is selected and its entry address returned, to be loaded at once. When
  // the server refused the protocol level, the query again at the level
  // below is returned and the state stays Query_Sent (load it as a query).
  std::optional<std::string> Take_Query_Page(const std::string& page);
  const std::vector<Cddb_Match>& Matches() const { return matches_; }
  // "2) Select" (or a double click) on match `index`: the entry address.
  std::optional<std::string> Select(std::size_t index);
  std::optional<std::size_t> Selected() const { return selected_; }
  // The entry page: fills the fields below. False when the page holds no
  // entry (the fields stay as they were).
  bool Take_Entry_Page(const std::string& page);
  // A request that failed (no network, an error page, the time limit,
  // Cancel): back to where the user can try again.
  void Request_Failed();

  // The fields the user sees and may edit before Ok.
  std::string disk_name;
  std::string description;
  std::string track_list;  // one title a line
  bool Ok_Enabled() const { return state_ == State::Entry_Shown; }

  // Ok: stores the fields (a description only when not empty; line i of
  // the track list on track i). False, with `error`, when storing failed.
  bool Store(std::string& error);

 private:
  catalogue::TDM& dm_;
  catalogue::Listing_Cache& cache_;
  Cddb_Settings settings_;
  std::int32_t disk_id_ = 0;
  State state_ = State::Closed;
  std::string status_;
  Cddb_Disc disc_;
  std::vector<Cddb_Match> matches_;
  std::optional<std::size_t> selected_;
  int level_ = kCddb_Protocol_Level;  // lowered for a server that refused it
};

}  // namespace tessary::extensions
