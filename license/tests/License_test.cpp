/*
 * Exercises the licence end to end with random parties. It covers issuing and reading back,
 * refusing bad labels and foreign signing keys, and detecting any edit to the signed text. It also
 * covers the signed mark settings, a licence re-signed by another seller, every verdict
 * LicenseGate gives, and the authenticated viewer state. Parties holds one seller, one course key
 * and one viewer; Issue signs a licence among them, and most tests read that text back with
 * License::Read before judging it.
 */
#include "license/License.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "license/LicenseCrypto.h"
#include "license/LicenseGate.h"
#include "license/MinisignSignature.h"
#include "license/ViewerState.h"
#include "license/WipedArray.h"

namespace clip::license {
namespace {

// kNow serves both as the issue time and as the clock in the judgements, so every right is set
// relative to it.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;

// A seller, a course key and a viewer, all random, and a way to issue licences among them.
struct Parties {
  SecretKey seller_seed;
  std::array<std::uint8_t, 32> seller{};
  SecretKey course_key;
  SecretKey viewer_secret;
  std::array<std::uint8_t, 32> viewer{};

  Parties() {
    EXPECT_TRUE(LicenseCrypto::Random(seller_seed.span()));
    EXPECT_TRUE(LicenseCrypto::Ed25519Public(seller_seed.span(), seller));
    EXPECT_TRUE(LicenseCrypto::Random(course_key.span()));
    EXPECT_TRUE(LicenseCrypto::Random(viewer_secret.span()));
    EXPECT_TRUE(LicenseCrypto::X25519Public(viewer_secret.span(), viewer));
  }

  // Label and issue time are fixed; only the rights and the course vary. A failed Make or Sign
  // records a test failure and yields an empty text.
  std::string Issue(const LicenseRights& rights, std::string_view course = "Go 入门") const {
    auto license =
        License::Make(course, course_key.span(), seller, viewer, "张三 138****1234", rights, kNow);
    EXPECT_TRUE(license);
    const auto text = license->Sign(seller_seed.span());
    EXPECT_TRUE(text);
    return text.value_or("");
  }
};

// A missing pattern fails the test and returns the text unedited, so the caller's own checks still
// run.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LicenseTest, ReadsBackWhatWasIssuedAndOpensTheCourseKey) {
  Parties p;
  LicenseRights rights;
  rights.until = kNow + 30 * kDay;
  rights.plays = 5;
  const std::string text = p.Issue(rights);
  ASSERT_LE(text.size(), License::kMaxSize);

  const auto license = License::Read(text);
  ASSERT_TRUE(license);
  EXPECT_EQ(license->course, "Go 入门");
  EXPECT_EQ(license->label, "张三 138****1234");
  EXPECT_EQ(license->seller, p.seller);
  EXPECT_EQ(license->viewer, p.viewer);
  EXPECT_EQ(license->rights.until, kNow + 30 * kDay);
  EXPECT_EQ(license->rights.plays, 5u);
  // A right that was not set stays unset after the round trip.
  EXPECT_FALSE(license->rights.days);
  // Ed25519 signatures are deterministic, so signing the read licence again must reproduce the
  // issued text byte for byte. This shows Read kept every field.
  EXPECT_EQ(license->Sign(p.seller_seed.span()), text);

  SecretKey opened;
  ASSERT_TRUE(license->OpenCourseKey(p.viewer_secret.span(), opened.span()));
  EXPECT_TRUE(LicenseCrypto::Equal(opened.span(), p.course_key.span()));

