/*
 * Fetches files over HTTP into a temporary sibling of the destination and renames them into place
 * after the length and digest checks. A sink takes each answer in three steps: the head is judged
 * by status, the body is held in memory or streamed to the temporary file, and a final step
 * checks, closes and renames. Long bodies are hashed on a second thread that shares the sink's
 * hashers, so it must be joined before a digest is read. Single downloads run one sink through the
 * shared client; batches give the client's pipeline a fixed set of sinks that are reset between
 * files. Whatever step fails, the caller of the sink has to discard it, since that is what removes
 * the temporary file.
 */
#include "network/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/errors.hpp"
#include "network/log.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"

namespace quarnel::network {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it belongs on the failing path before another system call can replace the value.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Small answers stay in memory until their end, so a pipelined lane writes and hashes one file
// while the next is on its way, and a file whose digest is wrong is never written; a larger one
// goes to its temporary file from here on. One buffer per transfer slot, kept between files.
constexpr std::size_t kHeldBody = 256 * 1024;

// Digests a streaming body on a thread of its own, so that a large download takes the time of
// the transfer rather than that of the transfer and then the digest: bytes are copied into
// blocks that the thread hashes while the next ones arrive, at most kQueued bytes waiting. The
// transfer outruns the digest on loopback, so the queue is full for most of a large file: a
// short one holds the download's memory to about a megabyte and takes no longer, the digest
// being what a large file waits on either way.
class BackgroundDigest {
 public:
  // Both hashers belong to the caller and must outlive this object. They may not be touched from
  // outside until finish has joined the thread; `other` may be null.
  BackgroundDigest(Hasher& sha1, Hasher* other)
      : sha1_(sha1), other_(other), thread_([this] { run(); }) {}
  ~BackgroundDigest() { finish(); }
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;

  // block_ is touched by the calling thread alone, so filling it needs no lock; the mutex is taken
  // once per block rather than once per network read.
  void update(std::string_view data) {
    block_.append(data);
    if (block_.size() >= kBlock) hand_over();
  }
  // Every byte given so far digested; the thread gone.
  void finish() {
    // A second call returns here, which lets the destructor run after an explicit finish.
    if (!thread_.joinable()) return;
    // The tail is usually shorter than kBlock and has not been queued by update.
    if (!block_.empty()) hand_over();
    {
      // Set under the mutex so that the thread cannot test its condition, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }

 private:
  static constexpr std::size_t kBlock = 256 * 1024;
  static constexpr std::size_t kQueued = 2 * kBlock;
  // The most the client hands over at once (its receive buffer).
  static constexpr std::size_t kReceiveChunk = 256 * 1024;

  void hand_over() {
    std::unique_lock lock(mutex_);
    // Holds the transfer back when the digest falls behind: with two blocks of 256 KiB counted,
    // queued_ is 512 KiB and the caller sleeps until one of them is hashed.
    room_.wait(lock, [&] { return queued_ < kQueued; });
    queued_ += block_.size();
    blocks_.push_back(std::move(block_));
    // A moved-from string has unspecified contents, so a new one is started. update hands over
    // once kBlock is reached, so a block holds less than kBlock before its last chunk, and the
    // reserved room spares a reallocation for chunks up to kReceiveChunk.
    block_ = std::string();
    block_.reserve(kBlock + kReceiveChunk);
    lock.unlock();
    ready_.notify_one();
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [&] { return done_ || !blocks_.empty(); });
      // Reached with an empty queue only when done_ is set; blocks still waiting at that moment
      // are hashed first, so finish loses no bytes.
      if (blocks_.empty()) return;
      std::string block = std::move(blocks_.front());
      blocks_.pop_front();
      // Hashing runs without the lock, so the transfer can queue its next block meanwhile.
      lock.unlock();
      sha1_.update(block);
      if (other_) other_->update(block);
      lock.lock();
      // Subtracted after hashing, not when the block is taken, so the block being hashed still
      // counts towards the limit.
      queued_ -= block.size();
      room_.notify_one();
    }
  }

