// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/extensions/cddb.h"
#include "core/extensions/cddb_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/catalogue/dm.h"
#include "core/catalogue/listing.h"
#include "core/platform/audio_cd.h"
#include "core/scanning/audio_cd_data.h"
#include "core/scanning/scanner.h"
#include "core/settings/settings.h"
#include "fake_platform.h"
#include "local_http_server.h"
#include "test_support.h"

namespace tessary::extensions {
namespace {

using testing::Local_Http_Server;

// ---- Answers ----------------------------------------------------------------

TEST(Cddb_Answers, Query_Responses) {
  struct Case {
    const char* what;
    std::string text;
    int code;
    std::vector<std::string> matches;  // "category|id|title"
  } cases[] = {
      {"exact match", "200 rock 940AAC0D Artist / Album\r\n", 200,
       {"rock|940AAC0D|Artist / Album"}},
      {"several exact matches",
       "210 Found exact matches, list follows (until terminating `.')\r\n"
       "rock 940AAC0D Artist / Album\r\nmisc 940AAC0D Artist / Album (Live)\r\n.\r\n",
       210, {"rock|940AAC0D|Artist / Album", "misc|940AAC0D|Artist / Album (Live)"}},
      {"three inexact matches",
       "211 Found inexact matches, list follows (until terminating `.')\n"
       "rock 940AAC0D A / B\nblues 940AAC0E C / D\njazz 940AAC0F E / F\n.\n",
       211, {"rock|940AAC0D|A / B", "blues|940AAC0E|C / D", "jazz|940AAC0F|E / F"}},
      // No terminating ".": every match line that came is listed.
      {"list without its end", "211 inexact\nrock 940AAC0D A / B\nblues 940AAC0E C / D", 211,
       {"rock|940AAC0D|A / B", "blues|940AAC0E|C / D"}},
      {"lines that are no match are left out", "210 exact\nrock\nrock 12345678 A / B\n.\n", 210,
       {"rock|12345678|A / B"}},
      {"no match", "202 No match for disc ID 940AAC0D.\r\n", 202, {}},
      {"syntax error", "500 Command syntax error\r\n", 500, {}},
      {"no code", "Not Found\n", 0, {}},
      {"empty", "", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The code is the number the text begins with. Text that begins with none, such as "Not Found"
    // or an empty answer, gives 0 and no matches, so 0 stands for an answer outside the protocol.
    const Cddb_Query_Result r = Parse_Cddb_Query(c.text);
    EXPECT_EQ(r.code, c.code);
    std::vector<std::string> got;
    // Joining the three fields lets one comparison check the number, the order and the content of
    // the matches. A title keeps its own spaces and slashes, as in "misc|940AAC0D|Artist / Album
    // (Live)", because just the first two words of a line are split off.
    for (const auto& m : r.matches) got.push_back(m.category + "|" + m.disc_id + "|" + m.title);
    EXPECT_EQ(got, c.matches);
  }
}

// The text is cut out between an XMP or PRE tag and its end tag, in upper or lower case. What the
// caller gets back for a page with neither tag depends on whether it is HTML at all: an HTML page
// gives nothing, other text passes through whole.
TEST(Cddb_Answers, Text_Of_A_Page) {
  EXPECT_EQ(Cddb_Text_Of_Page("<html><body><XMP>200 rock 1 A / B</XMP></body></html>"),
            "200 rock 1 A / B");
  // The line break right after the tag is part of the text and is kept.
  EXPECT_EQ(Cddb_Text_Of_Page("<HTML><PRE>\n211 x\n.\n</PRE></HTML>"), "\n211 x\n.\n");
  EXPECT_EQ(Cddb_Text_Of_Page("<html><pre>DTITLE=A</pre>"), "DTITLE=A");
  // XMP wins over PRE.
  EXPECT_EQ(Cddb_Text_Of_Page("<pre>no</pre><xmp>yes</xmp>"), "yes");
  // An error page holds no CDDB text; a plain-text answer is all of it.
  EXPECT_EQ(Cddb_Text_Of_Page("<html><body>Server error</body></html>"), "");
  // There is no markup here, so there is nothing to cut and the line ends must survive as they
  // came.
  EXPECT_EQ(Cddb_Text_Of_Page("210 exact\n.\n"), "210 exact\n.\n");
}

// The conversion tries UTF-8 first and falls back to Windows-1252 for a line that is not valid
// UTF-8. The order matters: nearly any byte string can be read as Windows-1252, so trying that
// first would garble the names that are UTF-8 already.
TEST(Cddb_Answers, Answers_Are_Read_Into_Utf8) {
  struct Case {
    std::string bytes, utf8;
  } cases[] = {
      {"DTITLE=Bj\xC3\xB6rk / Homogenic", "DTITLE=Bj\xC3\xB6rk / Homogenic"},  // UTF-8, kept
      {"DTITLE=Bj\xF6rk / Homogenic", "DTITLE=Bj\xC3\xB6rk / Homogenic"},       // Latin-1
      {"TTITLE0=\x93Ol\xE9\x94 \x96 live", "TTITLE0=\xE2\x80\x9COl\xC3\xA9\xE2\x80\x9D \xE2\x80\x93 live"},
      // Each line is told apart on its own.
      {"DTITLE=\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE / \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0\r\n"
       "TTITLE0=Caf\xE9\r\n",
       "DTITLE=\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE / \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0\r\n"
       "TTITLE0=Caf\xC3\xA9\r\n"},
      // A lone or overlong UTF-8 lead is no UTF-8: read as Windows-1252.
      {"A\xC3 \xC0\xAF", "A\xC3\x83 \xC3\x80\xC2\xAF"},
  };
  // Each case runs twice, on the bare bytes and inside a page, because the page reader must do the
  // same conversion. A text that is UTF-8 already comes out unchanged, so converting twice does no
  // harm to these samples.
  for (const Case& c : cases) {
    EXPECT_EQ(Cddb_Text_To_Utf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(Cddb_Text_Of_Page("<html><pre>" + c.bytes + "</pre></html>"), c.utf8) << c.bytes;
  }
}

// An entry is read by key. Lines with the same key are joined with nothing between them before the
// value is split or unescaped: "The Long Na" and "me of an Album" become one title, and the
// leading space of the second EXTD line is what separates "tab" from "Q&A".
TEST(Cddb_Answers, Entries) {
  std::string twelve =
      "# xmcd\n#\n# Track frame offsets:\n#\t150\n"
      "DISCID=940aac0d\n"
      "DTITLE=The Long Name of an Artist / The Long Na\n"
      "DTITLE=me of an Album\n"
      "DYEAR=1999\nDGENRE=Rock\n"
      "EXTD=Recorded live.\\nSecond line\\twith a tab\n"
      "EXTD= Q&amp;A, back\\\\slash\n";
  // Out of order on purpose: the keys are looked up, not the lines.
  for (int i = 11; i >= 0; --i) twelve += "TTITLE" + std::to_string(i) + "=Song " + std::to_string(i + 1) + "\n";
  // The titles are taken from TTITLE0 upwards until a number is missing. TTITLE12 does not exist,
  // so the list ends at twelve and TTITLE100 is not reached.
  twelve += "TTITLE100=beyond the list\nPLAYORDER=\n";
  const Cddb_Entry e = Parse_Cddb_Entry(twelve);
  EXPECT_EQ(e.artist, "The Long Name of an Artist");
  EXPECT_EQ(e.title, "The Long Name of an Album");
  EXPECT_EQ(e.year, "1999");
  EXPECT_EQ(e.genre, "Rock");
  // A written \n becomes a real line break, a written \t becomes three spaces, and the entity
  // &amp; becomes a plain ampersand.
  EXPECT_EQ(e.extended, "Recorded live.\nSecond line   with a tab Q&A, backslash");
  ASSERT_EQ(e.tracks.size(), 12u);
  EXPECT_EQ(e.tracks.front(), "Song 1");
  EXPECT_EQ(e.tracks.back(), "Song 12");
  EXPECT_EQ(Cddb_Disk_Name(e), "The Long Name of an Artist / The Long Name of an Album");
  // The order is fixed: genre, year, then the extended text. A part without a value leaves out its
  // whole line, so the entry further down that has none of the three gives an empty description.
  EXPECT_EQ(Cddb_Description(e),
            "Ganre = Rock\nYear = 1999\nRecorded live.\nSecond line   with a tab Q&A, backslash");

  // No " / ": no artist, and the name starts with " / ". A gap ends the list.
  const Cddb_Entry plain =
      Parse_Cddb_Entry("DTITLE=Just a Title\r\nTTITLE0=One\r\nTTITLE1=\r\nTTITLE2=Three\r\n");
  EXPECT_EQ(plain.artist, "");
  EXPECT_EQ(plain.title, "Just a Title");
  EXPECT_EQ(Cddb_Disk_Name(plain), " / Just a Title");
  // TTITLE1 is there but empty, and that counts as the end of the list. "Three" is dropped;
  // keeping it would move it up to the second track.
  EXPECT_EQ(plain.tracks, std::vector<std::string>{"One"});
  EXPECT_EQ(Cddb_Description(plain), "");
  // "TTITLE1=" is not taken for "TTITLE10=".
  EXPECT_EQ(Cddb_Value("TTITLE10=ten\nTTITLE1=one\n", "TTITLE1="), "one");
}

TEST(Cddb_Answers, Hello_Names_Come_From_The_Settings_Or_Stay_Anonymous) {
  testing::Temp_Dir dir;
  settings::Settings settings(dir.File("tessary.ini"));
  // The settings file is new and empty, so these are the defaults.
  Cddb_Settings s = Cddb_Settings_Of(settings);
  EXPECT_EQ(s.user, "anonymous");
  EXPECT_EQ(s.host, "localhost");
  settings.Set_String(settings::Key::CDDB_Hello_User, "anna");
  settings.Set_String(settings::Key::CDDB_Hello_Host, "studio");
  // The settings are read again because the struct filled above holds the names as they were
  // before the change.
  s = Cddb_Settings_Of(settings);
  EXPECT_EQ(s.user, "anna");
  EXPECT_EQ(s.host, "studio");
}

// The query address carries the disc as id, track count, track starts in frames and length in
// seconds, joined by plus signs. The base address ends in a slash here, and the result must not
// double it.
TEST(Cddb_Answers, Addresses) {
  Cddb_Settings s{"http://cddb.example.org/", "anna", "studio"};
  Cddb_Disc disc{"940AAC0D", 3, {150, 17272, 30000}, 2733};
  EXPECT_EQ(Cddb_Query_Url(s, disc),
            "http://cddb.example.org/~cddb/cddb.cgi?cmd=cddb+query+940AAC0D+3+150+17272+30000+2733"
            "&hello=anna+studio+Tessary+0%2E001&proto=6");
  // Names that could change the request are encoded.
  s.user = "a&b c";
  s.host = "x+y";
  // A plus sign separates the words of the hello part, so a space inside a name has to become %20
  // and a plus inside a name %2B. Otherwise "x+y" would be read as two words, and the ampersand in
  // "a&b c" would start a new parameter.
  EXPECT_NE(Cddb_Query_Url(s, disc).find("&hello=a%26b%20c+x%2By+Tessary"), std::string::npos);

  // The entry address needs the category and the id; the title of the match can stay empty.
  EXPECT_EQ(Cddb_Entry_Url(s, {"rock", "940aac0d", ""}),
            "http://cddb.example.org/freedb/rock/940aac0d");
  for (const Cddb_Match& bad : {Cddb_Match{"..", "940aac0d", ""}, Cddb_Match{"rock", "../../x", ""},
                                Cddb_Match{"rock", "1?cmd=x", ""}, Cddb_Match{"", "1", ""}}) {
    // Category and id come from a server's answer and become parts of a path. Values with dots,
    // slashes or a question mark, and an empty category, give no address at all instead of an
    // encoded one.
    EXPECT_FALSE(Cddb_Entry_Url(s, bad)) << bad.category << " " << bad.disc_id;
  }
}

// ---- The client against a local server ---------------------------------------

const char kEntry[] =
    "# xmcd\nDTITLE=Artist / Album\nDYEAR=2001\nDGENRE=Pop\n"
    "TTITLE0=First\nTTITLE1=Second\n";

// Fixture with a client and an HTTP server on this machine. A test sets query_reply, lets the
// client ask, and then looks at the result and at server.Targets(), the requests in the order they
// came.
class Cddb_Client_Test : public ::testing::Test {
 protected:
  Cddb_Client_Test()
      : server([this](const std::string& target) { return Answer(target); }) {
    // Two seconds is longer than the 1.5 second delay that the cancel test gives its answer, so in
    // that test the time limit cannot be what ends the request.
    http.timeout_ms = 2000;
    http.cancel = &cancel;
  }

  // Every query gets query_reply, whatever disc or protocol level it names. One entry exists, and
  // all other addresses get a 404 page.
  Local_Http_Server::Reply Answer(const std::string& target) {
    // Searching backwards from position 0 can match at position 0 only, so this tests whether the
    // target starts with the text.
    if (target.rfind("/~cddb/cddb.cgi?", 0) == 0) return query_reply;
    if (target == "/freedb/rock/940aac0d") return {200, std::string("<html><pre>") + kEntry + "</pre></html>", "text/html"};
    return {404, "<html>Not found</html>", "text/html"};
  }

  // Each call makes a client that has not yet learned a server's protocol level, so its first
  // query goes out at level 6. A test that changes http.timeout_ms does so before calling this.
  Cddb_Client Client() { return Cddb_Client(http, {server.Base(), "anna", "studio"}); }

  // Declared before the server so that it is built first and destroyed last: the server's handler
  // reads it through Answer.
  Local_Http_Server::Reply query_reply;
  Local_Http_Server server;
  Curl_Http_Client http;
  std::atomic<bool> cancel{false};
  Cddb_Disc disc{"940AAC0D", 2, {150, 15750}, 420};
};

TEST_F(Cddb_Client_Test, Lists_Matches_And_Reads_An_Entry) {
  query_reply.body =
      "211 Found inexact matches, list follows (until terminating `.')\r\n"
      "rock 940aac0d Artist / Album\r\nblues 940aac0e Other / One\r\nmisc 940aac0f Third / Two\r\n.\r\n";
  auto client = Client();
  std::string error;
  const auto result = client.Query(disc, error);
  ASSERT_TRUE(result) << error;
  EXPECT_EQ(result->code, 211);
  ASSERT_EQ(result->matches.size(), 3u);
  // The address of the entry is built from the match, not from the disc. The server wrote the id
  // in lower case, and that spelling has to be sent back for Answer to know the path.
  const auto entry = client.Read(result->matches[0], error);
  ASSERT_TRUE(entry) << error;
  EXPECT_EQ(entry->artist, "Artist");
  EXPECT_EQ(entry->tracks, (std::vector<std::string>{"First", "Second"}));
  const auto targets = server.Targets();
  // One query and one entry: a first answer that is good must not cause a repeat.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0],
            "/~cddb/cddb.cgi?cmd=cddb+query+940AAC0D+2+150+15750+420&hello=anna+studio+Tessary+0%"
            "2E001&proto=6");
  EXPECT_EQ(targets[1], "/freedb/rock/940aac0d");

  // An entry the server does not have: its error page is an error.
  EXPECT_FALSE(client.Read({"jazz", "00000000", ""}, error));
  // The status code has to reach the message, since the page itself holds nothing a user could act
  // on.
  EXPECT_NE(error.find("404"), std::string::npos) << error;
}

// A server of protocol level 5 refuses level 6 with 501: the query is asked
// once more at level 5, and that server is asked at level 5 from then on. A
// server that refuses level 5 too is not asked a third time.
TEST_F(Cddb_Client_Test, A_Server_Of_Level_5_Is_Asked_Again_At_Its_Level) {
  // A server of its own, so that its requests are counted apart from those of the fixture's
  // server, which is used further down.
  Local_Http_Server old_server([](const std::string& target) -> Local_Http_Server::Reply {
    if (target.find("&proto=6") != std::string::npos) return {200, "501 Illegal protocol level.\r\n"};
    return {200, "200 rock 940aac0d Artist / Album\r\n"};
  });
  Cddb_Client client(http, {old_server.Base(), "anna", "studio"});
  std::string error;
  // The same client asks twice. The first run costs two requests, level 6 and then level 5; the
  // second costs one, because the client has kept the level. That makes the three targets checked
  // below.
  for (int run = 0; run < 2; ++run) {
    const auto result = client.Query(disc, error);
    ASSERT_TRUE(result) << error;
    EXPECT_EQ(result->code, 200);
    ASSERT_EQ(result->matches.size(), 1u);
    EXPECT_EQ(result->matches[0].title, "Artist / Album");
  }
  const auto targets = old_server.Targets();
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_NE(targets[0].find("&proto=6"), std::string::npos) << targets[0];
  EXPECT_NE(targets[1].find("&proto=5"), std::string::npos) << targets[1];
  EXPECT_NE(targets[2].find("&proto=5"), std::string::npos) << targets[2];

  // Now both levels are refused. Client() starts afresh at level 6, so two requests are expected,
  // and a third would mean that the client repeats without end.
  query_reply.body = "501 Illegal protocol level.\r\n";
  auto refusing = Client();
  const auto result = refusing.Query(disc, error);
  // A refusal is still an answer from the server. Query returns it as a result with its code and
  // leaves error for failures of the transfer.
  ASSERT_TRUE(result) << error;
  EXPECT_EQ(result->code, 501);
  EXPECT_TRUE(result->matches.empty());
  EXPECT_EQ(server.Targets().size(), 2u);
}

TEST_F(Cddb_Client_Test, Answers_Without_Matches) {
  auto client = Client();
  std::string error;
  query_reply.body = "202 No match for disc ID 940AAC0D.\r\n";
  auto result = client.Query(disc, error);
  // "No match" is a result with an empty list, not a failure. A caller has to check both the
  // optional and the list.
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->matches.empty());

  // A server error page: no CDDB text, so no matches.
  query_reply = {200, "<html><body>Service unavailable</body></html>", "text/html"};
  result = client.Query(disc, error);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->matches.empty());
}

TEST_F(Cddb_Client_Test, Network_Failures_Are_Errors) {
  struct Case {
    const char* what;
    Local_Http_Server::Reply reply;
    const char* error;
  } cases[] = {
      {"server error", {500, "<html>boom</html>", "text/html"}, "HTTP status 500"},
      {"dead connection", {200, "", "text/plain", 0, true}, "request failed"},
      {"ten megabytes", {200, std::string(10 << 20, 'x'), "text/plain"}, "larger than"},
      // Last: the server is busy with it after the client gave up.
      {"slow answer", {200, "200 rock 1 A / B\n", "text/plain", 1500}, "did not answer within 0.3 s"},
  };
  // The limit must stay well below the 1500 ms delay of the slow case, and it appears in that
  // case's message as 0.3 s. Changing one means changing the others.
  http.timeout_ms = 300;
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reply is replaced while the server and the client live on, so a case also shows that the
    // failure before it left the client usable.
    query_reply = c.reply;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Query(disc, error));
    // A part of the message is compared, which leaves the wording around it free.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // None of them hangs past the time limit (with room for a busy machine).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
}

