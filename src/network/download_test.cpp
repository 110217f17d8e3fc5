/*
 * Runs the download functions against a local HTTP server and checks what they leave on disk, in
 * the log and in the events. Most tests register a path on the shared fixture, download it into a
 * temporary folder, then compare the file, the returned value and any leftover temporary files.
 * The same few invariants recur: a destination holds either its earlier content or the complete
 * new body, and a failure leaves no temporary file behind. Handlers run on the server's threads,
 * so the tests that count requests guard their counters with a mutex.
 */
#include "network/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "ipc/event_hub.hpp"
#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::network {
namespace {

namespace fs = std::filesystem;
using quarnel::testing::HttpFixture;
using quarnel::testing::read_file;
using quarnel::testing::TempDir;
using quarnel::testing::write_file;
using test::LogCapture;
using test::ScopedEnv;

// Builds n repeatable bytes. The i / 7 term stretches the repeat from 256 bytes to 1792, so blocks
// that are swapped or lost are more likely to show in a comparison. For example, byte 7 is 217 + 1
// = 218, and byte 9 is 279 + 1 = 280, which the mask cuts to 24.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 7) & 0xFF);
  return s;
}

// The cast to unsigned char is needed because std::toupper has undefined behaviour for a negative
// char.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class DownloadTest : public ::testing::Test {
 protected:
  HttpFixture fixture;
  TempDir dir;
  ScopedEnv allow{kExtraAllowedHostsVar, std::string("127.0.0.1")};
  ScopedEnv no_map{kTestHostMapVar, std::nullopt};
  const std::string body = pattern(70000);
};

// The temporary files left in `folder`.
std::vector<fs::path> part_files(const fs::path& folder) {
  // The error_code overload turns a folder that can't be opened into an empty range, so a folder
  // that was never made counts as having no temporary files.
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (is_part_file(entry.path())) out.push_back(entry.path());
  }
  return out;
}

TEST(PartPath, SitsBesideTheDestinationWithANameOfItsOwnPerWriter) {
  const fs::path first = part_path("/a/b/x.jar");
  const fs::path second = part_path("/a/b/x.jar");
  EXPECT_NE(first, second);
  for (const auto& p : {first, second}) {
    EXPECT_EQ(p.parent_path(), fs::path("/a/b"));
    EXPECT_TRUE(p.filename().string().starts_with("x.jar."));
    EXPECT_TRUE(is_part_file(p)) << p;
  }
  // Ending in .part isn't enough to be recognised: the name must also carry the piece that
  // part_path adds for each writer.
  EXPECT_FALSE(is_part_file("/a/b/x.jar.part"));
  EXPECT_FALSE(is_part_file("/a/b/x.jar"));
}

// Both for a body held until its end and for one streamed to disk while it is digested.
TEST_F(DownloadTest, DigestsDecideWhetherTheFileIsMovedIntoPlace) {
  // The two sizes are 70000 and 1048583 bytes. The loop variable hides the fixture's member of the
  // same name, hence this->body in the list.
  for (const std::string& body : {this->body, pattern(1024 * 1024 + 7)}) {
    SCOPED_TRACE(body.size());
    fixture.serve_bytes("/f", body);
    const std::string sha1 = hex_digest(DigestKind::Sha1, body);
    // The accepted cases include upper-case hex, so the comparison must ignore letter case. The
    // last case passes a genuine SHA-1 of the body under the wrong kind, which must fail rather
    // than be recognised by its length.
    struct Case {
      ExpectedDigest expected;
      bool ok;
    } cases[] = {
        {{DigestKind::Sha1, ""}, true},
        {{DigestKind::Sha1, sha1}, true},
        {{DigestKind::Sha1, upper(sha1)}, true},
        {{DigestKind::Md5, hex_digest(DigestKind::Md5, body)}, true},
        {{DigestKind::Sha256, upper(hex_digest(DigestKind::Sha256, body))}, true},
        {{DigestKind::Sha1, upper(hex_digest(DigestKind::Sha1, "other"))}, false},
        {{DigestKind::Sha256, sha1}, false},  // a SHA-1 is not a SHA-256
    };
    for (const auto& c : cases) {
      const auto dest = dir.path() / "out" / "file.bin";
      // Every case starts from an existing file, so success proves a replacement and failure
      // proves that the old content survived.
      write_file(dest, "older file");
      auto r = download_to_file(fixture.url("/f"), dest, c.expected, "libraries", {});
      EXPECT_EQ(r.has_value(), c.ok) << c.expected.hex;
      EXPECT_TRUE(part_files(dest.parent_path()).empty());
      if (c.ok) {
        // The result is the body's SHA-1 whichever kind was asked for, so the Md5 and Sha256 cases
        // expect the same value.
        EXPECT_EQ(*r, sha1);
        EXPECT_EQ(read_file(dest), body);
      } else {
        // The pointer is null when the error holds another variant, so the assertion has to come
        // before the fields are read.
        const auto* mismatch = r.error().get<error::variants::HashMismatch>();
        ASSERT_NE(mismatch, nullptr);
        EXPECT_EQ(mismatch->path, dest.string());
        // The error repeats the expected digest exactly as the caller passed it, upper case
        // included, while the computed one uses the kind that was asked for.
        EXPECT_EQ(mismatch->expected, c.expected.hex);
        EXPECT_EQ(mismatch->got, hex_digest(c.expected.kind, body));
        EXPECT_EQ(read_file(dest), "older file");
      }
    }
  }
}

