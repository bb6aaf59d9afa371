// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_report.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "plugin_io.h"
#include "property_text.h"

namespace tessary::mediatags {
namespace {

using plugin::Append_Property;

// TagLib prints its complaints about damaged files on standard error; a file
// it cannot read just gets no body.
class Silent_Listener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void Silence_TagLib() {
  static Silent_Listener listener;
  static bool done = false;
  if (!done) {
    TagLib::setDebugListener(&listener);
    done = true;
  }
}

// TagLib's reader of the file, read-only on the host's descriptor, which it
// neither moves nor closes. TagLib's own file stream asks the system for
// the file's length twice at every read (a seek to the end and back) and
// goes through a stdio buffer; on a small file those calls cost more than
// the parsing. Here the length is asked once, a seek is only a number, and
// small reads are served from two blocks read ahead. What TagLib gets is
// the same: the bytes from the position on, up to the end of the file.
class Descriptor_Stream final : public TagLib::IOStream {
 public:
  explicit Descriptor_Stream(int fd) : fd_(fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) length_ = static_cast<long>(st.st_size);
  }

  TagLib::FileName name() const override { return ""; }

  TagLib::ByteVector readBlock(unsigned long length) override {
    if (length == 0 || position_ >= length_) return TagLib::ByteVector();
    const unsigned long left = static_cast<unsigned long>(length_ - position_);
    const unsigned count = static_cast<unsigned>(std::min(length, left));
    TagLib::ByteVector bytes(count);
    std::size_t done = 0;
    if (count <= kBlock / 2) {
      const Block& block = Block_For(position_, count);
      const std::size_t offset = static_cast<std::size_t>(position_ - block.start);
      // A block cut short by a read error gives what it has.
      done = offset < block.bytes.size() ? std::min<std::size_t>(count, block.bytes.size() - offset) : 0;
      if (done > 0) std::memcpy(bytes.data(), block.bytes.data() + offset, done);
    } else {
      done = Read_At(position_, bytes.data(), count);
    }
    if (done < count) bytes.resize(static_cast<unsigned>(done));
    position_ += static_cast<long>(done);
    return bytes;
  }

  // Read-only: TagLib never writes while it only reads tags.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }

  // As a stdio seek: a position before the start is refused and the
  // position stays; one past the end is kept (a read there gives nothing).
  void seek(long offset, Position from) override {
    const long base = from == Beginning ? 0 : from == Current ? position_ : length_;
    long to;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return;
    position_ = to;
  }
  long tell() const override { return position_; }
  long length() override { return length_; }
  void truncate(long) override {}

 private:
  // Tags sit at the start and the end of a file: two blocks, and a new one
  // replaces the one used less recently. A small read (at most half a block)
  // always fits in a block that starts at the half-block boundary below it.
  static constexpr std::size_t kBlock = 8192;
  struct Block {
    long start = -1;
    std::string bytes;
    bool Holds(long at, std::size_t n) const {
      return start >= 0 && at >= start && at + static_cast<long>(n) <= start + static_cast<long>(bytes.size());
    }
  };

  const Block& Block_For(long at, std::size_t n) {
    for (int i = 0; i < 2; ++i) {
      if (blocks_[i].Holds(at, n)) {
        last_ = i;
        return blocks_[i];
      }
    }
    Block& block = blocks_[1 - last_];
    last_ = 1 - last_;
    block.start = at - at % static_cast<long>(kBlock / 2);
    block.bytes.resize(kBlock);
    block.bytes.resize(Read_At(block.start, block.bytes.data(), kBlock));
    return block;
  }