TEST_F(Cddb_Client_Test, Cancel_Stops_A_Request) {
  // The answer would come after 1500 ms, within the fixture's limit of 2000 ms. Without the cancel
  // this query would succeed.
  query_reply = {200, "200 rock 1 A / B\n", "text/plain", 1500};
  auto client = Client();
  // Query blocks the test's thread, so the flag has to be set from a second one; that is why it is
  // atomic. The pause of 100 ms lets the request get under way first.
  std::thread canceller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  std::string error;
  // This must not become an ASSERT. That would leave the function before the join, and destroying
  // a thread that was not joined ends the whole program.
  EXPECT_FALSE(client.Query(disc, error));
  canceller.join();
  EXPECT_EQ(error, "The request was cancelled");
}

TEST(Cddb_No_Server, Refused_Connection_Is_An_Error) {
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    // The server lives in an inner block so that its port is closed again before the client tries
    // it.
    Local_Http_Server s([](const std::string&) { return Local_Http_Server::Reply{}; });
    // The port is what follows the last colon of the base address; the earlier colon belongs to
    // "http:".
    port = std::stoi(s.Base().substr(s.Base().rfind(':') + 1));
  }
  Curl_Http_Client http;
  http.timeout_ms = 1000;
  Cddb_Client client(http, {"http://127.0.0.1:" + std::to_string(port), "u", "h"});
  std::string error;
  EXPECT_FALSE(client.Query({"00000000", 1, {150}, 60}, error));
  // The exact text is left open; what counts is that the caller has something to show.
  EXPECT_FALSE(error.empty());
}

