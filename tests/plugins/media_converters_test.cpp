// SPDX-License-Identifier: GPL-3.0-or-later
// The media converters (mediatags, photoinfo, videoinfo, pdftext) run
// through the converter host on files made by Debian's encoders and taggers
// (make_media.py), each body checked against what the field's own readers
// (mutagen, exiv2, ffprobe, pdfinfo and pdftotext) read from the same file;
// and damaged or hostile files, which may cost their body and nothing else.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "../../plugins/common/property_text.h"
#include "core/columns/properties.h"
#include "core/scanning/builtin_converters.h"
#include "core/scanning/converter_host.h"
#include "core/scanning/file_import.h"
#include "support/test_support.h"

namespace tessary::scanning {
namespace {

using columns::Find_Property;
using testing::Read_All;
using testing::Temp_Dir;
using testing::Write_All;

const std::string kMedia = TESSARY_MEDIA_FIXTURES;

// manifest.tsv: file -> name -> value, as the independent readers saw it.
using Facts = std::map<std::string, std::map<std::string, std::string>>;
const Facts& Manifest() {
  static const Facts facts = [] {
    Facts f;
    std::ifstream in(kMedia + "/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      f[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return f;
  }();
  return facts;
}

struct Body {
  std::string bytes;
  std::string type;
  std::string properties;  // the text, or the picture's property segment
};

class Media_Converter_Test : public ::testing::Test {
 protected:
  Media_Converter_Test() {
    scheme_dir_ = temp_.File("Is");
    mkdir(scheme_dir_.c_str(), 0700);
    mkdir(temp_.File("files").c_str(), 0700);
    for (const char* lib : {"mediatags.so", "photoinfo.so", "videoinfo.so", "pdftext.so"}) {
      if (symlink((std::string(TESSARY_PROGRAM_DIR) + "/Is/" + lib).c_str(),
                  (scheme_dir_ + "/" + lib).c_str()) != 0)
        ADD_FAILURE() << "cannot link " << lib;
    }
    Converter_Host::Options options;
    options.helper_path = std::string(TESSARY_PROGRAM_DIR) + "/" + kConverter_Helper_Name;
    options.scheme_folder = scheme_dir_;
    options.time_limit_ms = 5000;
    host_ = std::make_unique<Converter_Host>(options, nullptr);
  }

  // Imports the file at `path` under a converter rule; nothing when no body
  // was stored.
  std::optional<Body> Convert(const std::string& converter, const std::string& path,
                              std::int64_t param = 0) {
    const std::size_t slash = path.find_last_of('/');
    TParsed_Action_Data action;
    action.Kind = TParsed_Action_Data::kConverter;
    action.Converter = converter;
    action.Limit = param;
    File_Importer importer([&](std::string_view, std::int64_t) { return action; }, *host_, sink_);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    std::int32_t id = importer.Import_File(path.substr(0, slash), path.substr(slash + 1), st.st_size);
    if (id == 0) return std::nullopt;
    const auto& stored = sink_.bodies.at(id);
    EXPECT_TRUE(stored.has_type);
    Body body{stored.bytes, stored.type, {}};
    if (stored.type == "jpg") {
      if (converter != kThumbnails_Converter) {
        EXPECT_TRUE(plugin::Jpeg_Properties(stored.bytes, body.properties)) << path;
      }
    } else {
      EXPECT_EQ(stored.type, "txt");
      body.properties = stored.bytes;
    }
    return body;
  }

  Temp_Dir temp_;
  std::string scheme_dir_;
  std::unique_ptr<Converter_Host> host_;
  Memory_Body_Sink sink_;
};

std::string Prop(const Body& body, const std::string& name) {
  return Find_Property(body.properties, name);
}

// Whole seconds of "h:mm:ss (N seconds)".
long Seconds_Of(const std::string& duration) {
  std::size_t open = duration.find('(');
  return open == std::string::npos ? -1 : std::atol(duration.c_str() + open + 1);
}

bool Is_Utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = plugin::Utf8_Sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A PDF of one page whose content stream inflates to `size` blanks.
std::string Bomb_Pdf(std::size_t size) {
  std::string packed;
  z_stream z{};
  deflateInit(&z, 9);
  const std::string blanks(1 << 20, ' ');
  char out[1 << 16];
  for (std::size_t fed = 0; fed < size; fed += blanks.size()) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blanks.data()));
    z.avail_in = static_cast<uInt>(blanks.size());
    const int flush = fed + blanks.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      packed.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  add("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
      packed + "\nendstream");
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  char line[32];
  for (std::size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// ---- mediatags ----

// Every audio format, tagged by mutagen and (where TagLib writes the format)
// by TagLib: the tags written come back under the tagprobe names and the new
// ones, and the stream facts are mutagen's.
TEST_F(Media_Converter_Test, AudioTagsAndStreamsAgreeWithMutagen) {
  int files = 0;
  for (const auto& [name, facts] : Manifest()) {
    if (name.rfind("audio/", 0) != 0) continue;
    SCOPED_TRACE(name);
    ++files;
    auto body = Convert("mediatags.dll", kMedia + "/" + name);
    ASSERT_TRUE(body);
    EXPECT_EQ(facts.at("mutagen_has_artist"), "1") << "the tagger wrote no tag";
    const bool v1 = name.find("id3v1") != std::string::npos;
    EXPECT_EQ(Prop(*body, "Artist"), "Les Artistes Café") << body->properties;
    EXPECT_EQ(Prop(*body, "Title"), "Ünïcode Title");
    EXPECT_EQ(Prop(*body, "Album"), "Night Album");
    EXPECT_EQ(Prop(*body, "Year"), "2019");
    EXPECT_EQ(Prop(*body, "Track"), "7");
    EXPECT_EQ(Prop(*body, "Genre"), "Jazz");
    // (mutagen's ID3v1 writer leaves comments with a language out.)
    if (!v1) {
      EXPECT_EQ(Prop(*body, "Comment"), "recorded live");
      EXPECT_EQ(Prop(*body, "Album artist"), "Various Artists");
      EXPECT_EQ(Prop(*body, "Composer"), "Ann Composer");
      EXPECT_EQ(Prop(*body, "Disc"), "2");
    }
    const double length = std::stod(facts.at("length"));
    EXPECT_NEAR(Seconds_Of(Prop(*body, "Duration")), std::floor(length), 1) << length;
    // mutagen gives no sample rate for Opus (always decoded at 48 kHz).
    if (facts.at("sample_rate") != "0") {
      EXPECT_EQ(Prop(*body, "Sample rate"), facts.at("sample_rate") + " Hz");
    }
    EXPECT_EQ(Prop(*body, "Channels"), facts.at("channels"));
    EXPECT_FALSE(Prop(*body, "Codec").empty());
  }
  EXPECT_GE(files, 25);
}

TEST_F(Media_Converter_Test, Mp3KeepsTagprobeStreamLines) {
  auto body = Convert("mediatags.dll", kMedia + "/audio/mutagen-id3v24.mp3");
  ASSERT_TRUE(body);
  EXPECT_EQ(Prop(*body, "ID3Status"), "ID3v2.4 tag");
  EXPECT_EQ(Prop(*body, "MPEG"), "1.0 layer III");
  EXPECT_EQ(Prop(*body, "MpegParam").rfind(" kbps, 44100 Hz, "), 3u) << body->properties;
  body = Convert("mediatags.dll", kMedia + "/audio/mutagen-id3v22.mp3");
  ASSERT_TRUE(body);
  EXPECT_EQ(Prop(*body, "ID3Status"), "ID3v2.2 tag");
  body = Convert("mediatags.dll", kMedia + "/audio/mutagen-id3v1.mp3");
  ASSERT_TRUE(body);
  EXPECT_EQ(Prop(*body, "ID3Status"), "ID3v1 tag");
}

// Line breaks and control characters stay inside their line as escapes; a
// value far too long is cut on a character boundary; the body keeps to the
// scheme's limit after a whole line.
TEST_F(Media_Converter_Test, UnsafeTextsAreEscapedAndCut) {
  auto body = Convert("mediatags.dll", kMedia + "/audio/controls.flac");
  ASSERT_TRUE(body);
  EXPECT_EQ(Prop(*body, "Title"), "first\\nsecond\\x01third") << body->properties;
  const std::string artist = Prop(*body, "Artist");
  EXPECT_LE(artist.size(), plugin::kMax_Value);
  EXPECT_GE(artist.size(), plugin::kMax_Value - 1);
  EXPECT_TRUE(Is_Utf8(body->properties));

  auto photo = Convert("photoinfo.dll", kMedia + "/photos/controls.jpg");
  ASSERT_TRUE(photo);
  EXPECT_EQ(Prop(*photo, "Title"), "Line one\\nLine two\\x07\\xFFend") << photo->properties;
  EXPECT_TRUE(Is_Utf8(photo->properties));

  auto cut = Convert("mediatags.dll", kMedia + "/audio/mutagen-song.flac", 100);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->bytes.size(), 100u);
  EXPECT_EQ(cut->bytes.substr(cut->bytes.size() - 2), "\r\n");
}

TEST(Property_Text, CutsNeverSplitACharacterOrAnEscape) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::size_t cut;
  } cases[] = {
      {"abc\xC3\xA9", 4, 3},  // inside é
      {"abc\xC3\xA9", 5, 5},
      {"ab\\x07cd", 4, 2},  // inside \x07
      {"ab\\x07cd", 6, 6},
      {"ab\\ncd", 3, 2},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(plugin::Utf8_Cut(c.text, c.limit), c.cut) << c.text;
  EXPECT_EQ(plugin::Escape_Text("a\r\nb\tc\x1b[2J\x7f"), "a\\r\\nb\\tc\\x1B[2J\\x7F");
  EXPECT_EQ(plugin::Escape_Text("\xC0\xAF ok \xED\xA0\x80 \xC2\x85"),
            "\\xC0\\xAF ok \\xED\\xA0\\x80 \\u0085");
}

// ---- photoinfo ----

// "48deg 51' 29\"" (exiv2's text, in whole seconds) as decimal degrees.
double Degrees(const std::string& text) {
  double d = 0, m = 0, s = 0;
  std::sscanf(text.c_str(), "%lfdeg %lf' %lf", &d, &m, &s);
  return d + m / 60 + s / 3600;
}

TEST_F(Media_Converter_Test, PhotosAgreeWithExiv2) {
  for (const char* file : {"photo.jpg", "photo.tif", "photo.png", "photo.webp", "photo.heic",
                           "photo.dng", "bare.jpg"}) {
    const std::string name = std::string("photos/") + file;
    SCOPED_TRACE(name);
    const auto& facts = Manifest().at(name);
    auto get = [&](const std::string& key) {
      auto it = facts.find("exiv2:" + key);
      return it == facts.end() ? std::string() : it->second;
    };
    auto body = Convert("photoinfo.dll", kMedia + "/" + name);
    ASSERT_TRUE(body);
    EXPECT_EQ(Prop(*body, "Camera make"), get("Exif.Image.Make")) << body->properties;
    EXPECT_EQ(Prop(*body, "Camera model"), get("Exif.Image.Model"));
    std::string date = get("Exif.Photo.DateTimeOriginal");
    if (date.size() >= 10) date[4] = date[7] = '-';
    EXPECT_EQ(Prop(*body, "Date taken"), date);
    EXPECT_EQ(Prop(*body, "ISO"), get("Exif.Photo.ISOSpeedRatings"));
    EXPECT_EQ(Prop(*body, "Lens"), get("Exif.Photo.LensModel"));
    EXPECT_EQ(Prop(*body, "Exposure"), get("Exif.Photo.ExposureTime"));
    EXPECT_EQ(Prop(*body, "Aperture"), get("Exif.Photo.FNumber").empty() ? "" : "f/2.8");
    EXPECT_EQ(Prop(*body, "Focal length"), get("Exif.Photo.FocalLength").empty() ? "" : "50 mm");
    EXPECT_EQ(Prop(*body, "Dimensions"), facts.at("dimensions"));
    if (get("Exif.GPSInfo.GPSLatitude").empty()) {
      EXPECT_EQ(Prop(*body, "GPS latitude"), "");
    } else {
      EXPECT_NEAR(std::stod(Prop(*body, "GPS latitude")), Degrees(get("Exif.GPSInfo.GPSLatitude")), 3e-4);
      EXPECT_NEAR(std::stod(Prop(*body, "GPS longitude")), Degrees(get("Exif.GPSInfo.GPSLongitude")), 3e-4);
      EXPECT_EQ(Prop(*body, "GPS altitude"), get("Exif.GPSInfo.GPSAltitude"));
    }
    const std::string xmp_title = get("Xmp.dc.title");  // lang="x-default" Eiffel Tower at night
    if (!xmp_title.empty()) {
      EXPECT_EQ(Prop(*body, "Title"), xmp_title.substr(xmp_title.find(' ') + 1));
    }
    if (!get("Xmp.dc.subject").empty()) {
      EXPECT_EQ(Prop(*body, "Keywords"), "Paris; Night") << get("Xmp.dc.subject");
    }
    EXPECT_EQ(Prop(*body, "Rating"), get("Xmp.xmp.Rating"));
  }
}

// A photo with the camera's thumbnail in its EXIF data: the body is that
// picture, carrying the properties.
TEST_F(Media_Converter_Test, PhotoWithItsOwnThumbnailIsStoredAsThatPicture) {
  auto body = Convert("photoinfo.dll", kMedia + "/photos/thumbed.jpg");
  ASSERT_TRUE(body);
  ASSERT_EQ(body->type, "jpg");
  EXPECT_EQ(Prop(*body, "Camera make"), Manifest().at("photos/thumbed.jpg").at("exiv2:Exif.Image.Make"));
  EXPECT_EQ(Prop(*body, "Dimensions"), "640 x 480");
  Write_All(temp_.File("thumb.jpg"), body->bytes);
  auto picture = Decode_Picture(temp_.File("thumb.jpg"), "jpg");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 160);
  EXPECT_EQ(picture->height, 120);
}

