// SPDX-License-Identifier: GPL-3.0-or-later
// Each converter plug-in run through the converter host the way the scan's
// file import calls it: a converter rule matches, the helper process loads
// the .so from the scheme folder, and the body lands in the store.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/columns/properties.h"
#include "core/platform/directory_walker.h"
#include "core/scanning/converter_host.h"
#include "core/scanning/file_import.h"
#include "media_fixtures.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using columns::Find_Property;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;
namespace media = testing::media;

class Plugin_Test : public ::testing::Test {
 protected:
  Plugin_Test() {
    scheme_dir_ = temp_.File("Is");
    std::string files = temp_.File("files");
    for (const std::string& d : {scheme_dir_, files}) mkdir(d.c_str(), 0700);
    for (const char* lib : {"exeinfo.so", "tagprobe.so", "htmstrip.so"})
      EXPECT_EQ(symlink((std::string(TESSARY_PROGRAM_DIR) + "/Is/" + lib).c_str(),
                        (scheme_dir_ + "/" + lib).c_str()),
                0);
    for (const char* lib : {"test_crash.so", "test_hang.so", "test_flood.so"})
      EXPECT_EQ(symlink((std::string(TESSARY_TEST_PLUGIN_DIR) + "/" + lib).c_str(),
                        (scheme_dir_ + "/" + lib).c_str()),
                0);
    Converter_Host::Options options;
    options.helper_path = std::string(TESSARY_PROGRAM_DIR) + "/" + kConverter_Helper_Name;
    options.scheme_folder = scheme_dir_;
    options.time_limit_ms = 1500;
    options.max_output_bytes = 1 << 20;
    host_ = std::make_unique<Converter_Host>(options, nullptr);
  }

  // Imports `bytes` as a file named `name` under a converter rule; returns
  // the body text, or nothing when no body was stored.
  std::optional<std::string> Convert(const std::string& converter, const std::string& name,
                                     const std::string& bytes, std::int64_t param = 0) {
    Write_All(temp_.File("files/" + name), bytes);
    TParsed_Action_Data action;
    action.Kind = TParsed_Action_Data::kConverter;
    action.Converter = converter;
    action.Limit = param;
    File_Importer importer([&](std::string_view, std::int64_t) { return action; }, *host_, sink_);
    std::int32_t id =
        importer.Import_File(temp_.File("files"), name, static_cast<std::int64_t>(bytes.size()));
    if (id == 0) return std::nullopt;
    const auto& stored = sink_.bodies.at(id);
    EXPECT_TRUE(stored.has_type);
    EXPECT_EQ(stored.type, "txt");
    return stored.bytes;
  }

  Temp_Dir temp_;
  std::string scheme_dir_;
  std::unique_ptr<Converter_Host> host_;
  Memory_Body_Sink sink_;
};

// ---- tagprobe ----

TEST_F(Plugin_Test, Mp3WithoutTagReportsOnlyStreamLines) {
  auto body = Convert("tagprobe.dll", "song.mp3", media::Mp3_Frames(3'200'000));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body,
            "Duration   : 0:03:20 (200 seconds)\r\n"
            "MPEG       : 1.0 layer III\r\n"
            "MpegFlags  : Sync, No CRC, No Copyright, No Original\r\n"
            "MpegParam  : 128 kbps, 44100 Hz, Stereo \r\n");
}