// ---- The catalogue side -------------------------------------------------------

class Cddb_Catalogue_Test : public ::testing::Test {
 protected:
  // The catalogue is built on the fixture's folder, texts, prompter, file system and clock, and
  // the cache on the catalogue. The members are declared in that order, so the cache is destroyed
  // before the catalogue it refers to.
  Cddb_Catalogue_Test() {
    texts.texts = {{"cap_New_Folder_Name", "Common"}};
    dm = std::make_unique<catalogue::TDM>(dir.path(), texts, prompter, fs, clock);
    dm->Ensure_Version_Mark();
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(dm->Open_Catalogue(), catalogue::Open_Status::Opened);
    cache = std::make_unique<catalogue::Listing_Cache>(*dm);
    // Twelve tracks of 3:20 from 00:02:00; the lead-out at 40:02:00.
    for (int k = 0; k < 12; ++k) toc.tracks.push_back({scanning::Frames_To_MSF(150 + k * 15000), true});
    // With 75 frames to the second, a track of 3:20 is 200 * 75 = 15000 frames. The lead-out is at
    // 150 + 180000 = 180150 frames, which is 2402 seconds or 40:02.
    toc.lead_out = scanning::Frames_To_MSF(150 + 12 * 15000);
  }

  // A disk read from a drive holding `toc`, labelled `label`.
  std::int32_t Add(const std::string& label, std::uint32_t id, int tracks) {
    // The number of drives so far goes into the path, so every added disk gets a drive of its own:
    // /dev/fake-sr0/, then /dev/fake-sr1/.
    const std::string root = "/dev/fake-sr" + std::to_string(volumes.drives.size()) + "/";
    // The volumes keep a bare pointer to the walker. Holding it by unique_ptr keeps its address
    // the same when the vector grows with the next disk.
    walkers.push_back(std::make_unique<platform::Audio_Cd_Walker>(root, toc));
    volumes.Add_Drive(root, platform::Drive_Kind::Cd_Rom, label, 1, "CDFS", 528, 0,
                      walkers.back().get());
    scanning::Scan_Context c{*dm, *cache, volumes, progress, prompter, {}, nullptr, {}, {}};
    // The disc id and track count come from the caller and not from toc. This is how a test gets a
    // data disc or a disc without an id from the same twelve tracks.
    c.read_audio_cd = [&](const std::string&) {
      return std::optional<scanning::Audio_Disc_Info>({id, tracks});
    };
    c.write_track_tags = [&](catalogue::TDm_Disk& l, const std::string&) {
      scanning::Write_Track_Tags(l, toc);
    };
    catalogue::T_Disk_Params p;
    p.Path = root;
    p.Name = "Unknown album";
    p.Heading_ID = 1;
    p.Volume_Label = label;
    p.File_System = "CDFS";
    p.CDType = 2;
    return scanning::Add_Scanned_Disk(c, p, {});
  }

