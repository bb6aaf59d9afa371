// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Media type codes (`CDType`): a code below 256 is a bare kind; from 256 up it
// is kind * 256 + subtype (subtypes start at 1).

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::catalogue {

inline constexpr int kMedia_None = 0;       // "-"
inline constexpr int kMedia_Unknown = 1;    // "?"
inline constexpr int kMedia_CD = 2;         // CD-ROM drives
inline constexpr int kMedia_Removable = 3;  // flash and floppy disks
inline constexpr int kMedia_Hard = 4;       // fixed and network drives

int Media_Kind(std::int32_t code);
int Media_Subtype(std::int32_t code);  // 0 for a bare kind
// kind is taken modulo 128; subtype 0 gives the bare kind.
std::int32_t Compose_Media_Code(int kind, int subtype);
// The kind's name for a bare kind, else the subtype's name; empty for an
// unknown kind or subtype.
std::string Media_Type_Name(std::int32_t code);

struct Media_Choice {
  std::int32_t code;
  std::string name;
};
// What the disk dialogs offer for a kind: the bare kind, then its subtypes.
std::vector<Media_Choice> Media_Choices(int kind);

}  // namespace tessary::catalogue
