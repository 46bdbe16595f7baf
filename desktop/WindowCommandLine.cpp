#include "desktop/WindowCommandLine.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>
#include <wx/strconv.h>

#include <string_view>
#include <vector>

#include "ClipVersion.h"

namespace clip::desktop {

namespace {

constexpr int kUsageError = 2;

// wxCmdLineParser reports its errors through wxMessageOutput; this one writes them to
// the stream the caller chose instead of wherever the application would show them.
class StreamMessageOutput : public wxMessageOutput {
 public:
  explicit StreamMessageOutput(std::ostream& stream) : m_stream(stream) {}
  void Output(const wxString& text) override { m_stream << text.utf8_string(); }

 private:
  std::ostream& m_stream;
};

// Installs an output for the lifetime of the guard and puts the previous one back.
class MessageOutputGuard {
 public:
  explicit MessageOutputGuard(wxMessageOutput* output) : m_previous(wxMessageOutput::Set(output)) {}
  ~MessageOutputGuard() { wxMessageOutput::Set(m_previous); }
  MessageOutputGuard(const MessageOutputGuard&) = delete;
  MessageOutputGuard& operator=(const MessageOutputGuard&) = delete;

 private:
  wxMessageOutput* m_previous;
};

}  // namespace

WindowCommandLine WindowCommandLine::Parse(int argc, char** argv, const std::string& program,
                                           const std::string& description, std::ostream& out,
                                           std::ostream& err) {
  // Any bytes become some wxString for the parser; the file itself is taken from argv.
  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(wxString(argv[i], *wxConvFileName).ToStdWstring());
  }
  std::vector<wchar_t*> pointers;
  for (std::wstring& argument : arguments) pointers.push_back(argument.data());

  wxCmdLineParser parser(static_cast<int>(pointers.size()), pointers.data());
  parser.SetLogo(wxString::FromUTF8(description));
  parser.AddSwitch("h", "help", "show this help and exit", wxCMD_LINE_OPTION_HELP);
  parser.AddLongSwitch("version", "show the version number and exit");
  parser.AddParam("FILE", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);

  StreamMessageOutput errors(err);
  const MessageOutputGuard guard(&errors);
  WindowCommandLine result;
  const int verdict = parser.Parse(false);
  if (verdict == -1) {
    out << parser.GetUsageString().utf8_string();
    result.exitStatus = 0;
  } else if (verdict != 0) {
    err << parser.GetUsageString().utf8_string();
    result.exitStatus = kUsageError;
  } else if (parser.Found("version")) {
    out << program << ' ' << kVersion << '\n';
    result.exitStatus = 0;
  } else if (parser.GetParamCount() > 0) {
    // The bytes as given, not their round trip through wxString, which depends on the
    // locale. With help and version answered above, the only other argument there can
    // be is one "--" that ends the options, before or after the file.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
      if (!optionsEnded && std::string_view(argv[i]) == "--") {
        optionsEnded = true;
        continue;
      }
      result.file = argv[i];
      break;
    }
  }
  return result;
}

}  // namespace clip::desktop