// For a folder others may reach: the file is made afresh, owner-only, and never replaces what
// is already at the destination.
TEST_F(DownloadTest, ANewFileNeverReplacesOne) {
  const std::string large = pattern(600 * 1024);
  fixture.serve_bytes("/small", body);
  fixture.serve_bytes("/large", large);
  for (const char* path : {"/small", "/large"}) {
    SCOPED_TRACE(path);
    // Adding 1 to the path skips its leading slash, so "/small" is saved as "small.bin".
    const auto dest = dir.path() / "new" / (std::string(path + 1) + ".bin");
    // The folder has to exist beforehand, because download_to_new_file doesn't create it, as the
    // end of this test checks.
    std::filesystem::create_directories(dest.parent_path());
    auto fresh = download_to_new_file(fixture.url(path), dest, {}, "modpacks");
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_EQ(read_file(dest), std::string(path) == "/small" ? body : large);
    // The mask drops file type and special bits, leaving the nine permission bits. Exact equality
    // means that any group or other access fails the test.
    EXPECT_EQ(std::filesystem::status(dest).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The second round puts different content at the destination, so an overwrite would show even
    // though the URL still serves the same body.
    write_file(dest, "someone else's");
    auto again = download_to_new_file(fixture.url(path), dest, {}, "modpacks");
    ASSERT_FALSE(again);
    EXPECT_EQ(read_file(dest), "someone else's");
    EXPECT_TRUE(part_files(dest.parent_path()).empty());
  }
  // No folder is made for it.
  EXPECT_FALSE(download_to_new_file(fixture.url("/large"), dir.path() / "absent" / "x.bin", {},
                                    "modpacks"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent"));
}

// The test server ends a connection after 5 requests, so 96 downloads need at least 20; one
// connection per download means the client dropped its idle ones.
TEST_F(DownloadTest, EightAtOnceReuseTheirConnections) {
  std::mutex mutex;
  std::set<int> ports;
  std::size_t requests = 0;
  fixture.on("GET", "/pooled", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex);
      // The client's port stands for its connection: requests sent over one kept-alive connection
      // share it.
      ports.insert(req.remote_port);
      ++requests;
    }
    res.set_content(body, "application/octet-stream");
  });
  const std::string sha1 = hex_digest(DigestKind::Sha1, body);
  std::vector<std::thread> threads;
  // The workers only count their failures. The total is checked once they have all been joined,
  // and by then no request is still adding to the counters.
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 12; ++i) {
        const auto dest = dir.path() / fmt::format("p{}-{}", t, i);
        if (!download_file(fixture.url("/pooled"), dest, sha1, "assets")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(requests, 96u);
  // The limit is twice the minimum of 20, which leaves room for uneven reuse among the threads but
  // stays far below the 96 of one connection per download.
  EXPECT_LE(ports.size(), 40u);
}

TEST_F(DownloadTest, FailuresLeaveNoFolderAndNoFile) {
  fixture.serve_text("/missing", "no", "text/plain", 404);
  fixture.serve_text("/busy", "no", "text/plain", 503);
  fixture.serve_bytes("/cut", body);
  // The body has 70000 bytes, so stopping after 5000 breaks the transfer once the status has
  // already been accepted.
  fixture.truncate_after("/cut", 5000);
  struct Case {
    std::string url;
    std::string kind;
    std::string log;
  } cases[] = {
      {fixture.url("/missing"), "network", "HTTP 404 Not Found"},
      {fixture.url("/busy"), "network", "HTTP 503 Service Unavailable"},
      {fixture.url("/cut"), "network", "Interrupted: "},
      {"https://refused.example/file", "host_not_allowed", "host not on allowlist"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a root of its own, so a folder made by one can't hide or fake the result of
    // the next.
    const auto root = dir.path() / ("new" + std::to_string(n++));
    const auto dest = root / "deeper" / "file.bin";
    // The capture is made anew for each case, so the count of one line covers this download alone.
    LogCapture log;
    auto r = download_file(c.url, dest, "", "assets");
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().tag(), c.kind);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(c.log), std::string::npos) << log.lines()[0];
    // The cut transfer fails after writing has begun, so its folders may remain and only the files
    // must be gone. The other cases fail before that, and not even the root may exist.
    if (c.url.ends_with("/cut")) {
      EXPECT_TRUE(part_files(dest.parent_path()).empty());
      EXPECT_FALSE(fs::exists(dest));
    } else {
      EXPECT_FALSE(fs::exists(root)) << "nothing made before the status is known";
    }
  }
  auto missing = download_file(fixture.url("/missing"), dir.path() / "x", "", "assets");
  const auto* network = missing.error().get<error::variants::Network>();
  // The error carries the bare number, as http_status_error formats it, while the log line checked
  // above also has the reason phrase.
  EXPECT_EQ(network->details, "HTTP 404");
  EXPECT_EQ(network->url, fixture.url("/missing"));
}

