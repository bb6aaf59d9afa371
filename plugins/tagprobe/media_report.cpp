// SPDX-License-Identifier: GPL-3.0-or-later
#include "media_report.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/base/coding.h"

namespace tessary::tagprobe {
namespace {

// Turns the tags and stream headers of MP3 and Ogg Vorbis files into lines of name and value. For
// MP3, the size of a leading ID3v2 tag sets where the search for a frame header begins; the header
// found gives the place of a Xing header and the basis of the duration, and an ID3v1 tag at the
// end of the file adds the titles. For Ogg, fixed offsets and short searches at both ends of the
// file yield the same kind of lines. Both paths write through Put_Line, and no state is kept
// between calls.
constexpr const char* kGenres[148] = {"Blues",
                                      "Classic Rock",
                                      "Country",
                                      "Dance",
                                      "Disco",
                                      "Funk",
                                      "Grunge",
                                      "Hip-Hop",
                                      "Jazz",
                                      "Metal",
                                      "New Age",
                                      "Oldies",
                                      "Other",
                                      "Pop",
                                      "R&B",
                                      "Rap",
                                      "Reggae",
                                      "Rock",
                                      "Techno",
                                      "Industrial",
                                      "Alternative",
                                      "Ska",
                                      "Death Metal",
                                      "Pranks",
                                      "Soundtrack",
                                      "Euro-Techno",
                                      "Ambient",
                                      "Trip-Hop",
                                      "Vocal",
                                      "Jazz+Funk",
                                      "Fusion",
                                      "Trance",
                                      "Classical",
                                      "Instrumental",
                                      "Acid",
                                      "House",
                                      "Game",
                                      "Sound Clip",
                                      "Gospel",
                                      "Noise",
                                      "AlternRock",
                                      "Bass",
                                      "Soul",
                                      "Punk",
                                      "Space",
                                      "Meditative",
                                      "Instrumental Pop",
                                      "Instrumental Rock",
                                      "Ethnic",
                                      "Gothic",
                                      "Darkwave",
                                      "Techno-Industrial",
                                      "Electronic",
                                      "Pop-Folk",
                                      "Eurodance",
                                      "Dream",
                                      "Southern Rock",
                                      "Comedy",
                                      "Cult",
                                      "Gangsta",
                                      "Top 40",
                                      "Christian Rap",
                                      "Pop/Funk",
                                      "Jungle",
                                      "Native American",
                                      "Cabaret",
                                      "New Wave",
                                      "Psychedelic",
                                      "Rave",
                                      "Showtunes",
                                      "Trailer",
                                      "Lo-Fi",
                                      "Tribal",
                                      "Acid Punk",
                                      "Acid Jazz",
                                      "Polka",
                                      "Retro",
                                      "Musical",
                                      "Rock & Roll",
                                      "Hard Rock",
                                      "Folk",
                                      "Folk/Rock",
                                      "National Folk",
                                      "Swing",
                                      "Fast Fusion",
                                      "Bebob",
                                      "Latin",
                                      "Revival",
                                      "Celtic",
                                      "Bluegrass",
                                      "Avantgarde",
                                      "Gothic Rock",
                                      "Progressive Rock",
                                      "Psychedelic Rock",
                                      "Symphonic Rock",
                                      "Slow Rock",
                                      "Big Band",
                                      "Chorus",
                                      "Easy Listening",
                                      "Acoustic",
                                      "Humour",
                                      "Speech",
                                      "Chanson",
                                      "Opera",
                                      "Chamber Music",
                                      "Sonata",
                                      "Symphony",
                                      "Booty Bass",
                                      "Primus",
                                      "Porn Groove",
                                      "Satire",
                                      "Slow Jam",
                                      "Club",
                                      "Tango",
                                      "Samba",
                                      "Folklore",
                                      "Ballad",
                                      "Power Ballad",
                                      "Rhythmic Soul",
                                      "Freestyle",
                                      "Duet",
                                      "Punk Rock",
                                      "Drum Solo",
                                      "Acapella",
                                      "Euro-House",
                                      "Dance Hall",
                                      "Goa",
                                      "Drum & Bass",
                                      "Club-House",
                                      "Hardcore",
                                      "Terror",
                                      "Indie",
                                      "BritPop",
                                      "Afro-Punk",
                                      "Polsk Punk",
                                      "Beat",
                                      "Christian Gangs",
                                      "Heavy Metal",
                                      "Black Metal",
                                      "Crossover",
                                      "Contemporary Ch?",
                                      "Cristian Rock",
                                      "Merengue",
                                      "Salsa",
                                      "Thrash Metal",
                                      "Anime",
                                      "JPop",
                                      "Synthpop"};

// Bit rates in kbit/s by [table][index]; index 15 is invalid.
constexpr int kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2/2.5 II, III
};

// The values are the two version bits of the frame header, so Parse_Header can compare and index
// with them directly.
enum Version { kMpeg25 = 0, kMpegInvalid = 1, kMpeg2 = 2, kMpeg1 = 3 };

// The four header bytes in decoded form. Parse_Header fills it only after refusing reserved
// values, so the sample rate of a parsed header is never 0, though its bit rate may be.
struct Frame_Header {
  int version = 0;  // Version enum
  int layer = 0;    // 1, 2, 3
  // True when the header bit is clear, since that bit marks a frame without a checksum.
  bool crc = false;
  // 0 when the rate index is 0, which names no rate; Frame_Length and the duration code test for
  // it.
  int bit_rate = 0;     // kbit/s
  int sample_rate = 0;  // Hz
  // One extra slot in the frame: 4 bytes in layer I, 1 byte in the other layers.
  bool padding = false;
  int mode = 0;  // 0 Stereo, 1 Joint Stereo, 2 Dual, 3 Mono
  // Two bits, 0 to 3, whose meaning depends on the layer; used only with Joint Stereo.
  int mode_extension = 0;
  bool copyright = false;
  bool original = false;