TEST_F(Plugin_Test, Mp3Id3v1Tags) {
  struct Case {
    int track;
    int genre;
    const char* expected_tag_lines;
  } cases[] = {
      {0, 17,
       "ID3Status  : ID3v1 tag\r\nArtist     : Some Band\r\nTitle      : A Song\r\n"
       "Genre      : Rock\r\nYear       : 1999\r\nComment    : nice\r\n"
       "Album      : Best Of\r\nTrack      : 0\r\n"},
      {7, 141,
       "ID3Status  : ID3v1.1 tag\r\nArtist     : Some Band\r\nTitle      : A Song\r\n"
       "Genre      : Cristian Rock\r\nYear       : 1999\r\nComment    : nice\r\n"
       "Album      : Best Of\r\nTrack      : 7\r\n"},
      {7, 255,
       "ID3Status  : ID3v1.1 tag\r\nArtist     : Some Band\r\nTitle      : A Song\r\n"
       "Year       : 1999\r\nComment    : nice\r\nAlbum      : Best Of\r\nTrack      : 7\r\n"},
  };
  for (const Case& c : cases) {
    std::string file =
        media::Mp3_Frames(3'200'000) +
        media::Id3v1_Tag("A Song", "Some Band   ", "Best Of", "1999", "nice", c.track, c.genre);
    auto body = Convert("tagprobe.dll", "tagged.mp3", file);
    ASSERT_TRUE(body) << c.track;
    // The tag is not counted as audio: still 200 seconds.
    EXPECT_EQ(*body, std::string(c.expected_tag_lines) +
                         "Duration   : 0:03:20 (200 seconds)\r\n"
                         "MPEG       : 1.0 layer III\r\n"
                         "MpegFlags  : Sync, No CRC, No Copyright, No Original\r\n"
                         "MpegParam  : 128 kbps, 44100 Hz, Stereo \r\n");
  }
}

TEST_F(Plugin_Test, Mp3AfterId3v2TagAndVbrHeader) {
  // An ID3v2.3 tag with one frame, then a frame with a Xing header of 1000
  // frames and 400000 bytes: 1152 / 44100 * 1000 frames = 26122 ms.
  std::string id3 = "ID3\x03";
  id3 += std::string("\0\0\0\0\0\x14", 6);  // revision, flags, size 20
  id3 += "TIT2" + std::string("\0\0\0\x0A\0\0", 6) + std::string(10, 'x');
  std::string audio = media::Mp3_Frames(417 * 40);
  std::string xing = "Xing" + std::string("\0\0\0\x03", 4) + std::string("\0\0\x03\xE8", 4) +
                     std::string("\0\x06\x1A\x80", 4);
  audio.replace(36, xing.size(), xing);
  auto body = Convert("tagprobe.dll", "vbr.MP3", id3 + audio);
  ASSERT_TRUE(body);
  // 400000 bytes declared but only 16680 present: the duration is scaled
  // to 1089 ms; the bit rate comes from the declared bytes.
  EXPECT_NE(body->find("Duration   : 0:00:01 (1 seconds)"), std::string::npos) << *body;
  EXPECT_NE(body->find("MpegParam  : 122 kbps, 44100 Hz, Stereo"), std::string::npos) << *body;
}

