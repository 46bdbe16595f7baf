/*
 * Tests the state code from outside: PlayerSettings' JSON in both directions, PageReport's message
 * parsing, where the store file lives, and ResumeStore round trips through a real file, with
 * eviction, bad input and failed saves, plus FileIdentity's keys. The fixture gives each test its
 * own temporary folder named after the process and the test, so tests never see each other's
 * files. Store tests save with one ResumeStore and load with a second, so only what reached the
 * file counts.
 */
#include "player/state/ResumeStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "player/state/FileIdentity.h"
#include "player/state/PageReport.h"
#include "player/state/PlayerSettings.h"

namespace clip::state {

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("resume-store-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears a folder of the same name left by an earlier run that stopped before
    // TearDown.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = m_dir / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path m_dir;
};

// Sixty-four copies of one digit pass the store's key check when the digit is lower-case
// hexadecimal; Key('C') is used to fail it.
std::string Key(char digit) {
  return std::string(64, digit);
}

TEST(PlayerSettings, ReadsThePagesObjectAndRejectsAnythingElse) {
  // Aggregate order is volume, muted, rate, subtitles, autoNext, and members left out keep their
  // defaults, so {1.0, true, 2.0} still has both flags true.
  const struct {
    const char* json;
    std::optional<PlayerSettings> expected;
  } cases[] = {
      {R"({"volume":0.95,"muted":false,"rate":0.75})", PlayerSettings{0.95, false, 0.75}},
      {R"( { "rate" : 2 , "muted" : true } )", PlayerSettings{1.0, true, 2.0}},
      {"{}", PlayerSettings{}},
      {R"({"volume":0,"rate":0.5})", PlayerSettings{0.0, false, 0.5}},
      {R"({"subtitles":false,"autoNext":false})", PlayerSettings{1.0, false, 1.0, false, false}},
      {R"({"autoNext":"no"})", std::nullopt},
      {R"({"volume":1.01})", std::nullopt},
      {R"({"volume":-0.1})", std::nullopt},
      {R"({"rate":4})", std::nullopt},
      {R"({"rate":0.25})", std::nullopt},
      {R"({"muted":"yes"})", std::nullopt},
      {R"({"muted":1})", std::nullopt},
      {R"({"volume":nan})", std::nullopt},
      {R"({"volume":inf})", std::nullopt},
      {R"({"colour":"red"})", std::nullopt},
      {R"({"vol\ume":1})", std::nullopt},
      {R"({"volume":0.5,})", std::nullopt},
      {R"({"volume":0.5} x)", std::nullopt},
      {R"({"volume":0.5)", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerSettings::FromJson(c.json), c.expected) << c.json;
  }
  // The braces with 2000 spaces make 2002 bytes, past kMaxJsonBytes, although the object is
  // otherwise valid.
  EXPECT_EQ(PlayerSettings::FromJson("{" + std::string(2000, ' ') + "}"), std::nullopt)
      << "longer than any settings text";
}

TEST(PlayerSettings, WritesWhatItReadsWithTheNameQuoted) {
  const PlayerSettings settings{0.4, true, 1.25};
  // 0.4 and 1.25 come back equal because ToJson writes text that reads back to the same doubles.
  EXPECT_EQ(PlayerSettings::FromJson(settings.ToJson()), settings);
  // The expected text shows the name's quotes escaped and its non-ASCII characters passed through
  // as they are, appended after autoNext.
  EXPECT_EQ(settings.ToJson("第 3 讲 \"函数\".flv"),
            R"({"volume":0.4,"muted":true,"rate":1.25,"subtitles":true,"autoNext":true,)"
            R"("name":"第 3 讲 \"函数\".flv"})");
}

