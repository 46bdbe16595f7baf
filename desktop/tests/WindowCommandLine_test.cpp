/*
 * Tests WindowCommandLine::Parse through ParseArguments, which builds an argv behind a fixed
 * program path and captures what Parse writes to standard output and standard error. An empty
 * exitStatus means the window is to run, with the parsed file or none. Status 0 follows --version,
 * --help and -h, which print only to standard output; status 2 follows bad usage and puts the
 * usage text on standard error only.
 */
#include "desktop/WindowCommandLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ClipVersion.h"

namespace clip::desktop {

namespace {

struct Outcome {
  WindowCommandLine commandLine;
  std::string out;
  std::string err;
};

Outcome ParseArguments(std::vector<std::string> arguments) {
  // The program's name goes first without an insert at the front, which GCC's optimiser
  // takes for a possible null dereference (-Wnull-dereference).
  std::string program = "/usr/bin/clipview";
  // The argv pointers point into program and into the by-value arguments vector, both alive until
  // Parse returns; data() on a non-const string gives the char* that argv needs.
  std::vector<char*> argv{program.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  std::ostringstream out;
  std::ostringstream err;
  // The two strings start empty and are filled only after Parse has written to the streams.
  Outcome outcome{WindowCommandLine::Parse(static_cast<int>(argv.size()), argv.data(), "clipview",
                                           "clipview: plays protected videos.", out, err),
                  {},
                  {}};
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

TEST(WindowCommandLine, RunsWithTheFileOrWithout) {
  const struct {
    std::vector<std::string> arguments;
    std::string file;
  } cases[] = {
      {{}, ""},
      {{"film.flv.frmv"}, "film.flv.frmv"},
      {{"/media/视频 一.frmv"}, "/media/视频 一.frmv"},
      {{"/tmp/bad-\xff\xfe.frmv"}, "/tmp/bad-\xff\xfe.frmv"},  // not UTF-8: same bytes back
      {{"--", "--version"}, "--version"},                      // a file that looks like an option
      {{"film.frmv", "--"}, "film.frmv"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = ParseArguments(c.arguments);
    // The file name labels a case that wrongly ended with a status.
    EXPECT_FALSE(outcome.commandLine.exitStatus.has_value()) << c.file;
    EXPECT_EQ(outcome.commandLine.file, c.file);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(WindowCommandLine, VersionAndHelpAnswerOnStandardOutputAndEnd) {
  const Outcome version = ParseArguments({"--version"});
  EXPECT_EQ(version.commandLine.exitStatus, 0);
  EXPECT_EQ(version.out, std::string("clipview ") + kVersion + "\n");
  EXPECT_EQ(version.err, "");

  for (const char* help : {"--help", "-h"}) {
    const Outcome outcome = ParseArguments({help});
    EXPECT_EQ(outcome.commandLine.exitStatus, 0) << help;
    EXPECT_NE(outcome.out.find("clipview: plays protected videos."), std::string::npos);
    EXPECT_NE(outcome.out.find("--version"), std::string::npos);
    EXPECT_NE(outcome.out.find("FILE"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(WindowCommandLine, BadUsageEndsWithStatusTwoAndTheUsageOnStandardError) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--bogus"}, {"a.frmv", "b.frmv"}, {"-x", "a.frmv"}}) {
    const Outcome outcome = ParseArguments(arguments);
    EXPECT_EQ(outcome.commandLine.exitStatus, 2) << arguments.front();
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("Usage"), std::string::npos) << outcome.err;
  }
}

}  // namespace

}  // namespace clip::desktop