  Hasher& sha1_;
  Hasher* other_;
  std::string block_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::string> blocks_;
  std::size_t queued_ = 0;
  bool done_ = false;
  // Declared last: members are built in this order, and the thread starts using the mutex, the
  // queue and the flags as soon as it exists.
  std::thread thread_;
};

// Receives one answer at a time and turns it into a file. The states are told apart by two fields:
// fd_ below zero means the body is still held in memory, and created_ means a temporary file
// exists that discard must remove. url_ and label_ are views, so the caller keeps their text alive
// until the file is finished or discarded.
class DownloadSink : public ResponseSink {
 public:
  // Ready for the next file; the buffer keeps its room.
  void reset(std::string_view url, const fs::path& destination, const ExpectedDigest& expected,
             std::string_view label, const ProgressSink* progress, bool fresh_private = false) {
    // Runs first, while part_ still names the previous file.
    discard();
    // Joins a digest thread that may still be running before the hashers it refers to are replaced
    // below.
    background_.reset();
    fresh_private_ = fresh_private;
    url_ = url;
    destination_ = destination;
    label_ = label;
    progress_ = progress;
    sha1_.emplace(DigestKind::Sha1);
    other_.reset();
    if (expected.kind != DigestKind::Sha1) other_.emplace(expected.kind);
    held_.clear();
    headed_ = false;
    written_ = 0;
    reported_ = 0;
    total_.reset();
    // Cleared here, so limit has to be called after reset.
    size_.reset();
  }
  // The body must be exactly `size` bytes long: one that runs past it is refused as it arrives.
  void limit(std::uint64_t size) { size_ = size; }
  // Closes the descriptor but leaves the temporary file, so a failed download needs discard before
  // the sink goes away.
  ~DownloadSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> on_head(const ResponseHead& head) override {
    // A redirect status that reaches the sink is a failure as well. Failing here, before any body
    // byte, means that no folder or file has been made.
    if (head.status < 200 || head.status > 299) {
      log_line(fmt::format("network: {} download {}{}HTTP {} {}", label_, url_, kDash, head.status,
                           status_reason(head.status)));
      return error::fail(http_status_error(url_, head.status));
    }
    if (head.content_length) total_ = static_cast<double>(*head.content_length);
    // A wrong announced length is refused before the body; when no length is announced, on_data
    // and finish do the counting.
    if (size_ && head.content_length && *head.content_length != *size_) return size_error();
    headed_ = true;
    return {};
  }

  Result<void> on_data(std::string_view data) override {
    // Spilling empties held_ into written_, so the sum counts each byte once. With a size of 10
    // and 8 bytes held, a chunk of 3 gives 11 and is refused, while a chunk of 2 is taken.
    if (size_ && written_ + held_.size() + data.size() > *size_) return size_error();
    // With 200 KiB held, a chunk of 56 KiB still fits exactly; one byte more opens the file. Once
    // fd_ is open, later chunks go straight to it however small they are.
    if (fd_ < 0 && held_.size() + data.size() <= kHeldBody) {
      held_.append(data);
      return {};
    }
    if (auto r = spill(); !r) return r;
    return put(data);
  }

