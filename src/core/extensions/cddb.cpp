// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/cddb.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>

#include "core/base/code_page.h"
#include "core/base/text.h"
#include "core/catalogue/disks.h"
#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/settings/settings.h"

namespace tessary::extensions {

namespace {

// The lines of a text, without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // A final newline adds no empty line, while a blank line in the middle is kept: "a\n\nb\n" gives
  // "a", "" and "b". The views point into `text`, so they hold only as long as its bytes do.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The view has to be a number from its first character to its last. "12a" fails because from_chars
// stops before the end, a value too large for an int fails through `ec`, and "-5" is parsed but
// then refused as negative.
std::optional<int> Number(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// "M:SS-kk-start-end": the track index, start and end in frames.
struct Track_Tag {
  int index = 0;
  int start = 0;
  int end = 0;
};

// Cuts the value from the right at its last three dashes, so the time in front is neither checked
// nor needed. "3:25-0-0-15374" gives index 0, start 0 and end 15374, with "3:25" left over. Fewer
// than three dashes give nothing.
std::optional<Track_Tag> Parse_Track_Tag(std::string_view value) {
  std::string_view parts[3];
  for (int i = 2; i >= 0; --i) {
    const auto dash = value.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = value.substr(dash + 1);
    value = value.substr(0, dash);
  }
  const auto index = Number(parts[0]);
  const auto start = Number(parts[1]);
  const auto end = Number(parts[2]);
  // A track may end where it starts but not before it, so a caller never gets a negative length.
  if (!index || !start || !end || *end < *start) return std::nullopt;
  return Track_Tag{*index, *start, *end};
}

// The file id and track tag of every track file of the listing, by index.
std::map<int, std::pair<std::int32_t, Track_Tag>> Track_Files(catalogue::TDm_Disk& l) {
  std::map<int, std::pair<std::int32_t, Track_Tag>> tracks;
  const catalogue::MemTable& tags = l.Tags_T;
  for (std::size_t r = 0; r < tags.Row_Count(); ++r) {
    // Id_Parent is taken as a file id below, so tags set on folders have to be left out here.
    if (tags.Int(l.tg.TagType, r) != catalogue::kTag_Media_Info || tags.Int(l.tg.Folder, r) != 0) {
      continue;
    }
    if (const auto t = Parse_Track_Tag(tags.Text(l.tg.Value_Str, r))) {
      // When two tags carry the same index, emplace keeps the first one in row order.
      tracks.emplace(t->index, std::pair{static_cast<std::int32_t>(tags.Int(l.tg.Id_Parent, r)), *t});
    }
  }
  return tracks;
}

// A CDDB category or disc id: letters and digits only, so that it cannot
// change where the entry address leads.
bool Plain_Name(std::string_view s) {
  // An empty name would leave an empty step in the address.
  if (s.empty() || s.size() > 64) return false;
  for (const char c : s) {
    // The cast matters because isalnum is undefined for the negative values that a plain char can
    // have for bytes above 0x7F.
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The address builders append paths that begin with a slash, so all slashes at the end of the
// configured server are taken off first.
std::string Base_Of(const Cddb_Settings& settings) {
  std::string base = settings.server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Splits at the first two blanks only, so the title keeps its own blanks: "rock 1a2b3c4d Artist /
// Title" gives "rock", "1a2b3c4d" and "Artist / Title". A line with fewer than two blanks is no
// match.
std::optional<Cddb_Match> Parse_Match_Line(std::string_view line) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  Cddb_Match m;
  m.category = std::string(line.substr(0, first));
  m.disc_id = std::string(line.substr(first + 1, second - first - 1));
  m.title = std::string(line.substr(second + 1));
  // A blank at the start of the line leaves the category empty, and two blanks in a row leave the
  // id empty.
  if (m.category.empty() || m.disc_id.empty()) return std::nullopt;
  return m;
}

// The position of `tag` in `page`, compared without regard to case.
std::size_t Find_Tag(std::string_view page, std::string_view tag, std::size_t from = 0) {
  // Only the page's letters are raised to capitals, so `tag` must be passed in capitals. The bound
  // is written as a sum because page.size() - tag.size() would wrap round for a page shorter than
  // the tag.
  for (std::size_t i = from; i + tag.size() <= page.size(); ++i) {
    std::size_t k = 0;
    while (k < tag.size() && std::toupper(static_cast<unsigned char>(page[i + k])) == tag[k]) ++k;
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

// The view lies inside `page`. When the closing tag is missing the text runs to the end of the
// page, so an answer that was cut short is still read as far as it goes.
std::optional<std::string_view> Between(std::string_view page, std::string_view open,
                                        std::string_view close) {
  const auto a = Find_Tag(page, open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto from = a + open.size();
  const auto b = Find_Tag(page, close, from);
  return page.substr(from, b == std::string_view::npos ? std::string_view::npos : b - from);
}

}  // namespace

Cddb_Settings Cddb_Settings_Of(const settings::Settings& settings) {
  Cddb_Settings s;
  s.server = settings.Get_String(settings::Key::CDDB_Server);
  s.user = settings.Get_String(settings::Key::CDDB_Hello_User);
  s.host = settings.Get_String(settings::Key::CDDB_Hello_Host);
  if (s.user.empty()) s.user = "anonymous";
  if (s.host.empty()) s.host = "localhost";
  return s;
}

// Fills `out` as it goes. When a track in the middle is missing, the starts found before it are
// already in `out`, so a caller may use it only after Ok.
Cddb_Disc_Status Cddb_Disc_Of(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                              std::int32_t disk_id, Cddb_Disc& out) {
  out = {};
  if (disk_id <= 0 || !dm.Locate_Disk(disk_id)) return Cddb_Disc_Status::No_Disk;
  // Both fields are read from the row that Locate_Disk has just moved to, so nothing that moves
  // the cursor of CD_T may come between.
  const std::int64_t id = dm.CD_T.FieldByName("CDDB_ID").AsInteger();
  const auto count = static_cast<int>(dm.CD_T.FieldByName("Track_Count").AsInteger());
  // An audio CD holds at most 99 tracks.
  if (id == 0 || count <= 0 || count > 99) return Cddb_Disc_Status::Not_Audio;
  Expected<catalogue::TDm_Disk&> listing = cache.Get_Listing(disk_id);
  if (!listing) return Cddb_Disc_Status::Not_Audio;
  const auto tracks = Track_Files(*listing);
  for (int k = 0; k < count; ++k) {
    // Track indexes count from 0 and may have no gap, as the server compares the starts by their
    // position in the query.
    const auto it = tracks.find(k);
    if (it == tracks.end()) return Cddb_Disc_Status::Not_Audio;
    out.track_frames.push_back(it->second.second.start);
    // A CD plays 75 frames a second. The end of the last track gives the length, with the rest
    // dropped: 15374 / 75 is 204 seconds.
    if (k + 1 == count) out.length_seconds = it->second.second.end / 75;
  }
  char hex[16];
  // The cut to 32 bits keeps an id that was stored as a negative number at eight digits: -1
  // becomes FFFFFFFF.
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(id)));
  out.disc_id = hex;
  out.track_count = count;
  return Cddb_Disc_Status::Ok;
}

// Only the user and host names are percent-encoded, as they are free text from the settings. For
// two tracks starting at frames 150 and 15000 on a disc of 400 seconds, the part after the id
// reads "+2+150+15000+400".
std::string Cddb_Query_Url(const Cddb_Settings& settings, const Cddb_Disc& disc, int level) {
  std::string url = Base_Of(settings) + "/~cddb/cddb.cgi?cmd=cddb+query+" + disc.disc_id + "+" +
                    std::to_string(disc.track_count);
  for (const int f : disc.track_frames) url += "+" + std::to_string(f);
  url += "+" + std::to_string(disc.length_seconds);
  url += "&hello=" + Percent_Encode(settings.user) + "+" + Percent_Encode(settings.host) +
         "+Tessary+0%2E001&proto=" + std::to_string(level);
  return url;
}

std::optional<std::string> Cddb_Entry_Url(const Cddb_Settings& settings, const Cddb_Match& match) {
  // Both names come out of the server's own answer and become steps of a path, so a slash or a dot
  // in either gives no address at all.
  if (!Plain_Name(match.category) || !Plain_Name(match.disc_id)) return std::nullopt;
  return Base_Of(settings) + "/freedb/" + match.category + "/" + match.disc_id;
}

std::string Cddb_Text_To_Utf8(std::string_view text) {
  if (Is_Valid_Utf8(text)) return std::string(text);
  std::string out;
  // Room for some growth only: a Western byte above 0x7F takes two or three bytes in UTF-8, and
  // the string still grows by itself when an eighth is not enough.
  out.reserve(text.size() + text.size() / 8);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The newline stays with its line, so the line ends reach the output unchanged and the pieces
    // can simply be joined.
    end = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, end - start);
    if (Is_Valid_Utf8(line)) {
      out.append(line);
    } else {
      out += Decode_Code_Page(line, kCode_Page_Western);
    }
    start = end;
  }
  return out;
}

std::string Cddb_Text_Of_Page(std::string_view page) {
  if (const auto t = Between(page, "<XMP>", "</XMP>")) return Cddb_Text_To_Utf8(*t);
  if (const auto t = Between(page, "<PRE>", "</PRE>")) return Cddb_Text_To_Utf8(*t);
  // A plain-text answer (what a browser would show wrapped in such a tag).
  if (Find_Tag(page, "<HTML") != std::string_view::npos) return {};
  // Reached only by a page without an HTML tag. An HTML page with neither of the two blocks has
  // given an empty text above, from which Parse_Cddb_Query makes code 0 and Parse_Cddb_Entry an
  // entry without fields.
  return Cddb_Text_To_Utf8(page);
}

Cddb_Query_Result Parse_Cddb_Query(std::string_view text) {
  Cddb_Query_Result result;
  // The answer may follow blank lines (the page's own line break).
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  if (text.size() < 3) return result;
  const auto code = Number(text.substr(0, 3));
  if (!code) return result;
  result.code = *code;
  // The text has at least three characters here and does not begin with a line break, so lines[0]
  // exists.
  const auto lines = Lines(text);
  if (*code == 200) {
    // The match follows the three digits and a blank. Without the test a bare "200" would make
    // substr throw, as position 4 lies beyond its end.
    if (lines[0].size() > 4) {
      if (auto m = Parse_Match_Line(lines[0].substr(4))) result.matches.push_back(std::move(*m));
    }
  } else if (*code == 210 || *code == 211) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i] == ".") break;  // the end of the list
      if (auto m = Parse_Match_Line(lines[i])) result.matches.push_back(std::move(*m));
    }
  }
  return result;
}

