/*
 * Drives EncryptionJob end to end on real files in a temporary folder and checks status, final
 * progress, the sealed file's size and contents, and what is left on disk. ScriptedEncoder wraps
 * the real CodecChunkEncoder so a test can run code before each chunk step or make one step fail,
 * and Scripted turns such a script into the job's encoder factory. The fixture's Seal runs a job
 * on the calling thread and Unseal decodes its result with FileDecrypter, so most tests compare
 * decoded bytes with the source. Threaded, forked and rlimit tests cover concurrent writers, a
 * killed writer and write errors.
 */
#include "encrypter/EncryptionJob.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "container/BodyKeystream.h"
#include "container/ContainerCodec.h"
#include "encrypter/CodecChunkEncoder.h"
#include "encrypter/FileDecrypter.h"
#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

using clip::container::BodyKeystream;
using clip::container::ContainerCodec;

namespace {

using test_files::Bytes;
using test_files::IsRegularFile;
using test_files::RandomBytes;
using test_files::ReadFile;
using test_files::WriteFile;

// The expected sizes below are written in this unit; the numbers in
// SecondChunkOfOneByteLandsAfterTheFirst fix it at 5,242,848 bytes.
constexpr std::uint64_t kChunk = EncryptionJob::kChunkSize;

// What a scripted encoder does: at_step runs before every encoder step with the chunk
// index (0 is the first chunk), and the step for fail_chunk returns nothing.
struct EncoderScript {
  // -1 matches no chunk index, so no step fails.
  int fail_chunk = -1;
  // May be empty; it runs on whichever thread drives the job, so a script that waits here blocks
  // that job.
  std::function<void(int chunk)> at_step;
};

// The real encoder with a script wrapped around its steps.
class ScriptedEncoder final : public ChunkEncoder {
 public:
  explicit ScriptedEncoder(EncoderScript script) : script_(std::move(script)) {}
  // Not a counted step: making the key neither runs the script nor fails.
  const std::uint8_t* MakeBodyKey(std::uint32_t* length) override {
    return real_.MakeBodyKey(length);
  }
  std::uint32_t EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                 std::uint32_t dst_cap) override {
    // The first chunk is step 0; a failing step returns 0 bytes without calling the real encoder.
    if (Step()) return 0;
    return real_.EncodeFirstChunk(src, src_len, dst, dst_cap);
  }
  std::uint8_t* ScrambleChunk(std::uint8_t* data, std::uint32_t len,
                              std::uint64_t stream_offset) override {
    // Every later chunk is a ScrambleChunk step, and nullptr stands for its failure.
    if (Step()) return nullptr;
    return real_.ScrambleChunk(data, len, stream_offset);
  }

 private:
  // Runs the script for the next chunk; true when this step must fail.
  bool Step() {
    // The count belongs to one encoder instance, so it restarts at 0 for each job the factory
    // serves.
    const int chunk = next_chunk_++;
    if (script_.at_step) script_.at_step(chunk);
    return chunk == script_.fail_chunk;
  }
  EncoderScript script_;
  CodecChunkEncoder real_;
  int next_chunk_ = 0;
};

EncryptionJob::EncoderFactory Scripted(EncoderScript script) {
  // The script is captured by value, so the factory outlives the caller's EncoderScript and each
  // call hands back a fresh encoder with its own count.
  return [script] { return std::unique_ptr<ChunkEncoder>(new ScriptedEncoder(script)); };
}

class EncryptionJobTest : public ::testing::Test {
 protected:
  // Writes a source of size random bytes and returns its path.
  std::string MakeSource(const std::string& name, std::size_t size, std::uint32_t seed = 7) {
    const std::string path = dir_ / name;
    WriteFile(path, RandomBytes(size, seed));
    return path;
  }

  // Runs a whole job on this thread; returns its status and leaves its final progress.
  EncryptStatus Seal(const std::string& source, EncryptionJob::EncoderFactory encoder = {}) {
    // An empty factory leaves the choice of encoder to the job.
    EncryptionJob job(std::move(encoder));
    job.SetSourcePath(source);
    job.RunEncryption();
    // Read after RunEncryption has returned, so this is the value the bar ends on.
    last_progress_ = job.Progress();
    return job.Status();
  }