TEST_F(Plugin_Test, TagprobeRejectsWhatIsNoAudio) {
  EXPECT_FALSE(Convert("tagprobe.dll", "zeros.mp3", std::string(50'000, '\0')));
  EXPECT_FALSE(Convert("tagprobe.dll", "ones.mp3", std::string(50'000, '\xFF')));
  EXPECT_FALSE(Convert("tagprobe.dll", "short.mp3", "\xFF\xFB"));
  EXPECT_FALSE(Convert("tagprobe.dll", "song.wav", media::Mp3_Frames(100'000)));
  EXPECT_FALSE(Convert("tagprobe.dll", "garbage.ogg", std::string(5000, 'g')));
  EXPECT_FALSE(Convert("tagprobe.dll", "short.ogg", "OggS"));
  // Cut short anywhere: a report or none, and the helper never crashed.
  std::string ogg = media::Ogg_File(2, 44100, 128000, {"TITLE=x", "ARTIST=y"}, 44100, 400);
  for (std::size_t cut = 0; cut < ogg.size(); cut += 3)
    Convert("tagprobe.dll", "c.ogg", ogg.substr(0, cut));
  std::string mp3 = media::Mp3_Frames(2000) + media::Id3v1_Tag("t", "a", "b", "1", "c", 1, 1);
  for (std::size_t cut = 0; cut < mp3.size(); cut += 11)
    Convert("tagprobe.dll", "c.mp3", mp3.substr(0, cut));
  EXPECT_EQ(host_->Helper_Starts(), 1);
}

TEST_F(Plugin_Test, OggVorbisComments) {
  std::string file =
      media::Ogg_File(2, 44100, 128000,
                      {"TITLE=First", "artist=Some Band", "TRACKNUMBER= 3/12", "DATE=2004",
                       "GENRE=Jazz", "TITLE=Second", "ALBUM=" + std::string(300, 'a')},
                      441000, 160'000);
  auto body = Convert("tagprobe.dll", "track.ogg", file);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body,
            "ID3Status  : Ogg Vorbis\r\n"
            "Artist     : Some Band\r\n"
            "Title      : Second\r\n"
            "Genre      : Jazz\r\n"
            "Year       : 2004\r\n"
            "Album      : " +
                std::string(244, 'a') +
                "\r\n"
                "Track      : 3\r\n"
                "Duration   : 0:00:10 (10 seconds)\r\n"
                "MpegParam  : 128 kbps, 44100 Hz, Stereo \r\n");
}

TEST_F(Plugin_Test, OggAt96kHzIsMarkedCorrupted) {
  std::string file = media::Ogg_File(2, 96000, 128000, {}, 960000, 160'000);
  auto body = Convert("tagprobe.dll", "hires.ogg", file);
  ASSERT_TRUE(body);
  // Rate 0; the duration comes from the nominal bit rate: 160000/128/2/125*2.
  EXPECT_EQ(*body,
            "ID3Status  : Ogg Vorbis (file corrupted)\r\n"
            "Duration   : 0:00:10 (10 seconds)\r\n"
            "MpegParam  : 128 kbps, 0 Hz, Stereo \r\n");
}

// The output of a shell command and whether it exited 0.
std::pair<bool, std::string> Run_Command(const std::string& command) {
  std::string out;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {false, out};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int status = ::pclose(p);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, out};
}

bool Have_Program(const std::string& program) {
  return Run_Command("command -v " + program + " >/dev/null 2>&1").first;
}

// 16-bit little-endian PCM: a tone under changing noise, so that a variable
// bit rate encoder has something to vary.
std::string Pcm_Signal(int rate, int channels, double seconds) {
  std::string pcm;
  const int samples = static_cast<int>(rate * seconds);
  std::uint32_t noise = 12345;
  for (int i = 0; i < samples; ++i) {
    noise = noise * 1103515245 + 12345;
    const double t = static_cast<double>(i) / rate;
    const double loud = 1 + std::sin(t * 3);
    const int value = static_cast<int>(8000 * std::sin(t * 2 * M_PI * 440) +
                                       loud * static_cast<int>((noise >> 16) % 6000 - 3000));
    for (int c = 0; c < channels; ++c) {
      pcm.push_back(static_cast<char>(value & 0xFF));
      pcm.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
  }
  return pcm;
}

// The value of the report line `name`, without its line end.
std::string Report_Value(const std::string& body, const std::string& name) {
  char key[16];
  std::snprintf(key, sizeof key, "%-10s : ", name.c_str());
  const std::size_t at = body.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + std::strlen(key);
  return body.substr(start, body.find("\r\n", start) - start);
}

// Streams of every MPEG version and of layers II and III made by Debian's
// encoders, read by tagprobe and by python3-mutagen: version, layer, sample
// rate and bit rate agree, and the duration is mutagen's in whole seconds.
// The signals last 6.5 s, so that the encoders' delay and padding (which
// mutagen takes off a LAME stream's length, and tagprobe does not) cannot
// move the whole seconds. Variable bit rate streams carry a Xing header.
TEST_F(Plugin_Test, MpegStreamsAgreeWithMutagen) {
  for (const char* program : {"lame", "twolame"}) {
    if (!Have_Program(program)) GTEST_SKIP() << program << " is not installed (scripts/setup)";
  }
  if (!Run_Command("/usr/bin/python3 -c 'import mutagen.mp3' 2>&1").first)
    GTEST_SKIP() << "python3-mutagen is not installed (scripts/setup)";
  struct Case {
    const char* encoder;  // the raw PCM in, the stream out, as %s %s
    int rate;
    int channels;
    const char* mpeg;
  } cases[] = {
      {"lame --quiet -r -s 44.1 -m j -b 128 -t %s %s", 44100, 2, "1.0 layer III"},
      {"lame --quiet -r -s 44.1 -m j -V 2 %s %s", 44100, 2, "1.0 layer III"},
      {"lame --quiet -r -s 22.05 -m j -b 64 -t %s %s", 22050, 2, "2.0 layer III"},
      {"lame --quiet -r -s 24 -m j -V 4 %s %s", 24000, 2, "2.0 layer III"},
      {"lame --quiet -r -s 16 -m m -V 5 %s %s", 16000, 1, "2.0 layer III"},
      {"lame --quiet -r -s 11.025 -m m -b 32 -t %s %s", 11025, 1, "2.5 layer III"},
      {"lame --quiet -r -s 12 -m j -V 6 %s %s", 12000, 2, "2.5 layer III"},
      {"lame --quiet -r -s 8 -m m -V 6 %s %s", 8000, 1, "2.5 layer III"},
      {"twolame --quiet -r -s 48000 -N 2 -b 192 %s %s", 48000, 2, "1.0 layer II"},
      {"twolame --quiet -r -s 22050 -N 2 -b 64 %s %s", 22050, 2, "2.0 layer II"},
      // 32 kbit/s stereo: allowed at the half sample rates (only MPEG 1
      // ties the low layer II rates to mono).
      {"twolame --quiet -r -s 16000 -N 2 -m s -b 32 %s %s", 16000, 2, "2.0 layer II"},
      {"twolame --quiet -r -s 24000 -N 1 -m m -b 96 %s %s", 24000, 1, "2.0 layer II"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    const std::string raw = temp_.File("signal.raw");
    const std::string stream = temp_.File("files/stream.mp3");
    Write_All(raw, Pcm_Signal(c.rate, c.channels, 6.5));
    char command[512];
    std::snprintf(command, sizeof command, c.encoder, raw.c_str(), stream.c_str());
    ASSERT_TRUE(Run_Command(std::string(command) + " 2>&1").first);
    auto [read, mutagen] = Run_Command(
        "/usr/bin/python3 -c 'import sys, mutagen.mp3\n"
        "i = mutagen.mp3.MP3(sys.argv[1]).info\n"
        "print(i.version, i.layer, i.sample_rate, i.bitrate, repr(i.length))' " +
        stream + " 2>&1");
    ASSERT_TRUE(read) << mutagen;
    double version = 0, length = 0;
    int layer = 0, sample_rate = 0, bit_rate = 0;
    ASSERT_EQ(std::sscanf(mutagen.c_str(), "%lf %d %d %d %lf", &version, &layer, &sample_rate,
                          &bit_rate, &length),
              5)
        << mutagen;

    auto body = Convert("tagprobe.dll", "stream.mp3", Read_All(stream));
    ASSERT_TRUE(body);
    static constexpr const char* kLayers[] = {"", "I", "II", "III"};
    char expected_mpeg[32];
    std::snprintf(expected_mpeg, sizeof expected_mpeg, "%.1f layer %s", version,
                  kLayers[layer & 3]);
    EXPECT_EQ(Report_Value(*body, "MPEG"), c.mpeg) << *body;
    EXPECT_EQ(Report_Value(*body, "MPEG"), expected_mpeg) << mutagen;
    EXPECT_EQ(Report_Value(*body, "MpegFlags").rfind("Sync,", 0), 0u) << *body;
    int kbps = 0, hz = 0;
    ASSERT_EQ(std::sscanf(Report_Value(*body, "MpegParam").c_str(), "%d kbps, %d Hz", &kbps, &hz),
              2)
        << *body;
    EXPECT_EQ(hz, sample_rate);
    // mutagen leaves the Xing frame's own bytes out of a variable rate:
    // within a kbit/s of each other.
    EXPECT_LE(std::abs(kbps - bit_rate / 1000), 1) << *body << mutagen;
    const long seconds = static_cast<long>(std::floor(length));
    EXPECT_EQ(Report_Value(*body, "Duration"),
              "0:00:0" + std::to_string(seconds) + " (" + std::to_string(seconds) + " seconds)")
        << mutagen;
  }
}

// ---- htmstrip ----

TEST_F(Plugin_Test, HtmstripCases) {
  struct Case {
    const char* html;
    const char* text;  // nullptr: no body
  } cases[] = {
      {"a<br>b", "a\r\nb"},
      {"a<br/>b", "ab"},
      {"a<BR>b", "a\r\nb"},
      {"x&amp;y", "x&y"},
      {"x&foo;y", "x&foo;y"},
      {"x&nbsp;y", "x y"},
      {"&copy;&reg;&#8364;&#8482;&lt;&gt;&quot;", "\xC2\xA9\xC2\xAE\xE2\x82\xAC\xE2\x84\xA2<>\""},
      {"<html><head><title>T</title></head><body>text</body></html>", "text"},
      {"<head><title>T</title><body class=x>after", "after"},
      {"one</p></p>two", "one\r\ntwo"},
      {"<ul><li>one<li>two</ul>", "\r\n* one\r\n* two\r\n"},
      {"line\r\nbreaks\tand tabs", "linebreaksand tabs"},
      {"caf\xE9 stays 8-bit", "caf\xE9 stays 8-bit"},
      {"<html><p></html>", nullptr},
      {"<html><head>only head</head></html>", nullptr},
  };
  for (const Case& c : cases) {
    auto body = Convert("htmstrip.dll", "page.html", c.html);
    if (c.text == nullptr) {
      EXPECT_FALSE(body) << c.html;
    } else {
      ASSERT_TRUE(body) << c.html;
      EXPECT_EQ(*body, c.text) << c.html;
    }
  }
}

TEST_F(Plugin_Test, HtmstripLimitAndLongInput) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>";
  auto limited = Convert("htmstrip.dll", "long.htm", html, 100);
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 100u);
  EXPECT_EQ(limited->substr(0, 15), "paragraph 0\r\npa");
  // Without a rule parameter the converter gets 0: no limit. The output
  // crosses the 60000-byte buffer several times.
  auto whole = Convert("htmstrip.dll", "long.htm", html);
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->find("paragraph 19999\r\n"), std::string::npos);
}

// ---- exeinfo ----

TEST_F(Plugin_Test, ExeinfoReadsPe32AndPe32Plus) {
  std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", "Example Works"},
      {"FileVersion", "1.2.3.4"},
      {"ProductName", "Caf\xC3\xA9 \xE2\x82\xAC Tool"},
      {"Comments", ""}};
  for (bool plus : {false, true}) {
    auto body =
        Convert("exeinfo.dll", plus ? "tool64.exe" : "tool.exe", media::Pe_File(plus, strings));
    ASSERT_TRUE(body) << plus;
    EXPECT_EQ(*body,
              "CompanyName          : Example Works\r\n"
              "FileDescription      : \r\n"
              "FileVersion          : 1.2.3.4\r\n"
              "InternalName         : \r\n"
              "LegalCopyright       : \r\n"
              "LegalTrademarks      : \r\n"
              "OriginalFileName     : \r\n"
              "ProductName          : Caf\xC3\xA9 \xE2\x82\xAC Tool\r\n"
              "ProductVersion       : \r\n"
              "Comments             : \r\n");
    EXPECT_EQ(Find_Property(*body, "FileVersion"), "1.2.3.4");
  }
}

TEST_F(Plugin_Test, ExeinfoWithoutTranslationOrVersion) {
  // No translation table: ten empty values.
  auto body =
      Convert("exeinfo.dll", "notrans.dll", media::Pe_File(false, {{"CompanyName", "X"}}, false));
  ASSERT_TRUE(body);
  EXPECT_EQ(Find_Property(*body, "CompanyName"), "");
  EXPECT_EQ(std::count(body->begin(), body->end(), '\n'), 10);
  // A string table for another language than the translation names.
  body = Convert("exeinfo.dll", "other.dll",
                 media::Pe_File(false, {{"CompanyName", "X"}}, true, "041904B0"));
  ASSERT_TRUE(body);
  EXPECT_EQ(Find_Property(*body, "CompanyName"), "");

  EXPECT_FALSE(Convert("exeinfo.dll", "readme.exe", "This is a text file, not a program.\n"));
  std::string pe = media::Pe_File(true, {{"FileVersion", "9"}});
  EXPECT_FALSE(Convert("exeinfo.dll", "cut.exe", pe.substr(0, 0x150)));
  // Without the resource directory entry there is no version information.
  std::string no_rsrc = media::Pe_File(false, {});
  std::memset(no_rsrc.data() + 0x40 + 24 + 96 + 16, 0, 8);
  EXPECT_FALSE(Convert("exeinfo.dll", "plain.exe", no_rsrc));
}

TEST_F(Plugin_Test, ExeinfoSurvivesEveryTruncationAndCorruption) {
  std::string pe = media::Pe_File(false, {{"CompanyName", "Example"}, {"FileVersion", "1.0"}});
  // Every cut point and a flipped byte at every offset of the headers and the
  // resource tree: a body or none, never a crash (a crash would also show
  // as a missing body, so count that the helper was never restarted).
  for (std::size_t cut = 0; cut < pe.size(); cut += 7)
    Convert("exeinfo.dll", "c.exe", pe.substr(0, cut));
  for (std::size_t at = 0; at < 0x200 + 0x58 + 64; ++at) {
    std::string bad = pe;
    bad[at] = static_cast<char>(bad[at] ^ 0xFF);
    Convert("exeinfo.dll", "f.exe", bad);
  }
  EXPECT_EQ(host_->Helper_Starts(), 1);
}

// ---- the host's isolation ----

TEST_F(Plugin_Test, CrashingOrHangingConverterCostsOneBody) {
  std::vector<std::pair<std::string, bool>> scan = {
      {"htmstrip.dll", true},   {"test_crash.dll", false}, {"htmstrip.dll", true},
      {"test_hang.dll", false}, {"htmstrip.so", true},     {"missing.dll", false}};
  int stored = 0;
  for (const auto& [converter, expect_body] : scan) {
    auto body = Convert(converter, "page.html", "<p>text</p>");
    EXPECT_EQ(body.has_value(), expect_body) << converter;
    stored += body.has_value();
  }
  EXPECT_EQ(stored, 3);
  // The helper was replaced after the crash and after the time-out only.
  EXPECT_EQ(host_->Helper_Starts(), 3);
}

TEST_F(Plugin_Test, OutputOfAFailedConverterNeverReachesTheNextFile) {
  // The crashing converter writes a long line first; the body after it is
  // exactly the next converter's own.
  ASSERT_FALSE(Convert("test_crash.dll", "a.html", "<p>a</p>"));
  EXPECT_EQ(Convert("htmstrip.dll", "b.html", "<p>b</p>"), Convert("htmstrip.dll", "c.html", "<p>b</p>"));
  EXPECT_EQ(Convert("htmstrip.dll", "d.html", "<p>b</p>")->find("LEFTOVER"), std::string::npos);
  // A converter that writes without end is held to the output bound (1 MiB
  // here), in time, and stores nothing; the helper goes on.
  const int starts = host_->Helper_Starts();
  EXPECT_FALSE(Convert("test_flood.dll", "e.html", "<p>e</p>"));
  EXPECT_EQ(host_->Helper_Starts(), starts);
  EXPECT_TRUE(Convert("htmstrip.dll", "f.html", "<p>f</p>"));
  EXPECT_EQ(host_->Helper_Starts(), starts);
}

TEST_F(Plugin_Test, QueuedFilesKeepTheirOrderAndLoseOnlyTheFailedBodies) {
  // More files than the queue holds, with a crash, a time-out and a missing
  // converter among them: every other file gets its own body, numbered in
  // the order the files were queued, from the helper that was running or
  // the one started after a failure.
  const std::vector<std::string> converters = {
      "htmstrip.dll", "htmstrip.dll", "test_crash.dll", "htmstrip.dll", "htmstrip.dll",
      "missing.dll",  "htmstrip.dll", "test_hang.dll",  "htmstrip.dll", "htmstrip.dll",
      "htmstrip.dll", "htmstrip.dll"};
  const std::string folder_path = temp_.File("files");
  for (std::size_t i = 0; i < converters.size(); ++i)
    Write_All(folder_path + "/f" + std::to_string(i) + ".html", "<p>file " + std::to_string(i) + "</p>");
  std::size_t current = 0;
  File_Importer importer(
      [&](std::string_view, std::int64_t) {
        TParsed_Action_Data action;
        action.Kind = TParsed_Action_Data::kConverter;
        action.Converter = converters[current];
        return action;
      },
      *host_, sink_);
  platform::Posix_Directory_Walker tree;
  platform::Folder_Open folder = tree.Open_Root(folder_path);
  ASSERT_TRUE(folder.folder);
  std::vector<std::int32_t> numbers(converters.size(), -1);
  for (current = 0; current < converters.size(); ++current) {
    const std::string name = "f" + std::to_string(current) + ".html";
    importer.Queue_File(tree, *folder.folder, name, 20,
                        [&numbers, i = current](std::int32_t body) { numbers[i] = body; });
  }
  importer.Finish_Queued();
  std::int32_t last = 0;
  for (std::size_t i = 0; i < converters.size(); ++i) {
    if (converters[i] != "htmstrip.dll") {
      EXPECT_EQ(numbers[i], 0) << i;
      continue;
    }
    ASSERT_GT(numbers[i], last) << i;
    last = numbers[i];
    EXPECT_NE(sink_.bodies.at(numbers[i]).bytes.find("file " + std::to_string(i)), std::string::npos)
        << i << ": " << sink_.bodies.at(numbers[i]).bytes;
  }
  EXPECT_EQ(sink_.bodies.size(), 9u);
  EXPECT_EQ(host_->Helper_Starts(), 3);

  // Files dropped while the helper works on them leave nothing behind:
  // the next file's answer is its own.
  for (current = 0; current < 4; ++current)
    importer.Queue_File(tree, *folder.folder, "f" + std::to_string(current) + ".html", 20,
                        [](std::int32_t) { ADD_FAILURE() << "a dropped file was stored"; });
  importer.Drop_Queued();
  EXPECT_EQ(host_->Queued(), 0u);
  auto body = Convert("htmstrip.dll", "g.html", "<p>after the drop</p>");
  ASSERT_TRUE(body);
  EXPECT_NE(body->find("after the drop"), std::string::npos);
}

TEST_F(Plugin_Test, LibraryNamesResolveInTheSchemeFolderOnly) {
  EXPECT_EQ(host_->Resolve_Library("htmstrip.dll"), scheme_dir_ + "/htmstrip.so");
  EXPECT_EQ(host_->Resolve_Library("HTMSTRIP.DLL"), "");  // names are file names, case counts
  EXPECT_EQ(host_->Resolve_Library("../Is/htmstrip.dll"), "");
  EXPECT_EQ(host_->Resolve_Library("/usr/lib/libc.so"), "");
  ASSERT_EQ(symlink((scheme_dir_ + "/htmstrip.so").c_str(), (scheme_dir_ + "/libother.so").c_str()), 0);
  EXPECT_EQ(host_->Resolve_Library("other.dll"), scheme_dir_ + "/libother.so");
}

}  // namespace
}  // namespace tessary::scanning
