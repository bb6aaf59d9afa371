// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/builtin_converters.h"
#include "core/base/text.h"

#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/coding.h"
#include "core/platform/jpeg_library.h"
#include "core/platform/picture_libraries.h"
#include "core/platform/regular_file.h"
#include "core/platform/tiff_library.h"

namespace tessary::scanning {
namespace {

// With both limits the side test bounds the product: 8192 x 8192 is exactly kMaxPixels and passes,
// 16384 x 4096 passes as well, but 16384 x 16384 does not. An accepted picture therefore takes at
// most 201,326,592 bytes as RGB, which still fits an int.
constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64 * 1024 * 1024;

// Reads from the descriptor's current position to the end of the file. On a read error the result
// is false and `out` holds whatever had arrived by then, so callers must drop it.
bool Read_Whole(int fd, std::string& out) {
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal that interrupts the call is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// One write may take only part of the data, so the view is shortened by what was accepted and the
// loop goes on with the rest. Empty data succeeds without a write. After a failure, part of the
// data may already be in the file.
bool Write_All(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as a failure too; otherwise a descriptor that accepts nothing would keep the
    // loop running forever.
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The gate the decoders pass before they allocate pixels. It takes 64-bit values so that unsigned
// 32-bit header fields arrive unchanged, and the side tests come before the product, which
// therefore cannot overflow. Zero and negative sizes are refused.
bool Size_Ok(std::int64_t w, std::int64_t h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Decodes from memory into packed RGB, top row first. A missing library, a refused size or a fatal
// libjpeg error gives nothing. Decode_Raw also uses this for JPEG previews embedded in raw files.
std::optional<Rgb_Image> Decode_Jpeg(std::string_view bytes) {
  std::string library_error;
  const platform::Jpeg_Functions* lib = platform::Jpeg_Library(library_error);
  if (lib == nullptr) return std::nullopt;
  struct Error_Manager {
    jpeg_error_mgr base;
    bool failed = false;
  };
  jpeg_decompress_struct info;
  Error_Manager errors;
  // jpeg_std_error fills the whole handler table, so the two replacements must come after it. The
  // table must also be in place before jpeg_CreateDecompress, which may already report an error
  // through it.
  info.err = lib->jpeg_std_error(&errors.base);
  // libjpeg reports fatal errors through error_exit; throwing out of it is
  // safe because the library's state is plain C data that we destroy below.
  errors.base.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
  // The default handler prints warnings to standard error; damaged pictures are common enough in a
  // scan that this is silenced.
  errors.base.output_message = [](j_common_ptr) {};
  lib->jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
  std::optional<Rgb_Image> result;
  try {
    lib->jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    lib->jpeg_read_header(&info, TRUE);
    // jpeg_read_header chooses default output settings, so the colour space has to be set after it
    // and before jpeg_start_decompress. Grey and YCbCr files then both arrive with three bytes a
    // pixel, as the buffer below expects.
    info.out_color_space = JCS_RGB;
    if (Size_Ok(info.image_width, info.image_height)) {
      lib->jpeg_start_decompress(&info);
      Rgb_Image image;
      image.width = static_cast<int>(info.output_width);
      image.height = static_cast<int>(info.output_height);
      image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 3);
      // The library advances output_scanline itself. Each row is decoded straight into its place
      // in the image: row 2 of a 100 pixel wide picture starts at byte 600.
      while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(image.pixels.data()) +
                       static_cast<std::size_t>(info.output_scanline) * image.width * 3;
        lib->jpeg_read_scanlines(&info, &row, 1);
      }
      lib->jpeg_finish_decompress(&info);
      // The result is set only once the whole picture has been read, so an error halfway does not
      // hand out a partly filled image.
      result = std::move(image);
    }
  } catch (const std::runtime_error&) {
    result.reset();
  }
  // Reached on success, on refusal of the size and after a caught error alike, because the
  // library's working memory hangs on `info`.
  lib->jpeg_destroy_decompress(&info);
  return result;
}

// Works on the descriptor instead of a byte string, since libtiff seeks within the file. The
// duplicate shares its file position with `fd`, so the caller's position may have moved
// afterwards.
std::optional<Rgb_Image> Decode_Tiff(int fd) {
  std::string library_error;
  const platform::Tiff_Functions* lib = platform::Tiff_Library(library_error);
  if (lib == nullptr) return std::nullopt;
  // TIFFClose closes the descriptor it was given: give it its own.
  const int own = dup(fd);
  if (own < 0) return std::nullopt;
  TIFF* tiff = lib->TIFFFdOpen(own, "picture", "r");
  if (!tiff) {
    // A failed open leaves the duplicate with us, so it is closed here; after a successful open
    // TIFFClose takes care of it.
    close(own);
    return std::nullopt;
  }
  std::optional<Rgb_Image> result;
  // TIFFGetField leaves its target alone when the tag is absent. Starting from zero makes Size_Ok
  // refuse a file without dimensions.
  std::uint32_t w = 0, h = 0;
  lib->TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  lib->TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  if (Size_Ok(w, h)) {
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
    // The library converts whatever layout the file has into one 32-bit value a pixel. The
    // requested orientation puts the top row first, as Rgb_Image needs, and the final 0 asks it to
    // carry on past read errors instead of stopping.
    if (lib->TIFFReadRGBAImageOriented(tiff, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      Rgb_Image image;
      image.width = static_cast<int>(w);
      image.height = static_cast<int>(h);
      image.pixels.resize(raster.size() * 3);
      // Unpacks each 32-bit pixel into three bytes and drops the alpha part. Pixel 5 fills bytes
      // 15, 16 and 17.
      for (std::size_t i = 0; i < raster.size(); ++i) {
        image.pixels[i * 3] = static_cast<char>(TIFFGetR(raster[i]));
        image.pixels[i * 3 + 1] = static_cast<char>(TIFFGetG(raster[i]));
        image.pixels[i * 3 + 2] = static_cast<char>(TIFFGetB(raster[i]));
      }
      result = std::move(image);
    }
  }
  lib->TIFFClose(tiff);
  return result;
}

// HEIF, HEIC and AVIF: the primary picture, decoded by libheif into
// interleaved RGB.
std::optional<Rgb_Image> Decode_Heif(std::string_view bytes) {
  std::string error;
  const platform::Heif_Functions* lib = platform::Heif_Library(error);
  if (lib == nullptr) return std::nullopt;
  heif_context* context = lib->heif_context_alloc();
  if (context == nullptr) return std::nullopt;
  std::optional<Rgb_Image> result;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // The steps depend on each other, and && stops at the first that fails: the handle needs the
  // parsed context, the size check needs the handle, and the costly decode runs only for an
  // accepted size. The context refers to `bytes` without copying, so the bytes must outlive it.
  if (lib->heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr)
              .code == heif_error_Ok &&
      lib->heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
      Size_Ok(lib->heif_image_handle_get_width(handle), lib->heif_image_handle_get_height(handle)) &&
      lib->heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                             nullptr)
              .code == heif_error_Ok) {
    int stride = 0;
    const std::uint8_t* plane =
        lib->heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int w = lib->heif_image_get_width(image, heif_channel_interleaved);
    const int h = lib->heif_image_get_height(image, heif_channel_interleaved);
    // The size is checked again on the decoded image, because the buffer is sized from these
    // values and not from those of the handle. The stride must cover a full row of RGB or the row
    // copies would read beyond it.
    if (plane != nullptr && Size_Ok(w, h) && stride >= w * 3) {
      Rgb_Image out;
      out.width = w;
      out.height = h;
      out.pixels.resize(static_cast<std::size_t>(w) * h * 3);
      // Rows in the library's plane may be padded, so they are copied one at a time. With a width
      // of 100 and a stride of 320, row 1 is read from byte 320 and written to byte 300.
      for (int y = 0; y < h; ++y)
        std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * w * 3,
                    plane + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(w) * 3);
      result = std::move(out);
    }
  }
  // The chain above may have stopped at any step, so the image and the handle may still be null.
  // They are released before the context they came from.
  if (image != nullptr) lib->heif_image_release(image);
  if (handle != nullptr) lib->heif_image_handle_release(handle);
  lib->heif_context_free(context);
  return result;
}

// WebPGetInfo reads the header alone, so an oversized picture is refused before WebPDecodeRGB
// allocates its pixels. The decoded rows have no padding and can be copied in one piece; the
// library's buffer goes back through WebPFree.
std::optional<Rgb_Image> Decode_Webp(std::string_view bytes) {
  std::string error;
  const platform::Webp_Functions* lib = platform::Webp_Library(error);
  if (lib == nullptr) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int w = 0, h = 0;
  if (!lib->WebPGetInfo(data, bytes.size(), &w, &h) || !Size_Ok(w, h)) return std::nullopt;
  std::uint8_t* rgb = lib->WebPDecodeRGB(data, bytes.size(), &w, &h);
  if (rgb == nullptr) return std::nullopt;
  Rgb_Image out;
  out.width = w;
  out.height = h;
  out.pixels.assign(reinterpret_cast<const char*>(rgb), static_cast<std::size_t>(w) * h * 3);
  lib->WebPFree(rgb);
  return out;
}


// Camera raw files: the preview picture the camera stored in the file (a
// JPEG or a bitmap), or when there is none the raw data developed at half
// size.
std::optional<Rgb_Image> Decode_Raw(std::string_view bytes) {
  std::string error;
  const platform::Raw_Functions* lib = platform::Raw_Library(error);
  if (lib == nullptr) return std::nullopt;
  libraw_data_t* raw = lib->libraw_init(0);
  if (raw == nullptr) return std::nullopt;
  std::optional<Rgb_Image> result;
  // Takes over a picture made by libraw, for the preview and for the developed data alike, and
  // frees it after copying. `result` stays empty for null, for an unsupported kind of bitmap, or
  // for a JPEG that Decode_Jpeg refuses.
  auto from_processed = [&](libraw_processed_image_t* p) {
    if (p == nullptr) return;
    if (p->type == LIBRAW_IMAGE_JPEG) {
      // The size check for an embedded JPEG happens inside Decode_Jpeg; only the bitmap branch has
      // to make its own.
      result = Decode_Jpeg(std::string_view(reinterpret_cast<const char*>(p->data), p->data_size));
    } else if (p->type == LIBRAW_IMAGE_BITMAP && p->colors == 3 && p->bits == 8 &&
               Size_Ok(p->width, p->height) &&
               p->data_size >= static_cast<unsigned>(p->width) * p->height * 3) {
      Rgb_Image out;
      out.width = p->width;
      out.height = p->height;
      out.pixels.assign(reinterpret_cast<const char*>(p->data),
                        static_cast<std::size_t>(p->width) * p->height * 3);
      result = std::move(out);
    }
    lib->libraw_dcraw_clear_mem(p);
  };
  // libraw reads from this buffer during the later calls as well, so `bytes` must stay valid until
  // libraw_close.
  if (lib->libraw_open_buffer(raw, const_cast<char*>(bytes.data()), bytes.size()) == LIBRAW_SUCCESS) {
    int code = 0;
    if (lib->libraw_unpack_thumb(raw) == LIBRAW_SUCCESS)
      from_processed(lib->libraw_dcraw_make_mem_thumb(raw, &code));
    // Also reached when a preview exists but could not be used. The raw dimensions are checked
    // before libraw_unpack, which loads the full sensor data.
    if (!result && Size_Ok(raw->sizes.width, raw->sizes.height)) {
      // These settings must be made before libraw_dcraw_process. Half size turns each 2 x 2 block
      // of sensor cells into one pixel, so 6000 x 4000 comes out as about 3000 x 2000, and 8 bits
      // is the only depth from_processed accepts.
      raw->params.half_size = 1;
      raw->params.output_bps = 8;
      if (lib->libraw_unpack(raw) == LIBRAW_SUCCESS && lib->libraw_dcraw_process(raw) == LIBRAW_SUCCESS)
        from_processed(lib->libraw_dcraw_make_mem_image(raw, &code));
    }
  }
  lib->libraw_close(raw);
  return result;
}

// Compares exactly, so the extension must be in lower case and without its dot. Both
// Is_Thumbnail_Extension and the choice of decoder rely on this list; a format added here is
// accepted and sent to libraw at once.
bool Is_Raw_Extension(std::string_view e) {
  static constexpr std::string_view kExtensions[] = {"cr2", "cr3", "crw", "nef", "nrw", "arw",
                                                     "srf", "sr2", "orf", "rw2", "raf", "pef",
                                                     "dng", "srw", "mrw", "3fr", "erf", "kdc"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), e) != std::end(kExtensions);
}

