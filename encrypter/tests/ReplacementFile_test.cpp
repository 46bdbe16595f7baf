/*
 * Tests ReplacementFile, which writes a new version of a target into a temporary dot-file beside
 * it and makes that file the target only at Commit. The tests follow the call order Create, Append
 * through Write, then Commit, Discard or destruction, and check the folder's names after each
 * path. The target never shows partial content, failed or dropped writers leave nothing, stale
 * temporary files of ended writers are cleared, and modes and long names are handled.
 */
#include "encrypter/ReplacementFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

using container::kStatusOk;

namespace {

using test_files::Bytes;
using test_files::ReadFile;
using test_files::WriteFile;

// The names in folder, sorted.
std::set<std::string> NamesIn(const std::string& folder) {
  // Lists one level only, dot-files included, so leftover temporaries show up.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

class ReplacementFileTest : public ::testing::Test {
 protected:
  container::Status Write(ReplacementFile& file, const std::string& text) {
    // Cast to the 32-bit length Append takes; the test strings are short.
    return file.Append(text.data(), static_cast<std::uint32_t>(text.size()));
  }

  test_files::TempDir dir_;
  // The folder itself, for NamesIn.
  const std::string folder_ = dir_ / "";
  const std::string target_ = dir_ / "film.flv.frmv";
};

TEST_F(ReplacementFileTest, TargetChangesOnlyAtTheCommitAndThenWhole) {
  WriteFile(target_, Text("previous"));
  ReplacementFile file(target_);
  ASSERT_EQ(file.Create(), kStatusOk);
  ASSERT_EQ(Write(file, "new "), kStatusOk);
  ASSERT_EQ(Write(file, "content"), kStatusOk);

  // Before Commit the appended text exists only in the temporary file.
  EXPECT_EQ(ReadFile(target_), Text("previous"));
  const std::string temporary = std::filesystem::path(file.TemporaryPath()).filename().string();
  EXPECT_EQ(temporary.rfind(".film.flv.frmv.", 0), 0u) << temporary;
  // The suffix after the second dot is 6 characters long.
  EXPECT_EQ(temporary.size(), std::string(".film.flv.frmv.").size() + 6);
  EXPECT_EQ(NamesIn(folder_), (std::set<std::string>{"film.flv.frmv", temporary}));

  ASSERT_EQ(file.Commit(), kStatusOk);
  EXPECT_EQ(ReadFile(target_), Text("new content"));
  EXPECT_EQ(NamesIn(folder_), std::set<std::string>{"film.flv.frmv"});
}

TEST_F(ReplacementFileTest, DiscardOrDestructionLeavesTheTargetAsItWas) {
  WriteFile(target_, Text("previous"));
  {
    ReplacementFile discarded(target_);
    ASSERT_EQ(discarded.Create(), kStatusOk);
    ASSERT_EQ(Write(discarded, "half"), kStatusOk);
    // Discard removes the temporary file and clears its path; dropped shows that destruction alone
    // does the same.
    discarded.Discard();
    EXPECT_TRUE(discarded.TemporaryPath().empty());
    ReplacementFile dropped(target_);
    ASSERT_EQ(dropped.Create(), kStatusOk);
    ASSERT_EQ(Write(dropped, "half"), kStatusOk);
  }
  EXPECT_EQ(ReadFile(target_), Text("previous"));
  EXPECT_EQ(NamesIn(folder_), std::set<std::string>{"film.flv.frmv"});

  // Without a previous target nothing is left at all.
  const std::string fresh = dir_ / "fresh.frmv";
  {
    ReplacementFile file(fresh);
    ASSERT_EQ(file.Create(), kStatusOk);
  }
  // A writer that never committed leaves no empty target.
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(ReplacementFileTest, TargetsThatCannotBeReplacedFailAtCreate) {
  std::filesystem::create_directory(dir_ / "folder.frmv");
  // A pipe stands for any device: renaming a file over it would replace the device.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.frmv").c_str(), 0600), 0);
  for (const std::string& target :
       {dir_ / "folder.frmv", dir_ / "missing/film.frmv", dir_ / "pipe.frmv"}) {
    ReplacementFile file(target);
    // Folder, missing parent and FIFO all fail at Create, and the later Append and Commit fail too
    // instead of acting on nothing.
    EXPECT_NE(file.Create(), kStatusOk) << target;
    EXPECT_NE(Write(file, "x"), kStatusOk) << target;
    EXPECT_NE(file.Commit(), kStatusOk) << target;
  }
  // No temporary file is left and the FIFO is still there.
  EXPECT_EQ(NamesIn(folder_), (std::set<std::string>{"folder.frmv", "pipe.frmv"}));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "pipe.frmv"));
}

TEST_F(ReplacementFileTest, LeftoverOfAnEndedWriterGoesAndALiveWritersStays) {
  WriteFile(target_, Text("previous"));
  // What a writer killed part-way leaves: an unlocked temporary file.
  WriteFile(dir_ / ".film.flv.frmv.Ab12Cd", Text("partial"));
  // Files that merely look alike belong to someone else.
  WriteFile(dir_ / ".film.flv.frmv.Ab12C", Text("other"));
  WriteFile(dir_ / ".film.flv.frmv.Ab12C-", Text("other"));
  WriteFile(dir_ / ".film.flv.Ab12Cd", Text("other"));

  ReplacementFile first(target_);
  ASSERT_EQ(first.Create(), kStatusOk);
  // first's Create removes the leftover whose name has the exact shape.
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".film.flv.frmv.Ab12Cd"));
  ReplacementFile second(target_);
  ASSERT_EQ(second.Create(), kStatusOk);
  // second's Create keeps first's temporary file because its writer is still live.
  EXPECT_TRUE(std::filesystem::exists(first.TemporaryPath()));
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());

  ASSERT_EQ(Write(second, "second"), kStatusOk);
  ASSERT_EQ(Write(first, "first"), kStatusOk);
  ASSERT_EQ(second.Commit(), kStatusOk);
  // The last Commit wins, so the target holds first's text.
  ASSERT_EQ(first.Commit(), kStatusOk);
  EXPECT_EQ(ReadFile(target_), Text("first"));
  EXPECT_EQ(NamesIn(folder_), (std::set<std::string>{"film.flv.frmv", ".film.flv.frmv.Ab12C",
                                                     ".film.flv.frmv.Ab12C-", ".film.flv.Ab12Cd"}));
}