  // After the body ended: the file written out and closed, its digest checked, renamed into
  // place. Returns the SHA-1.
  Result<std::string> finish(const ExpectedDigest& expected) {
    // No accepted head means there is no answer to place, even if the request itself reported
    // success.
    if (!headed_)
      return error::fail(
          error::io_error(destination_.string(), std::make_error_code(std::errc::io_error)));
    // Catches a body that ended early, which on_data cannot know.
    if (size_ && written_ + held_.size() != *size_) return size_error();
    // The whole body is still in memory; an empty body also comes this way and yields an empty
    // file.
    if (fd_ < 0) {
      // Checked before anything is written: a wrong body leaves no file behind.
      digest(held_);
      if (auto mismatch = check(expected)) return error::fail(std::move(*mismatch));
      if (auto r = open_part(); !r) return error::fail(std::move(r.error()));
      if (auto r = write_all(held_); !r) return error::fail(std::move(r.error()));
      held_.clear();
    } else if (auto mismatch = check(expected)) {
      return error::fail(std::move(*mismatch));
    }
    // Reports what the regular steps left over: a streamed body of 1280 KiB was reported at 512
    // and 1024 KiB and gets its last report here. A held body gets its single report here, and one
    // of exactly 1024 KiB streamed gets none.
    if (written_ > reported_) report(written_);
    // Taken out of fd_ before closing, so that discard does not close the same number again if
    // close fails.
    const int fd = std::exchange(fd_, -1);
    // Closed before the rename because some write errors surface only at close, and a file with
    // such an error must not reach the destination.
    if (::close(fd) != 0) return error::fail(error::io_error(part_.string(), last_error()));
    std::error_code ec;
    if (fresh_private_) {
      // Fails when the destination exists, where the plain rename below replaces it.
      ec = platform::rename_no_replace(part_, destination_);
    } else {
      fs::rename(part_, destination_, ec);
    }
    if (ec) return error::fail(error::io_error(destination_.string(), ec));
    // Cleared only after the rename worked; until then a failure leaves the flag set and discard
    // removes the temporary file.
    created_ = false;
    return sha1_hex_;
  }

  // Any failure once the temporary file exists removes it.
  void discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!created_) return;
    created_ = false;
    std::error_code ec;
    // A file that is already gone is no failure. Other errors are logged rather than returned, so
    // the download's own error stays the one reported.
    if (!fs::remove(part_, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      log_line(fmt::format("network: {} download {}{}could not remove the temporary file {}: {}",
                           label_, url_, kDash, part_.string(), ec.message()));
    }
  }

 private:
  tl::unexpected<Error> size_error() const {
    return error::fail(
        error::io_failure(destination_.string(),
                          fmt::format("the answer is not {} bytes long as published", *size_)));
  }

  // Once the background thread exists, all bytes go through it: feeding the hashers directly as
  // well would race with it and break the byte order.
  void digest(std::string_view data) {
    if (background_) {
      background_->update(data);
      return;
    }
    sha1_->update(data);
    if (other_) other_->update(data);
  }

  // The digest compared once every byte is in; sets the SHA-1 the caller gets.
  std::optional<Error> check(const ExpectedDigest& expected) {
    // Destroying the worker hashes its remaining blocks and joins it; reading the hashers earlier
    // would miss bytes and race.
    background_.reset();
    sha1_hex_ = sha1_->finish_hex();
    // The SHA-1 is computed in any case because finish returns it; a second hasher exists only
    // when another kind was expected.
    const std::string actual = other_ ? other_->finish_hex() : sha1_hex_;
    if (expected.hex.empty() || actual == util::ascii_lower(expected.hex)) return std::nullopt;
    return Error(error::variants::HashMismatch{
        .path = destination_.string(), .expected = expected.hex, .got = actual});
  }

