// SPDX-License-Identifier: GPL-3.0-or-later
#include "photo_report.h"

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "property_text.h"

namespace tessary::photoinfo {
namespace {

using plugin::Append_Property;

// These settings are global to the library, so the first call makes them and later calls return at
// once.
void Set_Up_Exiv2() {
  static bool done = false;
  if (done) return;
  done = true;
  // Exiv2 writes its warnings about damaged files on standard error.
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  Exiv2::XmpParser::initialize();
  Exiv2::enableBMFF(true);  // HEIF, HEIC, AVIF and CR3
}

// The value of the first of the keys present, as Exiv2's plain text.
const Exiv2::Exifdatum* Find_Exif(const Exiv2::ExifData& exif, const char* key) {
  // The pointer returned leads into the caller's ExifData and is good only while that container
  // lives unchanged; null means the key is absent.
  auto it = exif.findKey(Exiv2::ExifKey(key));
  return it == exif.end() ? nullptr : &*it;
}

std::string Exif_Text(const Exiv2::ExifData& exif, const char* key) {
  const Exiv2::Exifdatum* d = Find_Exif(exif, key);
  if (d == nullptr || d->count() == 0) return {};
  // ASCII values end at their first zero byte.
  std::string text = d->toString();
  // Without a zero byte, find gives npos and the minimum keeps the whole text; "Canon\0\0" shrinks
  // to "Canon".
  text.resize(std::min(text.size(), text.find('\0')));
  return std::string(plugin::Trim_Blanks(text));
}

// Reads one fraction of a possibly longer value, 50/10 giving 5. When the key or index is missing
// or the denominator is zero, `value` keeps what the caller put there, which Gps_Coordinate relies
// on.
bool Exif_Rational(const Exiv2::ExifData& exif, const char* key, double& value, long index = 0) {
  const Exiv2::Exifdatum* d = Find_Exif(exif, key);
  if (d == nullptr || d->count() <= index) return false;
  Exiv2::Rational r = d->toRational(index);
  if (r.second == 0) return false;
  value = static_cast<double>(r.first) / r.second;
  return std::isfinite(value);
}

std::string Xmp_Text(const Exiv2::XmpData& xmp, const char* key) {
  auto it = xmp.findKey(Exiv2::XmpKey(key));
  if (it == xmp.end() || it->count() == 0) return {};
  // A language alternative (dc:title): the default language's text.
  if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&it->value())) {
    auto v = alt->value_.find("x-default");
    if (v != alt->value_.end()) return v->second;
    // With no default language, the first entry in the map's order stands in.
    return alt->value_.empty() ? std::string() : alt->value_.begin()->second;
  }
  if (it->count() > 1) {
    std::string joined;
    for (long i = 0; i < it->count(); ++i) {
      if (!joined.empty()) joined += "; ";
      joined += it->toString(i);
    }
    return joined;
  }
  return it->toString();
}

// IPTC repeats a dataset for each value, so the loop visits every entry instead of stopping at the
// first: keywords "sea" and "sun" give "sea; sun". Record and tag must both match, as tag numbers
// repeat between records.
std::string Iptc_Text(const Exiv2::IptcData& iptc, const char* key) {
  std::string joined;
  const Exiv2::IptcKey wanted(key);
  for (const Exiv2::Iptcdatum& d : iptc) {
    if (d.tag() != wanted.tag() || d.record() != wanted.record()) continue;
    if (!joined.empty()) joined += "; ";
    joined += d.toString();
  }
  return joined;
}

// `format` must take exactly one double; text beyond 63 characters is cut.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "2019:06:01 14:30:05" (EXIF) or "2019-06-01T14:30:05+02:00" (XMP) as
// "2019-06-01 14:30:05", which sorts as a date and reads as one.
std::string Date_Text(std::string raw) {
  // The fixed positions below need ten characters. Shorter text is returned as it stands, and
  // empty text stays empty, so the caller can try its next source.
  if (raw.size() < 10) return raw;
  if (raw[4] == ':' && raw[7] == ':') raw[4] = raw[7] = '-';
  if (raw.size() > 10 && raw[10] == 'T') raw[10] = ' ';
  // Nineteen characters reach the seconds; fractions and the zone offset are dropped without
  // converting the time.
  if (raw.size() > 19) raw.resize(19);
  // EXIF's "unknown" date is blanks or zeros.
  if (raw.compare(0, 4, "0000") == 0 || raw.compare(0, 4, "    ") == 0) return {};
  return raw;
}

