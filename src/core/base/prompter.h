// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace tessary {

// One question, warning or notice that a rule puts to the user. `key` names
// the message (for example "msg_Create_Group") so that front ends without a
// window (the command-line tool, tests) can tell which question they met;
// `caption` and `text` are what a window shows.
struct Prompt {
  std::string key;
  std::string caption;
  std::string text;
  bool default_yes = true;
};

enum class Answer { Yes, No, Cancel };

// The core never shows a window: every question goes through this interface.
// The GUI answers with message boxes, the command-line tool with its flags,
// tests with a scripted fake.
class Prompter {
 public:
  virtual ~Prompter() = default;

  virtual bool Ask_Yes_No(const Prompt& prompt) = 0;
  virtual Answer Ask_Yes_No_Cancel(const Prompt& prompt) = 0;
  virtual void Show_Error(const Prompt& prompt) = 0;
  virtual void Show_Warning(const Prompt& prompt) = 0;
  virtual void Show_Info(const Prompt& prompt) = 0;
  // A line of text (a password, a new name); nothing when the user cancels.
  virtual std::optional<std::string> Ask_Text(const Prompt& prompt,
                                              const std::string& initial) = 0;
};

// Answers no (a three-way question: `three_way`) and shows nothing: for work
// that must not ask, whose failures its caller reports in its own way.
class Silent_Prompter final : public Prompter {
 public:
  explicit Silent_Prompter(Answer three_way = Answer::No) : three_way_(three_way) {}
  bool Ask_Yes_No(const Prompt&) override { return false; }
  Answer Ask_Yes_No_Cancel(const Prompt&) override { return three_way_; }
  void Show_Error(const Prompt&) override {}
  void Show_Warning(const Prompt&) override {}
  void Show_Info(const Prompt&) override {}
  std::optional<std::string> Ask_Text(const Prompt&, const std::string&) override {
    return std::nullopt;
  }

 private:
  Answer three_way_;
};

}  // namespace tessary
