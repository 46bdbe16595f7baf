// The file dialogs' filters as the desktop's file chooser applies them: the filter text
// goes through wxWidgets into GTK, and GTK decides which names each filter shows.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/init.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "desktop/FileDialogWildcard.h"

namespace clip::desktop {

namespace {

// For each filter of a dialog made with written, the names among candidates it shows.
std::map<std::string, std::vector<std::string>> ShownNames(
    const char* written, const std::vector<std::string>& candidates) {
  wxFileDialog dialog(nullptr, "filter test", wxEmptyString, wxEmptyString,
                      wxString::FromUTF8(FileDialogWildcard(written)),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  std::map<std::string, std::vector<std::string>> shown;
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog.GetHandle()));
  for (GSList* item = filters; item != nullptr; item = item->next) {
    GtkFileFilter* filter = GTK_FILE_FILTER(item->data);
    std::vector<std::string>& names = shown[gtk_file_filter_get_name(filter)];
    for (const std::string& name : candidates) {
      GtkFileFilterInfo info{};
      info.contains =
          static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
      info.filename = name.c_str();
      info.display_name = name.c_str();
      if (gtk_file_filter_filter(filter, &info)) names.push_back(name);
    }
  }
  g_slist_free(filters);
  return shown;
}

class FileDialogFilterTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (xvfb-run)";
    static int argc = 1;
    static char name[] = "FileDialogFilter_test";
    static char* argv[] = {name, nullptr};
    setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus in tests
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
  }
  void SetUp() override {
    // A skip in the suite's set-up does not keep the cases from running.
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (xvfb-run)";
  }
};

TEST_F(FileDialogFilterTest, ExtensionsMatchInAnyCaseAndAllFilesShowsEveryFile) {
  const std::vector<std::string> names = {"film.flv",  "FILM.FLV",  "Clip.F4v", "film.flv.frmv",
                                          "FILM.FRMV", "movie.MP4", "README",   "notes.txt"};
  using Shown = std::map<std::string, std::vector<std::string>>;

  // The encrypter's dialog.
  EXPECT_EQ(ShownNames("flv文件(*.flv)|*.flv|f4v文件(*.f4v)|*.f4v|所有文件(*.*)|*.*||", names),
            (Shown{{"flv文件(*.flv)", {"film.flv", "FILM.FLV"}},
                   {"f4v文件(*.f4v)", {"Clip.F4v"}},
                   {"所有文件(*.*)", names}}));
  // The player's dialog.
  EXPECT_EQ(ShownNames("FrmV Video(*.frmv)|*.frmv|Flv Video(*.flv)|*.flv|F4V Video (*.f4v)|*.f4v|"
                       "MP4 Video(*.mp4)|*.mp4|All Files(*.*)|*.*",
                       names),
            (Shown{{"FrmV Video(*.frmv)", {"film.flv.frmv", "FILM.FRMV"}},
                   {"Flv Video(*.flv)", {"film.flv", "FILM.FLV"}},
                   {"F4V Video (*.f4v)", {"Clip.F4v"}},
                   {"MP4 Video(*.mp4)", {"movie.MP4"}},
                   {"All Files(*.*)", names}}));
}

}  // namespace

}  // namespace clip::desktop
