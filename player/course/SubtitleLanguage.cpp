/*
 * Maps the tag in a subtitle file's name to a language, a Chinese script, a closeness to the
 * viewer's language and a display name, using only the constant tables below. Every query splits
 * the tag into lower-case parts. The first part is looked up among the aliases to give the
 * language, and for Chinese the alias or a later part gives the script. FitOf compares languages
 * first, then scripts for Chinese or the second parts for other languages. The viewer's tag comes
 * from FromEnvironment, which builds on FromLocale.
 */
#include "player/course/SubtitleLanguage.h"

#include <utility>
#include <vector>

namespace clip::course {

namespace {

// A spelling seen in subtitle file names, the language it stands for and the script of
// Chinese it names (0: none).
struct Alias {
  std::string_view spelling;
  std::string_view language;
  char script;
};

// Matched exactly against a part that Parts has already lower-cased, so ASCII spellings must be
// written in lower case here.
constexpr Alias kAliases[] = {
    {"zh", "zh", 0},     {"zho", "zh", 0},        {"chi", "zh", 0},        {"chinese", "zh", 0},
    {"cn", "zh", 'S'},   {"chs", "zh", 'S'},      {"sc", "zh", 'S'},       {"cht", "zh", 'T'},
    {"tc", "zh", 'T'},   {"big5", "zh", 'T'},     {"中文", "zh", 0},       {"简体", "zh", 'S'},
    {"简中", "zh", 'S'}, {"简体中文", "zh", 'S'}, {"繁体", "zh", 'T'},     {"繁體", "zh", 'T'},
    {"繁中", "zh", 'T'}, {"繁体中文", "zh", 'T'}, {"繁體中文", "zh", 'T'}, {"en", "en", 0},
    {"eng", "en", 0},    {"english", "en", 0},    {"英文", "en", 0},       {"英语", "en", 0},
    {"ja", "ja", 0},     {"jpn", "ja", 0},        {"japanese", "ja", 0},   {"日文", "ja", 0},
    {"日语", "ja", 0},   {"ko", "ko", 0},         {"kor", "ko", 0},        {"korean", "ko", 0},
    {"韩文", "ko", 0},   {"韩语", "ko", 0},       {"fr", "fr", 0},         {"fra", "fr", 0},
    {"fre", "fr", 0},    {"de", "de", 0},         {"deu", "de", 0},        {"ger", "de", 0},
    {"es", "es", 0},     {"spa", "es", 0},        {"ru", "ru", 0},         {"rus", "ru", 0},
    {"it", "it", 0},
};

// The languages named in their own words.
constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"zh", "中文"},    {"en", "English"}, {"ja", "日本語"},  {"ko", "한국어"},   {"fr", "Français"},
    {"de", "Deutsch"}, {"es", "Español"}, {"ru", "Русский"}, {"it", "Italiano"},
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; the UTF-8 bytes of spellings such as "简体" pass through untouched
    // and still match their entries.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The tag's parts, split at '-', '_' and '.', in lower case.
std::vector<std::string> Parts(std::string_view tag) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Running to tag.size() flushes the last part, and empty parts are dropped: "zh--CN." gives
  // {"zh", "cn"}.
  for (std::size_t at = 0; at <= tag.size(); ++at) {
    if (at == tag.size() || tag[at] == '-' || tag[at] == '_' || tag[at] == '.') {
      if (at > start) parts.push_back(Lower(tag.substr(start, at - start)));
      start = at + 1;
    }
  }
  return parts;
}

const Alias* AliasOf(const std::string& spelling) {
  for (const Alias& alias : kAliases) {
    if (alias.spelling == spelling) return &alias;
  }
  return nullptr;
}

}  // namespace

std::string SubtitleLanguage::FromLocale(std::string_view locale) {
  // "language[_territory][.codeset][@modifier]"
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string tag;
  for (char c : locale) {
    // Any other character, such as a digit, rejects the whole name; '_' becomes '-', so "zh_CN"
    // gives "zh-CN".
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-')) return {};
    tag += c == '_' ? '-' : c;
  }
  return tag;
}

std::string SubtitleLanguage::FromEnvironment(const char* language, const char* lcAll,
                                              const char* lcMessages, const char* lang) {
  std::string locale;
  // The first value that is both non-null and non-empty wins: LC_ALL, then LC_MESSAGES, then LANG.
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  const std::string fromLocale = FromLocale(locale);
  // With no usable locale (including "C"), LANGUAGE is ignored entirely.
  if (fromLocale.empty()) return {};
  if (language != nullptr) {
    const std::string_view list(language);
    // Only the entry before the first ':' is tried: LANGUAGE "zh_TW:en" with LANG "en_US.UTF-8"
    // gives "zh-TW"; an unusable entry falls back to the locale.
    const std::string first = FromLocale(list.substr(0, list.find(':')));
    if (!first.empty()) return first;
  }
  return fromLocale;
}

std::string SubtitleLanguage::LanguageOf(std::string_view tag) {
  const std::vector<std::string> parts = Parts(tag);
  if (parts.empty()) return {};
  // An unknown first part is returned as it stands, so "pt-BR" gives "pt".
  if (const Alias* alias = AliasOf(parts.front())) return std::string(alias->language);
  return parts.front();
}

char SubtitleLanguage::ScriptOf(std::string_view tag) {
  const std::vector<std::string> parts = Parts(tag);
  if (parts.empty()) return 0;
  const Alias* alias = AliasOf(parts.front());
  if (alias == nullptr || alias->language != "zh") return 0;
  // The alias's own script outranks later parts: "chs-TW" is 'S'.
  if (alias->script != 0) return alias->script;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == "hans" || part == "cn" || part == "sg" || part == "my") return 'S';
    if (part == "hant" || part == "tw" || part == "hk" || part == "mo") return 'T';
  }
  return 0;
}

SubtitleLanguage::Fit SubtitleLanguage::FitOf(std::string_view tag, std::string_view viewer) {
  const std::string language = LanguageOf(tag);
  // An empty language never fits, even when the viewer's is empty too.
  if (language.empty() || language != LanguageOf(viewer)) return Fit::None;
  if (language == "zh") {
    const char script = ScriptOf(tag);
    const char viewerScript = ScriptOf(viewer);
    // "zh" against "zh-CN" is SameLanguage; "zh-TW" against "zh-CN" is OtherVariant.
    if (script == 0 || viewerScript == 0) return Fit::SameLanguage;
    return script == viewerScript ? Fit::Exact : Fit::OtherVariant;
  }
  // Other languages by their region: "en-US" is exact for en_US, another region for en_GB.
  const std::vector<std::string> parts = Parts(tag);
  const std::vector<std::string> viewerParts = Parts(viewer);
  // Second parts are compared lower-cased: "eng-us" against "en_US" is Exact.
  if (parts.size() < 2 || viewerParts.size() < 2) return Fit::SameLanguage;
  return parts[1] == viewerParts[1] ? Fit::Exact : Fit::OtherVariant;
}

std::string SubtitleLanguage::NameOf(std::string_view tag, bool byScript) {
  const std::string language = LanguageOf(tag);
  if (language == "zh" && byScript) {
    if (const char script = ScriptOf(tag)) return script == 'S' ? "简体中文" : "繁體中文";
  }
  for (const auto& [code, name] : kNames) {
    if (code == language) return std::string(name);
  }
  // A language missing from kNames shows its tag exactly as written, case kept.
  return std::string(tag);
}

}  // namespace clip::course