bool Is_Heif_Extension(std::string_view e) {
  return e == "heic" || e == "heif" || e == "avif";
}

std::optional<Rgb_Image> Decode_Stb(std::string_view bytes) {
  // The distribution's stb_image library (libstb), like every other
  // decoder, so that its security fixes reach every picture read here.
  std::string library_error;
  const platform::Stb_Functions* lib = platform::Stb_Library(library_error);
  if (lib == nullptr) return std::nullopt;
  int w = 0, h = 0, channels = 0;
  // The library takes the length as an int. Larger input is refused before the cast, which would
  // otherwise change the value.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int len = static_cast<int>(bytes.size());
  // The header is read first: pictures larger than kMaxSide or kMaxPixels
  // are refused before any pixel memory is taken. High dynamic range and
  // Softimage pictures are no thumbnail formats here.
  if (lib->stbi_is_hdr_from_memory(data, len) ||
      (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x53\x80\xF6\x34", 4))) {
    return std::nullopt;
  }
  if (!lib->stbi_info_from_memory(data, len, &w, &h, &channels) || !Size_Ok(w, h)) return std::nullopt;
  // The last argument asks for three channels whatever the file holds, while `channels` receives
  // the file's own count and is not used for the copy. The smart pointer returns the pixels to the
  // library on each way out.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      lib->stbi_load_from_memory(data, len, &w, &h, &channels, 3), lib->stbi_image_free);
  if (!pixels) return std::nullopt;
  Rgb_Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(reinterpret_cast<const char*>(pixels.get()),
                      static_cast<std::size_t>(w) * h * 3);
  return image;
}

}  // namespace