  // Samples in one frame: 384 in layer I, 1152 in layer II, and in layer
  // III 1152 for MPEG 1 but 576 for the half-rate MPEG 2 and 2.5 streams.
  int Samples_Per_Frame() const {
    if (layer == 1) return 384;
    if (layer == 3 && version != kMpeg1) return 576;
    return 1152;
  }

  // Bytes in one frame. Layer I frames are counted in 4-byte slots; layers
  // II and III in bytes, samples / 8 bytes for each bit per second of
  // rate. 4 when the rate or the sample rate is not known.
  std::uint32_t Frame_Length() const {
    if (bit_rate <= 0 || sample_rate <= 0) return 4;
    // The product is taken in 64 bits, as 1152 times a rate of 448000 comes close to the range of
    // an int.
    const std::int64_t bits = static_cast<std::int64_t>(bit_rate) * 1000;
    // The division must drop its fraction before the padding slot is added and the sum turned into
    // bytes. At 384 kbit/s and 44100 Hz that is 104 slots, so 416 bytes, or 420 with padding.
    if (layer == 1) return static_cast<std::uint32_t>((12 * bits / sample_rate + padding) * 4);
    // For layer III of MPEG 1 at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 gives 417 bytes, or
    // 418 with padding.
    return static_cast<std::uint32_t>(Samples_Per_Frame() / 8 * bits / sample_rate + padding);
  }
};

// Decodes the four bytes at b, all of which must be readable, and gives nothing when a field holds
// a reserved value. The strictness matters because Find_Frame tries this on arbitrary data. As an
// example, FF FB 90 00 is MPEG 1 layer III without CRC, 128 kbit/s, 44100 Hz, Stereo.
std::optional<Frame_Header> Parse_Header(const unsigned char* b) {
  // The sync mark is eleven set bits: the whole first byte and the top three bits of the second.
  if (b[0] != 255 || b[1] < 224) return std::nullopt;
  Frame_Header h;
  h.version = (b[1] >> 3) & 3;
  int layer_bits = (b[1] >> 1) & 3;
  if (h.version == kMpegInvalid || layer_bits == 0) return std::nullopt;
  // The bits count downwards: 3 is layer I, 2 is layer II, 1 is layer III.
  h.layer = 4 - layer_bits;
  h.crc = (b[1] & 1) == 0;
  int rate_index = b[2] >> 4;
  int sample_index = (b[2] >> 2) & 3;
  // Besides being reserved, these two values would index past the ends of the rate tables below.
  if (rate_index == 15 || sample_index == 3) return std::nullopt;
  int table = h.version == kMpeg1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
  h.bit_rate = kBitRates[table][rate_index];
  // Rows follow the Version values; the zero row stands for the invalid version, which was refused
  // above.
  static constexpr int kSampleRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  h.sample_rate = kSampleRates[h.version][sample_index];
  h.padding = (b[2] & 2) != 0;
  h.mode = b[3] >> 6;
  h.mode_extension = (b[3] >> 4) & 3;
  h.copyright = (b[3] & 8) != 0;
  h.original = (b[3] & 4) != 0;
  // MPEG 1 layer II ties its lowest rates to mono and its highest to two
  // channels; the half-rate versions allow every rate with every mode.
  if (h.layer == 2 && h.version == kMpeg1) {
    bool mono_rate = h.bit_rate == 32 || h.bit_rate == 48 || h.bit_rate == 56 || h.bit_rate == 80;
    bool stereo_rate =
        h.bit_rate == 224 || h.bit_rate == 256 || h.bit_rate == 320 || h.bit_rate == 384;
    if (mono_rate && h.mode != 3) return std::nullopt;
    if (stereo_rate && h.mode == 3) return std::nullopt;
  }
  return h;
}

// Appends one line, or nothing when the value is empty, so callers pass absent fields without
// testing them. The value is appended directly and may have any length; only the name goes through
// the small buffer, which would cut it after 15 characters.
void Put_Line(std::string& out, const char* name, const std::string& value) {
  if (value.empty()) return;
  char padded[16];
  std::snprintf(padded, sizeof padded, "%-10s", name);
  out += padded;
  out += " : ";
  out += value;
  out += "\r\n";
}

// Each byte is widened before the shift, because a byte of 128 or more moved 24 places would not
// fit in a signed int.
std::uint32_t Load_Be32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double Round_Even(double x) {
  return std::nearbyint(x);
}

// A text field of the ID3v1 tag: cut at the first zero, trailing blanks removed.
std::string Tag_Text(const unsigned char* p, std::size_t n) {
  // The scan is bounded by n because a completely filled field has no closing zero.
  std::size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Size of the ID3v2 tag at the start of the file, or 0 when there is none
// (no valid header, or no frame could be read).
std::uint64_t Id3v2_Size(const plugin::Source& src, std::uint64_t size) {
  // A 10-byte header needs at least one byte after it to be of use.
  if (size < 11) return 0;
  unsigned char h[10];
  if (!src.Read_Exact(0, h, sizeof h)) return 0;
  if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 255 || h[4] == 255) return 0;
  // The size bytes carry seven bits each, so a set top bit means this is no valid header.
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  if (h[3] > 4) return 0;
  // Four groups of seven bits, highest first: 00 00 02 01 is 2 * 128 + 1 = 257. The header's own
  // 10 bytes are not counted, so the audio would then be sought from offset 267.
  std::uint64_t tag_size =
      (static_cast<std::uint64_t>(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
  if (10 + tag_size > size) return 0;
  // Walk the frames: 4-character id, 4-byte size, 2 flag bytes, data.
  std::uint64_t pos = 10;
  // Counts complete frames only; a header with none behind it is not accepted as a tag.
  int frames = 0;
  // A frame header must fit entirely inside the tag.
  while (pos + 10 <= 10 + tag_size) {
    unsigned char f[10];
    // A zero where an id should start is the padding that fills the rest of the tag.
    if (!src.Read_Exact(pos, f, sizeof f) || f[0] == 0) break;
    std::uint64_t frame_size = Load_Be32(f + 4);
    // A frame that runs past the tag ends the walk uncounted, but frames already counted still
    // validate the tag.
    if (pos + 10 + frame_size > 10 + tag_size) break;
    ++frames;
    pos += 10 + frame_size;
  }
  return frames > 0 ? 10 + tag_size : 0;
}

// A frame header together with its offset from the start of the file. It is confirmed when a
// second valid header stands exactly where the length of this frame says the next one begins.
struct Search_Result {
  std::uint64_t position = 0;
  Frame_Header header;
  bool confirmed = false;
};

// Reads the file in small blocks from `start` and stops at the first confirmed header, at the end
// of the file, or once about 10 KB have been read. An unconfirmed header does not stop the search,
// and each block's result replaces the one before. The caller can therefore receive an unconfirmed
// header, and reports it as "No sync".
std::optional<Search_Result> Find_Frame(const plugin::Source& src, std::uint64_t start,
                                        std::uint64_t size) {
  constexpr std::size_t kBlock = 128;
  constexpr std::uint64_t kSearchLimit = 10240;
  unsigned char block[kBlock];
  std::size_t kept = 0;  // bytes carried over from the previous block
  std::uint64_t next = start;
  std::uint64_t read_total = 0;
  std::optional<Search_Result> outcome;
  while (read_total < kSearchLimit && next < size) {
    std::size_t got = src.Read_At(next, block + kept, kBlock - kept);
    if (got == 0) break;
    std::size_t length = kept + got;
    // File offset of block[0], including the carried bytes. After a first read of 128 bytes from
    // 0, the second read starts at 128 with 4 bytes kept, so its block starts at 124.
    std::uint64_t block_start = next - kept;
    next += got;
    read_total += got;
    outcome.reset();
    // The bound leaves four readable bytes for Parse_Header.
    for (std::size_t i = 0; i + 4 <= length; ++i) {
      if (block[i] != 255 || block[i + 1] < 224) continue;
      auto header = Parse_Header(block + i);
      if (!header) continue;
      Search_Result r;
      r.position = block_start + i;
      r.header = *header;
      // With an unknown bit rate the length is 4, so the test looks directly behind the header.
      std::uint64_t follow = r.position + header->Frame_Length();
      unsigned char second[4];
      if (follow + 4 < size && src.Read_Exact(follow, second, 4) && Parse_Header(second))
        r.confirmed = true;
      // Only the first header that parses in a block is considered, confirmed or not.
      outcome = r;
      break;
    }
    if (outcome && outcome->confirmed) break;
    // The next block begins with the last 4 bytes of this one, so a header
    // across the boundary is found.
    kept = std::min<std::size_t>(4, length);
    // The ranges can overlap when a short read leaves fewer than 8 bytes in the block, hence
    // memmove.
    std::memmove(block, block + length - kept, kept);
  }
  return outcome;
}

// The mask keeps the index within the four names whatever number is passed.
const char* Mode_Name(int mode) {
  static constexpr const char* kNames[] = {"Stereo", "Joint Stereo", "Dual", "Mono"};
  return kNames[mode & 3];
}

const char* Mode_Extension_Text(const Frame_Header& h) {
  if (h.mode != 1) return "";
  if (h.layer == 3) {
    static constexpr const char* kLayer3[] = {"", "Intensity", "MS", "MS/Intensity"};
    return kLayer3[h.mode_extension];
  }
  static constexpr const char* kBands[] = {"Bands 4-31", "Bands 8-31", "Bands 12-31",
                                           "Bands 16-31"};
  return kBands[h.mode_extension];
}

// Results are cut at 255 characters, so it serves numbers and short names, not tag texts. The
// arguments must match the format in type, as with printf.
std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

// The bound protects the table, since the tag's genre byte can be as high as 255. Such a number
// gives an empty text, and Put_Line then leaves the line out.
const char* Genre_Name(unsigned number) {
  return number < 148 ? kGenres[number] : "";
}

// For example, 3725 seconds read "1:02:05 (3725 seconds)".
std::string Duration_Text(std::uint64_t seconds) {
  // Hours are not wrapped at a day: a 25-hour recording reads 25:00:00.
  return Format("%llu:%02u:%02u (%llu seconds)", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned long long>(seconds));
}

// The first frame is located before anything else, because the duration and the test for a closing
// tag both depend on it. Duration and bit rate come from a Xing header if there is one, otherwise
// from the amount of audio and the frame's own rate. Tag lines are appended even when no frame is
// found, so `out` may hold text when the result is false.
bool Mp3_Report(const plugin::Source& src, std::string& out) {
  const std::uint64_t size = src.Size();
  std::uint64_t start = Id3v2_Size(src, size);
  std::optional<Search_Result> frame = Find_Frame(src, start, size);

  std::uint64_t duration_ms = 0;
  std::int64_t bit_rate = 0;  // bit/s
  bool vbr = false;
  if (frame) {
    const Frame_Header& h = frame->header;
    bit_rate = static_cast<std::int64_t>(h.bit_rate) * 1000;
    // The Xing header lies behind the 4-byte frame header and the side information, whose size
    // depends on version and channel count: 32 bytes for MPEG 1 with two channels, hence 36.
    std::uint64_t xing_offset;
    if (h.version == kMpeg1)
      xing_offset = h.mode != 3 ? 36 : 21;
    else
      xing_offset = h.mode != 3 ? 21 : 13;
    unsigned char x[120];
    if (frame->position + xing_offset + 120 < size &&
        src.Read_Exact(frame->position + xing_offset, x, sizeof x) &&
        std::memcmp(x, "Xing", 4) == 0) {
      vbr = true;
      std::uint32_t flags = Load_Be32(x + 4);
      // Optional fields start after the mark and the flags. Each is present only when its flag is
      // set, so p moves on only past a field that was there.
      std::size_t p = 8;
      std::uint64_t frames = 0, bytes = 0;
      bool have_bytes = false;
      if (flags & 1) {
        frames = Load_Be32(x + p);
        p += 4;
      }
      if (flags & 2) {
        bytes = Load_Be32(x + p);
        have_bytes = true;
      }
      // Time per frame multiplied by the frame count: 10000 frames of 1152 samples at 44100 Hz
      // last 261224 ms. Without a frame count this is 0.
      double ms = Round_Even(static_cast<double>(h.Samples_Per_Frame()) / h.sample_rate *
                             static_cast<double>(frames) * 1000.0);
      // The stated byte count gives the average rate: 5224480 bytes over 261224 ms are 160000
      // bit/s. When the duration is 0 the division is skipped and the rate of the first frame
      // stays.
      if (have_bytes) {
        if (ms != 0)
          bit_rate =
              static_cast<std::int64_t>(Round_Even(static_cast<double>(bytes) * 8.0 * 1000.0 / ms));
        // If the file holds less than the stated stream, the duration shrinks in proportion; half
        // the bytes give half the time.
        std::uint64_t part = size - frame->position;
        if (bytes > 0 && part < bytes) {
          double scale = static_cast<double>(part) / static_cast<double>(bytes);
          ms = Round_Even(ms * scale);
        }
      }
      duration_ms = static_cast<std::uint64_t>(ms);
    }
  }

  // ID3v1: the last 128 bytes, when that many follow the first frame.
  std::uint64_t after_frame = frame ? frame->position + frame->header.Frame_Length() : 0;
  unsigned char tag[128];
  // The first comparison keeps the unsigned subtraction from wrapping when the frame would end
  // beyond the file. Without a frame, any file of 128 bytes or more is examined for the tag.
  bool has_tag = after_frame <= size && size - after_frame >= 128 &&
                 src.Read_Exact(size - 128, tag, sizeof tag) && std::memcmp(tag, "TAG", 3) == 0;

  // With a constant rate the time follows from the size, less the closing tag: 3840000 bytes of
  // audio at 128000 bit/s last 240 seconds. An unknown rate gives 0 rather than a division by
  // zero.
  if (frame && !vbr) {
    std::uint64_t audio = size - frame->position;
    if (has_tag) audio = audio >= 128 ? audio - 128 : 0;
    duration_ms = bit_rate > 0 ? static_cast<std::uint64_t>(Round_Even(static_cast<double>(audio) *
                                                                       8.0 / bit_rate * 1000.0))
                               : 0;
  }

  if (has_tag) {
    // Version 1.1 takes the last two of the 30 comment bytes for a zero and a track number, so the
    // comment is then read as 28 bytes.
    bool v11 = tag[125] == 0 && tag[126] != 0;
    Put_Line(out, "ID3Status", v11 ? "ID3v1.1 tag" : "ID3v1 tag");
    Put_Line(out, "Artist", Tag_Text(tag + 33, 30));
    Put_Line(out, "Title", Tag_Text(tag + 3, 30));
    Put_Line(out, "Genre", Genre_Name(tag[127]));
    Put_Line(out, "Year", Tag_Text(tag + 93, 4));
    Put_Line(out, "Comment", Tag_Text(tag + 97, v11 ? 28 : 30));
    Put_Line(out, "Album", Tag_Text(tag + 63, 30));
    // The line is written for every tag, with 0 when there is no track number.
    Put_Line(out, "Track", std::to_string(v11 ? tag[126] : 0));
  }
  if (!frame) return false;
  const Frame_Header& h = frame->header;
  // Indexed by the Version values; the empty entry belongs to the version that Parse_Header
  // refuses.
  static constexpr const char* kVersionNames[] = {"2.5", "", "2.0", "1.0"};
  static constexpr const char* kLayerNames[] = {"", "I", "II", "III"};
  Put_Line(out, "Duration", Duration_Text(duration_ms / 1000));
  Put_Line(out, "MPEG", std::string(kVersionNames[h.version]) + " layer " + kLayerNames[h.layer]);
  std::string flags = frame->confirmed ? "Sync" : "No sync";
  flags += h.crc ? ", CRC" : ", No CRC";
  flags += h.copyright ? ", Copyright" : ", No Copyright";
  flags += h.original ? ", Original" : ", No Original";
  Put_Line(out, "MpegFlags", flags);
  Put_Line(out, "MpegParam",
           Format("%d kbps, %d Hz, %s %s", static_cast<int>(bit_rate / 1000), h.sample_rate,
                  Mode_Name(h.mode), Mode_Extension_Text(h)));
  return true;
}

// Takes the stream parameters from fixed offsets, the texts from the comment header, and the
// length from a page near the end of the file. Values outside the accepted range become 0, which
// the later steps treat as unknown. Once the identification header is found the report is always
// written, with doubts shown in the status line.
bool Ogg_Report(const plugin::Source& src, std::string& out) {
  const std::uint64_t size = src.Size();
  unsigned char id[30];
  // The first page has a 27-byte header and a one-byte segment table, so its packet starts at
  // offset 28.
  if (!src.Read_Exact(28, id, sizeof id) || id[0] != 1 || std::memcmp(id + 1, "vorbis", 6) != 0)
    return false;
  // Limited to 0, 1 or 2, which also keeps the index into kChannelNames valid at the end.
  int channels = id[11];
  if (channels != 1 && channels != 2) channels = 0;
  std::uint32_t sample_rate = Load_Fixed<std::uint32_t>(id + 12);
  if (sample_rate < 8000 || sample_rate > 48000) sample_rate = 0;
  std::int32_t nominal = Load_Fixed<std::int32_t>(id + 20);
  std::int64_t kbps = nominal / 1000;

  // Comments: the comment header begins in the first 250 bytes.
  enum { kTitle, kArtist, kAlbum, kTrack, kDate, kGenre, kComment, kFieldCount };
  static constexpr const char* kFieldNames[kFieldCount] = {
      "TITLE", "ARTIST", "ALBUM", "TRACKNUMBER", "DATE", "GENRE", "COMMENT"};
  std::string fields[kFieldCount];
  std::string head;
  src.Read_Into(0, 250, head);
  std::size_t marker = head.find(std::string_view("\x03vorbis", 7));
  if (marker != std::string::npos) {
    std::uint64_t pos = marker + 7;
    unsigned char word[4];
    if (src.Read_Exact(pos, word, 4)) {
      // Positions are 64-bit, so adding a 32-bit length from the file cannot wrap.
      pos += 4 + static_cast<std::uint64_t>(Load_Fixed<std::uint32_t>(word));  // vendor text
      if (src.Read_Exact(pos, word, 4)) {
        std::uint32_t count = Load_Fixed<std::uint32_t>(word);
        pos += 4;
        char buffer[250];
        // The count comes from the file, so the end of the file and a failed read stop the loop as
        // well.
        for (std::uint32_t i = 0; i < count && pos < size; ++i) {
          if (!src.Read_Exact(pos, word, 4)) break;
          std::uint64_t length = Load_Fixed<std::uint32_t>(word);
          pos += 4;
          // At most 250 bytes of an entry are kept, name included, but the position still advances
          // by the full length so that the next entry is found.
          std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, 250));
          std::size_t got = src.Read_At(pos, buffer, take);
          pos += length;
          std::string_view comment(buffer, got);
          // The split is at the first '=', so a value may contain more of them.
          std::size_t eq = comment.find('=');
          if (eq == std::string_view::npos) continue;
          std::string name(comment.substr(0, eq));
          // Field names are matched regardless of case, for ASCII letters only.
          for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          // When a name occurs more than once, the last value stays.
          for (int f = 0; f < kFieldCount; ++f)
            if (name == kFieldNames[f]) fields[f] = std::string(comment.substr(eq + 1));
        }
      }
    }
  }

  // Blanks around the text and a total after a slash are ignored: " 3/12 " gives 3. Any other
  // character makes the track 0.
  int track = 0;
  {
    std::string_view t = fields[kTrack];
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    std::size_t slash = t.find('/');
    if (slash != std::string_view::npos) t = t.substr(0, slash);
    int value = 0;
    // Nine digits at most, so the number fits; longer texts give 0.
    bool digits = !t.empty() && t.size() <= 9;
    for (char c : digits ? t : std::string_view()) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - '0');
    }
    // The value may hold digits read before a wrong character, so it counts only if the whole text
    // passed.
    track = digits ? value : 0;
  }

  // Samples: the granule position of the last page, found by looking back
  // from the end of the file.
  std::uint64_t samples = 0;
  // Each window is 250 bytes but the step is 240, so neighbours share 10 bytes and a page mark
  // across a border is still seen whole. Fifty steps reach back 12010 bytes.
  for (std::uint64_t step = 1; step <= 50; ++step) {
    if (size < step * 240 + 10) break;
    std::uint64_t at = size - step * 240 - 10;
    std::string window;
    src.Read_Into(at, 250, window);
    std::size_t found = window.find("OggS");
    if (found == std::string::npos) continue;
    unsigned char granule[4];
    // The granule position follows the 4-byte mark, a version byte and a type byte, hence the
    // offset of 6.
    if (src.Read_Exact(at + found + 6, granule, 4)) samples = Load_Fixed<std::uint32_t>(granule);
    break;
  }

  double duration = 0;
  // The sample count is preferred: 1323000 samples at 44100 Hz are 30 seconds. Failing that, the
  // nominal rate gives an estimate; with two channels, 480000 bytes at 128 kbit/s also come to 30
  // seconds.
  if (samples > 0 && sample_rate > 0) {
    duration = static_cast<double>(samples) / sample_rate;
  } else if (kbps > 0 && channels > 0) {
    duration = static_cast<double>(size) / static_cast<double>(kbps) / channels / 125.0 * 2.0;
  }
  // The average over the whole file, not the nominal rate: 480000 bytes in 30 seconds are 128
  // kbit/s, as 1 kbit/s is 125 bytes per second.
  std::int64_t shown_kbps =
      duration > 0
          ? static_cast<std::int64_t>(Round_Even(static_cast<double>(size) / duration / 125.0))
          : 0;

  std::string status = "Ogg Vorbis";
  if (channels == 0 || sample_rate == 0 || shown_kbps == 0 || duration < 0.1)
    status += " (file corrupted)";
  Put_Line(out, "ID3Status", status);
  Put_Line(out, "Artist", fields[kArtist]);
  Put_Line(out, "Title", fields[kTitle]);
  Put_Line(out, "Genre", fields[kGenre]);
  Put_Line(out, "Year", fields[kDate]);
  Put_Line(out, "Comment", fields[kComment]);
  Put_Line(out, "Album", fields[kAlbum]);
  // A track of 0 means that no usable number was found.
  if (track != 0) Put_Line(out, "Track", std::to_string(track));
  Put_Line(out, "Duration", Duration_Text(static_cast<std::uint64_t>(duration)));
  static constexpr const char* kChannelNames[] = {"Unknown", "Mono", "Stereo"};
  Put_Line(out, "MpegParam",
           Format("%lld kbps, %u Hz, %s ", static_cast<long long>(shown_kbps), sample_rate,
                  kChannelNames[channels]));
  return true;
}

}  // namespace tessary::tagprobe
