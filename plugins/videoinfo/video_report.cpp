// SPDX-License-Identifier: GPL-3.0-or-later
#include "video_report.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <errno.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "property_text.h"

namespace tessary::videoinfo {
namespace {

using plugin::Append_Property;

// Reads through the descriptor the host gave, with pread so the position of
// the descriptor itself does not matter.
struct Fd_Reader {
  int fd;
  std::int64_t size;
  std::int64_t position = 0;
};

// The read callback for libavformat. It may hand back fewer bytes than asked, and the position
// moves by exactly what came, so the next call continues there. In a file of 1000 bytes with the
// position at 900, a request for 4096 can yield 100, and the call after it gives AVERROR_EOF.
int Read_Packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* r = static_cast<Fd_Reader*>(opaque);
  for (;;) {
    ssize_t got = pread(r->fd, buffer, static_cast<std::size_t>(size), r->position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    r->position += got;
    return static_cast<int>(got);
  }
}

// Moves only the stored position; no system call is made. For a file of 1000 bytes, offset -128
// with SEEK_END gives 872. An offset past the end is accepted and shows up as end of file at the
// next read, while a negative one is refused and leaves the position as it was.
std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
  auto* r = static_cast<Fd_Reader*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return r->size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += r->position;
      break;
    case SEEK_END:
      offset += r->size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  r->position = offset;
  return offset;
}

// A container may name further files or addresses (playlists, references
// to other files): none is opened, the file stands alone.
int Refuse_Open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct Format_Closer {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct Codec_Closer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct Frame_Closer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct Packet_Closer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct Io_Closer {
  void operator()(AVIOContext* io) const {
    if (io == nullptr) return;
    // The buffer is taken from the context, not from the pointer first allocated, because
    // libavformat may have replaced it meanwhile; avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// With flags of 0 the key must match as a whole but in either case of letters, so "title" also
// finds "TITLE". A missing tag gives an empty string.
std::string Tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e != nullptr && e->value != nullptr ? e->value : "";
}

std::string Codec_Name(AVCodecID id) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  return d != nullptr ? d->name : "";
}

// Keeps first-seen order and drops empty items, which Join relies on: it decides by the text so
// far whether a separator is due.
void Add_Unique(std::vector<std::string>& list, const std::string& item) {
  if (item.empty()) return;
  for (const std::string& s : list)
    if (s == item) return;
  list.push_back(item);
}

std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One frame from about 10 % into the film, scaled so that its longer side is
// `side` pixels, as a baseline JPEG; empty when none could be decoded.
std::string Thumbnail(AVFormatContext* format, int index, int side) {
  AVStream* stream = format->streams[index];
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (decoder == nullptr) return {};
  std::unique_ptr<AVCodecContext, Codec_Closer> context(avcodec_alloc_context3(decoder));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return {};
  context->thread_count = 1;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return {};

  if (format->duration > 0) {
    // The duration is in microseconds and the seek wants units of the stream: a film of 7200 s
    // gives 720 s, which at a time base of 1/90000 is 64,800,000.
    const std::int64_t target =
        av_rescale_q(format->duration / 10, AVRational{1, AV_TIME_BASE}, stream->time_base);
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // BACKWARD lands on a keyframe at or before the target, from which decoding can begin. When
    // the seek fails, decoding goes on from the current place and a picture is still possible.
    if (av_seek_frame(format, index, start + target, AVSEEK_FLAG_BACKWARD) >= 0)
      avcodec_flush_buffers(context.get());
  }
  std::unique_ptr<AVPacket, Packet_Closer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, Frame_Closer> frame(av_frame_alloc());
  if (!packet || !frame) return {};
  bool have_frame = false;
  // A bound on the packets read: a damaged film must not be read whole.
  for (int packets = 0; packets < 2000 && !have_frame; ++packets) {
    // Packets of other streams count towards the bound too, since the loop's increment also runs
    // on continue.
    int read = av_read_frame(format, packet.get());
    if (read < 0) {
      avcodec_send_packet(context.get(), nullptr);  // drain what is buffered
    } else if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    } else {
      avcodec_send_packet(context.get(), packet.get());
      av_packet_unref(packet.get());
    }
    // Decoders may need several packets before the first frame comes out, so no frame here is
    // normal. After the drain request at the end of the file this is the last chance, hence the
    // break.
    have_frame = avcodec_receive_frame(context.get(), frame.get()) == 0;
    if (read < 0) break;
  }
  if (!have_frame || frame->width <= 0 || frame->height <= 0) return {};

  // Pixels of the frame are often not square (anamorphic DVD video).
  double aspect = 1;
  if (frame->sample_aspect_ratio.num > 0 && frame->sample_aspect_ratio.den > 0)
    aspect = av_q2d(frame->sample_aspect_ratio);
  // Only the width is stretched. A 720 x 576 frame with ratio 64:45 is shown as 1024 x 576; for a
  // side of 100 the factor is about 0.0977 and the result 100 x 56.
  double shown_w = frame->width * aspect, shown_h = frame->height;
  const double factor = side / std::max(shown_w, shown_h);
  // Sides are made even for 4:2:0 chroma, which halves both directions, and at least 2 so that a
  // very narrow film does not end with a side of 0.
  const int w = std::max(2, static_cast<int>(std::lround(shown_w * factor)) & ~1);
  const int h = std::max(2, static_cast<int>(std::lround(shown_h * factor)) & ~1);

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (encoder == nullptr) return {};
  std::unique_ptr<AVCodecContext, Codec_Closer> jpeg(avcodec_alloc_context3(encoder));
  if (!jpeg) return {};
  jpeg->width = w;
  jpeg->height = h;
  jpeg->pix_fmt = AV_PIX_FMT_YUVJ420P;
  jpeg->time_base = AVRational{1, 25};
  jpeg->color_range = AVCOL_RANGE_JPEG;
  jpeg->flags |= AV_CODEC_FLAG_QSCALE;
  jpeg->global_quality = FF_QP2LAMBDA * 4;
  if (avcodec_open2(jpeg.get(), encoder, nullptr) < 0) return {};

  std::unique_ptr<AVFrame, Frame_Closer> small(av_frame_alloc());
  if (!small) return {};
  small->format = AV_PIX_FMT_YUVJ420P;
  small->width = w;
  small->height = h;
  if (av_frame_get_buffer(small.get(), 0) < 0) return {};
  SwsContext* scale = sws_getContext(frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), w, h,
                                     AV_PIX_FMT_YUVJ420P, SWS_AREA, nullptr, nullptr, nullptr);
  if (scale == nullptr) return {};
  sws_scale(scale, frame->data, frame->linesize, 0, frame->height, small->data, small->linesize);
  sws_freeContext(scale);
  small->pts = 0;

