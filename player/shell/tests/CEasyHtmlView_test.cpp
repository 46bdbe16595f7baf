#include "player/shell/CEasyHtmlView.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace clip::shell {

// Under LeakSanitizer: caches the desktop libraries keep until the process ends are
// not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n"
         "leak:libjavascriptcoregtk-4.0.so\n";
}

// Drives a real view in a real (virtual-display) window: the bridge both ways,
// the failure boxes, the alert caption and the guard against a stuck page.
namespace {

using namespace std::chrono_literals;

// A view whose boxes are written down instead of shown.
class RecordingView : public CEasyHtmlView {
 public:
  struct Box {
    std::string text, caption;
  };
  std::vector<Box> boxes;

 protected:
  int OnShowMessage(const wxString& text, const wxString& caption, long) override {
    boxes.push_back({text.utf8_string(), caption.utf8_string()});
    return wxOK;
  }
};

constexpr char kPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><script>
window.external.onJsFuncClick("ready");
function record(a, b) { return a + "|" + b + "|" + arguments.length; }
function boom() { throw new Error("boom happened"); }
function throwNothing() { throw undefined; }
function showAlert(text) { alert(text); return "after alert"; }
function spin() { for (;;) {} }
</script></head><body>test page</body></html>
)";

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

class CEasyHtmlViewTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (xvfb-run)";
    static int argc = 1;
    static char name[] = "CEasyHtmlView_test";
    static char* argv[] = {name, nullptr};
    setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus in tests
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    std::ofstream(PagePath()) << kPage;
  }
  static void TearDownTestSuite() { std::remove(PagePath().c_str()); }

  static std::string PagePath() {
    // One file per process: CTest runs the cases of this program side by side.
    return testing::TempDir() + "clip_view_test_page_" + std::to_string(getpid()) + ".html";
  }

  void SetUp() override {
    // A skip in the suite's set-up does not keep the cases from running.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (xvfb-run)";
    m_frame = new wxFrame(nullptr, wxID_ANY, "view test", wxDefaultPosition, wxSize(400, 300));
    m_view = new RecordingView;
    ASSERT_TRUE(m_view->CreateAsControl(wxRect(0, 0, 400, 300), m_frame, 1125));
    m_view->SetPageMessageHandler([this](const std::string& text) { m_messages.push_back(text); });
    m_frame->Show();
  }
  void TearDown() override {
    if (m_frame != nullptr) m_frame->Destroy();
  }

  void LoadPage() {
    m_view->Navigate("file://" + PagePath());
    ASSERT_TRUE(PumpUntil([this] { return m_view->HasDocument(); })) << "page did not load";
  }

  wxFrame* m_frame = nullptr;
  RecordingView* m_view = nullptr;
  std::vector<std::string> m_messages;
};

TEST_F(CEasyHtmlViewTest, CallBeforeAnyPageLoadedFailsWithItsOwnBox) {
  // "stop" would otherwise reach the browser's own window.stop.
  EXPECT_FALSE(m_view->InvokeScript("stop"));
  ASSERT_EQ(m_view->boxes.size(), 1u);
  EXPECT_EQ(m_view->boxes[0].text, "函数GetJScrip调用失败！");
  EXPECT_EQ(m_view->boxes[0].caption, "");
}

TEST_F(CEasyHtmlViewTest, ReadySentWhileLoadingReachesTheHandler) {
  LoadPage();
  ASSERT_TRUE(PumpUntil([this] { return !m_messages.empty(); }));
  EXPECT_EQ(m_messages, std::vector<std::string>{"ready"});
}

TEST_F(CEasyHtmlViewTest, ArgumentsArriveInOrderAndUnharmed) {
  LoadPage();
  std::string result;
  ASSERT_TRUE(m_view->InvokeScript("record", {"first", "second"}, &result));
  EXPECT_EQ(result, "first|second|2");
  ASSERT_TRUE(m_view->InvokeScript("record", {"中\"文'", "a\\b\n</script>"}, &result));
  EXPECT_EQ(result, "中\"文'|a\\b\n</script>|2");
  EXPECT_TRUE(m_view->boxes.empty());
}

TEST_F(CEasyHtmlViewTest, EachFailureShowsItsOwnText) {
  LoadPage();
  const struct {
    const char* function;
    const char* text;
  } cases[] = {
      {"noSuchFunction", "Unknown name."},
      {"document", "Unknown name."},  // defined, but not a function
      {"boom", "boom happened"},
      {"throwNothing", "FormatMessage Netive Error"},
  };
  for (const auto& c : cases) {
    m_view->boxes.clear();
    std::string result = "untouched";
    EXPECT_FALSE(m_view->InvokeScript(c.function, &result)) << c.function;
    EXPECT_EQ(result, "untouched");
    ASSERT_EQ(m_view->boxes.size(), 1u) << c.function;
    EXPECT_EQ(m_view->boxes[0].text, c.text);
    EXPECT_EQ(m_view->boxes[0].caption, "");
  }
}

TEST_F(CEasyHtmlViewTest, AlertCarriesTheProgramsCaption) {
  LoadPage();
  std::string result;
  ASSERT_TRUE(m_view->InvokeScript("showAlert", {"hello"}, &result));
  EXPECT_EQ(result, "after alert");
  ASSERT_EQ(m_view->boxes.size(), 1u);
  EXPECT_EQ(m_view->boxes[0].text, "hello");
  EXPECT_EQ(m_view->boxes[0].caption, "KOVAN HTMLVIEW");
}

TEST_F(CEasyHtmlViewTest, StuckPageIsRestartedAndAnswersAgain) {
  LoadPage();
  ASSERT_TRUE(PumpUntil([this] { return m_messages.size() == 1; }));
  m_view->SetScriptTimeout(1s);
  EXPECT_FALSE(m_view->InvokeScript("spin"));
  ASSERT_EQ(m_view->boxes.size(), 1u);
  EXPECT_EQ(m_view->boxes[0].text, "This operation returned because the timeout period expired.");
  // The short limit was only for the stuck call; a busy machine may need longer to answer.
  m_view->SetScriptTimeout(CEasyHtmlView::kDefaultScriptTimeout);

  // The reloaded page says "ready" again and takes calls.
  ASSERT_TRUE(PumpUntil([this] { return m_view->HasDocument() && m_messages.size() == 2; }));
  std::string result;
  EXPECT_TRUE(m_view->InvokeScript("record", {"x", "y"}, &result));
  EXPECT_EQ(result, "x|y|2");
}

}  // namespace

}  // namespace clip::shell