  // The temporary file, its folders made when they are missing.
  Result<void> open_part() {
    part_ = part_path(destination_);
    if (fresh_private_) {
      // In a folder others may reach: never an existing file or a link, never another folder.
      fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0) return error::fail(error::io_error(part_.string(), last_error()));
      created_ = true;
      return {};
    }
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    fd_ = ::open(part_.c_str(), flags, 0644);
    // Folders are made only after the open has failed for lack of them, so the common case costs
    // no extra calls. A bare file name has an empty parent and nothing to create.
    if (fd_ < 0 && errno == ENOENT) {
      if (const auto parent = destination_.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return error::fail(error::io_error(parent.string(), ec));
      }
      fd_ = ::open(part_.c_str(), flags, 0644);
    }
    if (fd_ < 0) return error::fail(error::io_error(part_.string(), last_error()));
    created_ = true;
    return {};
  }

  // What was held goes to the file first; the body streams after it.
  Result<void> spill() {
    // Does nothing after the first call, so on_data can call it for each chunk.
    if (fd_ >= 0) return {};
    if (auto r = open_part(); !r) return r;
    // Started before the held bytes are put, so that they are the first the thread hashes.
    background_.emplace(*sha1_, other_ ? &*other_ : nullptr);
    auto r = put(held_);
    held_.clear();
    return r;
  }

  Result<void> put(std::string_view data) {
    digest(data);
    // A chunk can cross several report steps, so the loop after the write catches up in steps of
    // kDownloadChunk.
    if (auto r = write_all(data); !r) return r;
    while (written_ - reported_ >= kDownloadChunk) report(reported_ + kDownloadChunk);
    return {};
  }

  Result<void> write_all(std::string_view data) {
    while (!data.empty()) {
      // write may take fewer bytes than offered; the rest is offered again, and written_ grows by
      // what was really taken. An interrupted call is repeated.
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return error::fail(error::io_error(part_.string(), last_error()));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  void report(std::uint64_t done) {
    reported_ = done;
    // Both tests are needed: download_to_new_file passes a null pointer, while download_file
    // passes an empty function, which would throw if called.
    if (progress_ && *progress_)
      (*progress_)(DownloadProgress{std::string(url_), static_cast<double>(done), total_});
  }

  std::string_view url_;
  fs::path destination_;
  fs::path part_;
  std::string_view label_;
  const ProgressSink* progress_ = nullptr;
  std::optional<Hasher> sha1_;
  std::optional<Hasher> other_;
  std::optional<BackgroundDigest> background_;  // declared after the hashers it feeds
  std::string sha1_hex_;
  std::string held_;
  int fd_ = -1;
  bool fresh_private_ = false;
  bool headed_ = false;
  bool created_ = false;
  std::uint64_t written_ = 0;
  std::uint64_t reported_ = 0;
  std::optional<double> total_;
  std::optional<std::uint64_t> size_;
};

}  // namespace

// For client.jar in process 4321, the first call with "part" gives client.jar.4321-0.part. The
// sibling shares the destination's folder, which keeps the later rename within it. The counter is
// atomic because transfer threads call this at the same time.
fs::path unique_sibling(const fs::path& destination, std::string_view extension) {
  static std::atomic<std::uint64_t> sequence{0};
  auto out = destination;
  out.replace_filename(fmt::format("{}.{}-{}.{}", destination.filename().string(), ::getpid(),
                                   sequence.fetch_add(1), extension));
  return out;
}

fs::path part_path(const fs::path& destination) { return unique_sibling(destination, "part"); }

bool is_part_file(const fs::path& file) {
  const std::string name = file.filename().string();
  if (!name.ends_with(".part")) return false;
  // Five is the length of ".part". For client.jar.4321-0 the last dot is at 10 and the last dash
  // at 15, leaving text on both sides of the dash; my-lib.part has no dot left in its stem and is
  // refused. Only this shape is tested, not that the pieces are digits.
  const auto stem = std::string_view(name).substr(0, name.size() - 5);
  const auto dot = stem.rfind('.');
  const auto dash = stem.rfind('-');
  return dot != std::string_view::npos && dash != std::string_view::npos && dash > dot + 1 &&
         dash + 1 < stem.size();
}

namespace {

Result<std::string> fetch_one(std::string_view url, const fs::path& destination,
                              const ExpectedDigest& expected, std::string_view label,
                              const ProgressSink* progress, bool fresh_private,
                              std::optional<std::uint64_t> size = std::nullopt) {
  DownloadSink sink;
  sink.reset(url, destination, expected, label, progress, fresh_private);
  if (size) sink.limit(*size);
  Request request{.method = "GET", .url = std::string(url)};
  auto head = shared_client().send(request, label, "download", sink);
  Result<std::string> out =
      head ? sink.finish(expected) : Result<std::string>(error::fail(std::move(head.error())));
  // Covers a failed request and a failed finish alike.
  if (!out) sink.discard();
  return out;
}

}  // namespace

Result<std::string> download_to_file(std::string_view url, const fs::path& destination,
                                     const ExpectedDigest& expected, std::string_view label,
                                     const ProgressSink& progress) {
  return fetch_one(url, destination, expected, label, &progress, false);
}