// Times under a second are shown as a rounded reciprocal: 0.008 gives 1 / 0.008 = 125, so "1/125
// s", while 2.5 gives "2.5 s". Zero and negative times give empty text.
std::string Exposure_Text(double seconds) {
  if (seconds <= 0) return {};
  if (seconds < 1) return "1/" + Format("%.0f", 1 / seconds) + " s";
  return Format("%g", seconds) + " s";
}

const char* Orientation_Name(long o) {
  switch (o) {
    case 1: return "Normal";
    case 2: return "Mirrored";
    case 3: return "Rotated 180";
    case 4: return "Mirrored vertically";
    case 5: return "Mirrored, rotated 90 counter-clockwise";
    case 6: return "Rotated 90 clockwise";
    case 7: return "Mirrored, rotated 90 clockwise";
    case 8: return "Rotated 90 counter-clockwise";
  }
  // Values outside 1 to 8 give empty text, not a null pointer.
  return "";
}

// A GPS coordinate of three rationals (degrees, minutes, seconds) with its
// reference letter, as signed decimal degrees.
std::string Gps_Coordinate(const Exiv2::ExifData& exif, const char* key, const char* ref_key,
                           char negative, double limit) {
  // Degrees must be present; minutes and seconds stay zero when they can't be read. 48, 51 and 30
  // make 48 + 0.85 + 0.008333, written "48.858333", or "-48.858333" when the reference begins with
  // `negative`.
  double d, m = 0, s = 0;
  if (!Exif_Rational(exif, key, d, 0)) return {};
  Exif_Rational(exif, key, m, 1);
  Exif_Rational(exif, key, s, 2);
  double value = d + m / 60 + s / 3600;
  std::string ref = Exif_Text(exif, ref_key);
  if (!ref.empty() && ref[0] == negative) value = -value;
  // Checked on the absolute value, so one limit serves both signs: 90 for latitude, 180 for
  // longitude.
  if (std::fabs(value) > limit) return {};
  return Format("%.6f", value);
}

}  // namespace

// The match is exact, so `e` must be in upper case and without its dot.
bool Is_Photo_Extension(std::string_view e) {
  static constexpr std::string_view kExtensions[] = {
      "JPG", "JPEG", "JPE", "TIF", "TIFF", "PNG", "WEBP", "HEIC", "HEIF", "AVIF",
      "CR2", "CR3", "CRW", "NEF", "NRW", "ARW", "SR2", "SRF", "ORF", "RW2",
      "RAF", "PEF", "DNG", "SRW", "MRW", "3FR", "ERF", "KDC", "RWL", "X3F",
      "PSD", "JP2", "EXV", "GIF", "BMP", "TGA"};
  for (std::string_view k : kExtensions)
    if (k == e) return true;
  return false;
}

