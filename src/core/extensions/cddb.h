// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The CDDB lookup of a catalogued audio CD: the disc's id, track starts and
// length read back from the catalogue, the query and entry addresses of a
// CDDB server's web interface, the parsing of its answers (query codes 200,
// 210 and 211; xmcd entries), and the storing of the chosen entry as the
// disk's name and description and the titles of its track files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extensions/http_client.h"

namespace tessary::catalogue {
class TDM;
class Listing_Cache;
}  // namespace tessary::catalogue
namespace tessary::settings {
class Settings;
}

namespace tessary::extensions {

// The server's base address and the user and host names the hello sends.
struct Cddb_Settings {
  std::string server;
  std::string user;
  std::string host;
};

// The CDDB_Server, CDDB_Hello_User and CDDB_Hello_Host settings. An empty
// user or host name is sent as "anonymous" / "localhost": the hello goes to
// a public server, which is not told the login or computer name unless the
// user types them into the settings.
Cddb_Settings Cddb_Settings_Of(const settings::Settings& settings);

// What the query needs of a disc.
struct Cddb_Disc {
  std::string disc_id;             // 8 upper-case hex digits
  int track_count = 0;
  std::vector<int> track_frames;  // start of each track, in frames
  int length_seconds = 0;          // the lead-out, in whole seconds
};

enum class Cddb_Disc_Status {
  Ok,
  No_Disk,    // "Please, select a disk first!"
  Not_Audio,  // cap_CDDB_Not_CD_Audio: no id, or no track data
};

// The disc of a catalogued disk: its CDDB_ID and Track_Count, and the track
// starts and disc length from the media tags of its track files ("M:SS-k-
// start-end", written when the CD was read). Not_Audio when the id is 0 or
// the tags do not give a start for every track.
Cddb_Disc_Status Cddb_Disc_Of(catalogue::TDM& dm, catalogue::Listing_Cache& cache,
                              std::int32_t disk_id, Cddb_Disc& out);

struct Cddb_Match {
  std::string category;
  std::string disc_id;
  std::string title;  // "Artist / Title"
};

struct Cddb_Query_Result {
  int code = 0;  // the CDDB status; 0 when the text holds none
  std::vector<Cddb_Match> matches;
};

struct Cddb_Entry {
  std::string artist;
  std::string title;
  std::string genre;
  std::string year;
  std::string extended;
  std::vector<std::string> tracks;  // TTITLE0, TTITLE1, … up to the first empty one
};

// The CDDB protocol level the query asks for. Level 6 is level 5 with its
// answers in UTF-8: a server that keeps its entries in UTF-8 (as the public
// ones do) sends the matches' titles in any script, where at level 5 it must
// bring them down to Latin-1 and loses what that cannot hold. The entry
// itself is read as a file of the server and carries no level, so what comes
// back is read as Cddb_Text_Of_Page says, whatever was asked.
inline constexpr int kCddb_Protocol_Level = 6;
// A server that does not speak the level asked for answers the query with
// 501 ("Illegal protocol level"); the query is then asked once more at level
// 5, the level below, which every server of level 6 speaks too, and that
// server is asked at level 5 from then on.
inline constexpr int kCddb_Illegal_Level = 501;
inline constexpr int kCddb_Fallback_Level = 5;

// ".../~cddb/cddb.cgi?cmd=cddb+query+ID+N+F1+...+Fn+SECONDS&hello=USER+HOST+Tessary+0%2E001&proto=6"
std::string Cddb_Query_Url(const Cddb_Settings& settings, const Cddb_Disc& disc,
                           int level = kCddb_Protocol_Level);
// ".../freedb/CATEGORY/DISCID"; nothing for a match whose category or id
// is no plain name.
std::optional<std::string> Cddb_Entry_Url(const Cddb_Settings& settings, const Cddb_Match& match);

// A CDDB answer's text in UTF-8. Servers answer in UTF-8 at protocol level
// 6 and in Latin-1 below it, and old entries are stored in the Western code
// page of the program that sent them, so the bytes tell: a line that is
// valid UTF-8 is taken as it is, any other is read as Windows-1252 (Latin-1
// with the quotes and dashes that such entries use in 0x80-0x9F). Latin-1
// text with letters beyond ASCII is almost never valid UTF-8; deciding line
// by line keeps an entry whose lines were written by different programs.
std::string Cddb_Text_To_Utf8(std::string_view text);

// The CDDB text of a loaded page, in UTF-8 (Cddb_Text_To_Utf8): between
// <XMP> and </XMP>, else between <PRE> and </PRE> (tags in any case); a
// plain-text answer is all CDDB text. Every reader of an answer (the command
// line's and the desktop program's) takes it from here, so the same answer
// is stored as the same bytes.
std::string Cddb_Text_Of_Page(std::string_view page);

// A query answer: 200 gives one match from its first line; 210 and 211 one
// per line up to the terminating "."; anything else no matches.
Cddb_Query_Result Parse_Cddb_Query(std::string_view text);

// The value of an xmcd key ("DTITLE="): the rest of every line that starts
// with the key, joined in order, with \n as a line break, \t as three blanks,
// \\ removed and "&amp;" as "&".
std::string Cddb_Value(std::string_view text, std::string_view key);
Cddb_Entry Parse_Cddb_Entry(std::string_view text);

// "Artist / Title".
std::string Cddb_Disk_Name(const Cddb_Entry& entry);
// "Ganre = …", "Year = …" and the extended data, each when not empty, one
// per line.
std::string Cddb_Description(const Cddb_Entry& entry);

// Stores a chosen entry as one change: the name, the description when it
// is not empty (else the name alone), and title i as the alternative name of
// the file of track i (from 1; tracks beyond the disc's are left out).
// False, with `error`, when the disk or its listing is gone.
bool Store_Cddb_Entry(catalogue::TDM& dm, catalogue::Listing_Cache& cache, std::int32_t disk_id,
                      const std::string& name, const std::string& description,
                      const std::vector<std::string>& titles, std::string& error);

// The two requests of a lookup over a web client.
class Cddb_Client {
 public:
  Cddb_Client(Http_Client& http, Cddb_Settings settings)
      : http_(http), settings_(std::move(settings)) {}
  // Nothing, with `error`, when the server could not be reached or
  // answered with an error page. A server that refuses the protocol level
  // is asked again at kCddb_Fallback_Level.
  std::optional<Cddb_Query_Result> Query(const Cddb_Disc& disc, std::string& error);
  std::optional<Cddb_Entry> Read(const Cddb_Match& match, std::string& error);
  const Cddb_Settings& settings() const { return settings_; }

 private:
  Http_Client& http_;
  Cddb_Settings settings_;
  int level_ = kCddb_Protocol_Level;
};

}  // namespace tessary::extensions
