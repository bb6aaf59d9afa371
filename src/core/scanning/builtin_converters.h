// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The converters built into the program: the thumbnail maker (a JPEG
// picture whose longer side is 100 pixels), the RTF-to-text reader and the
// ZIP listing. Rules name them "thumbnails.dll", "rtf2txt.dll" and
// "ziplist.dll"; they run in the converter helper process like the plug-ins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scanning/zip_file.h"

namespace tessary::scanning {

inline constexpr const char* kThumbnails_Converter = "thumbnails.dll";
inline constexpr const char* kRtf_Converter = "rtf2txt.dll";
inline constexpr const char* kZip_Listing_Converter = "ziplist.dll";

// Whether `lower_name` (lower case) names one of the built-in converters.
bool Is_Builtin_Converter(std::string_view lower_name);
inline constexpr int kThumbnail_Side = 100;

// Lower-case extension without the dot: bmp jpg jpeg gif pcx png tif tiff
// tga ppm pgm pbm psd, webp, heic heif avif, and the camera raw formats
// (cr2 cr3 crw nef nrw arw srf sr2 orf rw2 raf pef dng srw mrw 3fr erf kdc).
bool Is_Thumbnail_Extension(std::string_view extension);

struct Rgb_Image {
  int width = 0;
  int height = 0;
  std::string pixels;  // width * height * 3 bytes, rows top to bottom
};

// Decodes a picture file by its (lower-case) extension; nothing when the
// bytes are not a readable picture of that kind. The descriptor form reads
// the open file from its current position.
std::optional<Rgb_Image> Decode_Picture(const std::string& path, std::string_view extension);
std::optional<Rgb_Image> Decode_Picture(int fd, std::string_view extension);
std::optional<Rgb_Image> Decode_Pcx(std::string_view bytes);
std::optional<Rgb_Image> Decode_Pnm(std::string_view bytes);

// Scales so that the longer side is `side` pixels (small pictures grow).
Rgb_Image Scale_To_Fit(const Rgb_Image& image, int side);
// JPEG bytes of an image; empty on failure.
std::string Encode_Jpeg(const Rgb_Image& image, int quality = 85);

// The whole thumbnail maker: decode the open file `in_fd`, scale, encode
// into `out_fd`.
bool Make_Thumbnail(int in_fd, std::string_view extension, int out_fd);
// Why pictures with this (lower-case) extension cannot be decoded on this
// machine (TIFF needs a library opened on first use); empty when they can.
std::string Picture_Library_Problem(std::string_view extension);

// The plain text of an RTF document in UTF-8: paragraphs become lines ending
// in CR LF, groups that hold no text (font and colour tables, style sheets,
// pictures, objects, ignorable destinations) are skipped, \'hh is decoded in
// the document's code page and \uN as Unicode.
std::string Rtf_To_Text(std::string_view rtf);

// Reads the source file and writes its text into `out_fd`.
bool Convert_Rtf(int in_fd, int out_fd);

// The text listing of a ZIP file's entries that the preview shows as a grid:
// a header line with the column words, then one line per entry in fixed
// columns (name, date "dd.mm.yy", time "hh:mm:ss", compressed and
// uncompressed size), each line ended by CR LF. The header places "Date",
// "Time", "Compressed size" and "Uncompressed size" where the preview's
// column slices expect them. Names that are not UTF-8 (old ZIP files store
// them in a DOS code page) show "?" for every byte above 127. With a limit
// (0 = none) the listing ends with the last whole line that fits.
std::string Zip_Listing_Text(const std::vector<Zip_Entry>& entries, std::size_t limit);

// Lists the ZIP file `in_fd` into `out_fd`; false when it holds no entry.
bool Convert_Zip_Listing(int in_fd, int out_fd, std::uint32_t limit);

}  // namespace tessary::scanning