TEST(PageReport, TellsPositionsAndSettingsFromOtherMessages) {
  // A position needs digits on both sides of any point, at most 3 decimals, no sign, exponent or
  // space, and no more than kMaxPosition; an out-of-range rate makes a settings message Other.
  const struct {
    const char* text;
    PageReport::Kind kind;
    double position;
  } cases[] = {
      {"position:12.345", PageReport::Kind::Position, 12.345},
      {"position:0", PageReport::Kind::Position, 0},
      {"position:3600.5", PageReport::Kind::Position, 3600.5},
      {"position:1.2345", PageReport::Kind::Other, 0},
      {"position:-1", PageReport::Kind::Other, 0},
      {"position:1e3", PageReport::Kind::Other, 0},
      {"position:1.", PageReport::Kind::Other, 0},
      {"position:.5", PageReport::Kind::Other, 0},
      {"position:", PageReport::Kind::Other, 0},
      {"position: 5", PageReport::Kind::Other, 0},
      {"position:9999999999", PageReport::Kind::Other, 0},
      {"Position:5", PageReport::Kind::Other, 0},
      {"settings:{\"rate\":1.5}", PageReport::Kind::Settings, 0},
      {"settings:{\"rate\":9}", PageReport::Kind::Other, 0},
      {"ready", PageReport::Kind::Other, 0},
  };
  for (const auto& c : cases) {
    const PageReport report = PageReport::Parse(c.text);
    EXPECT_EQ(report.kind, c.kind) << c.text;
    EXPECT_EQ(report.position, c.position) << c.text;
  }
  // The report carries the parsed settings, not only its kind.
  EXPECT_EQ(PageReport::Parse("settings:{\"rate\":1.5}").settings.rate, 1.5);
}

TEST(ResumeStoreFile, LiesInTheUsersStateFolder) {
  // Only absolute values count, so an empty or relative XDG_STATE_HOME falls back to HOME, and
  // with neither the path is empty.
  EXPECT_EQ(ResumeStore::DefaultFile("/x/state", "/home/u"), fs::path("/x/state/clipview/resume"));
  EXPECT_EQ(ResumeStore::DefaultFile(nullptr, "/home/u"),
            fs::path("/home/u/.local/state/clipview/resume"));
  EXPECT_EQ(ResumeStore::DefaultFile("", "/home/u"),
            fs::path("/home/u/.local/state/clipview/resume"));
  EXPECT_EQ(ResumeStore::DefaultFile("relative", "/home/u"),
            fs::path("/home/u/.local/state/clipview/resume"));
  EXPECT_EQ(ResumeStore::DefaultFile(nullptr, nullptr), fs::path());
}

using ResumeStoreTest = ScratchFolder;

TEST_F(ResumeStoreTest, KeepsPositionsAndSettingsAcrossRuns) {
  // Two folders that do not exist yet show that Save creates them.
  const fs::path file = m_dir / "state" / "clipview" / "resume";
  {
    ResumeStore store(file);
    EXPECT_TRUE(store.Load()) << "no file yet is an empty store";
    EXPECT_EQ(store.Size(), 0u);
    store.SetPosition(Key('a'), 12.5);
    store.SetPosition(Key('b'), 3600.125);
    // Setting 'a' again updates it and moves it behind 'b', so Size stays 2.
    store.SetPosition(Key('a'), 20.25);
    store.SetSettings({0.3, true, 1.75});
    ASSERT_TRUE(store.Save());
  }
  ResumeStore again(file);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Position(Key('a')), 20.25);
  EXPECT_EQ(again.Position(Key('b')), 3600.125);
  EXPECT_EQ(again.Position(Key('c')), std::nullopt);
  EXPECT_EQ(again.Settings(), (PlayerSettings{0.3, true, 1.75}));
  EXPECT_EQ(again.Size(), 2u);
  // Only the store should remain, showing that the temporary file was renamed away.
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    EXPECT_EQ(entry.path(), file) << "no temporary file is left behind";
  }
}

TEST_F(ResumeStoreTest, DropsTheFilePlayedLongestAgoWhenFull) {
  const fs::path file = m_dir / "resume";
  ResumeStore store(file);
  // The index zero-padded to 64 digits is a valid key for any i.
  const auto key = [](std::size_t i) {
    std::string text = std::to_string(i);
    return std::string(64 - text.size(), '0') + text;
  };
  // Fills the store to exactly kMaxEntries, nothing evicted yet.
  for (std::size_t i = 0; i < ResumeStore::kMaxEntries; ++i) store.SetPosition(key(i), 1.0);
  // Moving key 0 to the back leaves key 1 the oldest, so the next new key evicts 1 and not 0.
  store.SetPosition(key(0), 2.0);  // played again: now the most recent
  store.SetPosition(key(ResumeStore::kMaxEntries), 3.0);
  ASSERT_TRUE(store.Save());

  ResumeStore again(file);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Size(), ResumeStore::kMaxEntries);
  EXPECT_EQ(again.Position(key(0)), 2.0);
  EXPECT_EQ(again.Position(key(1)), std::nullopt) << "the oldest went";
  EXPECT_EQ(again.Position(key(2)), 1.0);
  EXPECT_EQ(again.Position(key(ResumeStore::kMaxEntries)), 3.0);
}

