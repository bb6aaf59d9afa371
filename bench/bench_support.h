#pragma once

// What the benchmarks give the catalogue in place of a user: texts that are
// their keys, and a prompter that answers yes and shows nothing.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/prompter.h"
#include "core/base/texts.h"

namespace tessary::bench {

class Null_Texts : public Texts {
 public:
  std::string Text(std::string_view key) const override { return std::string(key); }
};

class No_Prompter : public Prompter {
 public:
  bool Ask_Yes_No(const Prompt&) override { return true; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return Answer::Yes; }
  void Show_Error(const Prompt&) override {}
  void Show_Warning(const Prompt&) override {}
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string& s) override { return s; }
};

}  // namespace tessary::bench