  std::string out;
  if (avcodec_send_frame(jpeg.get(), small.get()) < 0) return {};
  avcodec_send_frame(jpeg.get(), nullptr);
  while (avcodec_receive_packet(jpeg.get(), packet.get()) == 0) {
    out.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
    av_packet_unref(packet.get());
  }
  return out;
}

}  // namespace

// Compares exactly, so the caller must have put the extension in upper case: "MKV" is found, "mkv"
// is not.
bool Is_Video_Extension(std::string_view e) {
  static constexpr std::string_view kExtensions[] = {
      "MP4", "M4V", "MOV", "QT", "MKV", "WEBM", "AVI", "WMV", "ASF", "FLV", "MPG", "MPEG",
      "MPE", "VOB", "TS",  "M2TS", "MTS", "3GP", "3G2", "OGV", "DIVX", "RM", "RMVB", "F4V"};
  for (std::string_view k : kExtensions)
    if (k == e) return true;
  return false;
}

// Opens the container over the descriptor, probes the streams only where the headers leave gaps,
// writes the properties, and takes the thumbnail last, because that moves the read position and
// uses up packets. An early return leaves ok false and both texts empty.
Video_Report_Result Video_Report(int fd, std::int64_t file_size, bool want_thumbnail,
                                 int thumbnail_side) {
  Video_Report_Result result;
  av_log_set_level(AV_LOG_QUIET);
  // The I/O context keeps a pointer to this object, so it must outlive `io`; declared first, it is
  // destroyed last.
  Fd_Reader reader{fd, file_size};
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  if (buffer == nullptr) return result;
  std::unique_ptr<AVIOContext, Io_Closer> io(
      avio_alloc_context(buffer, kBuffer, 0, &reader, Read_Packet, nullptr, Seek));
  // Ownership of the buffer passes to the context only on success, so here it is freed by hand.
  if (!io) {
    av_free(buffer);
    return result;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return result;
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->io_open = Refuse_Open;
  raw->protocol_whitelist = av_strdup("none");
  // Only what the headers say, and a little of the streams where they do
  // not say enough: a film of several gigabytes is never read whole.
  raw->probesize = 2 << 20;
  raw->max_analyze_duration = 2 * AV_TIME_BASE;
  if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return result;  // frees raw
  // Declared after `io`, so it is closed first, while its I/O context still exists.
  std::unique_ptr<AVFormatContext, Format_Closer> format(raw);

  bool complete = format->nb_streams > 0;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    if ((p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) ||
        (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)))
      complete = false;
  }
  // This reads and may decode packets, so it is skipped when the headers sufficed. Its result is
  // not checked, because whatever is known by then can still be reported.
  if (!complete || format->duration <= 0) avformat_find_stream_info(format.get(), nullptr);

  int video = -1;
  std::vector<std::string> audio_codecs, languages, subtitles;
  const AVCodecParameters* first_audio = nullptr;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const AVCodecParameters* p = s->codecpar;
    // Cover art is stored as a video stream; skipping attached pictures keeps it from passing for
    // the film. Further video streams after the first match no branch.
    if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
        video < 0) {
      video = static_cast<int>(i);
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      Add_Unique(audio_codecs, Codec_Name(p->codec_id));
      Add_Unique(languages, Tag(s->metadata, "language"));
      if (first_audio == nullptr) first_audio = p;
    } else if (p->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      Add_Unique(subtitles, Tag(s->metadata, "language"));
    }
  }

  std::string& out = result.properties;
  Append_Property(out, "Title", Tag(format->metadata, "title"));
  Append_Property(out, "Artist", Tag(format->metadata, "artist"));
  std::string date = Tag(format->metadata, "date");
  if (date.empty()) date = Tag(format->metadata, "creation_time");
  // A date in ISO form starts with the year: "2009-05-12" gives "2009". Anything shorter than four
  // characters is left out.
  if (date.size() >= 4) Append_Property(out, "Year", date.substr(0, 4));
  Append_Property(out, "Genre", Tag(format->metadata, "genre"));
  Append_Property(out, "Comment", Tag(format->metadata, "comment"));
  if (format->iformat != nullptr) {
    std::string container = format->iformat->long_name ? format->iformat->long_name : "";
    if (container.empty()) container = format->iformat->name ? format->iformat->name : "";
    Append_Property(out, "Container", container);
  }
  if (format->duration > 0)
    Append_Property(out, "Duration",
                    plugin::Duration_Text(static_cast<std::uint64_t>(format->duration / AV_TIME_BASE)));
  if (video >= 0) {
    const AVStream* s = format->streams[video];
    const AVCodecParameters* p = s->codecpar;
    Append_Property(out, "Video codec", Codec_Name(p->codec_id));
    if (p->width > 0 && p->height > 0)
      Append_Property(out, "Resolution", std::to_string(p->width) + " x " + std::to_string(p->height));
    AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate
                                                                             : s->r_frame_rate;
    // Three significant digits: 24000/1001 is shown as "24 fps" and 12.5 as "12.5 fps". Rates of
    // 1000 or more are left out.
    if (rate.num > 0 && rate.den > 0 && av_q2d(rate) < 1000)
      Append_Property(out, "Frame rate", Format("%.3g fps", av_q2d(rate)));
  }
  Append_Property(out, "Audio codec", Join(audio_codecs));
  if (first_audio != nullptr) {
    if (first_audio->ch_layout.nb_channels > 0)
      Append_Property(out, "Channels", std::to_string(first_audio->ch_layout.nb_channels));
    if (first_audio->sample_rate > 0)
      Append_Property(out, "Sample rate", std::to_string(first_audio->sample_rate) + " Hz");
  }
  Append_Property(out, "Languages", Join(languages));
  Append_Property(out, "Subtitles", Join(subtitles));
  if (format->bit_rate > 0)
    Append_Property(out, "Bitrate", std::to_string(format->bit_rate / 1000) + " kbps");
  // At least one written property makes the report valid; a failed thumbnail does not change that,
  // it only leaves the picture empty.
  result.ok = !out.empty();
  if (result.ok && want_thumbnail && video >= 0)
    result.thumbnail = Thumbnail(format.get(), video, thumbnail_side);
  return result;
}

}  // namespace tessary::videoinfo
