#include "player/shell/ScriptCall.h"

#include "player/state/JsonString.h"

namespace clip::shell {

namespace {

constexpr std::string_view kDone = "done:";
constexpr std::string_view kName = "name";
constexpr std::string_view kError = "error:";

// Looks the name up on window (a throwing getter counts as undefined), calls it
// without trusting the function's own apply, and turns the outcome into a string.
// An error object's message is its own text; anything else thrown is stringified.
constexpr std::string_view kPrologue =
    "(function(n,a){var f;try{f=window[n];}catch(e){return 'name';}"
    "if(typeof f!=='function')return 'name';var r;"
    "try{r=Function.prototype.apply.call(f,window,a);}"
    "catch(e){var t='';try{t=(e!==null&&typeof e==='object'&&typeof e.message==='string'&&"
    "e.message!=='')?e.message:(e===undefined||e===null?'':String(e));}catch(x){}"
    "return 'error:'+t;}"
    "try{return 'done:'+(r===undefined||r===null?'':String(r));}catch(x){return 'done:';}})(";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string ScriptCall::Build(std::string_view name, const std::vector<std::string>& args) {
  std::string script(kPrologue);
  script += Quote(name);
  script += ",[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i != 0) script += ',';
    script += Quote(args[i]);
  }
  script += "])";
  return script;
}

ScriptCall::Verdict ScriptCall::Parse(std::string_view answer) {
  if (StartsWith(answer, kDone)) return {Outcome::Done, std::string(answer.substr(kDone.size()))};
  if (answer == kName) return {Outcome::UnknownName, {}};
  if (StartsWith(answer, kError)) {
    return {Outcome::ScriptError, std::string(answer.substr(kError.size()))};
  }
  return {Outcome::ScriptError, {}};
}

std::string ScriptCall::FailureText(const Verdict& verdict) {
  if (verdict.outcome == Outcome::UnknownName) return std::string(kUnknownNameText);
  if (verdict.outcome == Outcome::ScriptError && !verdict.text.empty()) return verdict.text;
  return std::string(kNoTextText);
}

std::string ScriptCall::Quote(std::string_view text) {
  return state::QuoteJsonString(text, state::InvalidUtf8::PassOn);
}

}  // namespace clip::shell