// Decides what Make_Thumbnail attempts at all. The extension is expected in lower case without a
// dot. Each entry needs a decoder in Decode_Picture, where formats without a branch of their own
// go to stb_image.
bool Is_Thumbnail_Extension(std::string_view e) {
  static constexpr std::string_view kExtensions[] = {
      "bmp", "jpg", "jpeg", "gif", "pcx", "png", "tif", "tiff", "tga", "ppm", "pgm", "pbm", "psd",
      "webp"};
  return std::find(std::begin(kExtensions), std::end(kExtensions), e) != std::end(kExtensions) ||
         Is_Heif_Extension(e) || Is_Raw_Extension(e);
}

// PCX: a 128-byte header, run-length coded scan lines of one or more planes,
// and for 256-colour pictures a palette of 768 bytes after the byte 12 at the
// end. Handles 1-bit monochrome, 16 colours (4 planes of 1 bit or 1 plane of
// 4 bits), 256 colours and 24-bit (3 planes of 8 bits).
std::optional<Rgb_Image> Decode_Pcx(std::string_view bytes) {
  Byte_Reader r(bytes);
  std::uint8_t manufacturer, version, encoding, bits;
  std::uint16_t x_min, y_min, x_max, y_max;
  if (!r.Get_U8(manufacturer) || !r.Get_U8(version) || !r.Get_U8(encoding) || !r.Get_U8(bits) ||
      !r.Get_U16(x_min) || !r.Get_U16(y_min) || !r.Get_U16(x_max) || !r.Get_U16(y_max))
    return std::nullopt;
  // The length test makes the direct reads from the 128-byte header below valid; the reader above
  // has covered only its first 12 bytes.
  if (manufacturer != 10 || encoding > 1 || bytes.size() < 128) return std::nullopt;
  if (x_max < x_min || y_max < y_min) return std::nullopt;
  const auto* header = reinterpret_cast<const unsigned char*>(bytes.data());
  int planes = header[65];
  int bytes_per_line = Load_Fixed<std::uint16_t>(header + 66);
  // The corners are inclusive: 0 to 639 is a width of 640. The 16-bit values are widened to int
  // before the subtraction, so the full range cannot wrap.
  int width = x_max - x_min + 1;
  int height = y_max - y_min + 1;
  if (!Size_Ok(width, height) || planes < 1 || planes > 4 || bytes_per_line == 0)
    return std::nullopt;
  bool mono = bits == 1 && planes == 1;
  bool ega = (bits == 1 && planes == 4) || (bits == 4 && planes == 1);
  bool vga = bits == 8 && planes == 1;
  bool rgb = bits == 8 && planes == 3;
  if (!mono && !ega && !vga && !rgb) return std::nullopt;
  // A plane's line must hold all the pixels of a row, or the pixel loop would read beyond `line`.
  // At 1 bit a pixel, a width of 10 needs at least 2 bytes, since 1 byte gives 8 bits and 8 is
  // less than 10. Extra padding bytes are allowed.
  if (static_cast<std::int64_t>(bytes_per_line) * 8 < static_cast<std::int64_t>(width) * bits)
    return std::nullopt;

  // Starts as all black, so indexes without an entry of their own read as black. The 24-bit case
  // does not use it.
  unsigned char palette[256 * 3] = {};
  if (vga) {
    // The palette is found from the end of the file: 768 bytes of colours, with the marker byte 12
    // just before them. The minimum of 897 bytes keeps the marker from falling inside the header.
    if (bytes.size() < 128 + 769 || header[bytes.size() - 769] != 12) return std::nullopt;
    std::memcpy(palette, header + bytes.size() - 768, 768);
  } else if (ega) {
    // The 16 colours of 3 bytes each stand in the header from byte 16.
    std::memcpy(palette, header + 16, 48);
  } else if (mono) {
    // Monochrome needs two entries: index 0 stays black and index 1 becomes white.
    std::memset(palette + 3, 255, 3);
  }

  std::size_t line_size = static_cast<std::size_t>(bytes_per_line) * planes;
  std::vector<unsigned char> line(line_size);
  std::size_t pos = 128;
  // Pixel data stops before the palette marker, so a truncated 256-colour picture fails instead of
  // taking palette bytes for pixels.
  std::size_t end = vga ? bytes.size() - 769 : bytes.size();
  Rgb_Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    std::size_t filled = 0;
    // One scan line holds all its planes one after the other and is unpacked as a whole before any
    // pixel is made. Each pass consumes at least one byte, so even a run of length zero cannot
    // keep the loop going without end.
    while (filled < line_size) {
      if (pos >= end) return std::nullopt;
      unsigned char c = header[pos++];
      std::size_t run = 1;
      // With both top bits set, the low six bits are a count and the next byte is the value: C5 0A
      // gives five bytes of 0A. A single value of C0 or above has to be written as a run of one,
      // such as C1 C5.
      if (encoding == 1 && (c & 0xC0) == 0xC0) {
        run = c & 0x3F;
        if (pos >= end) return std::nullopt;
        c = header[pos++];
      }
      // A run may cross the end of a scan line; the rest is dropped.
      for (std::size_t k = 0; k < run && filled < line_size; ++k) line[filled++] = c;
    }
    char* out = image.pixels.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      unsigned index = 0;
      if (rgb) {
        // The planes lie side by side in the line, each bytes_per_line long: red, then green, then
        // blue. The offsets use that length and not the width, because a plane may end in padding.
        out[x * 3] = static_cast<char>(line[x]);
        out[x * 3 + 1] = static_cast<char>(line[bytes_per_line + x]);
        out[x * 3 + 2] = static_cast<char>(line[2 * bytes_per_line + x]);
        continue;
      }
      if (vga) {
        index = line[x];
      } else if (bits == 4) {
        // Two pixels share a byte, the left one in the upper half: from 3A, an even x gets 3 and
        // the following odd x gets 10.
        index = (line[x / 2] >> ((x % 2) ? 0 : 4)) & 15;
      } else {
        // Collects one bit from each plane, plane 0 giving the lowest bit of the index; the
        // leftmost pixel is the top bit of its byte. With bits 1, 0, 1, 0 from planes 0 to 3 the
        // index is 5. Monochrome runs through the same loop with one plane.
        for (int p = 0; p < planes; ++p)
          index |= ((line[p * bytes_per_line + x / 8] >> (7 - x % 8)) & 1u) << p;
      }
      std::memcpy(out + x * 3, palette + index * 3, 3);
    }
  }
  return image;
}