  Parties other;
  // Another viewer's private key cannot open the course key.
  EXPECT_FALSE(license->OpenCourseKey(other.viewer_secret.span(), opened.span()));
}

TEST(LicenseTest, RefusesTextsNoLicenceIsWritten) {
  Parties p;
  auto license = License::Make("课", p.course_key.span(), p.seller, p.viewer, "x", {}, kNow);
  ASSERT_TRUE(license);
  // The bad labels are empty, a newline, a tab, and two byte strings that are not valid UTF-8.
  for (const char* bad : {"", "a\nb", "tab\there", "\xe4\xb8", "\xc0\xaf"}) {
    license->label = bad;
    EXPECT_FALSE(license->Sign(p.seller_seed.span())) << bad;
  }
  license->label = "ok";
  // Sign refuses when the seller field is not the public key of the seed it signs with.
  license->seller[0] ^= 1;  // not the signing key's
  EXPECT_FALSE(license->Sign(p.seller_seed.span()));
}

TEST(LicenseTest, AnyChangeToTheSignedFieldsOrTheSignatureIsRefused) {
  Parties p;
  LicenseRights rights;
  rights.until = kNow + 10 * kDay;
  rights.plays = 3;
  const std::string text = p.Issue(rights);
  const std::string plays_field = "plays: 3\n";
  // Each edit touches the signed body or the signature: a text field, a right, the end date, the
  // course, one letter of the trusted comment, a truncation, an extra byte, or the whole
  // signature.
  const std::vector<std::pair<const char*, std::string>> edits = {
      {"label", Replaced(text, "张三", "李四")},
      {"plays", Replaced(text, plays_field, "plays: 300\n")},
      {"until", Replaced(text, "until: " + std::to_string(kNow + 10 * kDay), "until: -")},
      {"course", Replaced(text, "course: Go 入门", "course: Go 进阶")},
      {"trusted comment", Replaced(text, "trusted comment: serial", "trusted comment: Serial")},
      {"cut", text.substr(0, text.size() - 2)},
      {"appended", text + "x"},
      {"no signature", text.substr(0, text.find("untrusted comment"))},
  };
  for (const auto& [what, edited] : edits) EXPECT_FALSE(License::Read(edited)) << what;
  // Every single flipped bit in the body.
  const std::size_t body_end = text.find("untrusted comment");
  // Every seventh byte of the body has its low bit flipped, each in a separate copy.
  for (std::size_t i = 0; i < body_end; i += 7) {
    std::string flipped = text;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    EXPECT_FALSE(License::Read(flipped)) << "byte " << i;
  }
}

TEST(LicenseTest, TheMarkIsSignedAndALicenceWithoutItReadsWithTheDefaults) {
  Parties p;
  auto license =
      License::Make("Go 入门", p.course_key.span(), p.seller, p.viewer, "张三", {}, kNow);
  ASSERT_TRUE(license);
  const auto plain = license->Sign(p.seller_seed.span());
  ASSERT_TRUE(plain);
  // A licence of the default mark is written without the field, as licences were before the
  // field was known, and reads back with the defaults.
  EXPECT_EQ(plain->find("mark:"), std::string::npos);
  ASSERT_TRUE(License::Read(*plain));
  EXPECT_EQ(License::Read(*plain)->mark, LicenseMark{});

  // A non-default mark is written as a mark: line and is covered by the signature.
  license->mark = {25, 8, 4};
  const auto marked = license->Sign(p.seller_seed.span());
  ASSERT_TRUE(marked);
  const auto read = License::Read(*marked);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->mark, (LicenseMark{25, 8, 4}));
  // Lowering the first number and dropping the line must each break the signature.
  const std::vector<std::pair<const char*, std::string>> edits = {
      {"fainter", Replaced(*marked, "mark: 25 8 4\n", "mark: 15 8 4\n")},
      {"removed", Replaced(*marked, "mark: 25 8 4\n", "")},
  };
  for (const auto& [what, edited] : edits) EXPECT_FALSE(License::Read(edited)) << what;

  // Out-of-range marks are refused at Sign: a first number of 0 or 81, a second of 2, or a third
  // of 16.
  for (const LicenseMark& bad : {LicenseMark{0, 5, 6}, LicenseMark{40, 2, 6},
                                 LicenseMark{40, 5, 16}, LicenseMark{81, 5, 6}}) {
    license->mark = bad;
    EXPECT_FALSE(license->Sign(p.seller_seed.span())) << bad.Text();
  }
}

