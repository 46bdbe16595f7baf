// The licence commands as a program: the seller's keyring, this machine's 机器码, licences
// issued one at a time and from a CSV file, every one checked by the reader and by minisign.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "license/License.h"
#include "license/LicenseCode.h"
#include "license/LicenseCrypto.h"
#include "license/MachineCode.h"
#include "tools/tests/child_process.h"

namespace clip::tool {
namespace {

namespace fs = std::filesystem;

class CliptoolLicenseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder, so dir
    // holds a real path only after a non-null return; the ASSERT ends the test before anything is
    // written to a bad path.
    char dir[] = "/tmp/cliptool-license-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    // pw holds the seller's password. wrong holds a different one, used where a refusal for a
    // wrong password is expected.
    Put("pw", "卖家 secret\n");
    Put("wrong", "guess\n");
    // Two different 32-hex-digit machine ids. Tool passes one of them by path through
    // CLIP_MACHINE_ID, so one keyring can be tried as if on a second machine.
    Put("machine-a", "0123456789abcdef0123456789abcdef\n");
    Put("machine-b", "fedcba9876543210fedcba9876543210\n");
  }
  // remove_all also takes away everything the tool wrote under data/, so no keyring or register
  // carries over to the next test.
  void TearDown() override { fs::remove_all(dir_); }

