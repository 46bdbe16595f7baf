/*
 * Tests ScriptCall, which builds the script text for calling a named page function and reads back
 * the page's answer. Quote makes a JSON string literal, and Build joins a function name and an
 * argument array. Parse splits the answer into an Outcome and a text, and FailureText turns a
 * failed Verdict into the message shown.
 */
#include "player/shell/ScriptCall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clip::shell {

namespace {

using Outcome = ScriptCall::Outcome;

TEST(ScriptCall, QuotesTextAsAJsonStringLiteral) {
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", R"("")"},
      {"0123456789ABCDEF0123456789ABCDEF", R"("0123456789ABCDEF0123456789ABCDEF")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\clips\a.frmv)", R"("C:\\clips\\a.frmv")"},
      {"a\nb\r\t\x01", R"("a\u000ab\u000d\u0009\u0001")"},
      {std::string("nul\0in", 6), R"("nul\u0000in")"},
      {"中文 ok", "\"中文 ok\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"\xE2\x80", "\"\xE2\x80\""},  // a cut sequence is passed on, not read past
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptCall::Quote(c.text), c.quoted) << c.text;
}

TEST(ScriptCall, BuildPassesNameAndArgumentsInOrder) {
  // Only the end is checked, so whatever comes before the call is free to vary. The tail is the
  // quoted name followed by a JSON array of the quoted arguments.
  const std::string script = ScriptCall::Build("playMovie", {"first", "sec\"ond"});
  const std::string tail = R"(("playMovie",["first","sec\"ond"]))";
  ASSERT_GE(script.size(), tail.size());
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);

  const std::string none = ScriptCall::Build("stop", {});
  // 11 is the length of ("stop",[]), so an empty argument list gives [].
  EXPECT_EQ(none.substr(none.size() - 11), R"(("stop",[]))");
}

// "done:" and "error:" prefixes keep the text after them, and only the exact word "name" means
// UnknownName. Anything else, such as "names", empty text or a quoted "done:", counts as
// ScriptError with empty text.
TEST(ScriptCall, ParsesEveryVerdictAndDistrustsAnythingElse) {
  const struct {
    std::string answer;
    Outcome outcome;
    std::string text;
  } cases[] = {
      {"done:", Outcome::Done, ""},         {"done:42", Outcome::Done, "42"},
      {"name", Outcome::UnknownName, ""},   {"error:boom", Outcome::ScriptError, "boom"},
      {"error:", Outcome::ScriptError, ""}, {"names", Outcome::ScriptError, ""},
      {"", Outcome::ScriptError, ""},       {"\"done:\"", Outcome::ScriptError, ""},
  };
  for (const auto& c : cases) {
    const ScriptCall::Verdict verdict = ScriptCall::Parse(c.answer);
    EXPECT_EQ(verdict.outcome, c.outcome) << c.answer;
    EXPECT_EQ(verdict.text, c.text) << c.answer;
  }
}

TEST(ScriptCall, FailureTextNamesTheCause) {
  EXPECT_EQ(ScriptCall::FailureText({Outcome::UnknownName, ""}), "Unknown name.");
  EXPECT_EQ(ScriptCall::FailureText({Outcome::ScriptError, "x is not defined"}),
            "x is not defined");
  // With no script text, a fixed fallback message is returned.
  EXPECT_EQ(ScriptCall::FailureText({Outcome::ScriptError, ""}), "FormatMessage Netive Error");
}

}  // namespace

}  // namespace clip::shell