// Netpbm pictures, plain (P1-P3) and raw (P4-P6), any maximum value.
std::optional<Rgb_Image> Decode_Pnm(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') return std::nullopt;
  int kind = bytes[1] - '0';
  std::size_t pos = 2;
  // Skips white space and comments from "#" to the end of the line, in any mixture. It stops at
  // the first other character or at the end of the data.
  auto skip_space = [&] {
    while (pos < bytes.size()) {
      char c = bytes[pos];
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos;
      } else {
        break;
      }
    }
  };
  // Reads one decimal number after optional space and comments. False when no digit stands there
  // or the value passes 2 to the 30th; checking after each digit keeps the 64-bit value far from
  // overflow however many digits follow.
  auto number = [&](std::int64_t& v) {
    skip_space();
    if (pos >= bytes.size() || bytes[pos] < '0' || bytes[pos] > '9') return false;
    v = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
      v = v * 10 + (bytes[pos++] - '0');
      if (v > 1 << 30) return false;
    }
    return true;
  };
  std::int64_t w, h, max = 1;
  if (!number(w) || !number(h)) return std::nullopt;
  bool bitmap = kind == 1 || kind == 4;
  // Bitmaps carry no maximum value in their header, so reading one would swallow the start of
  // their pixels. For the other kinds it must be 1 to 65535, which also rules out a division by
  // zero below.
  if (!bitmap && (!number(max) || max < 1 || max > 65535)) return std::nullopt;
  if (!Size_Ok(w, h)) return std::nullopt;
  int samples = (kind == 3 || kind == 6) ? 3 : 1;
  bool raw = kind >= 4;
  if (raw) {
    if (pos >= bytes.size()) return std::nullopt;
    ++pos;  // the single white-space byte before the raster
  }
  Rgb_Image image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.resize(static_cast<std::size_t>(w * h * 3));
  // A maximum above 255 makes each raw sample two bytes, the high byte first: 01 02 is 258.
  int sample_bytes = max > 255 ? 2 : 1;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      unsigned char rgb[3];
      if (bitmap) {
        int bit;
        if (raw) {
          // Raw bitmap rows start on a byte boundary, so the position is computed from the row and
          // column while `pos` stays at the start of the raster. At a width of 10 each row takes 2
          // bytes, and pixel 9 of row 1 is in byte 3.
          std::size_t at = pos + static_cast<std::size_t>(y * ((w + 7) / 8) + x / 8);
          if (at >= bytes.size()) return std::nullopt;
          bit = (static_cast<unsigned char>(bytes[at]) >> (7 - x % 8)) & 1;
        } else {
          // Digits of a plain bitmap may stand together without spaces, as in "0110", so they are
          // taken one at a time; number() would read them as a single value.
          skip_space();
          if (pos >= bytes.size() || (bytes[pos] != '0' && bytes[pos] != '1')) return std::nullopt;
          bit = bytes[pos++] - '0';
        }
        rgb[0] = rgb[1] = rgb[2] = bit ? 0 : 255;  // 1 is black
      } else {
        for (int s = 0; s < samples; ++s) {
          std::int64_t v;
          if (raw) {
            if (pos + sample_bytes > bytes.size()) return std::nullopt;
            v = static_cast<unsigned char>(bytes[pos]);
            if (sample_bytes == 2) v = v << 8 | static_cast<unsigned char>(bytes[pos + 1]);
            pos += sample_bytes;
          } else if (!number(v)) {
            return std::nullopt;
          }
          // Scales the sample to 0 to 255, after cutting values above the stated maximum: with a
          // maximum of 15, a sample of 7 becomes 7 * 255 / 15 = 119, and 20 counts as 15 and
          // becomes 255.
          rgb[s] = static_cast<unsigned char>(std::min<std::int64_t>(v, max) * 255 / max);
        }
        if (samples == 1) rgb[1] = rgb[2] = rgb[0];
      }
      std::memcpy(image.pixels.data() + (y * w + x) * 3, rgb, 3);
    }
  }
  return image;
}