  // The media decoded from a protected file by the decrypt command.
  Bytes Unseal(const std::string& sealed) {
    // The plain copy sits next to the sealed file under a fixed suffix, so unsealing the same file
    // again overwrites it.
    const std::string plain = sealed + ".plain";
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a failed
    // decrypt then also fails the caller's comparison.
    EXPECT_TRUE(FileDecrypter().DecryptFile(sealed, plain)) << sealed;
    return ReadFile(plain);
  }

  test_files::TempDir dir_;
  // -1 until a Seal has run.
  std::int32_t last_progress_ = -1;
};

TEST_F(EncryptionJobTest, OutcomesForEachKindOfSource) {
  struct Case {
    const char* what;
    std::function<std::string()> make_source;
    EncryptStatus status;
    // The expected values mark the stages: 0 when the source cannot be opened, 2 when the target
    // cannot be created, 5 once reading has begun, and 100 only on success.
    std::int32_t progress;  // where the bar stops
  };
  // Each maker runs inside the loop after the earlier cases; the already-protected maker runs its
  // own Seal, whose progress the outer Seal then overwrites.
  const Case cases[] = {
      {"missing source", [&] { return dir_ / "missing.flv"; }, EncryptStatus::kOpenSourceFailed, 0},
      {"source is a folder",
       [&] {
         std::filesystem::create_directory(dir_ / "folder.flv");
         return dir_ / "folder.flv";
       },
       EncryptStatus::kOpenSourceFailed, 0},
      {"a folder stands where the target goes",
       [&] {
         // A folder with the target's name lets the source open but makes creating the target
         // fail.
         std::filesystem::create_directory(dir_ / "blocked.flv.frmv");
         return MakeSource("blocked.flv", 1000);
       },
       EncryptStatus::kCreateTargetFailed, 2},
      // Not writable even for root: the target would go into /proc.
      {"target folder not writable", [] { return std::string("/proc/version"); },
       EncryptStatus::kCreateTargetFailed, 2},
      {"already protected with more than 96 media bytes",
       [&] {
         // Sealing this once succeeds; sealing the result again must be refused because it carries
         // 97 media bytes, one past 96.
         const std::string plain = MakeSource("twice.flv", 97);
         EXPECT_EQ(Seal(plain), EncryptStatus::kSuccess);
         return EncryptionJob::TargetPathFor(plain);
       },
       EncryptStatus::kAlreadyProtected, 5},
      {"empty source", [&] { return MakeSource("empty.flv", 0); }, EncryptStatus::kSuccess, 100},
      // Sources without a size to go by: sealed empty, they would pass for empty files.
      {"named pipe",
       [&] {
         EXPECT_EQ(::mkfifo((dir_ / "pipe.flv").c_str(), 0600), 0);
         return dir_ / "pipe.flv";
       },
       EncryptStatus::kOpenSourceFailed, 0},
      {"character device",
       [&] {
         // A symlink with a media name that resolves to a device, so the name alone gives the job
         // nothing to go by.
         std::filesystem::create_symlink("/dev/zero", dir_ / "zero.flv");
         return dir_ / "zero.flv";
       },
       EncryptStatus::kOpenSourceFailed, 0},
      {"file that reports size 0 but yields bytes",
       [&] {
         // procfs files report size 0 yet read back text; the job notices bytes beyond the size it
         // took and ends at 5 with kReadFailed instead of sealing an empty file.
         std::filesystem::create_symlink("/proc/self/status", dir_ / "status.flv");
         return dir_ / "status.flv";
       },
       EncryptStatus::kReadFailed, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = c.make_source();
    EXPECT_EQ(Seal(source), c.status);
    EXPECT_EQ(last_progress_, c.progress);
    // On failure the path only shows that no target exists; for the empty source, success means an
    // empty target, 0 bytes in and 0 out.
    const std::string target = EncryptionJob::TargetPathFor(source);
    if (c.status == EncryptStatus::kSuccess) {
      EXPECT_TRUE(IsRegularFile(target));
      EXPECT_EQ(ReadFile(target).size(), 0u);
    } else {
      EXPECT_FALSE(IsRegularFile(target));
    }
    // Whatever the outcome, no temporary dot-file is left behind.
    EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
  }
}

TEST_F(EncryptionJobTest, SealedFilesHaveTheContainerSizeAndDecodeToTheirSource) {
  struct Case {
    std::uint64_t media;
    std::uint64_t file;
  };
  // Up to 96 media bytes the file grows in steps of 8 (1 gives 72, 95 gives 160, 96 gives 168);
  // past 96 each media byte adds one (97 gives 169, 1000 gives 1072). kChunk and kChunk + 1 cross
  // from the first chunk to the second.
  const Case cases[] = {{1, 72},
                        {8, 80},
                        {95, 160},
                        {96, 168},
                        {97, 169},
                        {1000, 1072},
                        {kChunk, kChunk + 72},
                        {kChunk + 1, kChunk + 73},
                        {2 * kChunk + 7, 2 * kChunk + 79}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media);
    // Appended, not "m" + ...: GCC's optimiser warns of overlapping copies there (-Wrestrict).
    const std::string source =
        MakeSource(std::string("m").append(std::to_string(c.media)), c.media);
    ASSERT_EQ(Seal(source), EncryptStatus::kSuccess);
    EXPECT_EQ(last_progress_, 100);
    const std::string sealed = EncryptionJob::TargetPathFor(source);
    EXPECT_EQ(std::filesystem::file_size(sealed), c.file);
    // A byte-for-byte round trip through the separate decrypt command.
    EXPECT_TRUE(Unseal(sealed) == ReadFile(source));
  }
}

