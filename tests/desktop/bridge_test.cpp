/*
 * Drives a Bridge through three in-memory doubles, so each test sees both the reply a page would
 * get and what reached the back end, the file pickers or the window. The fixture's call() pushes
 * one command in and returns its single reply as a value. Application commands end up in the sink,
 * while plugin commands are checked against the caller and answered by the bridge with the
 * pickers, the window or its own listener table. Subscriptions made by one command stay in the
 * bridge, so the event test depends on the order of its calls.
 */
#include "desktop/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brackwen {
namespace {

struct RecordingSink final : CommandSink {
  std::vector<std::pair<std::string, std::string>> calls;
  void invoke(std::string name, std::string args_json, ReplyCallback reply) override {
    // Recorded before the reply goes out, so the entry already exists when the reply callback
    // runs.
    calls.emplace_back(name, args_json);
    reply({true, R"({"answered":")" + name + "\"}"});
  }
};

struct ScriptedPickers final : NativePickers {
  std::vector<PickerRequest> requests;
  // Holds the outcome of the next pick: nullopt stands for no choice at all, which is distinct
  // from a present but empty list.
  std::optional<std::vector<std::string>> answer;
  void pick(const PickerRequest& request, PickerDone done) override {
    requests.push_back(request);
    // Answers before pick() returns, which call() relies on to have a reply in hand.
    done(answer);
  }
};

struct CountingWindow final : WindowControl {
  int destroyed = 0;
  void destroy() override { ++destroyed; }
};

struct BridgeTest : testing::Test {
  RecordingSink sink;
  ScriptedPickers pickers;
  CountingWindow window;
  // Must stay below the three doubles: members are initialised in declaration order and destroyed
  // in reverse, so the bridge never outlives what it was built from.
  Bridge bridge{sink, pickers, window};

  // The default caller is the main window showing the application's own page; tests of refusal
  // override one half of that pair.
  CommandReply call(std::string name, std::string args = "{}", CommandCaller caller = {"main", true}) {
    std::optional<CommandReply> reply;
    // The callback writes to a local by reference, so it must run before this function returns. A
    // second reply is reported as a failure rather than silently replacing the first.
    bridge.call(std::move(name), std::move(args), caller, [&reply](CommandReply r) {
      EXPECT_FALSE(reply) << "answered twice";
      reply = std::move(r);
    });
    EXPECT_TRUE(reply) << "not answered";
    // A missing reply has already failed the test above; the default value lets the caller go on
    // without reading an empty optional.
    return reply.value_or(CommandReply{});
  }
};

TEST_F(BridgeTest, HandsApplicationCommandsToTheBackEndAsTheyCame) {
  const CommandReply reply = call("list_apfs_dir", R"({"volumeIndex":0,"path":"/"})");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, R"({"answered":"list_apfs_dir"})");
  ASSERT_EQ(sink.calls.size(), 1U);
  // Compared as text, so parsing and rewriting the arguments on the way would fail here if it
  // changed spacing or key order.
  EXPECT_EQ(sink.calls[0].second, R"({"volumeIndex":0,"path":"/"})");
}

TEST_F(BridgeTest, RefusesWindowCommandsOutsideTheGrantsAndNamesGrantedOnesItLacks) {
  // The two messages tell two refusals apart: "not found" is for a command that is granted but has
  // no handler, "not allowed by ACL" for one outside the grants, whether or not its plugin exists.
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"plugin:window|title", "Command plugin:window|title not found"},
      {"plugin:event|emit", "Command plugin:event|emit not found"},
      {"plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:nothing|at_all", "Command plugin:nothing|at_all not allowed by ACL"},
  };
  for (const auto& c : cases) {
    const CommandReply reply = call(c.command);
    EXPECT_FALSE(reply.ok) << c.command;
    EXPECT_EQ(reply.text, c.error);
  }
  // A refused plugin command must not fall through to the back end as if it were an application
  // command.
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(BridgeTest, DestroysTheWindowOnlyForItsOwnPage) {
  // Each refused call breaks just one condition, first the page and then the window label, so
  // neither check can stand in for the other.
  EXPECT_EQ(call("plugin:window|destroy", "{}", {"main", false}).text,
            "Command plugin:window|destroy not allowed by ACL");
  EXPECT_EQ(call("plugin:window|destroy", "{}", {"other", true}).text,
            "Command plugin:window|destroy not allowed by ACL");
  EXPECT_EQ(window.destroyed, 0);
  const CommandReply reply = call("plugin:window|destroy");
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(window.destroyed, 1);
}