// Opens the path, passes the descriptor to the overload below and closes it again whether or not
// decoding worked. Anything Open_Regular_File does not accept gives nothing.
std::optional<Rgb_Image> Decode_Picture(const std::string& path, std::string_view extension) {
  const platform::Opened_File file = platform::Open_Regular_File(path);
  if (!file.Ok()) return std::nullopt;
  std::optional<Rgb_Image> picture = Decode_Picture(file.fd, extension);
  close(file.fd);
  return picture;
}

// Chooses the decoder by the extension, not by the content, so a PNG named .jpg goes to libjpeg
// and fails. The descriptor stays open and belongs to the caller. TIFF is handled before the file
// is read into memory because its decoder reads the descriptor itself.
std::optional<Rgb_Image> Decode_Picture(int fd, std::string_view extension) {
  if (extension == "tif" || extension == "tiff") return Decode_Tiff(fd);
  std::string bytes;
  if (!Read_Whole(fd, bytes)) return std::nullopt;
  if (extension == "jpg" || extension == "jpeg") return Decode_Jpeg(bytes);
  if (extension == "pcx") return Decode_Pcx(bytes);
  if (extension == "ppm" || extension == "pgm" || extension == "pbm") return Decode_Pnm(bytes);
  if (extension == "webp") return Decode_Webp(bytes);
  if (Is_Heif_Extension(extension)) return Decode_Heif(bytes);
  if (Is_Raw_Extension(extension)) return Decode_Raw(bytes);
  return Decode_Stb(bytes);
}

// Makes the longer side equal to `side` and keeps the proportions; smaller pictures are enlarged.
// With side 100, 4000 x 3000 becomes 100 x 75 and each target pixel averages 40 x 40 source
// pixels. The source must not be empty, since its longer side is the divisor.
Rgb_Image Scale_To_Fit(const Rgb_Image& image, int side) {
  int longer = std::max(image.width, image.height);
  double factor = static_cast<double>(side) / longer;
  Rgb_Image out;
  // A very narrow picture would round to nothing: 1 x 3000 at side 100 gives a width of 0.03,
  // which is raised to 1.
  out.width = std::max(1, static_cast<int>(std::lround(image.width * factor)));
  out.height = std::max(1, static_cast<int>(std::lround(image.height * factor)));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // Each target pixel averages the source pixels it covers (at least one),
  // which gives a clean reduction and a plain enlargement.
  for (int y = 0; y < out.height; ++y) {
    // The products are formed in 64 bits and divided afterwards, so neighbouring ranges meet
    // without gaps. When enlarging, the start and end can coincide, and the +1 below keeps one
    // source row in the range; this also keeps the pixel count from being zero.
    int y0 = static_cast<int>(static_cast<std::int64_t>(y) * image.height / out.height);
    int y1 = std::max(
        y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * image.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      int x0 = static_cast<int>(static_cast<std::int64_t>(x) * image.width / out.width);
      int x1 = std::max(
          x0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * image.width / out.width));
      std::uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c)
            sum[c] += static_cast<unsigned char>(
                image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 3 + c]);
      std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c)
        out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3 + c] =
            static_cast<char>(sum[c] / count);
    }
  }
  return out;
}

// Compresses packed RGB in memory; `pixels` must hold width * height * 3 bytes. An empty string
// means failure, either of the library or of the compression.
std::string Encode_Jpeg(const Rgb_Image& image, int quality) {
  std::string library_error;
  const platform::Jpeg_Functions* lib = platform::Jpeg_Library(library_error);
  if (lib == nullptr) return {};
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = lib->jpeg_std_error(&errors);
  errors.error_exit = [](j_common_ptr) { throw std::runtime_error("jpeg"); };
  lib->jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
  // jpeg_mem_dest allocates the output itself when given a null buffer, and leaves freeing it to
  // the caller. That is why it is released with std::free after the compressor has been destroyed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::string out;
  try {
    lib->jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that must be set first; the quality comes
    // after, because setting the defaults resets it.
    lib->jpeg_set_defaults(&info);
    lib->jpeg_set_quality(&info, quality, TRUE);
    lib->jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(image.pixels.data())) +
                     static_cast<std::size_t>(info.next_scanline) * image.width * 3;
      lib->jpeg_write_scanlines(&info, &row, 1);
    }
    lib->jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress, which writes out the last bytes.
    out.assign(reinterpret_cast<const char*>(buffer), size);
  } catch (const std::runtime_error&) {
    out.clear();
  }
  lib->jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// Returns a message for the user when the library needed for this extension cannot be loaded. An
// empty string means that it is loaded, or that the extension is outside the four groups tested
// here.
std::string Picture_Library_Problem(std::string_view extension) {
  std::string library_error;
  if (extension == "webp") {
    if (platform::Webp_Library(library_error) != nullptr) return {};
    return "WebP pictures cannot be read: " + library_error;
  }
  if (Is_Heif_Extension(extension)) {
    if (platform::Heif_Library(library_error) != nullptr) return {};
    return "HEIF pictures cannot be read: " + library_error;
  }
  if (Is_Raw_Extension(extension)) {
    if (platform::Raw_Library(library_error) != nullptr) return {};
    return "Camera raw pictures cannot be read: " + library_error;
  }
  if (extension != "tif" && extension != "tiff") return {};
  if (platform::Tiff_Library(library_error) != nullptr) return {};
  return "TIFF pictures cannot be read: " + library_error;
}