  // Finds the file's row by name, then asks for the alternative name stored under the disk and
  // file ids. The two placeholder texts keep a missing file apart from a file without the tag, so
  // a failed comparison shows which it was.
  std::string Alt_Name(std::int32_t disk, const std::string& file) {
    // The pointer is not owned here; it relies on the cache to hold the listing. If there is no
    // listing the loop is skipped and "<no file>" is returned.
    catalogue::TDm_Disk* l = cache->Get_Listing(disk).get();
    for (std::size_t r = 0; l && r < l->Files_T.Row_Count(); ++r) {
      if (l->Files_T.Text(l->fi.Name, r) != file) continue;
      const auto id = static_cast<std::int32_t>(l->Files_T.Int(l->fi.ID, r));
      return l->Get_Tag({disk, id, 0, catalogue::kTag_Alt_Name, ""}).value_or("<none>");
    }
    return "<no file>";
  }

  testing::Temp_Dir dir;
  testing::Fake_Texts texts;
  testing::Scripted_Prompter prompter;
  platform::Posix_File_System fs;
  platform::Fixed_Clock clock{0};
  std::unique_ptr<catalogue::TDM> dm;
  std::unique_ptr<catalogue::Listing_Cache> cache;
  testing::Fake_Volumes volumes;
  testing::Counting_Progress progress;
  std::vector<std::unique_ptr<platform::Audio_Cd_Walker>> walkers;
  platform::Cd_Toc toc;
};