TEST_F(DownloadTest, AnotherWritersTemporaryFileIsLeftAloneAndEmptyBodiesMakeEmptyFiles) {
  fixture.serve_bytes("/small", "abc");
  fixture.serve_bytes("/empty", "");
  const auto dest = dir.path() / "small.bin";
  const auto other = part_path(dest);
  // The other writer's file is much longer than the three bytes downloaded, so sharing or
  // truncating it would show in its content.
  write_file(other, std::string(10000, 'x'));
  ASSERT_TRUE(download_file(fixture.url("/small"), dest, "", "assets"));
  EXPECT_EQ(read_file(dest), "abc");
  EXPECT_EQ(read_file(other), std::string(10000, 'x'));
  EXPECT_EQ(part_files(dir.path()), std::vector<fs::path>{other});

  // An event follows a written chunk, and a body without bytes has none, yet the file must still
  // be created and its digest checked.
  int events = 0;
  const auto empty = dir.path() / "empty.bin";
  ASSERT_TRUE(download_to_file(fixture.url("/empty"), empty,
                               {DigestKind::Sha1, hex_digest(DigestKind::Sha1, "")}, "assets",
                               [&](const DownloadProgress&) { ++events; }));
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);
  EXPECT_EQ(events, 0);
}

TEST_F(DownloadTest, ProgressComesOncePerChunkWithTheTotalWhenKnown) {
  // Three full chunks and 100 bytes make four events, the last of them for a partial chunk.
  const std::string big = pattern(3 * kDownloadChunk + 100);
  fixture.serve_bytes("/sized", big);
  // The handlers hold copies of the data because the server calls them later, on its own threads.
  fixture.on("GET", "/unsized", [big](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [big](std::size_t offset, httplib::DataSink& sink) {
          // Each call sends at most 65536 bytes. The same four events are expected for both paths,
          // so progress must follow the client's chunk size and not the sizes in which data
          // arrives.
          if (offset < big.size()) {
            sink.write(big.data() + offset, std::min<std::size_t>(65536, big.size() - offset));
          } else {
            sink.done();
          }
          return true;
        });
  });
  for (const char* path : {"/sized", "/unsized"}) {
    std::vector<DownloadProgress> seen;
    const auto dest = dir.path() / (std::string(path + 1) + ".bin");
    ASSERT_TRUE(
        download_to_file(fixture.url(path), dest, {}, "jre", [&](const DownloadProgress& p) {
          // The callback runs while the body is still in its temporary file. The count stays at
          // one on the second path too, since the first download has already been moved into
          // place.
          EXPECT_EQ(part_files(dir.path()).size(), 1u);
          seen.push_back(p);
        }));
    ASSERT_EQ(seen.size(), 4u) << path;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].url, fixture.url(path));
      // The count is cumulative: the first three events report 1, 2 and 3 chunks, and the fourth
      // is capped at the full size.
      EXPECT_EQ(seen[i].bytes_done,
                static_cast<double>(std::min(big.size(), (i + 1) * kDownloadChunk)));
      if (std::string(path) == "/sized") {
        EXPECT_EQ(seen[i].bytes_total, static_cast<double>(big.size()));
      } else {
        EXPECT_EQ(seen[i].bytes_total, std::nullopt);
      }
    }
    EXPECT_EQ(read_file(dest), big);
  }
}

