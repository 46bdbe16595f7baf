#include "player/media/media_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"

namespace clip::media {

using clip::container::kStatusOk;

namespace {

const std::string kName = "0123456789ABCDEF0123456789ABCDEF";
const std::string kOtherName = "FEDCBA9876543210FEDCBA9876543210";
const std::string kMediaPath = "\\player\\" + kName;

class MediaRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    media_ = media_test_files::random_bytes(1000, 17);
    path_ = files_.write_protected("clip.frmv", media_);
    registry_.set_current_media(kName, path_);
  }

  std::vector<std::uint8_t> read_all(decrypting_media_source& source) {
    std::vector<std::uint8_t> out(source.media_size());
    std::uint32_t count = 0;
    EXPECT_EQ(source.read_at(out.data(), static_cast<std::uint32_t>(out.size()), 0, &count),
              kStatusOk);
    EXPECT_EQ(count, out.size());
    return out;
  }

  media_test_files files_;
  std::vector<std::uint8_t> media_;
  std::string path_;
  media_registry registry_;
};

TEST_F(MediaRegistry, SharesOneCountedSourcePerName) {
  decrypting_media_source* first = registry_.acquire(kMediaPath);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ref_count(), 1);
  EXPECT_EQ(first->name(), kName);
  EXPECT_EQ(first->file_path(), path_);
  EXPECT_EQ(read_all(*first), media_);

  EXPECT_EQ(registry_.acquire(kMediaPath), first);
  EXPECT_EQ(first->ref_count(), 2);
  EXPECT_EQ(registry_.source_count(), 1u);

  registry_.release(first);
  EXPECT_EQ(first->ref_count(), 1);
  EXPECT_FALSE(first->is_finished());
  registry_.release(first);
  EXPECT_EQ(first->ref_count(), 0);
  EXPECT_TRUE(first->is_finished());
  registry_.release(first);
  EXPECT_EQ(first->ref_count(), 0);
  EXPECT_TRUE(first->is_open());  // releasing never closes the file

  // Acquiring again decodes the head again and serves the same media.
  EXPECT_EQ(registry_.acquire(kMediaPath), first);
  EXPECT_EQ(first->ref_count(), 1);
  EXPECT_FALSE(first->is_finished());
  EXPECT_EQ(read_all(*first), media_);
}

TEST_F(MediaRegistry, RefusesPathsThatDoNotNameTheCurrentMedia) {
  std::string lower_case = kName;
  lower_case[10] = 'a';
  const std::string refused[] = {
      "",
      "\\player\\",
      "\\" + kName,               // outside the media folder
      "\\player\\" + lower_case,  // names compare case-sensitively
      "\\player\\" + kOtherName,
      "/player/" + kName,  // the caller turns slashes into backslashes first
      "\\player\\" + kName + "x",
  };
  for (const auto& request_path : refused) {
    EXPECT_EQ(registry_.acquire(request_path), nullptr) << request_path;
  }
  EXPECT_EQ(registry_.source_count(), 0u);

  // Every occurrence of the folder is removed, so this still names the media.
  EXPECT_NE(registry_.acquire("\\player\\\\player\\" + kName), nullptr);
}

TEST_F(MediaRegistry, OnlyTheCurrentMediaCanBeAcquired) {
  decrypting_media_source* old_source = registry_.acquire(kMediaPath);
  ASSERT_NE(old_source, nullptr);

  const std::string other_path =
      files_.write_protected("other.frmv", media_test_files::random_bytes(500, 4));
  registry_.set_current_media(kOtherName, other_path);
  EXPECT_EQ(registry_.acquire(kMediaPath), nullptr);
  // A stream still holding the old media reads on until it gives its source back.
  EXPECT_EQ(read_all(*old_source), media_);

  decrypting_media_source* current = registry_.acquire("\\player\\" + kOtherName);
  ASSERT_NE(current, nullptr);
  EXPECT_NE(current, old_source);
  EXPECT_EQ(current->media_size(), 500u);
  EXPECT_EQ(registry_.source_count(), 2u);

  // Nobody can ask for the old name again: its last release closes and drops it, while the
  // current media stays open for its next request.
  registry_.release(old_source);
  registry_.release(current);
  EXPECT_EQ(registry_.source_count(), 1u);
  EXPECT_TRUE(current->is_open());
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    static_cast<void>(entry);
    ++count;
  }
  return count;
}

// Every file played in a long session is closed once another has replaced it, so the
// player never runs out of descriptors.
TEST_F(MediaRegistry, ManyPlaysInOneSessionKeepTheDescriptorCountFlat) {
  const std::string paths[] = {path_, files_.write_plain("clip.flv", media_)};
  std::size_t after_first = 0;
  for (int play = 0; play < 2000; ++play) {
    char name[33];
    std::snprintf(name, sizeof name, "%032X", play);
    registry_.set_current_media(name, paths[play % 2]);
    decrypting_media_source* source = registry_.acquire(std::string("\\player\\") + name);
    ASSERT_NE(source, nullptr) << "play " << play;
    EXPECT_EQ(read_all(*source), media_);
    registry_.release(source);
    if (play == 0) after_first = open_descriptors();
  }
  EXPECT_EQ(open_descriptors(), after_first);
  EXPECT_EQ(registry_.source_count(), 1u);
}

TEST_F(MediaRegistry, FailedOpensLeaveEntriesAsTheyWere) {
  // A new source whose file is gone makes no entry.
  std::filesystem::remove(path_);
  EXPECT_EQ(registry_.acquire(kMediaPath), nullptr);
  EXPECT_EQ(registry_.source_count(), 0u);

  // An existing source whose head no longer decodes keeps its entry and counters.
  path_ = files_.write_protected("clip.frmv", media_);
  decrypting_media_source* source = registry_.acquire(kMediaPath);
  ASSERT_NE(source, nullptr);
  registry_.release(source);
  auto damaged = media_test_files::read_file(path_);
  damaged[32 + 136 - 9] ^= 0xFF;  // breaks the head's padding
  files_.write_plain("clip.frmv", damaged);

  EXPECT_EQ(registry_.acquire(kMediaPath), nullptr);
  EXPECT_EQ(registry_.source_count(), 1u);
  EXPECT_EQ(source->ref_count(), 0);
  EXPECT_TRUE(source->is_finished());
  EXPECT_FALSE(source->is_open());
}

TEST_F(MediaRegistry, ReleaseIgnoresSourcesItDoesNotOwn) {
  decrypting_media_source* source = registry_.acquire(kMediaPath);
  ASSERT_NE(source, nullptr);
  decrypting_media_source stranger;
  registry_.release(nullptr);
  registry_.release(&stranger);
  EXPECT_EQ(source->ref_count(), 1);
  EXPECT_EQ(stranger.ref_count(), 0);
  EXPECT_FALSE(stranger.is_finished());
}

TEST_F(MediaRegistry, CloseAllSourcesKeepsTheCurrentMedia) {
  registry_.close_all_sources();  // nothing to close yet
  EXPECT_EQ(registry_.source_count(), 0u);

  decrypting_media_source* before = registry_.acquire(kMediaPath);
  ASSERT_NE(before, nullptr);
  registry_.close_all_sources();
  EXPECT_EQ(registry_.source_count(), 0u);

  decrypting_media_source* after = registry_.acquire(kMediaPath);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->ref_count(), 1);
  EXPECT_EQ(read_all(*after), media_);
  EXPECT_EQ(registry_.source_count(), 1u);
}

}  // namespace

}  // namespace clip::media
