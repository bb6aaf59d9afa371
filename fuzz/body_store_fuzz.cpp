// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the body store reader. The input is written to a
// temporary file (in memory) and opened as a store; every body is then asked
// for its header, read, and searched. Beyond not crashing, the reader must
// keep its promises on any bytes:
//   - the store opens exactly when the count and header table fit the file;
//   - a body it answers for lies inside the body area, and reading it gives
//     exactly those bytes of the file;
//   - a body without a header reads as nothing and contains nothing;
//   - a text body contains the empty text and a lower-case piece of itself.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/coding.h"
#include "core/base/text.h"
#include "core/catalogue/body_store.h"

namespace {

using tessary::catalogue::Body_Header;
using tessary::catalogue::Body_Store;
namespace body_store = tessary::catalogue::body_store;

// One in-memory file per process (memfd), rewritten for every input and
// opened by the store through its /proc/self/fd path, as any file is.
int g_fd = -1;
std::string g_path;

const std::string& Temp_Path() {
  if (g_fd < 0) {
    g_fd = ::memfd_create("tessary-body-store-fuzz", MFD_CLOEXEC);
    if (g_fd < 0) {
      std::perror("body store fuzz: cannot create an in-memory file");
      std::abort();
    }
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
  }
  return g_path;
}

void Write_Input(std::string_view bytes) {
  bool ok = ::ftruncate(g_fd, 0) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n =
        ::pwrite(g_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (!ok) {
    std::perror("body store fuzz: cannot write the in-memory file");
    std::abort();
  }
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& path = Temp_Path();
  Write_Input(bytes);

  // Where the format puts the header table; a count that does not fit
  // means the store must not open.
  std::int64_t count = -1;
  std::int64_t table_start = -1;
  if (size >= 4) {
    count = tessary::Load_Fixed<std::int32_t>(data + size - 4);
    table_start = static_cast<std::int64_t>(size) - 4 -
                  count * static_cast<std::int64_t>(body_store::kHeader_Size);
  }
  const bool fits = count >= 0 && table_start >= 0;

  Body_Store store;
  const bool opened = store.Open_For_Reading(path);
  Check(opened == fits);
  if (!opened) {
    std::string body;
    Check(store.Current_Mode() != Body_Store::Mode::Reading && !store.Read_Body(1, body));
    return 0;
  }
  Check(store.Count() == count);

  std::string body;
  for (std::int32_t b = 0; b <= store.Count() + 1; ++b) {
    const std::optional<Body_Header> h = store.Header(b);
    if (b < 1 || b > store.Count()) Check(!h);
    if (!h) {
      Check(!store.Read_Body(b, body) && body.empty());
      Check(!store.Body_Contains(b, ""));
      Check(!store.Read_Body_Text(b));
      continue;
    }
    Check(h->offset >= 0 && h->size >= 0 && h->offset + h->size <= table_start);
    Check(h->extension.size() <= body_store::kMax_Extension);
    Check(store.Read_Body(b, body));
    Check(body ==
          bytes.substr(static_cast<std::size_t>(h->offset), static_cast<std::size_t>(h->size)));

    const bool text = Body_Store::Is_Text(*h);
    Check(store.Body_Contains(b, "") == text);
    Check(store.Read_Body_Text(b).has_value() == text);
    if (!text) continue;
    // An ASCII piece of the body, lowered, is found in it. Only a piece that
    // is ASCII before lowering: other bytes may lower differently alone than
    // inside the whole text, and a few capitals lower to ASCII letters (U+0130
    // to "i"), which the ASCII comparison does not fold.
    const std::string raw_piece = body.substr(body.size() / 2, 3);
    if (tessary::Is_Ascii(raw_piece)) {
      Check(store.Body_Contains(b, tessary::Lower_Case(raw_piece)));
    }
    store.Body_Contains(b, "\xd0\xb6");  // a non-ASCII needle lowers the whole text
  }
  store.Close();
  return 0;
}