TEST_F(Cddb_Catalogue_Test, Disc_From_The_Catalogue) {
  const std::int32_t disk = Add("Audio CD", 0x0ABC960C, 12);
  ASSERT_GT(disk, 0);
  Cddb_Disc disc;
  ASSERT_EQ(Cddb_Disc_Of(*dm, *cache, disk, disc), Cddb_Disc_Status::Ok);
  // The id is written with eight hex digits, so the leading zero must stay.
  EXPECT_EQ(disc.disc_id, "0ABC960C");
  EXPECT_EQ(disc.track_count, 12);
  ASSERT_EQ(disc.track_frames.size(), 12u);
  EXPECT_EQ(disc.track_frames[0], 150);
  EXPECT_EQ(disc.track_frames[11], 150 + 11 * 15000);
  // The length is the lead-out in whole seconds and includes the two seconds before the first
  // track: 180150 / 75 = 2402.
  EXPECT_EQ(disc.length_seconds, 2402);

  // A data CD has an id but no track tags; an unknown disk is none.
  const std::int32_t data = Add("DATA", 0x020E0E01, 1);
  EXPECT_EQ(Cddb_Disc_Of(*dm, *cache, data, disc), Cddb_Disc_Status::Not_Audio);
  // The label says audio, but an id of 0 counts as no id, and without one there is nothing to ask
  // a server for.
  const std::int32_t no_id = Add("Audio CD", 0, 0);
  EXPECT_EQ(Cddb_Disc_Of(*dm, *cache, no_id, disc), Cddb_Disc_Status::Not_Audio);
  EXPECT_EQ(Cddb_Disc_Of(*dm, *cache, 999, disc), Cddb_Disc_Status::No_Disk);
}

