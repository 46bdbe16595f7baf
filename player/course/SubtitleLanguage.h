#pragma once
#include <string>
#include <string_view>

namespace clip::course {

// The language a subtitle file's tag names ("zh-CN", "chs", "en", "简体"), how close it is
// to the viewer's language, and the name the player shows for it. Tags are compared by their
// language and, for Chinese, by its script: "zh-CN", "zh-Hans" and "chs" are all Simplified,
// "zh-TW", "zh-Hant" and "cht" Traditional.
class SubtitleLanguage {
 public:
  // How well a tag fits the viewer's language.
  enum class Fit { None, OtherVariant, SameLanguage, Exact };

  // The viewer's language as a tag ("zh-CN") from the environment's values, as gettext
  // reads them: LANGUAGE's first entry, unless the locale is C, before LC_ALL, LC_MESSAGES
  // and LANG. Empty when none names a language. Any argument may be null.
  static std::string FromEnvironment(const char* language, const char* lcAll,
                                     const char* lcMessages, const char* lang);
  // A locale name ("zh_CN.UTF-8", "en_US@euro") as a tag; empty for "C", "POSIX" or no name.
  static std::string FromLocale(std::string_view locale);

  // The tag's language in lower-case two-letter form where it is known ("zh" for "chs",
  // "en" for "eng"), otherwise its first part in lower case; empty for an empty tag.
  static std::string LanguageOf(std::string_view tag);
  // How well tag fits viewer, the viewer's language (a tag as FromEnvironment gives).
  static Fit FitOf(std::string_view tag, std::string_view viewer);
  // The name shown for tag: the language in its own words ("English", "中文"), Chinese by
  // its script when byScript (both scripts are offered: "简体中文", "繁體中文"); a tag of
  // no known language as written.
  static std::string NameOf(std::string_view tag, bool byScript);
  // The script of a Chinese tag: 'S' Simplified, 'T' Traditional, 0 when it names none or is
  // not Chinese.
  static char ScriptOf(std::string_view tag);
};

}  // namespace clip::course
