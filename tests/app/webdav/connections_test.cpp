/*
 * Exercises a running drive over real loopback connections: how many clients it serves at once,
 * how it cuts off slow or silent ones, and how it survives hang-ups, stops and exceptions. Each
 * test starts a drive through its own DriveRegistry and talks to the port reported or chosen for
 * it. Whole requests go through ask, while RawClient is used where a test must control when bytes
 * are sent and read. Several outcomes depend on time, so the sleeps and limits are part of what is
 * tested.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/webdav/drive_registry.h"
#include "app/webdav/drive_server.h"
#include "dav_client.h"
#include "drives.h"
#include "support/host_files.h"

namespace brackwen::test {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Steps on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". An empty part would count once per position, the end included.
size_t count_of(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

/// Asks until the drive answers with `status`, for a few seconds at most.
bool answers_within_seconds(uint16_t port, std::string_view status) {
  // Polling is needed because the drive notices a closed connection on its own threads, some time
  // after the client is gone. The deadline is checked between requests, so a slow last request can
  // run past it. The drive must hold a file named "a b.txt".
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (ask(port, "GET", "/a%20b.txt").status == status) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

TEST(DavConnections, The33rdConnectionIsTurnedAwayUntilASlotFrees) {
  DriveRegistry drives;
  const uint16_t port = must(drives.start_volume_drive(sample_container(), 0, std::nullopt, 0, false)).info.port;
  std::vector<std::unique_ptr<RawClient>> idle;
  idle.reserve(32);
  // These clients connect and send nothing, which is enough to occupy a slot each. They are kept
  // in the vector because destroying one would give its slot back.
  for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawClient>(port));

  // It is answered at once and whole, although its request is never read. The client reads late, as a busy one does,
  // so that a reset of the connection would have discarded the answer.
  const RawClient extra(port);
  extra.send("PROPFIND / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" + std::string(100'000, 'x'));
  std::this_thread::sleep_for(milliseconds(300));
  const HttpAnswer refused = parse_answer(extra.receive_all(milliseconds(5000)));
  EXPECT_EQ(refused.status, "503 Service Unavailable");
  EXPECT_EQ(refused.body, "Too many concurrent connections");

  idle.pop_back();
  EXPECT_TRUE(answers_within_seconds(port, "200 OK"));
}

TEST(DavConnections, ClientsAtOnceEachGetTheirWholeAnswer) {
  DriveRegistry drives;
  const uint16_t port = must(drives.start_volume_drive(sample_container(), 0, std::nullopt, 0, false)).info.port;
  // Must be the same generated text that the sample container stores under /Docs/squeezed.txt.
  const std::string expected(chars_of(Content::prose(700'000).bytes()));
  std::vector<std::string> bodies(16);
  std::vector<std::thread> clients;
  clients.reserve(bodies.size());
  for (std::string& body : bodies) {
    // Each thread writes to its own string in a vector that is already at full size, so no lock is
    // needed and the references stay valid. The bodies are read only after the joins.
    clients.emplace_back([&body, port] { body = ask(port, "GET", "/Docs/squeezed.txt").body; });
  }
  for (std::thread& client : clients) client.join();
  // Comparing inside EXPECT_TRUE makes a failure print the length received instead of two texts of
  // 700,000 characters.
  for (const std::string& body : bodies) EXPECT_TRUE(body == expected) << body.size();
}

TEST(DavConnections, AMultiStatusOfTwentyThousandEntriesArrivesWholeAfterARequestBody) {
  const TempFolder root;
  // Each stream is a temporary that closes at the end of its statement, so all files are written
  // out before the drive starts.
  for (int i = 0; i < 20'000; ++i) std::ofstream(root / ("file-" + std::to_string(i) + ".txt")) << i;
  DriveRegistry drives;
  const uint16_t port = must(drives.start_folder_drive(root.path(), 0, "Many", 0, false)).info.port;
  // The padding is white space after the root element, which XML allows, so the request stays
  // valid while its body grows past 100,000 bytes.
  const std::string body =
      R"(<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:allprop/></D:propfind>)" +
      std::string(100'000, ' ');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const RawClient client(port);
    client.send("PROPFIND / HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
    std::this_thread::sleep_for(milliseconds(300));
    const HttpAnswer answer = parse_answer(client.receive_all());
    // Stops the test at a wrong status, because the header lookup below would throw if the header
    // were absent.
    ASSERT_EQ(answer.status, "207 Multi-Status");
    EXPECT_EQ(answer.headers.at("transfer-encoding"), "chunked");
    EXPECT_TRUE(answer.whole);
    // Depth 1 covers the folder itself as well as its children: 20,000 files and 1 folder. Closing
    // tags do not match, since they begin with "</".
    EXPECT_EQ(count_of(answer.body, "<D:response>"), 20'001U);
    EXPECT_TRUE(answer.body.ends_with("</D:multistatus>"));
  }
}

TEST(DavConnections, ADownloadEndsCleanlyWhenTheClientHangsUpOrTheDriveStops) {
  ImageBuilder builder;
  builder.volume("Big").sparse_file("/big.bin", uint64_t{4} << 30).file("/small.txt", "small");
  const auto container = must(Container::open(std::make_shared<MemorySource>(builder.build().bytes)));
  DriveRegistry drives;
  // The port is fixed up front, not left to the drive, because the restart at the end has to take
  // the same one again.
  const uint16_t port = free_port();
  const DriveInfo first = must(drives.start_volume_drive(container, 0, std::nullopt, port, false)).info;

  // A client that hangs up mid-download costs the drive nothing, and the process no signal.
  {
    const RawClient quitter(port);
    quitter.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waiting for the first bytes makes sure the download is under way before the end of the scope
    // hangs up.
    EXPECT_FALSE(quitter.receive_some().empty());
  }
  EXPECT_EQ(ask(port, "GET", "/small.txt").body, "small");

  const RawClient client(port);
  client.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string head = client.receive_some();
  const auto before_stop = Clock::now();
  // The client is not reading at this point and 4 GiB cannot fit in the socket buffers, so the
  // stop has to break off an answer that is still being sent.
  EXPECT_TRUE(drives.stop_drive(first.id));
  EXPECT_LT(Clock::now() - before_stop, milliseconds(2000));
  const std::string received = head + client.receive_all(milliseconds(10'000));
  EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
  // A complete answer would be 4 GiB plus its head, so anything shorter shows that the download
  // was cut.
  EXPECT_LT(received.size(), uint64_t{4} << 30);

  must(drives.start_volume_drive(container, 0, std::nullopt, port, false));
  EXPECT_EQ(ask(port, "GET", "/small.txt").body, "small");
}

/// A disk in memory whose reads throw once told to, as when memory runs out.
class ThrowingSource final : public BlockSource {
 public:
  explicit ThrowingSource(Bytes bytes) : inner_(std::move(bytes)) {}

  uint64_t size() const override { return inner_.size(); }
  uint32_t sector_size() const override { return inner_.sector_size(); }
  std::string_view kind_name() const override { return inner_.kind_name(); }
  BlockResult<void> read_at(uint64_t offset, MutableByteView buffer) const override {
    // Throws instead of returning a failed BlockResult, so the fault travels as an exception and
    // not along the ordinary error path.
    if (throwing) throw std::bad_alloc();
    return inner_.read_at(offset, buffer);
  }

  // Atomic because the test thread flips it while the drive's threads may be reading. It starts
  // out false so that the container can be opened.
  std::atomic<bool> throwing = false;

 private:
  MemorySource inner_;
};

TEST(DavConnections, AFaultWhileServingEndsOnlyThatRequest) {
  ImageBuilder builder;
  builder.volume("Data").file("/big.txt", Content::prose(300'000)).file("/small.txt", "small");
  const auto source = std::make_shared<ThrowingSource>(builder.build().bytes);
  const auto container = must(Container::open(source));
  DriveRegistry drives;
  const DriveInfo drive = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info;

  source->throwing = true;
  const HttpAnswer cut = ask(drive.port, "GET", "/big.txt");
  // Holds both for an error answer and for a body that breaks off midway; which of them comes is
  // left open.
  EXPECT_LT(cut.body.size(), 300'000U);
  source->throwing = false;
  EXPECT_EQ(ask(drive.port, "GET", "/small.txt").body, "small");
  EXPECT_EQ(drives.list_drives().size(), 1U);
}

TEST(DavConnections, AClientThatSaysNothingIsAnsweredAfterTenSeconds) {
  DriveRegistry drives;
  const uint16_t port = must(drives.start_volume_drive(sample_container(), 0, std::nullopt, 0, false)).info.port;
  const RawClient silent(port);
  const auto start = Clock::now();
  const HttpAnswer answer = parse_answer(silent.receive_all(milliseconds(15'000)));
  // The clock starts after the connection is made, so slightly under ten seconds can be measured;
  // the half second allows for that.
  EXPECT_GE(Clock::now() - start, milliseconds(9'500));
  EXPECT_EQ(answer.status, "408 Request Timeout");
}

/// Every slot taken by a client of one kind; `hold` runs on its own thread until `done`.
void hold_every_slot(uint16_t port, const std::function<void(const RawClient&)>& start,
                     const std::function<void(const RawClient&)>& again, std::atomic<bool>& done,
                     std::vector<std::string>& answers) {
  std::vector<std::unique_ptr<RawClient>> clients;
  for (size_t i = 0; i < kMaxDriveConnections; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    start(*clients.back());
  }
  // Runs until the caller sets `done`, and goes on calling `again` even for clients the drive has
  // already cut off. The answers are collected afterwards, so the caller must join this thread
  // before reading them.
  while (!done) {
    for (const auto& client : clients) again(*client);
    std::this_thread::sleep_for(milliseconds(100));
  }
  for (const auto& client : clients) answers.push_back(client->receive_some(milliseconds(100)));
}

TEST(DavConnections, SlowClientsHoldNoSlotPastTheirDeadline) {
  ImageBuilder builder;
  builder.volume("Big").sparse_file("/big.bin", uint64_t{4} << 30).file("/a b.txt", "hello world\n");
  const auto container = must(Container::open(std::make_shared<MemorySource>(builder.build().bytes)));
  // One second each, so that a case need not wait out the ten seconds a silent client gets by
  // default.
  const ConnectionLimits limits{.head_deadline = milliseconds(1000), .send_timeout = milliseconds(1000)};
  DriveRegistry drives(limits);
  const uint16_t port = must(drives.start_volume_drive(container, 0, std::nullopt, 0, false)).info.port;

  struct Case {
    const char* name;
    std::function<void(const RawClient&)> start;
    std::function<void(const RawClient&)> again;
    // With these limits it comes to 1000 + 1500 = 2500 ms in both cases.
    milliseconds longest;  ///< that a fresh client may be kept out
    std::string_view answer_starts;
  };
  const Case cases[] = {
      // One byte of a head every tenth of a second, for ever.
      {"trickling heads", [](const RawClient& c) { c.send("G"); }, [](const RawClient& c) { c.send("E"); },
       limits.head_deadline + milliseconds(1500), "HTTP/1.1 408 Request Timeout"},
      // A whole request for a large file, whose answer is never read.
      {"downloads never read", [](const RawClient& c) { c.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); },
       [](const RawClient&) {}, limits.send_timeout + milliseconds(1500), "HTTP/1.1 200 OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> done = false;
    std::vector<std::string> answers;
    std::thread holder([&] { hold_every_slot(port, c.start, c.again, done, answers); });
    // Gives the holder time to fill the slots; otherwise the first request below could still find
    // one free.
    std::this_thread::sleep_for(milliseconds(200));
    const auto start = Clock::now();
    // Failures up to the join must not return early: destroying a thread that is still joinable
    // ends the process.
    EXPECT_EQ(ask(port, "GET", "/a%20b.txt").status, "503 Service Unavailable");
    // Trickled bytes must not renew the head deadline, nor an unread download its send timeout, or
    // this loop would run to its limit and the check after it would fail.
    while (Clock::now() - start < c.longest && ask(port, "GET", "/a%20b.txt").status != "200 OK")
      std::this_thread::sleep_for(milliseconds(50));
    EXPECT_LT(Clock::now() - start, c.longest);
    done = true;
    holder.join();
    // A holder that had been turned away would show a 503 here, so this also confirms that each
    // one really had a slot.
    for (const std::string& answer : answers) EXPECT_TRUE(answer.starts_with(c.answer_starts)) << answer.substr(0, 40);
    std::this_thread::sleep_for(c.longest);  // every slot of this case is free again
  }
}

}  // namespace
}  // namespace brackwen::test