Result<std::string> download_to_new_file(std::string_view url, const fs::path& destination,
                                         const ExpectedDigest& expected, std::string_view label) {
  return fetch_one(url, destination, expected, label, nullptr, true);
}

Result<void> download_files(std::size_t count, std::size_t parallel, std::string_view label,
                            const FileBegin& begin, const FileEnd& end,
                            const ProgressSink& progress) {
  struct Slot {
    FileDownload file;
    DownloadSink sink;
  };
  // Two slots per transfer, so one file can be finished while the next arrives: 4 transfers get 8
  // slots, and 0 counts as 1. The vector is not resized afterwards, which keeps the sink pointers
  // given to the client valid.
  std::vector<Slot> slots(2 * std::max<std::size_t>(parallel, 1));
  const Client::PipelineBegin start =
      [&](std::size_t job, std::size_t index) -> Result<std::optional<PipelinedRequest>> {
    auto wanted = begin(job);
    if (!wanted) return error::fail(std::move(wanted.error()));
    // An empty answer tells the pipeline that this job needs no request; its slot stays untouched.
    if (!*wanted) return std::optional<PipelinedRequest>();
    Slot& slot = slots[index];
    // Stored in the slot before the reset, because the sink keeps a view of this url.
    slot.file = std::move(**wanted);
    slot.sink.reset(slot.file.url, slot.file.destination, slot.file.expected, label, &progress);
    return std::optional<PipelinedRequest>(
        PipelinedRequest{Request{.method = "GET", .url = slot.file.url}, &slot.sink});
  };
  const Client::PipelineEnd finish = [&](std::size_t job, std::size_t index,
                                         Result<ResponseHead> answer) -> Result<void> {
    Slot& slot = slots[index];
    Result<std::string> placed = answer
                                     ? slot.sink.finish(slot.file.expected)
                                     : Result<std::string>(error::fail(std::move(answer.error())));
    if (!placed) {
      slot.sink.discard();
      return error::fail(std::move(placed.error()));
    }
    // Reached only once the file has its final name, so `end` may open it.
    return end(job);
  };
  return shared_client().pipeline(count, parallel, label, "download", start, finish);
}

ProgressSink progress_events(ipc::EventHub& hub) {
  // The hub is captured by reference and must outlive the returned function. The result of emit is
  // dropped, so a lost event does not stop a download.
  return [&hub](const DownloadProgress& p) { (void)ipc::emit(hub, p); };
}

Result<void> download_with_progress(ipc::EventHub& hub, std::string_view url,
                                    const fs::path& destination, std::string_view sha1,
                                    std::string_view label) {
  return download_to_file(url, destination, {DigestKind::Sha1, std::string(sha1)}, label,
                          progress_events(hub))
      .map([](auto&&) {});
}

Result<void> download_sized_with_progress(ipc::EventHub& hub, std::string_view url,
                                          const fs::path& destination, std::string_view sha1,
                                          std::uint64_t size, std::string_view label) {
  // Kept in a local because fetch_one takes the sink by pointer.
  const ProgressSink progress = progress_events(hub);
  return fetch_one(url, destination, {DigestKind::Sha1, std::string(sha1)}, label, &progress, false,
                   size)
      .map([](auto&&) {});
}

Result<void> download_file(std::string_view url, const fs::path& destination, std::string_view sha1,
                           std::string_view label) {
  return download_to_file(url, destination, {DigestKind::Sha1, std::string(sha1)}, label, {})
      .map([](auto&&) {});
}

Result<void> download_checked(std::string_view url, const fs::path& destination,
                              ExpectedDigest expected, std::string_view label) {
  return download_to_file(url, destination, expected, label, {}).map([](auto&&) {});
}

// Returns views of string literals, which stay valid for the whole run. A code without an entry,
// such as 203, gets the placeholder.
std::string_view status_reason(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 418:
      return "I'm a teapot";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

}  // namespace quarnel::network