// Decodes, shrinks and encodes completely before the first write, so `out_fd` stays untouched when
// the picture cannot be read. A failing write can still leave part of a JPEG behind. Neither
// descriptor is closed here.
bool Make_Thumbnail(int in_fd, std::string_view extension, int out_fd) {
  if (!Is_Thumbnail_Extension(extension)) return false;
  std::optional<Rgb_Image> picture = Decode_Picture(in_fd, extension);
  if (!picture) return false;
  std::string jpeg = Encode_Jpeg(Scale_To_Fit(*picture, kThumbnail_Side));
  return !jpeg.empty() && Write_All(out_fd, jpeg);
}

// ---------------------------------------------------------------------------
// RTF

namespace {

// Turns 8-bit text of a Windows code page into UTF-8 with iconv.
class Code_Page_Decoder {
 public:
  ~Code_Page_Decoder() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // Switches to another code page; asking for the current one again costs nothing. A page iconv
  // does not know falls back to 1252, while code_page_ keeps the requested number so that a
  // repeated request does not try again.
  void Set(int code_page) {
    if (code_page == code_page_) return;
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    code_page_ = code_page;
    // 10000 is the Macintosh page, for which iconv has a name of its own; the others follow the
    // pattern CP437, CP1252.
    std::string name = code_page == 10000 ? "MACINTOSH" : "CP" + std::to_string(code_page);
    cd_ = iconv_open("UTF-8", name.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-8", "CP1252");
  }
  // Appends to `out` without clearing it. Bytes below 0x80 are copied as they are, and each higher
  // byte is converted by itself: E9 under page 1252 becomes C3 A9.
  void Decode(std::string_view bytes, std::string& out) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Set(1252);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        continue;
      }
      char in_byte = static_cast<char>(c);
      char* in = &in_byte;
      std::size_t in_left = 1;
      char buffer[8];
      char* o = buffer;
      std::size_t out_left = sizeof buffer;
      // Puts the converter back into its initial state, so that a byte that failed before has no
      // influence on this one.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd_, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
        Append_Utf8(out, 0xFFFD);  // a byte the code page leaves undefined
      } else {
        out.append(buffer, static_cast<std::size_t>(o - buffer));
      }
    }
  }

 private:
  int code_page_ = 0;
  // iconv_open reports failure as -1, not as null, so -1 also stands for "nothing open" and must
  // be tested before closing.
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Control words whose group holds data or page furniture instead of body text. Rtf_To_Text marks
// the enclosing group as skipped when it meets one. The comparison is exact and case counts, as in
// "mmathPr".
bool Is_Skipped_Destination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {"fonttbl",
                                                  "colortbl",
                                                  "stylesheet",
                                                  "info",
                                                  "pict",
                                                  "object",
                                                  "header",
                                                  "headerl",
                                                  "headerr",
                                                  "headerf",
                                                  "footer",
                                                  "footerl",
                                                  "footerr",
                                                  "footerf",
                                                  "fldinst",
                                                  "themedata",
                                                  "colorschememapping",
                                                  "datastore",
                                                  "latentstyles",
                                                  "listtable",
                                                  "listoverridetable",
                                                  "rsidtbl",
                                                  "generator",
                                                  "xmlnstbl",
                                                  "filetbl",
                                                  "revtbl",
                                                  "pgdsctbl",
                                                  "bkmkstart",
                                                  "bkmkend",
                                                  "private",
                                                  "objdata",
                                                  "blipuid",
                                                  "userprops",
                                                  "docvar",
                                                  "template",
                                                  "mmathPr",
                                                  "panose",
                                                  "falt",
                                                  "fontemb",
                                                  "fontfile"};
  return std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped);
}

}  // namespace