  // Up to n bytes at `at`, never asking past the end.
  std::size_t Read_At(long at, char* into, std::size_t n) const {
    if (at >= length_) return 0;
    n = std::min<std::size_t>(n, static_cast<std::size_t>(length_ - at));
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = pread(fd_, into + done, n - done, static_cast<off_t>(at) + done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  int fd_;
  long length_ = 0;
  long position_ = 0;
  Block blocks_[2];
  int last_ = 0;
};

std::string Utf8(const TagLib::String& s) {
  return s.to8Bit(true);
}

std::string Number_Text(long long n, const char* unit = "") {
  char text[24];
  std::string out(text, std::to_chars(text, text + sizeof text, n).ptr);
  out += unit;
  return out;
}

// The tags a format's reader merges into its one tag, in the reader's
// order. TagLib's merged tag answers with the first tag that has a value,
// asking that tag twice (once to test, once to answer); a field's value
// costs more than the whole rest of the report on a small file, so each
// tag is asked once here, in the same order, for the same answer.
struct Tag_Order {
  TagLib::Tag* tags[3] = {};
  int count = 0;

  explicit Tag_Order(TagLib::Tag* only) { Add(only); }
  Tag_Order(TagLib::Tag* first, TagLib::Tag* second, TagLib::Tag* third) {
    Add(first);
    Add(second);
    Add(third);
  }
  void Add(TagLib::Tag* tag) {
    if (tag != nullptr) tags[count++] = tag;
  }

  std::string Text(TagLib::String (TagLib::Tag::*field)() const) const {
    for (int i = 0; i < count; ++i) {
      const TagLib::String value = (tags[i]->*field)();
      if (!value.isEmpty()) return Utf8(value);
    }
    return {};
  }
  unsigned Number(unsigned (TagLib::Tag::*field)() const) const {
    for (int i = 0; i < count; ++i) {
      const unsigned value = (tags[i]->*field)();
      if (value > 0) return value;
    }
    return 0;
  }
};

// The first value of a property of TagLib's unified map ("ALBUMARTIST").
std::string First_Value(const TagLib::PropertyMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->second.isEmpty()) return {};
  return Utf8(it->second.front());
}

// The properties beyond the common tag. Building TagLib's unified map of
// every field costs more than reading a file's tag (a third of the
// converter's time on a small file): the formats that hold most music
// (ID3v2, Vorbis comments) are asked for the three fields directly, the
// rest through the map.
struct Extra_Tags {
  std::string album_artist, disc, composer;
};

Extra_Tags Extra_Of(const TagLib::PropertyMap& map) {
  return {First_Value(map, "ALBUMARTIST"), First_Value(map, "DISCNUMBER"),
          First_Value(map, "COMPOSER")};
}

Extra_Tags Extra_Of(const TagLib::Ogg::XiphComment& comment) {
  return Extra_Of(comment.fieldListMap());
}

std::string First_Text(const TagLib::ID3v2::Tag& tag, const char* frame) {
  const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[frame];
  if (frames.isEmpty()) return {};
  if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frames.front())) {
    const TagLib::StringList values = text->fieldList();
    return values.isEmpty() ? std::string() : Utf8(values.front());
  }
  return Utf8(frames.front()->toString());
}

Extra_Tags Extra_Of(const TagLib::ID3v2::Tag& tag) {
  return {First_Text(tag, "TPE2"), First_Text(tag, "TPOS"), First_Text(tag, "TCOM")};
}

const char* Channel_Mode_Name(TagLib::MPEG::Header::ChannelMode mode) {
  switch (mode) {
    case TagLib::MPEG::Header::Stereo:
      return "Stereo";
    case TagLib::MPEG::Header::JointStereo:
      return "Joint Stereo";
    case TagLib::MPEG::Header::DualChannel:
      return "Dual";
    case TagLib::MPEG::Header::SingleChannel:
      return "Mono";
  }
  return "";
}

const char* Channel_Count_Name(int channels) {
  return channels == 1 ? "Mono" : channels == 2 ? "Stereo" : "Unknown";
}

// The stream's numbers (0: unknown).
struct Audio_Facts {
  int length_ms = 0;
  int bitrate = 0;  // kbit/s
  int sample_rate = 0;
  int channels = 0;
};

Audio_Facts Facts_Of(const TagLib::AudioProperties* audio) {
  Audio_Facts f;
  if (audio == nullptr) return f;
  f.length_ms = audio->lengthInMilliseconds();
  f.bitrate = audio->bitrate();
  f.sample_rate = audio->sampleRate();
  f.channels = audio->channels();
  return f;
}