  // The absolute path of a name inside the test folder; names may hold subfolders, as in
  // data/clipseal/keyring.
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    // The temporary ofstream is flushed and closed at the end of the full expression, so the file
    // is complete before the next tool run reads it.
    std::ofstream(P(name), std::ios::binary) << text;
  }
  std::string Slurp(const std::string& name) const {
    // A missing file leaves the stream failed at once, so Slurp then returns an empty string
    // rather than throwing.
    std::ifstream in(P(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // cliptool with its data folder in the test's folder, on machine (a or b).
  run_result Tool(std::vector<std::string> args, const std::string& machine = "machine-a") const {
    // env sets the two variables only for the child, so the test process keeps its own
    // environment. XDG_DATA_HOME moves the tool's keyring and register under data/, which is why
    // the tests look in data/clipseal/.
    args.insert(args.begin(), {"/usr/bin/env", "XDG_DATA_HOME=" + P("data"),
                               "CLIP_MACHINE_ID=" + P(machine), CLIPTOOL_PATH});
    return run_program(args);
  }
  std::string InitSeller() const {
    // Makes the keyring with the password in pw, then reads the public key from the words after
    // "public key" in `seller show`.
    const run_result init = Tool({"seller", "init", "--password-file", P("pw")});
    EXPECT_EQ(init.status, 0) << init.err;
    const run_result show = Tool({"seller", "show"});
    std::smatch m;
    EXPECT_TRUE(std::regex_search(show.out, m, std::regex("public key (\\S+)"))) << show.out;
    // When the line was not found, the EXPECT above has already recorded the failure; returning an
    // empty string avoids reading a match group that does not exist.
    return m.size() > 1 ? m[1].str() : "";
  }
  std::string MachineCode() const {
    const run_result run = Tool({"machine-code"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the first line is kept. With no newline at all, find gives npos and substr takes the
    // whole output.
    return run.out.substr(0, run.out.find('\n'));
  }

  fs::path dir_;
};

TEST_F(CliptoolLicenseTest, TheKeyringIsPrivateSealedAndNeverReplaced) {
  InitSeller();
  const std::string keyring = P("data") + "/clipseal/keyring";
  struct stat st {};
  ASSERT_EQ(::stat(keyring.c_str(), &st), 0);
  // Only the permission bits are compared; masking with 0777 drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string before = Slurp("data/clipseal/keyring");

  // A second init with the same password must fail with status 1 and leave the keyring byte for
  // byte as it was.
  const run_result again = Tool({"seller", "init", "--password-file", P("pw")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(Slurp("data/clipseal/keyring"), before);

  // The export must be an exact copy of the keyring file.
  const run_result exported = Tool({"seller", "export", P("backup")});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(Slurp("backup"), before);
  const run_result show = Tool({"seller", "show"});
  // The output must begin with the seller ID as 16 uppercase hex digits.
  EXPECT_TRUE(std::regex_search(show.out, std::regex("^seller ID [0-9A-F]{16}\n"))) << show.out;
}

TEST_F(CliptoolLicenseTest, TheMachineCodeStaysAndTheKeyOpensOnItsMachineOnly) {
  // The code must parse as a 机器码, and asking twice on the same machine must give the same code.
  const std::string code = MachineCode();
  EXPECT_TRUE(license::MachineCode::Parse(code)) << code;
  EXPECT_EQ(MachineCode(), code);
  // The same keyring read with machine-b's id fails with status 1, because the stored key only
  // opens on the machine it was made on.
  const run_result moved = Tool({"machine-code"}, "machine-b");
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.err.find("another machine"), std::string::npos) << moved.err;
}

TEST_F(CliptoolLicenseTest, IssuesALicenceThatReadsAndThatMinisignVerifies) {
  const std::string seller = InitSeller();
  const std::string code = MachineCode();
  const run_result issued =
      Tool({"license", "issue", "--course", "Go 入门", "--to", code, "--label", "张三 138****1234",
            "--until", "2031-06-30", "--plays", "20", "--mark", "size=8,opacity=30", "-o",
            P("zhang.license"), "--password-file", P("pw")});
  ASSERT_EQ(issued.status, 0) << issued.err;
  std::smatch m;
  // The first 16 hex digits that issue prints are the licence serial, which is later compared with
  // the serial read back from the file.
  ASSERT_TRUE(std::regex_search(issued.out, m, std::regex("^([0-9A-F]{16}) "))) << issued.out;

  const std::string text = Slurp("zhang.license");
  const auto read = license::License::Read(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->serial, m[1].str());
  EXPECT_EQ(read->course, "Go 入门");
  EXPECT_EQ(read->rights.plays, 20u);
  EXPECT_TRUE(read->rights.until);
  // The expected mark lists 30 then 8, so field order does not follow the option's order
  // "size=8,opacity=30". The interval stays that of a default-constructed mark, because --mark
  // names none.
  EXPECT_EQ(read->mark, (license::LicenseMark{30, 8, license::LicenseMark{}.interval}));
  // The register row begins with the serial, the label and the machine code in that order, so the
  // whole run of three is searched for.
  EXPECT_NE(Slurp("data/clipseal/register.csv").find(read->serial + ",张三 138****1234," + code),
            std::string::npos);

  // The licence is its body followed by a minisign signature that starts at "untrusted comment: ".
  // Splitting it there gives the two files minisign -V expects: the message and message.minisig
  // beside it.
  const std::size_t split = text.find("untrusted comment: ");
  Put("body", text.substr(0, split));
  Put("body.minisig", text.substr(split));
  // -H requires a prehashed signature, and -P gives the seller's public key from `seller show`.
  // When the check fails, the shell exits 0 if minisign is not installed and 1 otherwise, so the
  // check is skipped only where minisign is absent.
  EXPECT_EQ(run_program({"/bin/sh", "-c",
                         "minisign -V -H -q -P " + seller + " -m " + P("body") +
                             " || { command -v minisign >/dev/null || exit 0; exit 1; }"})
                .status,
            0);
}

TEST_F(CliptoolLicenseTest, WhoNamesTheBuyerOfACodeReadWholeMistypedOrInPart) {
  InitSeller();
  const std::string machine = MachineCode();
  const run_result issued =
      Tool({"license", "issue", "--course", "Go 入门", "--to", machine, "--label", "张三", "-o",
            P("zhang.license"), "--password-file", P("pw")});
  ASSERT_EQ(issued.status, 0) << issued.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(issued.out, m,
                                std::regex("^[0-9A-F]{16} \\S+ ([2-9A-Z]{4}-[2-9A-Z]{4}-"
                                           "[2-9A-Z]{4}-[2-9A-Z]{2})\n$")))
      << issued.out;
  const std::string code = m[1].str();
  // Two more buyers whose codes differ only in their last symbols, and a row of another shape.
  {
    // The second label is quoted because it holds a comma, as CSV needs.
    std::ofstream reg(P("data/clipseal/register.csv"), std::ios::app);
    reg << "0000000000000000,李四,m-li,Rust,unlimited,2026-01-02T03:04:05Z\n"
        << "0000000000000001,\"王五, 二班\",m-wang,Rust,unlimited,2026-02-03T04:05:06Z\n"
        << "not,a,row\n";
  }
  // FromSerial computes the code the tool would show for a serial, so the codes of the
  // hand-written rows are known without running issue.
  const std::string li = license::LicenseCode::FromSerial("0000000000000000");
  const std::string wang = license::LicenseCode::FromSerial("0000000000000001");
  std::string typo = code, swapped = code;
  // typo: index 6 is a symbol in the second group, after the dash at index 4. Choosing Y when the
  // symbol already is X makes sure it changes.
  typo[6] = typo[6] == 'X' ? 'Y' : 'X';
  // swapped: two neighbouring symbols exchanged. When both are the same the swap changes nothing,
  // so the next pair is tried.
  std::swap(swapped[0], swapped[1]);
  if (swapped == code) std::swap(swapped[2], swapped[3]);
  std::string lower = code;
  // The cast to unsigned char keeps tolower defined for every byte.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string gap = code;
  // gap: one symbol unreadable.
  gap[1] = '?';

  struct Case {
    std::string typed;
    int status;
    std::vector<std::string> named;  // labels printed
  };
  // The exact code and its four variants must all find the first buyer. The two hand-written codes
  // share their first 12 characters, ten symbols and two dashes, so that prefix names both and
  // gives status 1, while 13 characters tell them apart. A code that was never issued and a bare
  // "0000" name no one.
  const Case cases[] = {
      {code, 0, {"张三"}},
      {lower, 0, {"张三"}},
      {typo, 0, {"张三"}},
      {swapped, 0, {"张三"}},
      {gap, 0, {"张三"}},
      {li.substr(0, 12), 1, {"李四", "王五, 二班"}},
      {li.substr(0, 13), 0, {"李四"}},
      {wang, 0, {"王五, 二班"}},
      {license::LicenseCode::FromSerial("0000000000000002"), 1, {}},
      {"0000", 1, {}},
  };
  for (const auto& c : cases) {
    const run_result who = Tool({"license", "who", c.typed});
    EXPECT_EQ(who.status, c.status) << c.typed << '\n' << who.out << who.err;
    // Each buyer found is one output line, so the number of newlines must equal the number of
    // expected labels.
    EXPECT_EQ(static_cast<std::size_t>(std::count(who.out.begin(), who.out.end(), '\n')),
              c.named.size())
        << c.typed << '\n'
        << who.out;
    for (const auto& label : c.named) {
      // Labels are printed as "label <label> ", so a label with a comma comes out without its CSV
      // quotes.
      EXPECT_NE(who.out.find("label " + label + " "), std::string::npos) << c.typed << who.out;
    }
  }
  const run_result who = Tool({"license", "who", code});
  // The full line for the exact code shows the machine code, the course and the issue time. Only
  // the first two digits of the issue year are fixed here.
  EXPECT_NE(who.out.find("机器码 " + machine + "  course Go 入门  issued 20"), std::string::npos)
      << who.out;
}

TEST_F(CliptoolLicenseTest, RefusesBeforeWritingAnything) {
  InitSeller();
  std::string code = MachineCode();
  std::string typo = code;
  // One character of the machine code is changed. The tool must reject it as not a 机器码 instead of
  // issuing a licence for some other machine.
  typo[10] = typo[10] == 'q' ? 'p' : 'q';
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // A missing --to is a usage error with status 2; bad values give status 1. The refused values
  // are an impossible date, zero plays, a label with a newline, and three --mark settings the tool
  // refuses.
  const std::vector<Case> cases = {
      {{"--to", typo, "--label", "x", "--password-file", P("pw")}, 1, "not a 机器码"},
      {{"--to", code, "--label", "x", "--password-file", P("wrong")}, 1, "wrong password"},
      {{"--to", code, "--label", "x", "--until", "2031-02-30", "--password-file", P("pw")},
       1,
       "--until expects a date"},
      {{"--to", code, "--label", "x", "--plays", "0", "--password-file", P("pw")}, 1, "--plays"},
      {{"--to", code, "--label", "两行\n标签", "--password-file", P("pw")}, 1, "label"},
      {{"--label", "x", "--password-file", P("pw")}, 2, "--to and --label"},
      {{"--to", code, "--label", "x", "--mark", "opacity=5", "--password-file", P("pw")},
       1,
       "--mark expects"},
      {{"--to", code, "--label", "x", "--mark", "interval=60", "--password-file", P("pw")},
       1,
       "--mark expects"},
      {{"--to", code, "--label", "x", "--mark", "hidden=1", "--password-file", P("pw")},
       1,
       "--mark expects"},
  };
  for (const Case& c : cases) {
    // Every case writes to the same -o path, so a single exists check after each run covers all of
    // them.
    std::vector<std::string> args = {"license", "issue", "--course", "Go", "-o", P("out.license")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result run = Tool(args);
    EXPECT_EQ(run.status, c.status) << c.message << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(P("out.license"))) << c.message;
  }
  // No refused issue created the register, and InitSeller alone creates none either.
  EXPECT_FALSE(fs::exists(P("data/clipseal/register.csv")));
}

TEST_F(CliptoolLicenseTest, ACsvIssuesEveryRowOrNoneAndFillsTheRegister) {
  InitSeller();
  const std::string a = MachineCode();
  // Another buyer's machine.
  std::array<std::uint8_t, 32> secret{}, other{};
  // Random fills secret, and X25519Public derives its public half into other. Format turns that
  // into a 机器码, so the CSV can name a second machine without a second keyring.
  ASSERT_TRUE(license::LicenseCrypto::Random(secret) &&
              license::LicenseCrypto::X25519Public(secret, other));
  const std::string b = license::MachineCode::Format(other);
  fs::create_directory(P("out"));
  std::string typo = b;
  // The typo is in the third line of bad.csv, counting the header as the first line.
  typo[12] = typo[12] == 'q' ? 'p' : 'q';
  Put("bad.csv",
      "机器码,label,until,days,plays\n" + a + ",张三,,,\n" + typo + ",李四,2031-01-01\n");
  const run_result bad = Tool({"license", "issue", "--course", "Go", "--csv", P("bad.csv"), "-o",
                               P("out"), "--password-file", P("pw")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad.csv:3: not a 机器码"), std::string::npos) << bad.err;
  EXPECT_TRUE(fs::is_empty(P("out")));

  // good.csv has a quoted label containing a comma, a blank line and a CRLF line ending, all of
  // which must be accepted. The second row gives an end date, 30 days and 5 plays.
  Put("good.csv", "机器码,label,until,days,plays\n" + a + ",\"张三, 一班\",,,\n\n" + b +
                      ",李四,2031-01-01,30,5\r\n");
  const run_result good = Tool({"license", "issue", "--course", "Go", "--csv", P("good.csv"), "-o",
                                P("out"), "--password-file", P("pw")});
  ASSERT_EQ(good.status, 0) << good.err;
  std::vector<std::string> labels;
  // Every file in out is read whatever its name, so the test does not depend on how licence files
  // are named.
  for (const auto& entry : fs::directory_iterator(P("out"))) {
    std::ifstream in(entry.path(), std::ios::binary);
    const auto read = license::License::Read(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(read) << entry.path();
    labels.push_back(read->label);
    if (read->label == "李四") {
      EXPECT_EQ(read->rights.days, 30u);
      EXPECT_EQ(read->rights.plays, 5u);
    }
  }
  // Directory order is unspecified, so the labels are sorted before comparing.
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels, (std::vector<std::string>{"张三, 一班", "李四"}));
  const std::string reg = Slurp("data/clipseal/register.csv");
  // Two newlines means one row for each licence and none left by the refused bad.csv run.
  EXPECT_EQ(std::count(reg.begin(), reg.end(), '\n'), 2);
  EXPECT_NE(reg.find("\"张三, 一班\""), std::string::npos) << reg;
}

TEST_F(CliptoolLicenseTest, ALicensedLessonPlaysWithItsLicenceOnItsMachineOnly) {
  InitSeller();
  const std::string code = MachineCode();
  // The media begins with "FLV" and runs to 70005 bytes, more than one 65536-byte chunk, so cat
  // must join two chunks.
  std::string media = "FLV\x01\x05";
  // i * 7 % 251 gives byte values from 0 to 250, so a shifted or reordered chunk would not match.
  for (int i = 0; i < 70000; ++i) media += static_cast<char>(i * 7 % 251);
  Put("第1课.flv", media);
  // The lesson is sealed with --course and the seller's password instead of a media password,
  // which makes it a file for licensed playback.
  const run_result sealed =
      Tool({"seal", "--course", "Go 入门", P("第1课.flv"), "--password-file", P("pw")});
  ASSERT_EQ(sealed.status, 0) << sealed.err;
  const std::string lesson = P("第1课.flv.frmv");

  const run_result info = Tool({"info", lesson});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("for licensed playback"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Go 入门"), std::string::npos) << info.out;
  EXPECT_TRUE(std::regex_search(info.out, std::regex("seller ID: +[0-9A-F]{16}"))) << info.out;

  // Issues a licence for this machine, the same course and the same label, with the given rights
  // options added at the end.
  const auto issue = [&](const std::string& name, std::vector<std::string> rights) {
    std::vector<std::string> args = {"license", "issue", "--course",        "Go 入门",
                                     "--to",    code,    "--label",         "张三",
                                     "-o",      P(name), "--password-file", P("pw")};
    args.insert(args.end(), rights.begin(), rights.end());
    const run_result run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  issue("two-plays.license", {"--plays", "2"});
  issue("expired.license", {"--until", "2020-01-01"});
  issue("other-course.license", {});
  // The licence text is changed from "plays: 2" to "plays: 9", eight characters, without signing
  // it again.
  Put("edited.license", [&] {
    std::string text = Slurp("two-plays.license");
    text.replace(text.find("plays: 2"), 8, "plays: 9");
    return text;
  }());

  const auto cat = [&](const std::string& file, const std::string& license,
                       const std::string& machine = "machine-a") {
    std::vector<std::string> args = {"cat", file};
    // An empty licence name leaves out --license entirely.
    if (!license.empty()) args.insert(args.end(), {"--license", P(license)});
    return Tool(args, machine);
  };
  // info shows the licence's rights and counts no play.
  const run_result with_license = Tool({"info", lesson, "--license", P("two-plays.license")});
  EXPECT_EQ(with_license.status, 0) << with_license.err;
  // The rights line is column-aligned like the other info lines.
  EXPECT_NE(with_license.out.find("licence:       2 plays"), std::string::npos) << with_license.out;

  // The first of the two plays.
  const run_result played = cat(lesson, "two-plays.license");
  ASSERT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, media);

  // A lesson sealed after the licence was sold plays on it too.
  Put("第2课.flv", media.substr(0, 1000));
  ASSERT_EQ(
      Tool({"seal", "--course", "Go 入门", P("第2课.flv"), "--password-file", P("pw")}).status, 0);
  // The second play is spent on a different lesson, so plays are counted per licence across
  // lessons. The "plays used up" refusal below is therefore the third play.
  const run_result later = cat(P("第2课.flv.frmv"), "two-plays.license");
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.out, media.substr(0, 1000));

  struct Refusal {
    const char* what;
    run_result run;
    const char* message;
  };
  // The vector's elements are built in order, so every cat runs here, in this sequence, before any
  // check.
  const std::vector<Refusal> refusals = {
      {"no licence", cat(lesson, ""), "a licence is needed"},
      {"plays used up", cat(lesson, "two-plays.license"), "every play"},
      {"expired", cat(lesson, "expired.license"), "expired on"},
      {"edited", cat(lesson, "edited.license"), "damaged or altered"},
      {"moved key", cat(lesson, "other-course.license", "machine-b"),
       "does not open on this machine"},
  };
  for (const Refusal& r : refusals) {
    // Every refusal gives status 1 and writes no media bytes at all.
    EXPECT_EQ(r.run.status, 1) << r.what;
    EXPECT_TRUE(r.run.out.empty()) << r.what;
    EXPECT_NE(r.run.err.find(r.message), std::string::npos) << r.what << ": " << r.run.err;
  }

  // The clock set back more than a day refuses a licence with an end or a count.
  if (run_program({"/bin/sh", "-c", "command -v faketime"}).status == 0) {
    issue("until.license", {"--until", "2099-12-31"});
    // A successful play at the real time comes first, then the same licence is tried three days
    // back, which is more than one day.
    ASSERT_EQ(cat(lesson, "until.license").status, 0);
    const run_result back = run_program(
        {"/usr/bin/env", "XDG_DATA_HOME=" + P("data"), "CLIP_MACHINE_ID=" + P("machine-a"),
         // faketime preloads its library ahead of a sanitizer build's runtime, which then
         // refuses to start unless told that order is fine.
         "ASAN_OPTIONS=verify_asan_link_order=0", "faketime", "-f", "-3d", CLIPTOOL_PATH, "cat",
         lesson, "--license", P("until.license")});
    // The refusal must name the clock, not the licence.
    EXPECT_EQ(back.status, 1);
    EXPECT_NE(back.err.find("clock was set back"), std::string::npos) << back.err;
  }
}

}  // namespace
}  // namespace clip::tool