TEST_F(EncryptionJobTest, SecondChunkOfOneByteLandsAfterTheFirst) {
  const std::string source = MakeSource("edge.flv", kChunk + 1);
  ASSERT_EQ(Seal(source), EncryptStatus::kSuccess);
  const Bytes sealed = ReadFile(EncryptionJob::TargetPathFor(source));
  // kChunk + 1 media bytes plus 72 gives 5,242,921, which fixes kChunk at 5,242,848.
  ASSERT_EQ(sealed.size(), 5'242'921u);

  // The body key comes out of the head; the last media byte sits at file offset
  // 5,242,920, XORed with keystream position 5,242,752.
  Bytes head(sealed.begin(), sealed.begin() + 256);
  // 256 head bytes are enough for DecodeHead, which reports the 96 media bytes the head carries
  // and exposes the body key.
  Bytes media(256);
  ContainerCodec reader;
  ASSERT_EQ(reader.DecodeHead(head.data(), 256, media.data(), 256, true), 96u);
  BodyKeystream keystream;
  // 32 is passed as the body key's length.
  keystream.Prepare(reader.body_key(), 32);
  const std::uint8_t last_media = ReadFile(source).back();
  // Offset 5,242,920 minus the 168-byte head of a full file gives 5,242,752: the body keystream
  // counts from the first body byte and runs on across the chunk boundary without restarting.
  EXPECT_EQ(sealed[5'242'920], last_media ^ keystream.ByteAt(5'242'752));
}

TEST_F(EncryptionJobTest, ProgressMovesPerChunkAndReaches100OnlyOnSuccess) {
  // Three steps: two full chunks and a 7-byte tail.
  const std::uint64_t size = 2 * kChunk + 7;
  const std::string source = MakeSource("three.flv", size);
  std::vector<std::int32_t> seen;
  // The script needs the job and the job needs the script, so the pointer is set right after
  // construction, before RunEncryption first calls the script.
  EncryptionJob* job_ptr = nullptr;
  EncryptionJob job(Scripted({-1, [&](int) { seen.push_back(job_ptr->Progress()); }}));
  job_ptr = &job;
  job.SetSourcePath(source);
  job.RunEncryption();
  EXPECT_EQ(job.Status(), EncryptStatus::kSuccess);
  // Progress before chunk i is 5 + i * kChunk * 90 / size in integer arithmetic; with size 2 *
  // kChunk + 7 the quotients fall just short of 45 and 90, giving 5, 49 and 94.
  const std::vector<std::int32_t> expected = {
      5, static_cast<std::int32_t>(5 + kChunk * 90 / size),
      static_cast<std::int32_t>(5 + 2 * kChunk * 90 / size)};
  EXPECT_EQ(seen, expected);
  // 100 is reached only after the last chunk has been committed.
  EXPECT_EQ(job.Progress(), 100);

  // The same source failing at its last chunk stops below 100.
  EXPECT_EQ(Seal(source, Scripted({2, {}})), EncryptStatus::kEncodeFailed);
  EXPECT_EQ(last_progress_, expected[2]);
}