TEST_F(ReplacementFileTest, TheTargetHasThePermissionsGivenLessTheUmask) {
  struct Case {
    std::uint32_t given;
    mode_t umask;
    unsigned target;
  };
  // The mode is given & ~umask: 0666 under 022 gives 0644, and 0644 under 077 gives 0600.
  const Case cases[] = {{0666, 022, 0644}, {0600, 022, 0600}, {0640, 027, 0640}, {0644, 077, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.given << " " << c.umask);
    test_files::ScopedUmask mask(c.umask);
    ReplacementFile file(target_);
    ASSERT_EQ(file.Create(c.given), kStatusOk);
    ASSERT_EQ(file.Commit(), kStatusOk);
    EXPECT_EQ(test_files::PermissionsOf(target_), c.target);
  }

  // Read and write bits only; a source that cannot be examined gives its owner's alone.
  const std::string source = dir_ / "source.flv";
  WriteFile(source, Text("media"));
  ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
  // 0750 loses its execute bits to give 0640.
  EXPECT_EQ(ReplacementFile::PermissionsFrom(source), 0640u);
  // A source that cannot be examined falls back to owner read and write.
  EXPECT_EQ(ReplacementFile::PermissionsFrom(dir_ / "missing.flv"), 0600u);
}

TEST_F(ReplacementFileTest, TargetNameAtTheLengthLimitGetsAShorterTemporaryName) {
  // 251 + 4 = 255 characters, the usual limit for one name, so a dot, the name, a dot and 6
  // characters would not fit.
  const std::string target = dir_ / (std::string(251, 'n') + ".flv");
  ReplacementFile file(target);
  ASSERT_EQ(file.Create(), kStatusOk);
  ASSERT_EQ(Write(file, "long"), kStatusOk);
  ASSERT_EQ(file.Commit(), kStatusOk);
  EXPECT_EQ(ReadFile(target), Text("long"));
}

}  // namespace

}  // namespace clip::encrypt
