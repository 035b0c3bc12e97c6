#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "brackwen-platform/process.h"
#include "support/results.h"

// The probe: one line per reply, in order for plain requests, tagged with its id for those that run alongside.

namespace brackwen {
namespace {

using nlohmann::json;

TEST(CommandProbe, AnswersEachLineAndTagsThoseThatRunAlongside) {
  const std::string input = R"({"cmd":"get_app_info","id":1})"
                            "\n"
                            R"({"cmd":"list_apfs_dir","args":{"volumeIndex":0,"path":"/"},"id":"two"})"
                            "\n"
                            "\n"
                            R"({"cmd":"no_such_command"})"
                            "\n"
                            "not json\n"
                            R"({"cmd":"close_apfs_source"})"
                            "\n";
  const ProcessOutcome outcome = test::must(run_process({COMMAND_PROBE, {}, input}));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;

  std::vector<json> plain;
  std::set<json> tagged;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    json reply = json::parse(line);
    if (reply.contains("id")) {
      tagged.insert(reply["id"]);
      EXPECT_TRUE(line.starts_with(R"({"id":)")) << line;
    } else {
      plain.push_back(std::move(reply));
    }
  }
  EXPECT_EQ(tagged, (std::set<json>{1, "two"}));
  ASSERT_EQ(plain.size(), 3U);
  EXPECT_EQ(plain[0], json::parse(R"({"error":"Command no_such_command not found"})"));
  EXPECT_TRUE(plain[1].contains("error"));
  EXPECT_EQ(plain[2], json::parse(R"({"ok":null})"));
}

}  // namespace
}  // namespace brackwen