TEST_F(EncryptionJobTest, EncodingFailureRemovesThePartialTarget) {
  const std::string source = MakeSource("enc.flv", kChunk + 100);
  // Chunk 0 fails in EncodeFirstChunk and chunk 1 in ScrambleChunk, so both encoder paths are
  // covered.
  for (int failing_chunk : {0, 1}) {
    SCOPED_TRACE(failing_chunk);
    EXPECT_EQ(Seal(source, Scripted({failing_chunk, {}})), EncryptStatus::kEncodeFailed);
    EXPECT_FALSE(IsRegularFile(EncryptionJob::TargetPathFor(source)));
    EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
  }
}

TEST_F(EncryptionJobTest, SourceThatShrinksWhileSealedIsAReadFailure) {
  const std::string source = MakeSource("shrinking.flv", 2 * kChunk);
  // After the first chunk has been read the file loses most of its second chunk.
  const auto shrink = [&](int chunk) {
    // The first chunk has already been read when step 0 runs; the second read then finds only 10
    // of the kChunk bytes the job expects from the size it took at the start.
    if (chunk == 0) std::filesystem::resize_file(source, kChunk + 10);
  };
  EXPECT_EQ(Seal(source, Scripted({-1, shrink})), EncryptStatus::kReadFailed);
  EXPECT_FALSE(IsRegularFile(EncryptionJob::TargetPathFor(source)));
}

TEST_F(EncryptionJobTest, WriteFailureRemovesThePartialTarget) {
  // 1 MiB of media, far above the 64 KiB limit set below.
  const std::string source = MakeSource("big.flv", 1 << 20);
  // A file-size limit far below the output makes the first write fail part-way.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; with it
  // ignored, the write fails with EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  // Only the soft limit is lowered, which needs no privilege.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const EncryptStatus status = Seal(source);
  // Limit and handler are restored right after the job, before any check, so the rest of the test
  // binary runs without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(status, EncryptStatus::kWriteFailed);
  EXPECT_FALSE(IsRegularFile(EncryptionJob::TargetPathFor(source)));
  EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
}

