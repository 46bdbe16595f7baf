/*
 * Checks that FileDialogWildcard rewrites each extension pattern to match either letter case,
 * keeping digits as written, turns "*.*" into "*" and drops a trailing "||", as in the written
 * filters shown.
 */
#include "desktop/FileDialogWildcard.h"

#include <gtest/gtest.h>

namespace clip::desktop {

namespace {

TEST(FileDialogWildcardTest, PatternsMatchEitherCaseAndAllFilesMeansEveryFile) {
  struct Case {
    const char* written;
    const char* expected;
  };
  const Case cases[] = {
      {"flv文件(*.flv)|*.flv|f4v文件(*.f4v)|*.f4v|所有文件(*.*)|*.*||",
       "flv文件(*.flv)|*.[fF][lL][vV]|f4v文件(*.f4v)|*.[fF]4[vV]|所有文件(*.*)|*"},
      {"FrmV Video(*.frmv)|*.frmv|MP4 Video(*.mp4)|*.mp4|All Files(*.*)|*.*",
       "FrmV Video(*.frmv)|*.[fF][rR][mM][vV]|MP4 Video(*.mp4)|*.[mM][pP]4|All Files(*.*)|*"},
      {"Videos|*.FLV;*.mp4;*.*", "Videos|*.[fF][lL][vV];*.[mM][pP]4;*"},
      {"Any|*", "Any|*"},
      {"", ""},
  };
  // Streaming the written filter labels a failing row.
  for (const Case& c : cases) EXPECT_EQ(FileDialogWildcard(c.written), c.expected) << c.written;
}

}  // namespace

}  // namespace clip::desktop
