#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "brackwen-platform/process.h"
#include "support/results.h"

// The probe: one line per reply, in order for plain requests, tagged with its id for those that run alongside.

namespace brackwen {
namespace {

using nlohmann::json;

TEST(CommandProbe, AnswersEachLineOnceAndTagsThoseThatRunAlongside) {
  // Many tagged requests answer on pool threads while the reading thread goes on answering plain ones: a torn,
  // doubled or lost line shows as a parse failure or a count other than one.
  constexpr int kTagged = 48;
  std::string input = R"({"cmd":"list_apfs_dir","args":{"volumeIndex":0,"path":"/"},"id":"two"})"
                      "\n\n";
  for (int id = 1; id <= kTagged; ++id) {
    input += fmt::format(R"({{"cmd":"get_app_info","id":{}}})"
                         "\n",
                         id);
    if (id == kTagged / 2) {
      input += R"({"cmd":"no_such_command"})"
               "\n"
               "not json\n";
    }
  }
  input += R"({"cmd":"close_apfs_source"})"
           "\n";
  const ProcessOutcome outcome = test::must(run_process({COMMAND_PROBE, {}, input}));
  EXPECT_EQ(outcome.exit_code, 0) << outcome.errors;

  std::vector<json> plain;
  std::map<json, int> replies_by_id;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    json reply = json::parse(line, nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << line;
    if (reply.contains("id")) {
      ++replies_by_id[reply["id"]];
      EXPECT_TRUE(line.starts_with(R"({"id":)")) << line;
    } else {
      plain.push_back(std::move(reply));
    }
  }
  std::map<json, int> once_each{{"two", 1}};
  for (int id = 1; id <= kTagged; ++id) once_each[id] = 1;
  EXPECT_EQ(replies_by_id, once_each);
  ASSERT_EQ(plain.size(), 3U);
  EXPECT_EQ(plain[0], json::parse(R"({"error":"Command no_such_command not found"})"));
  EXPECT_TRUE(plain[1].contains("error"));
  EXPECT_EQ(plain[2], json::parse(R"({"ok":null})"));
}

}  // namespace
}  // namespace brackwen
