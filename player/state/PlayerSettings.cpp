/*
 * Turns the page's settings object into a PlayerSettings and back. FromJson walks the text once
 * with a private cursor that only moves forward, reading a key, a colon and a value for each
 * member until no comma follows. Any token it cannot read ends the parse with nothing, so a partly
 * read object is never returned. ToJson builds the text by concatenation, writing numbers with
 * Decimal so that FromJson reads back the same values.
 */
#include "player/state/PlayerSettings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "player/state/JsonString.h"

namespace clip::state {

namespace {

// A cursor over the JSON text that reads the few tokens a flat object needs.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : m_text(text) {}

  void SkipSpace() {
    while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
      ++m_pos;
    }
  }
  // Skips leading space first, so callers never skip it themselves; on a mismatch the cursor stays
  // put, which lets FromJson try '}' and then read a key from the same place.
  bool Take(char c) {
    SkipSpace();
    if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
    ++m_pos;
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return m_pos == m_text.size();
  }
  // A key without escapes: the page's keys are plain words.
  std::optional<std::string_view> Key() {
    if (!Take('"')) return std::nullopt;
    const std::size_t end = m_text.find('"', m_pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view key = m_text.substr(m_pos, end - m_pos);
    if (key.find('\\') != std::string_view::npos) return std::nullopt;
    m_pos = end + 1;
    return key;
  }
  std::optional<double> Number() {
    SkipSpace();
    double value = 0;
    const char* first = m_text.data() + m_pos;
    const char* last = m_text.data() + m_text.size();
    // from_chars skips no space and takes no leading '+', but it does read "nan" and "inf"; the
    // isfinite check refuses those, and the cursor moves only on success.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    m_pos += static_cast<std::size_t>(end - first);
    return value;
  }
  std::optional<bool> Boolean() {
    SkipSpace();
    for (const auto& [word, value] :
         {std::pair{std::string_view("true"), true}, std::pair{std::string_view("false"), false}}) {
      // Only the word's length of text is compared, so "trueish" reads true and leaves "ish",
      // which then fails the following Take.
      if (m_text.substr(m_pos, word.size()) == word) {
        m_pos += word.size();
        return value;
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// With no format given, to_chars writes the shortest text that reads back to the same double, e.g.
// 0.4 as "0.4", so a ToJson then FromJson round trip gives equal settings.
std::string Decimal(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("0");
}

}  // namespace

std::optional<PlayerSettings> PlayerSettings::FromJson(std::string_view json) {
  // The cap is checked before any parsing, so even a valid object padded with 2000 spaces is
  // refused.
  if (json.size() > kMaxJsonBytes) return std::nullopt;
  JsonCursor cursor(json);
  PlayerSettings settings;
  if (!cursor.Take('{')) return std::nullopt;
  if (!cursor.Take('}')) {
    do {
      const std::optional<std::string_view> key = cursor.Key();
      if (!key || !cursor.Take(':')) return std::nullopt;
      if (*key == "volume") {
        const std::optional<double> volume = cursor.Number();
        if (!volume || *volume < 0 || *volume > 1) return std::nullopt;
        settings.volume = *volume;
      } else if (*key == "rate") {
        const std::optional<double> rate = cursor.Number();
        if (!rate || *rate < 0.5 || *rate > 2) return std::nullopt;
        settings.rate = *rate;
      } else if (*key == "muted" || *key == "subtitles" || *key == "autoNext") {
        const std::optional<bool> flag = cursor.Boolean();
        if (!flag) return std::nullopt;
        (*key == "muted" ? settings.muted : *key == "subtitles" ? settings.subtitles
                                                                : settings.autoNext) = *flag;
      } else {
        // An unknown key fails the whole object, not just that member.
        return std::nullopt;
      }
    } while (cursor.Take(','));
    // A trailing comma, as in {"volume":0.5,}, fails earlier, because Key finds '}' where it needs
    // a quote.
    if (!cursor.Take('}')) return std::nullopt;
  }
  // Text after the closing brace is refused, e.g. "{...} x".
  if (!cursor.AtEnd()) return std::nullopt;
  return settings;
}

std::string PlayerSettings::ToJson(std::string_view name) const {
  std::string json = "{\"volume\":" + Decimal(volume) + ",\"muted\":" + (muted ? "true" : "false") +
                     ",\"rate\":" + Decimal(rate) +
                     ",\"subtitles\":" + (subtitles ? "true" : "false") +
                     ",\"autoNext\":" + (autoNext ? "true" : "false");
  // Only the name needs quoting, since the keys and values before it are fixed words and numbers.
  // FromJson refuses a "name" key, so text written with a name is not read back by it.
  if (!name.empty()) json += ",\"name\":" + QuoteJsonString(name, InvalidUtf8::PassOn);
  return json + "}";
}

}  // namespace clip::state
