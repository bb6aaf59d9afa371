// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reader behind the "photoinfo" converter: EXIF, IPTC and XMP
// properties of pictures, read with Exiv2.

#include <string>
#include <string_view>

namespace tessary::photoinfo {

// Whether the upper-case extension names a picture format Exiv2 reads.
bool Is_Photo_Extension(std::string_view upper_extension);

// Appends the property lines of the picture at `path` to `out`: date taken,
// camera, lens, exposure, aperture, ISO, focal length, orientation, pixel
// size, GPS position, title, keywords, rating, author, copyright; and into
// `thumbnail` (when not null) the JPEG thumbnail stored in the EXIF data, if
// there is one. False when Exiv2 cannot read the file.
bool Photo_Report(const std::string& path, std::string& out, std::string* thumbnail = nullptr);

}  // namespace tessary::photoinfo