// Works in two passes: the pieces are joined first and the escapes read afterwards, so an escape
// that is split across two lines is still understood. The key has to include its "=", or "TTITLE1"
// would also take the lines of "TTITLE10". Case counts.
std::string Cddb_Value(std::string_view text, std::string_view key) {
  std::string joined;
  for (const std::string_view line : Lines(text)) {
    if (line.substr(0, key.size()) == key) joined.append(line.substr(key.size()));
  }
  std::string out;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    // A backslash at the very end, or before a character not handled here, falls through and is
    // copied as it is.
    if (joined[i] == '\\' && i + 1 < joined.size()) {
      const char next = joined[i + 1];
      if (next == 'n') {
        out.push_back('\n');
        ++i;
        continue;
      }
      if (next == 't') {
        out.append("   ");
        ++i;
        continue;
      }
      if (next == '\\') {
        ++i;
        continue;
      }
    }
    if (joined.compare(i, 5, "&amp;") == 0) {
      out.push_back('&');
      // Together with the loop's own step this passes the five characters. The "&" just written is
      // not read again, so "&amp;amp;" becomes "&amp;".
      i += 4;
      continue;
    }
    out.push_back(joined[i]);
  }
  return out;
}

Cddb_Entry Parse_Cddb_Entry(std::string_view text) {
  Cddb_Entry e;
  const std::string dtitle = Cddb_Value(text, "DTITLE=");
  // Only the first separator divides: "A / B / C" gives artist "A" and title "B / C". Without one
  // the whole text is the title and the artist stays empty.
  const auto slash = dtitle.find(" / ");
  if (slash == std::string::npos) {
    e.title = dtitle;
  } else {
    e.artist = dtitle.substr(0, slash);
    e.title = dtitle.substr(slash + 3);
  }
  e.genre = Cddb_Value(text, "DGENRE=");
  e.year = Cddb_Value(text, "DYEAR=");
  e.extended = Cddb_Value(text, "EXTD=");
  for (int i = 0; i < 100; ++i) {
    std::string t = Cddb_Value(text, "TTITLE" + std::to_string(i) + "=");
    // Stopping at the first gap keeps each title's position equal to its track number. Passing
    // over the gap would shift the later titles onto the wrong tracks in Store_Cddb_Entry.
    if (t.empty()) break;
    e.tracks.push_back(std::move(t));
  }
  return e;
}

