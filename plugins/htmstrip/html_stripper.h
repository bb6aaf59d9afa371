// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one-pass HTML-to-text stripper of the "htmstrip" converter. It works on
// the bytes as they come, without a document tree: tags are dropped (a few
// become line breaks or list bullets), the head is skipped, control bytes are
// dropped and a small table of entities is replaced. The text keeps the
// source's 8-bit encoding; entity characters are written in UTF-8.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessary::htmstrip {

class Html_Stripper {
 public:
  // `write` receives the output in pieces and returns false on a failed write.
  // `limit` is the most bytes written (0: no limit).
  using Writer = std::function<bool(const char* data, std::size_t size)>;
  Html_Stripper(std::uint32_t limit, Writer write);

  // Handles one block as read from the source. Returns false when the pass
  // should stop (the limit was reached or a write failed).
  bool Feed(std::string_view block);
  // Writes what is left in the buffer. Returns false when a write failed.
  bool Finish();

  bool Wrote_Anything() const { return wrote_; }
  bool Failed() const { return failed_; }

  static constexpr std::size_t kBlockSize = 60000;

 private:
  void Append(std::string_view bytes);
  void Flush();
  void End_Tag();

  std::uint32_t limit_;
  Writer write_;
  bool in_tag_ = false;
  bool in_head_ = false;
  bool in_entity_ = false;
  std::string tag_;
  std::string entity_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  bool wrote_ = false;
  bool failed_ = false;
};

// Runs the whole pass over `html` into a string (fuzzing and tests).
std::string Strip_Html(std::string_view html, std::uint32_t limit, bool* wrote = nullptr);

}  // namespace tessary::htmstrip