// Looks up each property in a fixed order of sources, the first that isn't empty winning. Pass
// `out` empty: after an exception the result is true whenever `out` holds anything. `thumbnail`
// may be null, and is left untouched when no suitable preview is found.
bool Photo_Report(const std::string& path, std::string& out, std::string* thumbnail) {
  Set_Up_Exiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
    if (image.get() == nullptr) return false;
    // Must run before the three containers are used, since it fills them. They belong to `image`,
    // so the references last only as long as it does.
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    const Exiv2::IptcData& iptc = image->iptcData();
    const Exiv2::XmpData& xmp = image->xmpData();

    std::string date = Date_Text(Exif_Text(exif, "Exif.Photo.DateTimeOriginal"));
    if (date.empty()) date = Date_Text(Xmp_Text(xmp, "Xmp.exif.DateTimeOriginal"));
    if (date.empty()) date = Date_Text(Xmp_Text(xmp, "Xmp.photoshop.DateCreated"));
    // Comes last because in EXIF this field is the time the file was changed, not the time of the
    // shot.
    if (date.empty()) date = Date_Text(Exif_Text(exif, "Exif.Image.DateTime"));
    Append_Property(out, "Date taken", date);

    const std::string make = Exif_Text(exif, "Exif.Image.Make");
    const std::string model = Exif_Text(exif, "Exif.Image.Model");
    // "Canon" and "Canon EOS 5D" make "Canon EOS 5D", not the make twice.
    std::string camera = model;
    // "Sony" and "ILCE-7M3" become "Sony ILCE-7M3"; a make without a model stands alone.
    if (!make.empty() && model.compare(0, make.size(), make) != 0)
      camera = model.empty() ? make : make + " " + model;
    Append_Property(out, "Camera", camera);
    Append_Property(out, "Camera make", make);
    Append_Property(out, "Camera model", model);

    std::string lens = Exif_Text(exif, "Exif.Photo.LensModel");
    if (lens.empty()) lens = Xmp_Text(xmp, "Xmp.aux.Lens");
    Append_Property(out, "Lens", lens);

    // Shared by the readings below, and used only after Exif_Rational has returned true, so no
    // earlier value leaks into a later property.
    double v;
    if (Exif_Rational(exif, "Exif.Photo.ExposureTime", v)) Append_Property(out, "Exposure", Exposure_Text(v));
    if (Exif_Rational(exif, "Exif.Photo.FNumber", v) && v > 0) Append_Property(out, "Aperture", Format("f/%.1f", v));
    std::string iso = Exif_Text(exif, "Exif.Photo.ISOSpeedRatings");
    // Several ratings come as one text split by blanks, and the first is kept: "200 0" gives
    // "200". With no blank the whole text stays.
    Append_Property(out, "ISO", iso.substr(0, iso.find(' ')));
    if (Exif_Rational(exif, "Exif.Photo.FocalLength", v) && v > 0) Append_Property(out, "Focal length", Format("%g mm", v));
    if (const Exiv2::Exifdatum* o = Find_Exif(exif, "Exif.Image.Orientation"); o && o->count() > 0)
      Append_Property(out, "Orientation", Orientation_Name(o->toLong()));

    long width = image->pixelWidth(), height = image->pixelHeight();
    // Both sides are replaced together, so a width from the image is never paired with a height
    // from EXIF.
    if (width <= 0 || height <= 0) {
      const Exiv2::Exifdatum* w = Find_Exif(exif, "Exif.Photo.PixelXDimension");
      const Exiv2::Exifdatum* h = Find_Exif(exif, "Exif.Photo.PixelYDimension");
      width = w && w->count() ? w->toLong() : 0;
      height = h && h->count() ? h->toLong() : 0;
    }
    if (width > 0 && height > 0)
      Append_Property(out, "Dimensions", std::to_string(width) + " x " + std::to_string(height));

    Append_Property(out, "GPS latitude",
                    Gps_Coordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S', 90));
    Append_Property(out, "GPS longitude",
                    Gps_Coordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W', 180));
    if (Exif_Rational(exif, "Exif.GPSInfo.GPSAltitude", v)) {
      const Exiv2::Exifdatum* ref = Find_Exif(exif, "Exif.GPSInfo.GPSAltitudeRef");
      // EXIF marks an altitude below sea level with reference 1 and stores the number itself
      // unsigned, so 35 becomes "-35.0 m".
      if (ref && ref->count() > 0 && ref->toLong() == 1) v = -v;
      Append_Property(out, "GPS altitude", Format("%.1f m", v));
    }

    std::string title = Xmp_Text(xmp, "Xmp.dc.title");
    if (title.empty()) title = Iptc_Text(iptc, "Iptc.Application2.ObjectName");
    if (title.empty()) title = Exif_Text(exif, "Exif.Image.ImageDescription");
    Append_Property(out, "Title", title);
    std::string keywords = Xmp_Text(xmp, "Xmp.dc.subject");
    if (keywords.empty()) keywords = Iptc_Text(iptc, "Iptc.Application2.Keywords");
    Append_Property(out, "Keywords", keywords);
    std::string rating = Xmp_Text(xmp, "Xmp.xmp.Rating");
    if (rating.empty()) rating = Exif_Text(exif, "Exif.Image.Rating");
    Append_Property(out, "Rating", rating);
    std::string author = Exif_Text(exif, "Exif.Image.Artist");
    if (author.empty()) author = Iptc_Text(iptc, "Iptc.Application2.Byline");
    if (author.empty()) author = Xmp_Text(xmp, "Xmp.dc.creator");
    Append_Property(out, "Author", author);
    Append_Property(out, "Copyright", Exif_Text(exif, "Exif.Image.Copyright"));
    if (thumbnail != nullptr) {
      // The small JPEG a camera stores beside the photo (no decoding needed).
      Exiv2::ExifThumbC thumb(exif);
      // Wrapped in a string to compare the text, not the pointers; previews of other types are
      // passed over.
      if (std::string(thumb.mimeType()) == "image/jpeg") {
        Exiv2::DataBuf data = thumb.copy();
        // Accepts 5 bytes up to one below 1 MiB. The bytes are copied out because `data` frees its
        // buffer at the end of this block.
        if (data.size_ > 4 && data.size_ < (1 << 20))
          thumbnail->assign(reinterpret_cast<const char*>(data.pData_), static_cast<std::size_t>(data.size_));
      }
    }
    // A file that was read without an exception succeeds even if it held no properties.
    return true;
  } catch (...) {
    // Exiv2 throws on files it cannot read; what was found stays.
    return !out.empty();
  }
}

}  // namespace tessary::photoinfo