TEST_F(BridgeTest, AnswersNothingToAPageThatIsNotTheApplicationsOwn) {
  // One plugin command and one application command, because the latter is not in the grant table
  // and still has to be refused for a foreign page.
  for (const auto* command : {"plugin:event|listen", "list_apfs_dir"}) {
    const CommandReply reply = call(command, "{}", {"main", false});
    EXPECT_EQ(reply.text, std::string("Command ") + command + " not allowed by ACL");
  }
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(BridgeTest, DeliversEventsToTheirListenersUntilTheyUnlisten) {
  // The reply to listen is the subscription's id as JSON text, which is why it can be spliced into
  // later messages and arguments unquoted.
  const CommandReply drop = call("plugin:event|listen", R"({"event":"brackwen://drag-drop","handler":7})");
  const CommandReply leave = call("plugin:event|listen", R"({"event":"brackwen://drag-leave","handler":8})");
  ASSERT_TRUE(drop.ok && leave.ok);
  EXPECT_NE(drop.text, leave.text);

  // Handler 7 comes back as the callback to run, while the id goes inside the message. With an id
  // of 1, the message would hold "id":1 followed by the payload as given.
  const auto calls = bridge.deliveries(kDragDropEvent, R"({"paths":["/a b"]})");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].callback, 7U);
  EXPECT_EQ(calls[0].message,
            R"({"event":"brackwen://drag-drop","id":)" + drop.text + R"(,"payload":{"paths":["/a b"]}})");

  // Unlisten goes by the id that listen returned, not by the handler number, and leaves the other
  // event's listener in place.
  EXPECT_TRUE(call("plugin:event|unlisten", R"({"event":"brackwen://drag-drop","eventId":)" + drop.text + "}").ok);
  EXPECT_TRUE(bridge.deliveries(kDragDropEvent, "null").empty());
  EXPECT_EQ(bridge.deliveries(kDragLeaveEvent, "null").size(), 1U);

  // A page that comes next has callbacks of its own under the same numbers.
  bridge.forget_page();
  EXPECT_TRUE(bridge.deliveries(kDragLeaveEvent, "null").empty());
}

TEST_F(BridgeTest, RejectsMalformedSubscriptionsWithTheArgumentAtFault) {
  EXPECT_EQ(call("plugin:event|listen", R"({"handler":1})").text,
            "invalid args `event` for command `plugin:event|listen`: missing required key event");
  EXPECT_EQ(call("plugin:event|listen", R"({"event":"e","handler":-1})").text,
            "invalid args `handler` for command `plugin:event|listen`: expected a callback id");
  // An array is valid JSON but has no keys, so the error names the argument being looked up and
  // gives the wrong container as the reason.
  EXPECT_EQ(call("plugin:event|unlisten", "[]").text,
            "invalid args `eventId` for command `plugin:event|unlisten`: the arguments are not a JSON object");
}

TEST_F(BridgeTest, PassesPickerOptionsOnAndAnswersAsThePageExpects) {
  const std::string open_images =
      R"({"options":{"multiple":false,"directory":false,"filters":[{"name":"APFS Disk Images","extensions":["dmg","img"]}]}})";
  // The reply's shape follows the request: a bare string for a single choice, an array when
  // multiple is set. No choice and an empty list both become null, so the page has one case to
  // test for.
  const struct {
    const char* command;
    std::string args;
    std::optional<std::vector<std::string>> chosen;
    const char* answer;
  } cases[] = {
      {"plugin:dialog|open", open_images, std::nullopt, "null"},
      {"plugin:dialog|open", open_images, std::vector<std::string>{"/images/a.dmg"}, R"("/images/a.dmg")"},
      {"plugin:dialog|open", R"({"options":{"multiple":true}})", std::vector<std::string>{"/a", "/b"},
       R"(["/a","/b"])"},
      {"plugin:dialog|open", R"({"options":{"multiple":true}})", std::vector<std::string>{}, "null"},
      {"plugin:dialog|save", R"({"options":{"defaultPath":"apfs-backup.img","multiple":true}})",
       std::vector<std::string>{"/x.img"}, R"("/x.img")"},
  };
  for (const auto& c : cases) {
    // Set before the call, since the picker answers from it during the call.
    pickers.answer = c.chosen;
    const CommandReply reply = call(c.command, c.args);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.text, c.answer) << c.args;
  }
  // Requests pile up across the cases, so each index below is the position of its case in the
  // table.
  ASSERT_EQ(pickers.requests.size(), 5U);
  EXPECT_EQ(pickers.requests[0].filters.at(0).name, "APFS Disk Images");
  EXPECT_EQ(pickers.requests[0].filters.at(0).extensions, (std::vector<std::string>{"dmg", "img"}));
  EXPECT_TRUE(pickers.requests[2].multiple);
  EXPECT_TRUE(pickers.requests[4].save);
  // The save case asked for multiple as well; the option is dropped, which fits its answer being
  // one bare string.
  EXPECT_FALSE(pickers.requests[4].multiple);
  EXPECT_EQ(pickers.requests[4].default_path, "apfs-backup.img");
}

// Byte 0xFF cannot occur in UTF-8, so it comes out as U+FFFD, the bytes EF BF BD. The expected
// text is split because a raw string would keep those escapes as literal characters.
TEST(BridgePayloads, CarryPathsThatAreNotUtf8WithoutFailing) {
  EXPECT_EQ(drag_payload({"/m\xff.dmg"}, 1, 2), R"({"paths":["/m)"
                                                "\xEF\xBF\xBD"
                                                R"(.dmg"],"position":{"x":1.0,"y":2.0}})");
}

}  // namespace
}  // namespace brackwen