TEST_F(ResumeStoreTest, ReadsOnlyWhatItCouldHaveWritten) {
  // Every case ends with this well-formed line, to see whether what comes before changes what
  // loads.
  const std::string good = Key('a') + " 5.000\n";
  // In "bad lines skipped" each line fails a different check: no key, a negative position, an
  // upper-case key, no position at all, an exponent, settings that are not JSON. "binary" gives 21
  // bytes so the NUL stays inside the string; "too large" is one byte past kMaxFileBytes and fails
  // with nothing read.
  const struct {
    const char* name;
    std::string content;
    bool loads;
    std::size_t entries;
  } cases[] = {
      {"good", "clipview-resume 1\nsettings {\"rate\":1.5}\n" + good, true, 1},
      {"no header", good, true, 0},
      {"bad lines skipped",
       "clipview-resume 1\n" + good + "xyz 5\n" + Key('b') + " -3\n" + Key('C') + " 4\n" +
           Key('d') + "\n" + Key('e') + " 1e9\n" + "settings {bad}\n",
       true, 1},
      {"binary", std::string("clipview-resume 1\n\0\xff\n", 21) + good, true, 1},
      {"too large", std::string(ResumeStore::kMaxFileBytes + 1, '\n'), false, 0},
  };
  for (const auto& c : cases) {
    ResumeStore store(Write("resume", c.content));
    EXPECT_EQ(store.Load(), c.loads) << c.name;
    EXPECT_EQ(store.Size(), c.entries) << c.name;
  }
  // Settings load even when no entry follows them.
  ResumeStore store(Write("resume", "clipview-resume 1\nsettings {\"rate\":1.5}\n"));
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.Settings().rate, 1.5);
  // m_dir is a folder, so file_size fails while exists succeeds, and Load reports false.
  ResumeStore folder(m_dir);
  EXPECT_FALSE(folder.Load()) << "a folder in the file's place cannot be read";
}

TEST_F(ResumeStoreTest, KeepsWhereEachFileWasPlayedFromAndItsLength) {
  const fs::path file = m_dir / "resume";
  {
    ResumeStore store(file);
    // A new key gets an entry at position 0 as the newest, and SetDuration then fills in its
    // length.
    store.SetFile(Key('a'), "/courses/线性代数/第1课 开始.flv.frmv");
    store.SetDuration(Key('a'), 600.5);
    store.SetPosition(Key('a'), 30);
    store.SetPosition(Key('b'), 5);
    // 'c' is remembered at 0 with an empty path, so after 'a' moves again the order is b, c, a.
    store.SetFile(Key('c'), "/odd/line\nbreak.flv");
    // Played again: the path and length go along to the newest place.
    store.SetPosition(Key('a'), 40);
    // A length for a file the store does not know is dropped.
    store.SetDuration(Key('d'), 10);
    ASSERT_TRUE(store.Save());
  }
  ResumeStore again(file);
  ASSERT_TRUE(again.Load());
  ASSERT_EQ(again.Size(), 3u);
  const ResumeStore::Entry& newest = again.Entries().back();
  EXPECT_EQ(newest.key, Key('a'));
  EXPECT_EQ(newest.seconds, 40);
  EXPECT_EQ(newest.duration, 600.5);
  EXPECT_EQ(newest.path, "/courses/线性代数/第1课 开始.flv.frmv");
  // FindPath returns a pointer into the store's own list, so it equals the address of the back
  // entry.
  EXPECT_EQ(again.FindPath("/courses/线性代数/第1课 开始.flv.frmv"), &newest);
  EXPECT_EQ(again.FindPath(""), nullptr) << "files without a known path are not found by it";
  EXPECT_EQ(again.Entries()[1].path, "") << "a path with a line break is not kept";
  EXPECT_EQ(again.Entries()[1].seconds, 0) << "a new file starts at 0";
}

