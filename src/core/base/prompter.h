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

}  // namespace tessary