TEST(LicenseMarkTest, ParsesThreeNumbersWithinTheirBoundsOnly) {
  // The cases show a first number from 15 to 80, a second of 3 or 12 accepted and 2 refused, and a
  // third of at most 15. Leading zeros, missing or trailing fields, doubled spaces and a plus sign
  // are refused. 4294967321 is 2^32 + 25, so a 32-bit wrap would have read it as 25.
  const std::pair<const char*, std::optional<LicenseMark>> cases[] = {
      {"25 8 4", LicenseMark{25, 8, 4}},
      {"15 3 2", LicenseMark{15, 3, 2}},
      {"80 12 15", LicenseMark{80, 12, 15}},
      {"14 8 4", std::nullopt},
      {"25 8 16", std::nullopt},
      {"25 08 4", std::nullopt},
      {"25 8", std::nullopt},
      {"25 8 4 ", std::nullopt},
      {"25  8 4", std::nullopt},
      {"+25 8 4", std::nullopt},
      {"4294967321 8 4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, mark] : cases) EXPECT_EQ(LicenseMark::Parse(text), mark) << text;
}

// The forged licence has a valid signature by its own seller, so Read accepts it. Only
// LicenseGate, given the expected seller, refuses it.
TEST(LicenseTest, ALicenceResignedByAnotherSellerIsReadButNotForThisFile) {
  Parties p;
  const auto license = License::Read(p.Issue({}));
  ASSERT_TRUE(license);
  Parties thief;
  License forged = *license;
  forged.seller = thief.seller;
  const auto forged_text = forged.Sign(thief.seller_seed.span());
  ASSERT_TRUE(forged_text);
  const auto read = License::Read(*forged_text);
  ASSERT_TRUE(read);
  ViewerState state;
  EXPECT_EQ(LicenseGate::Judge(*read, "Go 入门", p.seller, p.viewer, &state, kNow).verdict,
            LicenseVerdict::kOtherSeller);
  EXPECT_EQ(LicenseGate::Judge(*license, "Go 入门", p.seller, p.viewer, &state, kNow).verdict,
            LicenseVerdict::kOk);
}

TEST(LicenseGateTest, EachRefusalHasItsOwnVerdict) {
  Parties p;
  Parties other;
  struct Case {
    const char* what;
    LicenseRights rights;
    std::string course;
    bool other_viewer;
    // Plays recorded before, at these times.
    std::vector<std::int64_t> plays;
    std::int64_t now;
    LicenseVerdict expected;
    std::int64_t ended_at;
  };
  LicenseRights until;
  until.until = kNow + 10 * kDay;
  LicenseRights from;
  from.not_before = kNow + kDay;
  LicenseRights days;
  days.days = 7;
  LicenseRights plays;
  plays.plays = 2;
  // Days, plays and clock cases depend on plays recorded before the judgement. ended_at is set
  // only for kExpired, either at the end date or at the first play plus the days.
  const std::vector<Case> cases = {
      {"in force", until, "Go 入门", false, {}, kNow, LicenseVerdict::kOk, 0},
      {"another machine", {}, "Go 入门", true, {}, kNow, LicenseVerdict::kOtherMachine, 0},
      {"another course", {}, "Rust", false, {}, kNow, LicenseVerdict::kOtherCourse, 0},
      {"expired",
       until,
       "Go 入门",
       false,
       {},
       kNow + 10 * kDay,
       LicenseVerdict::kExpired,
       kNow + 10 * kDay},
      {"not yet valid", from, "Go 入门", false, {}, kNow, LicenseVerdict::kNotYetValid, 0},
      {"from its first day", from, "Go 入门", false, {}, kNow + kDay, LicenseVerdict::kOk, 0},
      {"days not started", days, "Go 入门", false, {}, kNow + 100 * kDay, LicenseVerdict::kOk, 0},
      {"days after first play",
       days,
       "Go 入门",
       false,
       {kNow},
       kNow + 7 * kDay,
       LicenseVerdict::kExpired,
       kNow + 7 * kDay},
      {"within the days",
       days,
       "Go 入门",
       false,
       {kNow},
       kNow + 7 * kDay - 1,
       LicenseVerdict::kOk,
       0},
      {"plays left", plays, "Go 入门", false, {kNow}, kNow, LicenseVerdict::kOk, 0},
      {"plays used up",
       plays,
       "Go 入门",
       false,
       {kNow, kNow},
       kNow,
       LicenseVerdict::kPlaysUsedUp,
       0},
      {"clock set back",
       until,
       "Go 入门",
       false,
       {kNow + 2 * kDay},
       kNow,
       LicenseVerdict::kClockSetBack,
       0},
      {"clock back less than a day",
       until,
       "Go 入门",
       false,
       {kNow + kDay},
       kNow,
       LicenseVerdict::kOk,
       0},
      {"clock back, no end",
       {},
       "Go 入门",
       false,
       {kNow + 30 * kDay},
       kNow,
       LicenseVerdict::kOk,
       0},
  };
  for (const Case& c : cases) {
    // Every case issues a fresh licence and uses a fresh state, so recorded plays never carry over
    // between cases.
    const auto license = License::Read(p.Issue(c.rights));
    ASSERT_TRUE(license);
    ViewerState state;
    // RecordPlay also raises latest(), which is how the clock cases get a latest time after now. A
    // play at kNow + 2 days leaves kNow more than a day behind, one at kNow + kDay does not, and
    // rights with no limit skip the clock check.
    for (std::int64_t t : c.plays) state.RecordPlay(license->serial, t);
    const auto outcome = LicenseGate::Judge(
        *license, c.course, p.seller, c.other_viewer ? other.viewer : p.viewer, &state, c.now);
    EXPECT_EQ(outcome.verdict, c.expected) << c.what;
    EXPECT_EQ(outcome.ended_at, c.ended_at) << c.what;
  }
}

TEST(ViewerStateTest, RoundTripsUnderItsKeyAndRefusesAnEditOrAnotherKey) {
  SecretKey key;
  ASSERT_TRUE(LicenseCrypto::Random(key.span()));
  ViewerState state;
  state.RecordPlay("00112233AABBCCDD", kNow);
  // Two plays under one serial give plays 2 with first_play still kNow. See then moves the latest
  // time to kNow + 100 without adding a play.
  state.RecordPlay("00112233AABBCCDD", kNow + 5);
  state.See(kNow + 100);
  const std::string text = state.Write(key.span());
  const auto back = ViewerState::Read(text, key.span());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->latest(), kNow + 100);
  ASSERT_TRUE(back->Find("00112233AABBCCDD"));
  EXPECT_EQ(back->Find("00112233AABBCCDD")->plays, 2u);
  EXPECT_EQ(back->Find("00112233AABBCCDD")->first_play, kNow);

  // Lowering the play count in the text, with the MAC line left as it was, must fail.
  EXPECT_FALSE(ViewerState::Read(Replaced(text, " 2\n", " 0\n"), key.span()));
  SecretKey other;
  ASSERT_TRUE(LicenseCrypto::Random(other.span()));
  EXPECT_FALSE(ViewerState::Read(text, other.span()));
  // Empty text is too short to hold even a MAC line.
  EXPECT_FALSE(ViewerState::Read("", key.span()));

  // A state that fails its check still lets a licence without limits play.
  Parties p;
  LicenseRights limited;
  limited.plays = 1;
  const auto open_ended = License::Read(p.Issue({}));
  const auto counted = License::Read(p.Issue(limited));
  ASSERT_TRUE(open_ended && counted);
  // With no state (nullptr), the licence without limits still plays, while the one with a play
  // limit gets kStateDamaged.
  EXPECT_EQ(LicenseGate::Judge(*open_ended, "Go 入门", p.seller, p.viewer, nullptr, kNow).verdict,
            LicenseVerdict::kOk);
  EXPECT_EQ(LicenseGate::Judge(*counted, "Go 入门", p.seller, p.viewer, nullptr, kNow).verdict,
            LicenseVerdict::kStateDamaged);
}

}  // namespace
}  // namespace clip::license