std::string Cddb_Disk_Name(const Cddb_Entry& entry) { return entry.artist + " / " + entry.title; }

std::string Cddb_Description(const Cddb_Entry& entry) {
  std::vector<std::string> lines;
  if (!entry.genre.empty()) lines.push_back("Ganre = " + entry.genre);
  if (!entry.year.empty()) lines.push_back("Year = " + entry.year);
  if (!entry.extended.empty()) lines.push_back(entry.extended);
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

bool Store_Cddb_Entry(catalogue::TDM& dm, catalogue::Listing_Cache& cache, std::int32_t disk_id,
                      const std::string& name, const std::string& description,
                      const std::vector<std::string>& titles, std::string& error) {
  if (!dm.Locate_Disk(disk_id)) {
    error = "The disk no longer exists";
    return false;
  }
  Expected<catalogue::TDm_Disk&> listing = cache.Get_Listing(disk_id);
  if (!listing) {
    error = "The disk's listing cannot be read";
    return false;
  }
  // The map holds copies of the ids and numbers, so it does not depend on the listing while
  // Set_Tag is storing tags below.
  const auto tracks = Track_Files(*listing);
  // Commit is reached only after the name and the title of each matching track have been stored.
  // Every earlier return leaves the change uncommitted.
  catalogue::Catalogue_Change change(dm);
  // An empty description takes the call that passes the name alone, so no empty text is handed
  // over as the disk's new description.
  const bool named = description.empty()
                         ? catalogue::Rename_Disk(dm, disk_id, name)
                         : catalogue::Set_Disk_Name_And_Description(dm, disk_id, name, description);
  if (!named) {
    error = "The disk no longer exists";
    return false;
  }
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Titles and track indexes both count from 0, so title 0 belongs to the first track.
    const auto it = tracks.find(static_cast<int>(i));
    if (it == tracks.end()) continue;
    catalogue::TTag_Info tag;
    tag.Disk_Id = disk_id;
    tag.Entry_Id = it->second.first;
    tag.Is_Folder = 0;
    tag.Tag_Type = catalogue::kTag_Alt_Name;
    tag.Value = titles[i];
    if (!cache.Set_Tag(tag).Ok()) {
      error = "The disk's listing cannot be read";
      return false;
    }
  }
  change.Commit();
  return true;
}