// Walks the tokens once, keeping a stack of group states. Plain characters and \'xx bytes collect
// in `pending` until the code page is needed, while Unicode characters and breaks go out as UTF-8
// directly. "caf\'e9\par" gives "café" and a CR LF.
std::string Rtf_To_Text(std::string_view rtf) {
  // The settings that end with their group. "{" copies the current state, so nested groups inherit
  // both values, and "}" brings the outer ones back.
  struct State {
    bool skip = false;
    int uc = 1;  // characters that stand in for each \uN
  };
  std::vector<State> stack{State{}};
  std::string out;
  // The bytes must be decoded with the code page that was in force when they were read, hence the
  // flush before each change of page.
  std::string pending;  // 8-bit bytes waiting to be decoded
  Code_Page_Decoder decoder;
  decoder.Set(1252);
  int skip_fallback = 0;  // fallback characters still to drop after \uN
  std::uint32_t high_surrogate = 0;
  bool group_start = false;  // the previous token was "{"

  auto flush = [&] {
    if (!pending.empty()) {
      decoder.Decode(pending, out);
      pending.clear();
    }
  };
  // Adds text that is already UTF-8. Flushing first keeps the order: without it, a dash would land
  // ahead of the letters still waiting in `pending`.
  auto emit_text = [&](std::string_view s) {
    if (stack.back().skip) return;
    flush();
    out.append(s);
  };
  auto emit_byte = [&](char c) {
    if (stack.back().skip) return;
    pending.push_back(c);
  };

  std::size_t i = 0;
  const std::size_t n = rtf.size();
  while (i < n) {
    char c = rtf[i];
    bool was_group_start = group_start;
    group_start = false;
    if (c == '{') {
      if (stack.size() < 4096) stack.push_back(stack.back());
      group_start = true;
      ++i;
      continue;
    }
    if (c == '}') {
      // The bottom state stays even when there are too many closing braces, because stack.back()
      // is used throughout.
      if (stack.size() > 1) stack.pop_back();
      // Fallback characters end with their group, so a group that closes early does not cost the
      // text after it any letters.
      skip_fallback = 0;
      ++i;
      continue;
    }
    // Line breaks in the source are mere formatting of the file; breaks in the text come from
    // control words such as \par.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (skip_fallback > 0) {
        --skip_fallback;
      } else {
        emit_byte(c);
      }
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    if (i >= n) break;
    char s = rtf[i];
    if (!((s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z'))) {
      ++i;
      if (s == '\'') {
        // Stays -1 when fewer than two characters are left or they are no hex number; the
        // characters are then passed over without output.
        int value = -1;
        if (i + 2 <= n) {
          char hex[3] = {rtf[i], rtf[i + 1], 0};
          char* end = nullptr;
          long v = std::strtol(hex, &end, 16);
          if (end == hex + 2) value = static_cast<int>(v);
        }
        i = std::min(n, i + 2);
        // An encoded byte counts as one fallback character, just like a plain one.
        if (skip_fallback > 0) {
          --skip_fallback;
        } else if (value >= 0) {
          emit_byte(static_cast<char>(value));
        }
        continue;
      }
      if (skip_fallback > 0) {
        --skip_fallback;
        continue;
      }
      switch (s) {
        case '*':
          // The mark "\*" opens a destination that readers may ignore if they don't know it. The
          // group is dropped whatever word follows, and only directly after "{" does the mark have
          // this effect.
          if (was_group_start) stack.back().skip = true;
          break;
        case '\\':
        case '{':
        case '}':
          emit_byte(s);
          break;
        case '~':
          emit_text("\xC2\xA0");
          break;
        case '_':
          emit_text("-");
          break;
        // A backslash before a line break means the same as \par.
        case '\r':
        case '\n':
          emit_text("\r\n");
          break;
        case '-':
        default:
          break;
      }
      continue;
    }
    std::size_t word_start = i;
    while (i < n && ((rtf[i] >= 'a' && rtf[i] <= 'z') || (rtf[i] >= 'A' && rtf[i] <= 'Z'))) ++i;
    // Cut to 32 letters, longer than any word compared below, so an overlong word cannot match by
    // accident. The position has already moved past all its letters.
    std::string_view word = rtf.substr(word_start, std::min<std::size_t>(i - word_start, 32));
    bool has_param = false;
    bool negative = false;
    long param = 0;
    if (i < n && rtf[i] == '-') {
      negative = true;
      ++i;
    }
    while (i < n && rtf[i] >= '0' && rtf[i] <= '9') {
      has_param = true;
      // Further digits are read but no longer added once the value has nine, which keeps it below
      // one thousand million and so within a long.
      if (param < 100000000) param = param * 10 + (rtf[i] - '0');
      ++i;
    }
    if (negative) param = -param;
    if (i < n && rtf[i] == ' ') ++i;  // the delimiter belongs to the word

    // Handled ahead of the fallback count and the skipped groups, because the raw bytes may
    // contain braces and backslashes that would upset the group stack. "\bin5 " passes over the
    // five bytes after the blank; a negative length passes over none.
    if (word == "bin") {
      // Binary data of the given length follows; never text.
      i = std::min(n, i + static_cast<std::size_t>(std::max(0L, param)));
      continue;
    }
    // A control word counts as one fallback character and has no other effect.
    if (skip_fallback > 0) {
      --skip_fallback;
      continue;
    }
    if (Is_Skipped_Destination(word) ||
        (was_group_start && (word == "footnote" || word == "annotation" || word == "atnid"))) {
      // Marks the current group, so everything up to its closing brace is dropped, including
      // nested groups, which copy the mark.
      stack.back().skip = true;
      continue;
    }
    if (word == "ansicpg" && has_param && param > 0) {
      flush();
      decoder.Set(static_cast<int>(param));
    } else if (word == "ansi") {
      flush();
      decoder.Set(1252);
    } else if (word == "mac") {
      flush();
      decoder.Set(10000);
    } else if (word == "pc") {
      flush();
      decoder.Set(437);
    } else if (word == "pca") {
      flush();
      decoder.Set(850);
    } else if (word == "uc" && has_param) {
      stack.back().uc = static_cast<int>(std::clamp(param, 0L, 16L));
    } else if (word == "u" && has_param) {
      // The parameter is a signed 16-bit number, so values from 32768 up are written negative:
      // -10179 stands for 55357, which is D83D.
      std::uint32_t unit = static_cast<std::uint32_t>(param < 0 ? param + 65536 : param) & 0xFFFF;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate = unit;
      } else if (!stack.back().skip) {
        std::string utf8;
        if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate != 0) {
          Append_Utf8(utf8, 0x10000 + ((high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
        } else if (unit < 0xD800 || unit > 0xDFFF) {
          Append_Utf8(utf8, unit);
        }
        high_surrogate = 0;
        emit_text(utf8);
      }
      skip_fallback = stack.back().uc;
    } else if (word == "par" || word == "line" || word == "sect" || word == "page" ||
               word == "row") {
      emit_text("\r\n");
    } else if (word == "tab" || word == "cell") {
      emit_text("\t");
    } else if (word == "emdash") {
      emit_text("\xE2\x80\x94");
    } else if (word == "endash") {
      emit_text("\xE2\x80\x93");
    } else if (word == "bullet") {
      emit_text("\xE2\x80\xA2");
    } else if (word == "lquote") {
      emit_text("\xE2\x80\x98");
    } else if (word == "rquote") {
      emit_text("\xE2\x80\x99");
    } else if (word == "ldblquote") {
      emit_text("\xE2\x80\x9C");
    } else if (word == "rdblquote") {
      emit_text("\xE2\x80\x9D");
    }
  }
  // Text at the very end may still be waiting, as nothing after it forced a flush.
  flush();
  // The last paragraph ends a line too.
  if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0))
    out += "\r\n";
  return out;
}