TEST_F(ResumeStoreTest, FileLinesAreReadAsUntrustedAndOlderStoresStillLoad) {
  const std::string a = Key('a');
  const std::string b = Key('b');
  // The stray line for 'a' follows b's line and is dropped; b's "-5" length is refused but its
  // path kept; the bare "file b" line has no second space and is skipped.
  ResumeStore store(Write("resume", "clipview-resume 1\n" + a + " 5.000\nfile " + a +
                                        " 100.000 /x/a.flv\n" + b + " 7.000\n" +
                                        "file " + a + " 9.000 /x/stray.flv\n" +  // not b's line
                                        "file " + b + " -5 /x/b.flv\nfile " + b + "\n"));
  ASSERT_TRUE(store.Load());
  ASSERT_EQ(store.Size(), 2u);
  EXPECT_EQ(store.Entries()[0].path, "/x/a.flv");
  EXPECT_EQ(store.Entries()[0].duration, 100.0);
  EXPECT_EQ(store.Entries()[1].path, "/x/b.flv") << "a bad length does not lose the path";
  EXPECT_EQ(store.Entries()[1].duration, std::nullopt);
}

TEST_F(ResumeStoreTest, SaveFailsWhereTheFolderCannotBeMade) {
  Write("blocker", "a file where the folder should be");
  // A regular file where a parent folder must go makes folder creation fail, so Save returns false
  // before writing anything.
  ResumeStore store(m_dir / "blocker" / "clipview" / "resume");
  store.SetPosition(Key('a'), 1.0);
  EXPECT_FALSE(store.Save());
}

using FileIdentityTest = ScratchFolder;

TEST_F(FileIdentityTest, HashesTheSizeAndTheHeadOfTheContent) {
  // Known answers from sha256sum over "<size>:<bytes>".
  EXPECT_EQ(FileIdentity::Of(Write("hello", "hello").string()),
            "a3a285698dc7dbfe23947339ee187d471f643617f88b4af70209bb1a01edd9d9");
  EXPECT_EQ(FileIdentity::Of(Write("empty", "").string()),
            "ba768b331fd86cec803be04e56ab2b3d4c0e98ef4ee4fcd4e72ad7cce61a1d1f");

  // Longer than the head, so the key should rest on the size and the head only; the copy in
  // another folder shows the path plays no part.
  std::string film(FileIdentity::kHeadBytes + 1000, 'x');
  const std::string key = FileIdentity::Of(Write("film", film).string());
  fs::create_directories(m_dir / "elsewhere");
  EXPECT_EQ(FileIdentity::Of(Write("elsewhere/copy", film).string()), key)
      << "the same content elsewhere";
  // The last byte of the head changes, so the key must change too.
  film[FileIdentity::kHeadBytes - 1] = 'y';
  EXPECT_NE(FileIdentity::Of(Write("head", film).string()), key) << "a byte of the head differs";
  EXPECT_NE(FileIdentity::Of(Write("longer", film + "x").string()), key) << "the size differs";
  // Read some other way (from a server), the same bytes give the same key.
  const std::string head = std::string(FileIdentity::kHeadBytes, 'x');
  // key was taken before the head changed, so an all-'x' head with the same size matches it, as a
  // server read would give.
  EXPECT_EQ(FileIdentity::OfHead(film.size(), head), key);
  // A head one byte short of kHeadBytes gives no key although the file is longer than that.
  EXPECT_EQ(FileIdentity::OfHead(film.size(), head.substr(1)), "") << "a head cut short";
  // For a file shorter than the head, the whole content is the head.
  EXPECT_EQ(FileIdentity::OfHead(5, "hello"), FileIdentity::Of((m_dir / "hello").string()));

  // A missing file, a folder and a pipe all give an empty key; the pipe case also checks that
  // nothing blocks waiting for a writer.
  EXPECT_EQ(FileIdentity::Of((m_dir / "missing").string()), "");
  EXPECT_EQ(FileIdentity::Of(m_dir.string()), "") << "a folder";
  ASSERT_EQ(::mkfifo((m_dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(FileIdentity::Of((m_dir / "pipe").string()), "") << "a pipe is not opened";
}

}  // namespace

}  // namespace clip::state