// Sends at most two requests. The second pass runs with level_ at the fallback, where any code is
// returned, even another refusal. As level_ is a member, later queries of this client start at the
// lower level.
std::optional<Cddb_Query_Result> Cddb_Client::Query(const Cddb_Disc& disc, std::string& error) {
  for (;;) {
    const Http_Result r = http_.Get(Cddb_Query_Url(settings_, disc, level_));
    if (!r.ok) {
      error = r.error;
      return std::nullopt;
    }
    Cddb_Query_Result result = Parse_Cddb_Query(Cddb_Text_Of_Page(r.body));
    if (result.code != kCddb_Illegal_Level || level_ == kCddb_Fallback_Level) return result;
    level_ = kCddb_Fallback_Level;
  }
}

// A page that loads but holds none of the keys still gives an entry, with all its fields empty, so
// the caller has to look at the fields and not only at whether something came back.
std::optional<Cddb_Entry> Cddb_Client::Read(const Cddb_Match& match, std::string& error) {
  const auto url = Cddb_Entry_Url(settings_, match);
  if (!url) {
    error = "The server named an entry that cannot be asked for";
    return std::nullopt;
  }
  const Http_Result r = http_.Get(*url);
  if (!r.ok) {
    error = r.error;
    return std::nullopt;
  }
  return Parse_Cddb_Entry(Cddb_Text_Of_Page(r.body));
}

}  // namespace tessary::extensions