// A batch: at most `parallel` requests in flight, jobs that need no download never asked for,
// a redirect followed, a body larger than what is held in memory streamed, every file checked.
TEST_F(DownloadTest, BatchesKeepTheirLimitAndPlaceEveryFileTheyFetch) {
  // Guards the server's counters as well as the sets and counts that the batch callbacks change,
  // so the test doesn't depend on which threads call them.
  std::mutex mutex;
  int in_flight = 0, most = 0, requests = 0;
  constexpr std::size_t kJobs = 40;
  for (std::size_t i = 0; i < kJobs; ++i) {
    fixture.on("GET", fmt::format("/batch/{}", i),
               [&, i](const httplib::Request&, httplib::Response& res) {
                 {
                   std::lock_guard lock(mutex);
                   // Records the peak while the lock is held, so two requests arriving together
                   // can't both miss it.
                   most = std::max(most, ++in_flight);
                   ++requests;
                 }
                 // Keeps each request open for a moment so that requests overlap. Without it, a
                 // batch that ignored its limit might still never show more than three at once.
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
                 res.set_content(body + std::to_string(i), "application/octet-stream");
                 // The count drops before the response goes out, so a client that starts its next
                 // request on receiving this one can't push the peak above the true number.
                 std::lock_guard lock(mutex);
                 --in_flight;
               });
  }
  const std::string big = pattern(3 * kDownloadChunk);
  fixture.serve_bytes("/big", big);
  fixture.on("GET", "/moved", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/big");
  });
  const auto url = [&](std::size_t i) {
    // Job 7 goes through the redirect, so its own /batch/7 handler is never asked.
    return i == 7 ? fixture.url("/moved") : fixture.url(fmt::format("/batch/{}", i));
  };
  const auto content = [&](std::size_t i) { return i == 7 ? big : body + std::to_string(i); };
  const auto dest = [&](std::size_t i) {
    // Spreads the jobs over four folders by remainder, for example job 7 to 03/7, so the batch has
    // to create several folders.
    return dir.path() / fmt::format("{:02}", i % 4) / std::to_string(i);
  };
  std::set<std::size_t> ended;
  std::size_t progress = 0;
  auto r = download_files(
      kJobs, 3, "assets",
      [&](std::size_t i) -> Result<std::optional<FileDownload>> {
        // An empty optional means that the job has nothing to download. It applies to jobs 0, 5,
        // up to 35, which is 8 of the 40 and leaves 32 to fetch.
        if (i % 5 == 0) return std::optional<FileDownload>();  // already in place
        return std::optional<FileDownload>(FileDownload{
            url(i), dest(i), {DigestKind::Sha1, hex_digest(DigestKind::Sha1, content(i))}});
      },
      [&](std::size_t i) -> Result<void> {
        std::lock_guard lock(mutex);
        // The insertion fails for an index already present, so this catches an end step that runs
        // twice for one job.
        EXPECT_TRUE(ended.insert(i).second);
        return {};
      },
      [&](const DownloadProgress&) {
        std::lock_guard lock(mutex);
        ++progress;
      });
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_LE(most, 3);
  EXPECT_EQ(requests, 31);  // the small files; the big one comes through the redirect
  EXPECT_EQ(ended.size(), 32u);
  EXPECT_EQ(progress, 31u + 3u);  // one at the end of each small file, one per chunk of the big
  for (std::size_t i = 0; i < kJobs; ++i) {
    if (i % 5 == 0) {
      EXPECT_FALSE(fs::exists(dest(i)));
    } else {
      EXPECT_EQ(read_file(dest(i)), content(i)) << i;
    }
  }
  for (int d = 0; d < 4; ++d) EXPECT_TRUE(part_files(dir.path() / fmt::format("{:02}", d)).empty());
}