TEST_F(EncryptionJobTest, CancelAtAnyCheckEndsWith8AndLeavesNoTarget) {
  const std::string source = MakeSource("cancel.flv", kChunk + 100);
  const std::string target = EncryptionJob::TargetPathFor(source);
  {
    EncryptionJob job;
    job.SetSourcePath(source);
    // Cancelled before the run, the job stops at its first check at progress 0 and creates
    // nothing.
    job.RequestCancel();
    job.RunEncryption();
    EXPECT_EQ(job.Status(), EncryptStatus::kCancelled);
    EXPECT_EQ(job.Progress(), 0);
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  // Cancels from inside step 0 or step 1, while the first or second chunk is being encoded; the
  // job notices at its next check and removes its partial file.
  for (int cancel_at : {0, 1}) {
    SCOPED_TRACE(cancel_at);
    EncryptionJob* job_ptr = nullptr;
    EncryptionJob job(Scripted({-1, [&](int chunk) {
                                  if (chunk == cancel_at) job_ptr->RequestCancel();
                                }}));
    job_ptr = &job;
    job.SetSourcePath(source);
    job.RunEncryption();
    EXPECT_EQ(job.Status(), EncryptStatus::kCancelled);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
  }
}

TEST_F(EncryptionJobTest, ExistingTargetIsReplaced) {
  const std::string source = MakeSource("again.flv", 500);
  const std::string target = EncryptionJob::TargetPathFor(source);
  // 5000 bytes of other data stand at the target; the result must replace them wholly, 500 + 72 =
  // 572 bytes, not be written over them.
  WriteFile(target, RandomBytes(5000, 99));
  ASSERT_EQ(Seal(source), EncryptStatus::kSuccess);
  EXPECT_EQ(std::filesystem::file_size(target), 572u);
  EXPECT_TRUE(Unseal(target) == ReadFile(source));
}

// Job A holds after its first chunk while job B runs on the same target to its end:
// whatever B's outcome, A's file is not touched and A ends with a whole target.
TEST_F(EncryptionJobTest, TwoJobsOnOneTargetEachEndWithAWholeFile) {
  const std::string source = MakeSource("shared.flv", 2 * kChunk + 3);
  const std::string target = EncryptionJob::TargetPathFor(source);
  struct Case {
    const char* what;
    int fail_chunk;
    bool cancel;
    EncryptStatus second;
  };
  const Case cases[] = {
      {"second fails", 1, false, EncryptStatus::kEncodeFailed},
      {"second is cancelled", -1, true, EncryptStatus::kCancelled},
      {"second succeeds first", -1, false, EncryptStatus::kSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a target, so only the two jobs of this case decide what is there.
    std::filesystem::remove(target);
    std::promise<void> first_paused;
    std::promise<void> first_resume;
    std::shared_future<void> resume = first_resume.get_future().share();
    // Job A stops in step 1, after its first chunk has been written to its own temporary file, and
    // waits there until resumed.
    EncryptionJob first(Scripted({-1, [&first_paused, resume](int chunk) {
                                    if (chunk != 1) return;
                                    first_paused.set_value();
                                    resume.wait();
                                  }}));
    first.SetSourcePath(source);
    // Start runs the job on a worker thread; waiting on first_paused makes sure A is parked before
    // B begins.
    ASSERT_TRUE(first.Start());
    first_paused.get_future().wait();

    EncryptionJob* second_ptr = nullptr;
    // B runs on this thread and fails at step 1, is cancelled at step 1, or finishes and commits
    // before A does.
    EncryptionJob second(Scripted({c.fail_chunk, [&](int chunk) {
                                     if (c.cancel && chunk == 1) second_ptr->RequestCancel();
                                   }}));
    second_ptr = &second;
    second.SetSourcePath(source);
    second.RunEncryption();
    EXPECT_EQ(second.Status(), c.second);

    // A resumes only after B has ended, so in the success case A commits last and replaces B's
    // file.
    first_resume.set_value();
    first.Join();
    EXPECT_EQ(first.Status(), EncryptStatus::kSuccess);
    EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
    // Both jobs seal the same source, so this checks that the target is a whole, decodable file,
    // not which job wrote it.
    EXPECT_TRUE(Unseal(target) == ReadFile(source));
  }
}

// A job killed part-way (power cut, kill -9) leaves the previous target as it was and
// only its temporary file, which the next job on the target clears.
TEST_F(EncryptionJobTest, JobKilledPartWayLeavesThePreviousTarget) {
  // 3 * kChunk + 5 makes four steps, so stopping at step 2 leaves the job mid-file.
  const std::string source = MakeSource("killed.flv", 3 * kChunk + 5);
  const std::string target = EncryptionJob::TargetPathFor(source);
  ASSERT_EQ(Seal(source), EncryptStatus::kSuccess);
  const Bytes previous = ReadFile(target);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The job runs in a child process so SIGKILL can end it without any of its cleanup running.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Two chunks written, the parent told, then nothing but waiting for the kill.
    ::close(ready[0]);
    // Step 2 comes after chunks 0 and 1 have been written; the child tells the parent, then pauses
    // until the kill arrives.
    EncryptionJob job(Scripted({-1, [&ready](int chunk) {
                                  if (chunk != 2) return;
                                  const char byte = 1;
                                  // _exit rather than exit, so the forked child runs no exit
                                  // handlers and flushes no buffers copied from the test process.
                                  if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
                                  for (;;) ::pause();
                                }}));
    job.SetSourcePath(source);
    job.RunEncryption();
    ::_exit(3);
  }
  ::close(ready[1]);
  char byte = 0;
  // read returns 0 if the child ends first and its write end closes; the ASSERT further down turns
  // that into a clear message.
  const ssize_t told = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int wait_status = 0;
  // The child is reaped before any ASSERT can end the test.
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_EQ(told, 1) << "the child ended before its third chunk";
  ASSERT_TRUE(WIFSIGNALED(wait_status));

  EXPECT_TRUE(ReadFile(target) == previous);
  const std::vector<std::string> leftovers = dir_.DotFiles();
  ASSERT_EQ(leftovers.size(), 1u);
  // The temporary name is a dot, the target's name, another dot and a suffix.
  EXPECT_EQ(leftovers[0].rfind(".killed.flv.frmv.", 0), 0u) << leftovers[0];
  // The first chunk of kChunk media becomes kChunk + 72 bytes, and the second adds its kChunk
  // bytes.
  EXPECT_EQ(ReadFile(dir_ / leftovers[0]).size(), 2 * kChunk + 72);  // two chunks of a full head

  // The next job on the same target clears the killed job's temporary file and replaces the
  // target.
  ASSERT_EQ(Seal(source), EncryptStatus::kSuccess);
  EXPECT_EQ(dir_.DotFiles(), std::vector<std::string>{});
  // The target differs from the earlier seal of the same media, so it was rewritten, not left in
  // place.
  EXPECT_FALSE(ReadFile(target) == previous);
  EXPECT_TRUE(Unseal(target) == ReadFile(source));
}

TEST_F(EncryptionJobTest, SmallProtectedFileIsSealedOnceMore) {
  // A protected file of 72 bytes holds fewer than 97 bytes, so it is not refused.
  const std::string plain = MakeSource("tiny.flv", 1);
  ASSERT_EQ(Seal(plain), EncryptStatus::kSuccess);
  const std::string once = EncryptionJob::TargetPathFor(plain);
  // Re-sealing the 72-byte file is accepted, and decoding gives back that file's own bytes.
  ASSERT_EQ(Seal(once), EncryptStatus::kSuccess);
  EXPECT_TRUE(Unseal(EncryptionJob::TargetPathFor(once)) == ReadFile(once));
}

TEST_F(EncryptionJobTest, TheCopyIsNoMoreReadableThanItsSourceAndGoesWhereAsked) {
  // Under umask 022 none of the tested modes loses a bit, so the copy's mode must equal the
  // source's exactly.
  test_files::ScopedUmask mask(022);
  for (const bool password : {false, true}) {
    for (const mode_t mode : {0600, 0640, 0644}) {
      SCOPED_TRACE(testing::Message() << std::oct << mode << (password ? " password" : ""));
      const std::string source = MakeSource("private.flv", 300);
      ASSERT_EQ(::chmod(source.c_str(), mode), 0);
      // An explicit target path replaces the default one, which must not appear.
      const std::string target = dir_ / "elsewhere.frmv";
      EncryptionJob job;
      job.SetSourcePath(source);
      job.SetTargetPath(target);
      if (password) job.SetPassword(container::SecretBytes("pw"));
      job.RunEncryption();
      ASSERT_EQ(job.Status(), EncryptStatus::kSuccess);
      struct stat written {};
      ASSERT_EQ(::stat(target.c_str(), &written), 0);
      EXPECT_EQ(written.st_mode & 0777, mode);
      EXPECT_FALSE(std::filesystem::exists(EncryptionJob::TargetPathFor(source)));
      // Removed so the next mode starts without an existing target.
      std::filesystem::remove(target);
    }
  }
}

// The worker thread and the polling UI share only the three atomics.
TEST_F(EncryptionJobTest, WorkerReportsThroughTheSharedValues) {
  const std::string source = MakeSource("worker.flv", 2 * kChunk + 1);
  EncryptionJob job;
  job.SetSourcePath(source);
  ASSERT_TRUE(job.Start());
  EXPECT_TRUE(job.HasWorker());
  std::int32_t last = 0;
  // The deadline stops the polling if the worker never leaves kRunning; Join below still waits for
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (job.Status() == EncryptStatus::kRunning && std::chrono::steady_clock::now() < deadline) {
    const std::int32_t now = job.Progress();
    // Progress seen from another thread never goes backwards.
    EXPECT_GE(now, last);
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  job.Join();
  EXPECT_FALSE(job.HasWorker());
  EXPECT_EQ(job.Status(), EncryptStatus::kSuccess);
  EXPECT_EQ(job.Progress(), 100);
  EXPECT_TRUE(Unseal(EncryptionJob::TargetPathFor(source)) == ReadFile(source));
}

TEST_F(EncryptionJobTest, CancelFromAnotherThreadStopsTheWorker) {
  const std::string source = MakeSource("stop.flv", 2 * kChunk);
  std::promise<void> reached;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The worker parks in its second chunk until the cancel has been requested.
  EncryptionJob job(Scripted({-1, [&reached, released](int chunk) {
                                // Parks the worker at step 1, between the two chunks.
                                if (chunk != 1) return;
                                reached.set_value();
                                released.wait();
                              }}));
  job.SetSourcePath(source);
  ASSERT_TRUE(job.Start());
  ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(job.Status(), EncryptStatus::kRunning);
  // Cancel is requested while the worker is blocked; once released, it sees the request at its
  // next check.
  job.RequestCancel();
  release.set_value();
  job.Join();
  EXPECT_EQ(job.Status(), EncryptStatus::kCancelled);
  EXPECT_LT(job.Progress(), 100);
  EXPECT_FALSE(std::filesystem::exists(EncryptionJob::TargetPathFor(source)));
}

}  // namespace

}  // namespace clip::encrypt
