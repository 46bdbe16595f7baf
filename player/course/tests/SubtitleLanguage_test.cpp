/*
 * Tests how the viewer's language tag is read from the locale variables, and how a subtitle's
 * language tag is graded against that viewer.
 */
#include "player/course/SubtitleLanguage.h"

#include <gtest/gtest.h>

namespace clip::course {
namespace {

// Arguments are LANGUAGE, LC_ALL, LC_MESSAGES and LANG. The first non-empty one of the last three
// names the locale, so an empty LC_ALL falls through. Codeset and modifier are dropped and '_'
// becomes '-'. C, POSIX, nothing set or malformed text give an empty tag, and then LANGUAGE is
// ignored too. Otherwise the first LANGUAGE entry wins.
TEST(SubtitleLanguage, TheViewersLanguageComesFromTheEnvironmentAsGettextReadsIt) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* tag;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh-CN"},
      {nullptr, nullptr, nullptr, "en_US.UTF-8@euro", "en-US"},
      {nullptr, "", "de_DE", "zh_CN.UTF-8", "de-DE"},
      {nullptr, "zh_TW.UTF-8", "de_DE", "en_US", "zh-TW"},
      {"fr:en", nullptr, nullptr, "zh_CN.UTF-8", "fr"},
      // LANGUAGE counts only under a locale that names a language.
      {"fr:en", "C", nullptr, "zh_CN.UTF-8", ""},
      {nullptr, nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, nullptr, "zh_CN;rm -rf", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubtitleLanguage::FromEnvironment(c.language, c.lcAll, c.lcMessages, c.lang), c.tag)
        << (c.lang ? c.lang : "(no LANG)");
  }
}

// Exact needs the same language and the same script or region, where a region implies its script
// (zh-Hans fits zh-CN, zh_HK fits zh-TW). SameLanguage applies when either side has no variant,
// and OtherVariant when the variants differ. Three-letter and informal names count like their
// short codes. Any empty side gives None.
TEST(SubtitleLanguage, TagsFitTheViewerByLanguageAndScriptOrRegion) {
  using Fit = SubtitleLanguage::Fit;
  struct Case {
    const char* tag;
    const char* viewer;
    Fit fit;
  };
  const Case cases[] = {
      {"zh-CN", "zh-CN", Fit::Exact},
      {"zh-Hans", "zh-CN", Fit::Exact},
      {"CHS", "zh-SG", Fit::Exact},
      {"简体", "zh-CN", Fit::Exact},
      {"zh_HK", "zh-TW", Fit::Exact},
      {"zh", "zh-CN", Fit::SameLanguage},
      {"中文", "zh-TW", Fit::SameLanguage},
      {"zh-TW", "zh-CN", Fit::OtherVariant},
      {"cht", "zh", Fit::SameLanguage},
      {"en", "en-US", Fit::SameLanguage},
      {"eng", "en-GB", Fit::SameLanguage},
      {"en-US", "en-US", Fit::Exact},
      {"en-US", "en-GB", Fit::OtherVariant},
      {"en", "zh-CN", Fit::None},
      {"klingon", "zh-CN", Fit::None},
      {"zh-CN", "", Fit::None},
      {"", "zh-CN", Fit::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubtitleLanguage::FitOf(c.tag, c.viewer), c.fit) << c.tag << " for " << c.viewer;
  }
}

}  // namespace
}  // namespace clip::course