// The first failure, of a download or of a job's own step, is the batch's; no temporary file
// stays, and no job starts once it is known.
TEST_F(DownloadTest, ABatchStopsAtItsFirstFailure) {
  fixture.serve_bytes("/f", body);
  fixture.serve_text("/missing", "no", "text/plain", 404);
  const std::string sha1 = hex_digest(DigestKind::Sha1, body);
  struct Case {
    const char* what;
    std::size_t failing;  // the job that fails
    std::string url;      // its URL
    std::string sha1;     // its digest
    bool end_fails;       // its end step fails instead
    std::string tag;
  } cases[] = {
      {"a wrong digest", 2, fixture.url("/f"), hex_digest(DigestKind::Sha1, "other"), false,
       "hash_mismatch"},
      {"an HTTP status", 3, fixture.url("/missing"), sha1, false, "network"},
      {"a refused host", 1, "https://refused.example/f", sha1, false, "host_not_allowed"},
      {"the job's own step", 2, fixture.url("/f"), sha1, true, "io"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = dir.path() / c.what;
    // Counts calls to the step that supplies a job. With one lane and job 2 failing, jobs 0 to 2
    // make three calls and one more may be prepared ahead, so at most 4 of the 200 are allowed.
    std::atomic<std::size_t> begun{0};
    auto r = download_files(
        200, 1, "assets",
        [&](std::size_t i) -> Result<std::optional<FileDownload>> {
          ++begun;
          if (i == c.failing)
            return std::optional<FileDownload>(
                FileDownload{c.url, out / std::to_string(i), {DigestKind::Sha1, c.sha1}});
          return std::optional<FileDownload>(
              FileDownload{fixture.url("/f"), out / std::to_string(i), {DigestKind::Sha1, sha1}});
        },
        [&](std::size_t i) -> Result<void> {
          // Fails after the download itself has succeeded, which separates an error in the job's
          // own step from an error in the transfer.
          if (c.end_fails && i == c.failing) return error::fail(error::variants::Io{"p", "step"});
          return {};
        },
        {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().tag(), c.tag) << r.error().debug();
    // One lane: the failing job and at most the one requested beside it were begun.
    EXPECT_LE(begun.load(), c.failing + 2);
    // The end step runs once the file is in place, so its failure leaves that file there. A failed
    // download never places one.
    EXPECT_EQ(fs::exists(out / std::to_string(c.failing)), c.end_fails);
    EXPECT_TRUE(part_files(out).empty());
  }
}

TEST_F(DownloadTest, ProgressEventsReachTheHub) {
  ipc::install_events<DownloadProgress>();
  ipc::EventHub hub;
  std::vector<util::Json> events;
  hub.subscribe([&](std::string_view name, const std::string& json) {
    // The hub hands over events by name, so any others are passed over before their JSON is
    // parsed.
    if (name == "download-progress") events.push_back(util::Json::parse(json));
  });
  // One byte more than a chunk gives exactly two events, and the second must report the full size
  // as both done and total.
  const std::string data = pattern(kDownloadChunk + 1);
  fixture.serve_bytes("/evented", data);
  ASSERT_TRUE(download_with_progress(hub, fixture.url("/evented"), dir.path() / "e.bin",
                                     hex_digest(DigestKind::Sha1, data), "libraries"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["url"], fixture.url("/evented"));
  EXPECT_EQ(events[1]["bytes_done"], static_cast<double>(data.size()));
  EXPECT_EQ(events[1]["bytes_total"], static_cast<double>(data.size()));
}

}  // namespace
}  // namespace quarnel::network