// What the format gives beyond the common tag and audio properties.
struct Format_Facts {
  std::string tag_status;  // "ID3v2.4 + ID3v1 tag" (MP3 only)
  std::string mpeg;        // "1.0 layer III" (MP3 only)
  std::string mpeg_param;  // "128 kbps, 44100 Hz, Joint Stereo" (MP3, Vorbis)
  std::string codec;
};

void Write_Report(const Tag_Order& tag, const Extra_Tags& extra,
                  const Audio_Facts& audio, const Format_Facts& facts,
                  std::string& out) {
  // The tagprobe converter's names and order first, so its columns keep
  // working, then the further properties.
  Append_Property(out, "ID3Status", facts.tag_status);
  Append_Property(out, "Artist", tag.Text(&TagLib::Tag::artist));
  Append_Property(out, "Title", tag.Text(&TagLib::Tag::title));
  Append_Property(out, "Genre", tag.Text(&TagLib::Tag::genre));
  if (const unsigned year = tag.Number(&TagLib::Tag::year); year != 0)
    Append_Property(out, "Year", Number_Text(year));
  Append_Property(out, "Comment", tag.Text(&TagLib::Tag::comment));
  Append_Property(out, "Album", tag.Text(&TagLib::Tag::album));
  if (const unsigned track = tag.Number(&TagLib::Tag::track); track != 0)
    Append_Property(out, "Track", Number_Text(track));
  Append_Property(out, "Album artist", extra.album_artist);
  Append_Property(out, "Disc", extra.disc);
  Append_Property(out, "Composer", extra.composer);
  if (audio.length_ms > 0)
    Append_Property(out, "Duration", plugin::Duration_Text(static_cast<unsigned>(audio.length_ms) / 1000));
  Append_Property(out, "MPEG", facts.mpeg);
  Append_Property(out, "MpegParam", facts.mpeg_param);
  Append_Property(out, "Codec", facts.codec);
  if (audio.bitrate > 0) Append_Property(out, "Bitrate", Number_Text(audio.bitrate, " kbps"));
  if (audio.sample_rate > 0) Append_Property(out, "Sample rate", Number_Text(audio.sample_rate, " Hz"));
  if (audio.channels > 0) Append_Property(out, "Channels", Number_Text(audio.channels));
}

std::string Mpeg_Param(const TagLib::AudioProperties* audio, const char* mode) {
  if (audio == nullptr) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%d kbps, %d Hz, %s", audio->bitrate(), audio->sampleRate(),
                mode);
  return text;
}

bool Report_Mpeg(TagLib::IOStream* stream, std::string& out) {
  TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), true);
  if (!file.isValid()) return false;
  const TagLib::MPEG::Properties* audio = file.audioProperties();
  if (audio == nullptr || audio->sampleRate() <= 0) return false;  // no MPEG frame found
  Format_Facts facts;
  std::string tags;
  if (file.hasID3v2Tag()) tags = "ID3v2." + Number_Text(file.ID3v2Tag()->header()->majorVersion());
  if (file.hasAPETag()) tags += (tags.empty() ? "" : " + ") + std::string("APE");
  if (file.hasID3v1Tag()) tags += (tags.empty() ? "" : " + ") + std::string("ID3v1");
  if (!tags.empty()) facts.tag_status = tags + " tag";
  const char* version = audio->version() == TagLib::MPEG::Header::Version1   ? "1.0"
                        : audio->version() == TagLib::MPEG::Header::Version2 ? "2.0"
                                                                             : "2.5";
  const char* layers[] = {"", "I", "II", "III"};
  const int layer = audio->layer() >= 1 && audio->layer() <= 3 ? audio->layer() : 0;
  facts.mpeg = std::string(version) + " layer " + layers[layer];
  facts.mpeg_param = Mpeg_Param(audio, Channel_Mode_Name(audio->channelMode()));
  facts.codec = std::string("MPEG ") + version + " layer " + layers[layer];
  // The map merges ID3v2, APE and ID3v1 in that order: with an ID3v2 tag
  // its frames are the answer.
  const Extra_Tags extra = file.hasID3v2Tag() ? Extra_Of(*file.ID3v2Tag()) : Extra_Of(file.properties());
  // The order of TagLib's merged MPEG tag.
  const Tag_Order merged(file.ID3v2Tag(), file.APETag(), file.ID3v1Tag());
  Write_Report(merged, extra, Facts_Of(audio), facts, out);
  return true;
}

