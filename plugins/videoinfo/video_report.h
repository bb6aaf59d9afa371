// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reader behind the "videoinfo" converter: container, streams and tags of
// a film read with libavformat from its headers, and one frame of it as a
// small JPEG picture.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessary::videoinfo {

// Whether the upper-case extension names a film format.
bool Is_Video_Extension(std::string_view upper_extension);

struct Video_Report_Result {
  bool ok = false;         // the file was read as a film (or sound) container
  std::string properties;  // property lines
  std::string thumbnail;   // a JPEG, empty when none was made
};

// Reads the film open on `fd` (not closed here) of `file_size` bytes: its
// headers (and, where they do not give the streams' parameters, at most a
// few megabytes of its start), and with `want_thumbnail` one frame from 10 %
// into it, scaled so its longer side is `thumbnail_side` pixels. Containers
// that refer to other files or addresses are read alone: nothing else is
// opened.
Video_Report_Result Video_Report(int fd, std::int64_t file_size, bool want_thumbnail,
                                 int thumbnail_side);

}  // namespace tessary::videoinfo