// Reads the whole input before converting. Input that does not begin with the RTF signature, an
// empty file included, gives false and nothing is written.
bool Convert_Rtf(int in_fd, int out_fd) {
  std::string rtf;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(in_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    rtf.append(buffer, static_cast<std::size_t>(got));
  }
  if (rtf.compare(0, 5, "{\\rtf") != 0) return false;
  return Write_All(out_fd, Rtf_To_Text(rtf));
}

// The name must already be in lower case, since the comparison is exact.
bool Is_Builtin_Converter(std::string_view lower_name) {
  return lower_name == kThumbnails_Converter || lower_name == kRtf_Converter ||
         lower_name == kZip_Listing_Converter;
}

namespace {

// The name as it is shown: UTF-8 kept, anything else with "?" for the bytes
// above 127; also the number of characters it takes.
std::string Shown_Zip_Name(const std::string& name, std::size_t& characters) {
  std::string shown = name;
  if (!Is_Valid_Utf8(shown)) {
    // Each high byte becomes one "?", so the result is plain ASCII and its character count equals
    // its byte count.
    for (char& c : shown)
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  // Control characters would break the line layout.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  characters = 0;
  // Counts the bytes that start a character and leaves out UTF-8 continuation bytes: "é.txt" has 6
  // bytes but 5 characters.
  for (char c : shown)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  return shown;
}

// The caller gives the length in characters, because line.size() counts bytes and would leave
// names with accents too short of blanks. A line already wide enough is left alone.
void Pad_To(std::string& line, std::size_t characters, std::size_t width) {
  if (characters < width) line.append(width - characters, ' ');
}

// Pads on the left: 1234 at width 15 gets 11 blanks. A number longer than the width is kept whole,
// and the line grows.
std::string Right_Aligned(std::uint64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

}  // namespace

// Makes one heading line and one line for each entry, in the order given. `limit` is the greatest
// size in bytes, 0 meaning none. Without room for the heading the result is empty; otherwise it
// ends after the last line that fits whole.
std::string Zip_Listing_Text(const std::vector<Zip_Entry>& entries, std::size_t limit) {
  // Column layout, with W the width of the name column (1-based positions):
  // name 1..W, three blanks, date W+4..W+11, a blank, time W+13..W+20, a
  // blank, compressed size W+22..W+36, a blank, uncompressed size
  // W+38..W+54. The header words stand where the preview slices them:
  // "Date" 4 characters into the date (the name is the W characters before
  // the date's word less 8), "Time" 4 characters into the time, the size
  // titles at the first position of their columns.
  constexpr std::size_t kMax_Name_Width = 255;
  std::vector<std::pair<std::string, std::size_t>> names;
  names.reserve(entries.size());
  std::size_t width = 8;  // "FileName"
  for (const Zip_Entry& e : entries) {
    std::size_t characters = 0;
    std::string shown = Shown_Zip_Name(e.name, characters);
    // The column is as wide as the longest name, between 8 for its heading and 255. Names are
    // measured in a first pass because the width must be known before the heading is written.
    width = std::max(width, std::min(characters, kMax_Name_Width));
    names.emplace_back(std::move(shown), characters);
  }
  std::string out;
  std::string line = "FileName";
  Pad_To(line, 8, width + 7);
  line += "Date";  // at W+8
  Pad_To(line, width + 11, width + 16);
  line += "Time";  // at W+17
  Pad_To(line, width + 20, width + 21);
  line += "Compressed size";  // at W+22
  line += ' ';
  line += "Uncompressed size";  // at W+38
  line += "\r\n";
  if (limit != 0 && line.size() > limit) return {};
  out += line;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Zip_Entry& e = entries[i];
    line.clear();
    // A name longer than the column is cut at a character boundary.
    const std::string& name = names[i].first;
    std::size_t characters = names[i].second;
    if (characters > width) {
      std::size_t kept = 0, end = 0;
      while (end < name.size()) {
        if ((static_cast<unsigned char>(name[end]) & 0xC0) != 0x80) {
          // Stops at the first byte of the character after the last one kept, so all the bytes of
          // that last character are included.
          if (kept == width) break;
          ++kept;
        }
        ++end;
      }
      line.append(name, 0, end);
      characters = width;
    } else {
      line += name;
    }
    Pad_To(line, characters, width + 3);
    char stamp[32];
    // DOS dates pack the day in 5 bits, the month in 4 and the years since 1980 in 7; times hold
    // the seconds halved. Date 58CF hex and time 6D2A hex give "15.06.24 13:41:20".
    const unsigned day = e.dos_date & 31u, month = (e.dos_date >> 5) & 15u,
                   year = (1980u + (e.dos_date >> 9)) % 100u;
    const unsigned hour = (e.dos_time >> 11) & 31u, minute = (e.dos_time >> 5) & 63u,
                   second = (e.dos_time & 31u) * 2u;
    // The remainders by 100 keep each field at two digits even for impossible values, so the stamp
    // is 17 characters long and the columns after it stay in place.
    std::snprintf(stamp, sizeof stamp, "%02u.%02u.%02u %02u:%02u:%02u", day % 100u, month % 100u,
                  year, hour % 100u, minute % 100u, second % 100u);
    line += stamp;
    line += ' ';
    line += Right_Aligned(e.compressed_size, 15);
    line += ' ';
    line += Right_Aligned(e.uncompressed_size, 17);
    line += "\r\n";
    // Stops at the first line that does not fit, even if a later one would, so the listing is an
    // unbroken beginning of the archive's entries.
    if (limit != 0 && out.size() + line.size() > limit) break;
    out += line;
  }
  return out;
}

// An archive without entries gives false, as does a limit too small for the heading; in both cases
// nothing is written to `out_fd`.
bool Convert_Zip_Listing(int in_fd, int out_fd, std::uint32_t limit) {
  TZipFile zip;
  zip.Read_Descriptor(in_fd);
  if (zip.Count() == 0) return false;
  const std::string text = Zip_Listing_Text(zip.Entries(), limit);
  return !text.empty() && Write_All(out_fd, text);
}

}  // namespace tessary::scanning