// Any other format TagLib reads: the generic tag, the unified property map
// and the audio properties.
bool Report_File(TagLib::File& file, const Format_Facts& facts, std::string& out) {
  if (!file.isValid()) return false;
  Extra_Tags extra;
  auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file);
  if (flac != nullptr && flac->hasXiphComment() && !flac->hasID3v2Tag()) {
    extra = Extra_Of(*flac->xiphComment());
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag())) {
    extra = Extra_Of(*xiph);  // Ogg Vorbis, Opus, FLAC and Speex
  } else {
    extra = Extra_Of(file.properties());
  }
  // FLAC merges its Vorbis comment, ID3v2 and ID3v1 tags in that order;
  // the other formats' tag is asked as it is.
  const Tag_Order tags = flac != nullptr
                             ? Tag_Order(flac->xiphComment(), flac->ID3v2Tag(), flac->ID3v1Tag())
                             : Tag_Order(file.tag());
  Write_Report(tags, extra, Facts_Of(file.audioProperties()), facts, out);
  return true;
}

bool Report_Ogg(TagLib::IOStream* stream, std::string& out) {
  {
    TagLib::Ogg::Vorbis::File file(stream);
    if (file.isValid()) {
      Format_Facts facts;
      facts.codec = "Vorbis";
      if (const auto* audio = file.audioProperties())
        facts.mpeg_param = Mpeg_Param(audio, Channel_Count_Name(audio->channels()));
      return Report_File(file, facts, out);
    }
  }
  {
    TagLib::Ogg::Opus::File file(stream);
    if (file.isValid()) return Report_File(file, {"", "", "", "Opus"}, out);
  }
  {
    TagLib::Ogg::FLAC::File file(stream);
    if (file.isValid()) return Report_File(file, {"", "", "", "FLAC"}, out);
  }
  TagLib::Ogg::Speex::File file(stream);
  return Report_File(file, {"", "", "", "Speex"}, out);
}