// The built-in thumbnail maker reads HEIF (libheif), WebP (libwebp) and
// camera raw files (libraw) into the same 100-pixel JPEG as other pictures.
TEST_F(Media_Converter_Test, ThumbnailsOfHeifWebpAndRawPictures) {
  for (const char* file : {"photo.heic", "photo.webp", "linear.dng"}) {
    SCOPED_TRACE(file);
    auto body = Convert(kThumbnails_Converter, kMedia + "/photos/" + file);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->type, "jpg");
    Write_All(temp_.File("thumb.jpg"), body->bytes);
    auto picture = Decode_Picture(temp_.File("thumb.jpg"), "jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 100);
    EXPECT_EQ(picture->height, 75);
  }
  // A damaged one costs its body.
  Write_All(temp_.File("files/bad.heic"), Read_All(kMedia + "/photos/photo.heic").substr(0, 200));
  EXPECT_FALSE(Convert(kThumbnails_Converter, temp_.File("files/bad.heic")));
}

// ---- videoinfo ----

TEST_F(Media_Converter_Test, FilmsAgreeWithFfprobeAndCarryAFrame) {
  for (const char* file : {"film.mp4", "film.mkv", "film.webm", "film.avi"}) {
    const std::string name = std::string("films/") + file;
    SCOPED_TRACE(name);
    const auto& facts = Manifest().at(name);
    auto body = Convert("videoinfo.dll", kMedia + "/" + name);
    ASSERT_TRUE(body);
    EXPECT_EQ(Seconds_Of(Prop(*body, "Duration")),
              static_cast<long>(std::floor(std::stod(facts.at("duration")))))
        << body->properties;
    EXPECT_EQ(Prop(*body, "Container"), facts.at("format_long_name"));
    EXPECT_EQ(Prop(*body, "Video codec"), facts.at("video_codec"));
    EXPECT_EQ(Prop(*body, "Resolution"), facts.at("width") + " x " + facts.at("height"));
    EXPECT_EQ(Prop(*body, "Audio codec"), facts.at("audio_codecs"));
    EXPECT_EQ(Prop(*body, "Channels"), facts.at("channels"));
    EXPECT_EQ(Prop(*body, "Languages"), facts.at("languages"));
    EXPECT_EQ(Prop(*body, "Title"), facts.at("title"));
    EXPECT_EQ(Prop(*body, "Frame rate"), "25 fps");
    // The body is the frame the preview shows: a JPEG of 100 x 75 pixels.
    ASSERT_EQ(body->type, "jpg");
    const std::string jpeg = temp_.File("frame.jpg");
    Write_All(jpeg, body->bytes);
    auto picture = Decode_Picture(jpeg, "jpg");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 100);
    EXPECT_EQ(picture->height, 74);  // 75 made even for the encoder's 4:2:0
  }
}