TEST_F(Cddb_Catalogue_Test, Stores_Name_Description_And_Twelve_Titles) {
  const std::int32_t disk = Add("Audio CD", 0x0ABC960C, 12);
  ASSERT_GT(disk, 0);
  std::vector<std::string> titles;
  for (int i = 1; i <= 13; ++i) titles.push_back("Song " + std::to_string(i));  // one too many
  std::string error;
  // Thirteen titles for twelve tracks: the one too many is ignored and the call still succeeds.
  ASSERT_TRUE(Store_Cddb_Entry(*dm, *cache, disk, "Artist / Album", "Ganre = Rock\nYear = 1999",
                               titles, error))
      << error;
  // The fields are read from the current row of the table, so the disk has to be located first.
  ASSERT_TRUE(dm->Locate_Disk(disk));
  EXPECT_EQ(dm->CD_T.FieldByName("Name").AsString(), "Artist / Album");
  EXPECT_EQ(dm->CD_T.FieldByName("Descript").AsString(), "Ganre = Rock\nYear = 1999");
  // Titles are matched to tracks by position: the first title goes to Track01.cda, the twelfth to
  // Track12.cda.
  EXPECT_EQ(Alt_Name(disk, "Track01.cda"), "Song 1");
  EXPECT_EQ(Alt_Name(disk, "Track12.cda"), "Song 12");

  // Read back from the files, as a new session sees it.
  cache->Release_All();
  EXPECT_EQ(Alt_Name(disk, "Track07.cda"), "Song 7");
  // The track starts are still there for the next lookup.
  Cddb_Disc disc;
  EXPECT_EQ(Cddb_Disc_Of(*dm, *cache, disk, disc), Cddb_Disc_Status::Ok);

  // An empty description leaves the old one.
  ASSERT_TRUE(Store_Cddb_Entry(*dm, *cache, disk, " / Other", "", {"Only"}, error));
  ASSERT_TRUE(dm->Locate_Disk(disk));
  EXPECT_EQ(dm->CD_T.FieldByName("Name").AsString(), " / Other");
  EXPECT_EQ(dm->CD_T.FieldByName("Descript").AsString(), "Ganre = Rock\nYear = 1999");
  // A list shorter than the disc replaces the titles it has and leaves the rest, so track 2 keeps
  // its name from the first call.
  EXPECT_EQ(Alt_Name(disk, "Track01.cda"), "Only");
  EXPECT_EQ(Alt_Name(disk, "Track02.cda"), "Song 2");

  EXPECT_FALSE(Store_Cddb_Entry(*dm, *cache, 999, "x", "", {}, error));
  EXPECT_FALSE(error.empty());
}