std::uint64_t Le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// TagLib of this version does not read DSF (DSD stream files): the "DSD "
// and "fmt " chunks are read here, and the ID3v2 tag the "DSD " chunk points
// to is handed to TagLib's ID3v2 reader.
bool Report_Dsf(int fd, std::string& out) {
  plugin::Fd_Source source(fd);
  unsigned char head[80];
  if (!source.Read_Exact(0, head, sizeof head)) return false;
  if (std::memcmp(head, "DSD ", 4) != 0 || Le64(head + 4) != 28 ||
      std::memcmp(head + 28, "fmt ", 4) != 0)
    return false;
  const std::uint64_t metadata = Le64(head + 20);
  const std::uint32_t channels = Le32(head + 28 + 24);
  const std::uint32_t rate = Le32(head + 28 + 28);
  const std::uint64_t samples = Le64(head + 28 + 36);
  if (rate == 0 || channels == 0 || channels > 8) return false;
  const double seconds = static_cast<double>(samples) / rate;
  const int length_ms = seconds < 1e9 ? static_cast<int>(seconds * 1000) : 0;
  const long long kbps = static_cast<long long>(rate) * channels / 1000;
  Audio_Facts audio;
  audio.length_ms = length_ms;
  audio.bitrate = static_cast<int>(kbps);
  audio.sample_rate = static_cast<int>(rate);
  audio.channels = static_cast<int>(channels);

  // The tag: a whole ID3v2 tag at `metadata`, whose size the file must hold.
  std::unique_ptr<TagLib::ByteVectorStream> tag_stream;
  std::unique_ptr<TagLib::MPEG::File> tag_file;
  unsigned char id3[10];
  if (metadata != 0 && metadata < source.Size() && source.Read_Exact(metadata, id3, 10) &&
      std::memcmp(id3, "ID3", 3) == 0 && !((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)) {
    const std::uint64_t size = 10 + (static_cast<std::uint64_t>(id3[6]) << 21 |
                                     static_cast<std::uint64_t>(id3[7]) << 14 |
                                     static_cast<std::uint64_t>(id3[8]) << 7 | id3[9]);
    if (size <= source.Size() - metadata) {
      std::string bytes;
      source.Read_Into(metadata, static_cast<std::size_t>(size), bytes);
      tag_stream = std::make_unique<TagLib::ByteVectorStream>(
          TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
      tag_file = std::make_unique<TagLib::MPEG::File>(
          tag_stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    }
  }
  TagLib::ID3v2::Tag* tag = tag_file ? tag_file->ID3v2Tag(false) : nullptr;
  Write_Report(Tag_Order(tag), tag != nullptr ? Extra_Of(*tag) : Extra_Tags(), audio,
               {"", "", "", "DSD"}, out);
  return true;
}

}  // namespace

bool Is_Audio_Extension(std::string_view e) {
  static constexpr std::string_view kExtensions[] = {
      "MP3", "MP2", "FLAC", "OGG", "OGA",  "OPUS", "SPX", "M4A", "M4B", "MP4", "WMA", "ASF",
      "WAV", "AIF", "AIFF", "AIFC", "WV", "MPC", "MP+", "APE", "TTA", "DSF"};
  for (std::string_view k : kExtensions)
    if (k == e) return true;
  return false;
}

bool Audio_Report(int fd, std::string_view e, std::string& out) {
  Silence_TagLib();
  if (e == "DSF") return Report_Dsf(fd, out);
  Descriptor_Stream stream(fd);
  if (e == "MP3" || e == "MP2") return Report_Mpeg(&stream, out);
  if (e == "OGG" || e == "OGA" || e == "OPUS" || e == "SPX") return Report_Ogg(&stream, out);
  if (e == "FLAC") {
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance());
    return Report_File(file, {"", "", "", "FLAC"}, out);
  }
  if (e == "M4A" || e == "M4B" || e == "MP4") {
    TagLib::MP4::File file(&stream);
    const auto* audio = file.audioProperties();
    const char* codec = audio == nullptr                                 ? ""
                        : audio->codec() == TagLib::MP4::Properties::AAC  ? "AAC"
                        : audio->codec() == TagLib::MP4::Properties::ALAC ? "ALAC"
                                                                          : "";
    return Report_File(file, {"", "", "", codec}, out);
  }
  if (e == "WMA" || e == "ASF") {
    TagLib::ASF::File file(&stream);
    std::string codec = file.audioProperties() ? Utf8(file.audioProperties()->codecName()) : "";
    return Report_File(file, {"", "", "", codec.empty() ? "WMA" : codec}, out);
  }
  if (e == "WAV") {
    TagLib::RIFF::WAV::File file(&stream);
    const auto* audio = file.audioProperties();
    std::string codec = audio == nullptr         ? ""
                        : audio->format() == 1   ? "PCM"
                        : audio->format() == 3   ? "IEEE float"
                                                 : "WAVE format " + Number_Text(audio->format());
    return Report_File(file, {"", "", "", codec}, out);
  }
  if (e == "AIF" || e == "AIFF" || e == "AIFC") {
    TagLib::RIFF::AIFF::File file(&stream);
    const auto* audio = file.audioProperties();
    std::string codec = audio == nullptr    ? ""
                        : audio->isAiffC() ? Utf8(audio->compressionName())
                                           : "PCM";
    return Report_File(file, {"", "", "", codec}, out);
  }
  if (e == "WV") {
    TagLib::WavPack::File file(&stream);
    return Report_File(file, {"", "", "", "WavPack"}, out);
  }
  if (e == "MPC" || e == "MP+") {
    TagLib::MPC::File file(&stream);
    std::string codec = "Musepack";
    if (file.audioProperties()) codec += " SV" + Number_Text(file.audioProperties()->mpcVersion());
    return Report_File(file, {"", "", "", codec}, out);
  }
  if (e == "APE") {
    TagLib::APE::File file(&stream);
    return Report_File(file, {"", "", "", "Monkey's Audio"}, out);
  }
  if (e == "TTA") {
    TagLib::TrueAudio::File file(&stream);
    return Report_File(file, {"", "", "", "TrueAudio"}, out);
  }
  return false;
}

}  // namespace tessary::mediatags