// ---- pdftext ----

TEST_F(Media_Converter_Test, PdfAgreesWithPdfinfoAndPdftotext) {
  for (const char* file : {"report.pdf", "compressed.pdf"}) {
    const std::string name = std::string("pdf/") + file;
    SCOPED_TRACE(name);
    const auto& facts = Manifest().at(name);
    auto body = Convert("pdftext.dll", kMedia + "/" + name);
    ASSERT_TRUE(body);
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Pages"})
      EXPECT_EQ(Prop(*body, key), facts.at(std::string("pdfinfo:") + key)) << key;
    // The words of the text, in order, as pdftotext reads them.
    std::string text = body->bytes.substr(body->bytes.find("\r\n\r\n") + 4);
    std::istringstream words(text);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    EXPECT_EQ(joined, facts.at("pdftotext_words"));
  }
  // With a limit: the text of the first pages only, within the limit.
  auto cut = Convert("pdftext.dll", kMedia + "/pdf/report.pdf", 260);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->bytes.size(), 260u);
  EXPECT_EQ(cut->bytes.find("quokka"), std::string::npos);
  EXPECT_NE(cut->bytes.find("Pages"), std::string::npos);
}

// ---- hostile files ----

// Every generated file cut short at several places, and files whose sizes
// lie (a tag claiming 256 MB, atoms and blocks larger than the file), go
// through every converter: any of them may cost its body, none may take
// the program down, and the next good file still converts.
TEST_F(Media_Converter_Test, DamagedAndHostileFilesCostOnlyTheirBody) {
  struct Source {
    std::string converter, file;
  };
  const std::vector<Source> sources = {
      {"mediatags.dll", "audio/mutagen-id3v24.mp3"}, {"mediatags.dll", "audio/mutagen-song.flac"},
      {"mediatags.dll", "audio/mutagen-aac.m4a"},    {"mediatags.dll", "audio/mutagen-song.ogg"},
      {"mediatags.dll", "audio/mutagen-song.wma"},   {"mediatags.dll", "audio/mutagen-song.dsf"},
      {"mediatags.dll", "audio/mutagen-song.wv"},    {"mediatags.dll", "audio/mutagen-song.mpc"},
      {"photoinfo.dll", "photos/photo.jpg"},         {"photoinfo.dll", "photos/photo.tif"},
      {"photoinfo.dll", "photos/photo.heic"},        {"videoinfo.dll", "films/film.mp4"},
      {"videoinfo.dll", "films/film.mkv"},           {"pdftext.dll", "pdf/compressed.pdf"}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.file);
    const std::string bytes = Read_All(kMedia + "/" + s.file);
    const std::string ext = s.file.substr(s.file.find_last_of('.'));
    for (std::size_t cut : {std::size_t{16}, std::size_t{300}, bytes.size() / 3, bytes.size() - 7}) {
      const std::string path = temp_.File("files/cut" + ext);
      Write_All(path, bytes.substr(0, cut));
      Convert(s.converter, path);
    }
    // Every 4-byte size field in the first 4 KiB set to 0x7FFFFFF0 in turn
    // would be thousands of runs; every 97th offset gives the same reach.
    for (std::size_t at = 0; at + 4 < std::min<std::size_t>(bytes.size(), 4096); at += 97) {
      std::string lying = bytes;
      lying.replace(at, 4, "\x7F\xFF\xFF\xF0", 4);
      const std::string path = temp_.File("files/lying" + ext);
      Write_All(path, lying);
      Convert(s.converter, path);
    }
    auto good = Convert(s.converter, kMedia + "/" + s.file);
    EXPECT_TRUE(good) << "the host did not recover";
  }
}

// A decompression bomb inside a PDF (a page whose content stream inflates
// to 256 MiB) and an ID3v2 tag claiming 256 MB in a tiny file: the host's
// limits hold and the program goes on.
TEST_F(Media_Converter_Test, BombsInContainersCostOnlyTheirBody) {
  std::string id3 = "ID3\x04\x00\x00\x7F\x7F\x7F\x7F";
  id3 += "TIT2\x7F\xFF\xFF\xFF\x00\x00";
  id3 += std::string(200, 'x');
  Write_All(temp_.File("files/huge.mp3"), id3 + Read_All(kMedia + "/audio/mutagen-id3v1.mp3"));
  Convert("mediatags.dll", temp_.File("files/huge.mp3"));
  EXPECT_TRUE(Convert("mediatags.dll", kMedia + "/audio/mutagen-id3v1.mp3"));

  Write_All(temp_.File("files/bomb.pdf"), Bomb_Pdf(std::size_t{256} << 20));
  Convert("pdftext.dll", temp_.File("files/bomb.pdf"));
  EXPECT_TRUE(Convert("pdftext.dll", kMedia + "/pdf/report.pdf"));
}

}  // namespace
}  // namespace tessary::scanning
