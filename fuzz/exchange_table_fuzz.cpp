// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the exchange table ("ecd.dat") reader, with the states
// of its rows worked out against a small catalogue in memory. Beyond not
// crashing, it fails only with tessary::Error, and every row it gives has a
// state, with a matching catalogue disk exactly when the state is not "new".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/catalogue/dm.h"
#include "core/exchange/exchange.h"
#include "core/platform/clock.h"
#include "core/platform/file_system.h"

namespace {

using tessary::exchange::Exchange_State;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Key_Texts final : public tessary::Texts {
 public:
  std::string Text(std::string_view key) const override { return std::string(key); }
};

class No_Prompter final : public tessary::Prompter {
 public:
  bool Ask_Yes_No(const tessary::Prompt&) override { return false; }
  tessary::Answer Ask_Yes_No_Cancel(const tessary::Prompt&) override {
    return tessary::Answer::Cancel;
  }
  void Show_Error(const tessary::Prompt&) override {}
  void Show_Warning(const tessary::Prompt&) override {}
  void Show_Info(const tessary::Prompt&) override {}
  std::optional<std::string> Ask_Text(const tessary::Prompt&, const std::string&) override {
    return {};
  }
};

// A catalogue (never opened from disk) holding one disk with serial 1.
tessary::catalogue::TDM& Catalogue() {
  static Key_Texts texts;
  static No_Prompter prompter;
  static tessary::platform::Fixed_Clock clock(0);
  static tessary::catalogue::TDM* dm = [] {
    auto* d = new tessary::catalogue::TDM("/nonexistent-tessary-fuzz/", texts, prompter,
                                          tessary::platform::Real_File_System(), clock);
    d->CD_T.Open();
    d->CD_T.Append();
    d->CD_T.FieldByName("CD_SN").SetInteger(1);
    d->CD_T.FieldByName("Name").SetString("known");
    d->CD_T.Post();
    return d;
  }();
  return *dm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& row : tessary::exchange::Read_Exchange_Rows(Catalogue(), bytes, "ecd.dat")) {
      Check(row.state == Exchange_State::New || row.state == Exchange_State::Same ||
            row.state == Exchange_State::Older || row.state == Exchange_State::Newer);
      Check((row.state == Exchange_State::New) == (row.match_id == 0));
    }
  } catch (const tessary::Error&) {
  }
  return 0;
}