// The dialog's steps: open, find, the first match asked for at once, the
// entry's fields, a second choice, Ok.
TEST_F(Cddb_Catalogue_Test, Lookup_Steps) {
  const std::int32_t disk = Add("Audio CD", 0x0ABC960C, 12);
  const std::int32_t data = Add("DATA", 0x020E0E01, 1);
  // Set before Open is called, since Open takes its status text from there.
  texts.texts["cap_CDDB_Not_CD_Audio"] = "Disk is not CD Audio or no audio information is known.";
  // The lookup gets no HTTP client. It hands out addresses to load and is given the pages that
  // came, so this test needs no server behind the address.
  Cddb_Lookup lookup(*dm, *cache, {"http://127.0.0.1:9", "anna", "studio"});

  lookup.Open(999, texts);
  EXPECT_EQ(lookup.Status(), "Please, select a disk first!");
  EXPECT_FALSE(lookup.Find());
  lookup.Open(data, texts);
  EXPECT_EQ(lookup.Status(), "Disk is not CD Audio or no audio information is known.");
  EXPECT_FALSE(lookup.Find());

  lookup.Open(disk, texts);
  EXPECT_EQ(lookup.Status(), "");
  EXPECT_FALSE(lookup.Ok_Enabled());
  const auto query = lookup.Find();
  ASSERT_TRUE(query);
  // The start of the query is checked here and its end below, which leaves out the middle track
  // starts. The last track starts at 150 + 11 * 15000 = 165150.
  EXPECT_EQ(query->rfind("http://127.0.0.1:9/~cddb/cddb.cgi?cmd=cddb+query+0ABC960C+12+150+15150+", 0), 0u)
      << *query;
  EXPECT_NE(query->find("+165150+2402&hello=anna+studio+Tessary+0%2E001&proto=6"), std::string::npos)
      << *query;

  // A server that refuses the protocol level: the query again at level 5,
  // to be loaded as a query; later queries ask level 5 at once.
  const auto again = lookup.Take_Query_Page("<html><pre>501 Illegal protocol level.</pre></html>");
  ASSERT_TRUE(again);
  // Take_Query_Page may return a repeated query or the address of an entry. The state tells the
  // caller which: while it is Query_Sent, the next page has to go to Take_Query_Page again.
  EXPECT_EQ(lookup.Current_State(), Cddb_Lookup::State::Query_Sent);
  // The protocol level is the last character of the address, so the two queries differ in that
  // digit alone.
  EXPECT_EQ(*again, query->substr(0, query->size() - 1) + "5");
  EXPECT_TRUE(lookup.Matches().empty());

  // No match: nothing selected, Find may be tried again.
  EXPECT_FALSE(lookup.Take_Query_Page("<html><pre>202 No match</pre></html>"));
  EXPECT_EQ(lookup.Current_State(), Cddb_Lookup::State::Ready);
  const auto asked = lookup.Find();
  ASSERT_TRUE(asked);
  // The level learned from the refusal outlives the failed search, so Find now gives the level 5
  // address at once.
  EXPECT_EQ(*asked, *again);
  const auto first = lookup.Take_Query_Page(
      "<html><xmp>211 inexact\nrock 0abc960c A / B\nblues 0abc960d C / D\njazz 0abc960e E / F\n.\n"
      "</xmp></html>");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "http://127.0.0.1:9/freedb/rock/0abc960c");
  EXPECT_EQ(lookup.Matches().size(), 3u);
  EXPECT_EQ(lookup.Selected(), 0u);
  // Matches alone are not enough for Ok; an entry has to be read first.
  EXPECT_FALSE(lookup.Ok_Enabled());

  // A page without an entry changes nothing.
  EXPECT_FALSE(lookup.Take_Entry_Page("<html><body>502 Bad Gateway</body></html>"));
  EXPECT_FALSE(lookup.Ok_Enabled());
  // Select returns the address of the chosen match's entry. It is called before the next page is
  // handed over because the page before it brought no entry.
  ASSERT_TRUE(lookup.Select(1));
  EXPECT_TRUE(lookup.Take_Entry_Page(
      "<pre>DTITLE=Artist / Album\nDYEAR=1999\nTTITLE0=One\nTTITLE1=Two\nTTITLE2=Three\n</pre>"));
  EXPECT_TRUE(lookup.Ok_Enabled());
  EXPECT_EQ(lookup.disk_name, "Artist / Album");
  EXPECT_EQ(lookup.description, "Year = 1999");
  EXPECT_EQ(lookup.track_list, "One\nTwo\nThree");

  // An entry in Latin-1 is shown and stored in UTF-8, as the command line
  // stores it.
  ASSERT_TRUE(lookup.Select(2));
  EXPECT_TRUE(lookup.Take_Entry_Page("<pre>DTITLE=Bj\xF6rk / Homogenic\nTTITLE0=J\xF3ga\n</pre>"));
  EXPECT_EQ(lookup.disk_name, "Bj\xC3\xB6rk / Homogenic");
  EXPECT_EQ(lookup.track_list, "J\xC3\xB3ga");
  // Back to the second match, so that the store below works on a known entry and not on the
  // Latin-1 one.
  ASSERT_TRUE(lookup.Select(1));
  EXPECT_TRUE(lookup.Take_Entry_Page(
      "<pre>DTITLE=Artist / Album\nDYEAR=1999\nTTITLE0=One\nTTITLE1=Two\nTTITLE2=Three\n</pre>"));

  // The user edits the fields before Ok.
  lookup.track_list = "Uno\nDos\n";
  std::string error;
  ASSERT_TRUE(lookup.Store(error)) << error;
  ASSERT_TRUE(dm->Locate_Disk(disk));
  EXPECT_EQ(dm->CD_T.FieldByName("Name").AsString(), "Artist / Album");
  // The edited list is stored, not the entry's three titles. Its final line break adds no empty
  // third title, or the third track below would have lost its text.
  EXPECT_EQ(Alt_Name(disk, "Track01.cda"), "Uno");
  EXPECT_EQ(Alt_Name(disk, "Track02.cda"), "Dos");
  EXPECT_EQ(Alt_Name(disk, "Track03.cda"), "3:20");  // its duration, untouched

  // A request that failed leaves the matches to choose again.
  ASSERT_TRUE(lookup.Select(2));
  lookup.Request_Failed();
  EXPECT_EQ(lookup.Current_State(), Cddb_Lookup::State::Matches_Listed);
  // With the request failed there is no entry for the new choice. Store refuses as well, so the
  // fields of the earlier match cannot end up on the disk by mistake.
  EXPECT_FALSE(lookup.Ok_Enabled());
  EXPECT_FALSE(lookup.Store(error));
}

}  // namespace
}  // namespace tessary::extensions
