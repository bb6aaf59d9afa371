// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/cddb_lookup.h"

namespace tessary::extensions {

// Moves a CDDB lookup from state to state, taking loaded pages and giving back the next address to
// load. Open leads to Ready, Find to Query_Sent, Take_Query_Page through Select to
// Entry_Requested, and Take_Entry_Page to Entry_Shown, the only state in which Store works. The
// two Take calls ignore a page that arrives in a state not waiting for it. A lowered level_
// outlives Open, so the next disk is queried at that level too.
void Cddb_Lookup::Open(std::int32_t disk_id, const Texts& texts) {
  disk_id_ = disk_id;
  matches_.clear();
  selected_.reset();
  disk_name.clear();
  description.clear();
  track_list.clear();
  switch (Cddb_Disc_Of(dm_, cache_, disk_id, disc_)) {
    case Cddb_Disc_Status::No_Disk:
      status_ = "Please, select a disk first!";
      state_ = State::Closed;
      return;
    case Cddb_Disc_Status::Not_Audio:
      status_ = texts.Text("cap_CDDB_Not_CD_Audio");
      state_ = State::Closed;
      return;
    case Cddb_Disc_Status::Ok:
      status_.clear();
      state_ = State::Ready;
      return;
  }
}

std::optional<std::string> Cddb_Lookup::Find() {
  if (state_ == State::Closed) return std::nullopt;
  matches_.clear();
  selected_.reset();
  state_ = State::Query_Sent;
  return Cddb_Query_Url(settings_, disc_, level_);
}

std::optional<std::string> Cddb_Lookup::Take_Query_Page(const std::string& page) {
  if (state_ != State::Query_Sent) return std::nullopt;
  const Cddb_Query_Result result = Parse_Cddb_Query(Cddb_Text_Of_Page(page));
  if (result.code == kCddb_Illegal_Level && level_ != kCddb_Fallback_Level) {
    level_ = kCddb_Fallback_Level;
    return Cddb_Query_Url(settings_, disc_, level_);
  }
  matches_ = result.matches;
  if (matches_.empty()) {
    state_ = State::Ready;  // "1) Find" may be tried again
    return std::nullopt;
  }
  state_ = State::Matches_Listed;
  return Select(0);
}

std::optional<std::string> Cddb_Lookup::Select(std::size_t index) {
  if (index >= matches_.size() ||
      (state_ != State::Matches_Listed && state_ != State::Entry_Shown)) {
    return std::nullopt;
  }
  const auto url = Cddb_Entry_Url(settings_, matches_[index]);
  // Selection and state stay as they were, so another match can still be chosen.
  if (!url) return std::nullopt;
  selected_ = index;
  state_ = State::Entry_Requested;
  return url;
}

bool Cddb_Lookup::Take_Entry_Page(const std::string& page) {
  if (state_ != State::Entry_Requested) return false;
  const std::string text = Cddb_Text_Of_Page(page);
  const Cddb_Entry e = Parse_Cddb_Entry(text);
  // A page without artist, title and tracks counts as no entry. The test comes before the fields
  // are touched, so what the user sees is kept.
  if (e.artist.empty() && e.title.empty() && e.tracks.empty()) {
    state_ = State::Matches_Listed;
    return false;
  }
  disk_name = Cddb_Disk_Name(e);
  description = Cddb_Description(e);
  track_list.clear();
  for (const std::string& t : e.tracks) {
    if (!track_list.empty()) track_list += "\n";
    track_list += t;
  }
  state_ = State::Entry_Shown;
  return true;
}

void Cddb_Lookup::Request_Failed() {
  // A failed query left no matches, so only Find makes sense again. A failed entry request still
  // has its matches to choose from.
  if (state_ == State::Query_Sent) state_ = State::Ready;
  if (state_ == State::Entry_Requested) state_ = State::Matches_Listed;
}

bool Cddb_Lookup::Store(std::string& error) {
  if (!Ok_Enabled()) {
    error = "No CDDB entry has been loaded";
    return false;
  }
  // One title a line; line breaks at the end add no empty titles.
  std::string list = track_list;
  while (!list.empty() && (list.back() == '\n' || list.back() == '\r')) list.pop_back();
  std::vector<std::string> titles;
  std::size_t start = 0;
  // Blank lines in the middle are kept, as a title's position names its track: "A\n\nC" gives "A",
  // "" and "C", with "C" on the third track.
  while (!list.empty() && start <= list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    titles.push_back(std::move(line));
    start = end + 1;
  }
  return Store_Cddb_Entry(dm_, cache_, disk_id_, disk_name, description, titles, error);
}

}  // namespace tessary::extensions
