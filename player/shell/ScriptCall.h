#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace clip::shell {

// One call of a global page function by name with string arguments, written as a
// single script for the engine, and the verdict that script answers with. The
// script tells a name the page does not define apart from a function that throws,
// so each failure gets its own text for the user.
class ScriptCall {
 public:
  enum class Outcome {
    Done,         // the function ran; text holds its result as a string
    UnknownName,  // no function of that name on the page
    ScriptError,  // the function threw; text holds the error's own text, if any
  };

  // An evaluated call's answer, decoded.
  struct Verdict {
    Outcome outcome = Outcome::ScriptError;
    std::string text;
  };

  // The script that calls window[name] with the arguments in order and answers with
  // a one-line verdict string.
  static std::string Build(std::string_view name, const std::vector<std::string>& args);
  // Decodes the script's answer; anything it could not have written is a script error
  // without text.
  static Verdict Parse(std::string_view answer);
  // What the user is told about a failed call.
  static std::string FailureText(const Verdict& verdict);
  // A JSON (and so JavaScript) string literal holding the UTF-8 text.
  static std::string Quote(std::string_view text);

  // Shown when no page has finished loading yet.
  static constexpr std::string_view kNoDocumentText = "函数GetJScrip调用失败！";
  // Shown for a function name the page does not define (the platform's lookup text).
  static constexpr std::string_view kUnknownNameText = "Unknown name.";
  // Shown when a failure comes without any text.
  static constexpr std::string_view kNoTextText = "FormatMessage Netive Error";
  // Shown when the page did not answer in time (the platform's time-out text).
  static constexpr std::string_view kTimeoutText =
      "This operation returned because the timeout period expired.";
};

}  // namespace clip::shell
