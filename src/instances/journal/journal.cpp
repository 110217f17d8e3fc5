#include "instances/journal/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <mutex>
#include <system_error>

#include "instances/journal/background.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/write_all.hpp"

namespace quarnel::instances::journal {

namespace {

// Failures of one line never leave the reader; the label only shows in debugging.
Error line_error(std::string reason) {
  return error::variants::Io{.path = "<journal_line>", .details = "parse: " + std::move(reason)};
}

// Numbers are laid out as every record writes them.
void append_double(std::string& out, double v) { out += util::record_number(v); }

// Compact JSON in member order; only doubles differ from the generic writer.
void append_json(std::string& out, const util::OrderedJson& j) {
  switch (j.type()) {
    case util::OrderedJson::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : j.items()) {
        if (!first) out += ',';
        first = false;
        out += util::dump_compact(util::OrderedJson(key));
        out += ':';
        append_json(out, value);
      }
      out += '}';
      return;
    }
    case util::OrderedJson::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < j.size(); ++i) {
        if (i) out += ',';
        append_json(out, j[i]);
      }
      out += ']';
      return;
    }
    case util::OrderedJson::value_t::number_float:
      append_double(out, j.get<double>());
      return;
    default:
      out += util::dump_compact(j);
  }
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The whole file; nullopt when it does not exist.
Result<std::optional<std::string>> read_journal_file(const std::filesystem::path& path) {
  std::string text;
  const std::error_code ec = util::read_file_bytes(path, text);
  if (ec == std::errc::no_such_file_or_directory) return std::optional<std::string>();
  if (ec) return error::fail(error::io_error(path.string(), ec));
  return std::optional<std::string>(std::move(text));
}

}  // namespace

std::string render_line(const JournalEntry& entry) {
  std::string line;
  append_json(line, ipc::to_wire(entry));
  return line;
}

Result<JournalEntry> parse_line(std::string_view line) {
  // The parser would skip a byte-order mark; on a line it is not whitespace.
  if (line.starts_with("\xEF\xBB\xBF"))
    return error::fail(line_error("byte-order mark before the object"));

  // The parser keeps the last of repeated members silently, so repeats in the entry and its
  // event are caught as they stream past. Frames: one per open container.
  struct Frame {
    bool object = false;
    bool checked = false;
    std::vector<std::string> keys;
  };
  std::vector<Frame> frames;
  std::optional<std::string> repeated;
  using Event = util::Json::parse_event_t;
  const util::Json::parser_callback_t watch = [&](int, Event event, util::Json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start: {
        Frame f;
        f.object = event == Event::object_start;
        // Only the entry and the object under its "event" key; unknown members are not examined.
        f.checked = f.object && (frames.empty() ||
                                 (frames.size() == 1 && frames[0].object &&
                                  !frames[0].keys.empty() && frames[0].keys.back() == "event"));
        frames.push_back(std::move(f));
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Event::key: {
        if (frames.empty()) break;
        Frame& top = frames.back();
        const std::string& key = parsed.get_ref<const std::string&>();
        if (top.checked && !repeated &&
            std::find(top.keys.begin(), top.keys.end(), key) != top.keys.end()) {
          repeated = key;
        }
        top.keys.push_back(key);
        break;
      }
      case Event::value:
        break;
    }
    return true;
  };

  util::Json json;
  try {
    json = util::Json::parse(line.begin(), line.end(), watch);
  } catch (const util::Json::exception& e) {
    return error::fail(line_error(e.what()));
  }
  if (repeated) return error::fail(line_error("duplicate field `" + *repeated + "`"));

  JournalEntry entry;
  if (auto reason = ipc::Codec<JournalEntry>::read(json, entry))
    return error::fail(line_error(*reason));
  return entry;
}

std::vector<JournalEntry> parse_journal(std::string_view text) {
  std::vector<JournalEntry> entries;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (is_blank(line)) continue;
    if (auto entry = parse_line(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::filesystem::path journal_path(const std::filesystem::path& instance_dir) {
  return instance_dir / ".quarnel" / "journal.jsonl";
}

Result<std::vector<JournalEntry>> journal_read(const std::filesystem::path& instance_dir,
                                               std::uint32_t limit) {
  const auto path = journal_path(instance_dir);
  auto text = read_journal_file(path);
  if (!text) return error::fail(std::move(text.error()));
  if (!*text) return std::vector<JournalEntry>{};

  std::vector<JournalEntry> entries = parse_journal(**text);
  const std::size_t keep = std::clamp<std::uint32_t>(limit, 1, kMaxEntries);
  if (entries.size() > keep)
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
  std::reverse(entries.begin(), entries.end());
  return entries;
}

namespace {

std::error_code journal_os_error(int err) { return std::error_code(err, std::generic_category()); }

// Every append and trim of every instance's journal, and every clear, so that two trims never
// rewrite one file at once and a clear never lands between an append and its trim.
std::mutex& journal_lock() {
  static std::mutex m;
  return m;
}

// Creates only the metadata folder: an instance folder that is gone stays gone.
std::optional<Error> append_line_locked(const std::filesystem::path& instance_dir,
                                        const std::filesystem::path& path, std::string line) {
  const auto meta = path.parent_path();
  if (::mkdir(meta.c_str(), 0777) != 0 && errno != EEXIST) {
    const int err = errno;
    return error::io_error(err == ENOENT ? instance_dir.string() : meta.string(),
                           journal_os_error(err));
  }
  // Read access too, to look at the last byte.
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return error::io_error(path.string(), journal_os_error(errno));
  // A crash can leave the last line without its line feed; ours must not be glued onto it.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(0, 1, '\n');
  }
  const bool written = util::write_all(fd, line);
  const int write_err = errno;
  if (::close(fd) != 0 && written) return error::io_error(path.string(), journal_os_error(errno));
  if (!written) return error::io_error(path.string(), journal_os_error(write_err));
  return std::nullopt;
}

// Cuts the journal to its newest entries once it is large. Quiet on failure: the append itself
// succeeded, and the next append above the threshold tries again.
void trim_locked(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  if (static_cast<std::uint64_t>(st.st_size) <= kTrimThresholdBytes) return;
  auto text = read_journal_file(path);
  if (!text || !*text) return;
  const std::vector<JournalEntry> entries = parse_journal(**text);
  if (entries.size() <= kMaxEntries) return;

  std::string kept;
  kept.reserve((*text)->size());
  for (auto it = entries.end() - kMaxEntries; it != entries.end(); ++it) {
    kept += render_line(*it);
    kept += '\n';
  }
  // Whole or not at all: a crash mid-trim must not cost the entries that were kept.
  if (const std::error_code ec = util::replace_file(path, kept)) {
    log_line("journal: trim failed for " + path.string() + ": " + ec.message());
  }
}

}  // namespace

void journal_record(const std::filesystem::path& instance_dir, JournalEvent event) {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  JournalEntry entry{static_cast<double>(now), std::move(event)};
  run_detached([dir = instance_dir, entry = std::move(entry)] { journal_append(dir, entry); });
}

void journal_append(const std::filesystem::path& instance_dir, const JournalEntry& entry) {
  const auto path = journal_path(instance_dir);
  std::optional<Error> failure;
  std::string line;
  try {
    line = render_line(entry);
    line += '\n';
  } catch (const std::exception& e) {
    failure = error::variants::Io{.path = path.string(),
                                  .details = std::string("serialize: ") + e.what()};
  }
  if (!failure) {
    std::lock_guard lock(journal_lock());
    failure = append_line_locked(instance_dir, path, std::move(line));
    if (!failure) trim_locked(path);
  }
  if (failure) {
    log_line("journal: failed to record at " + instance_dir.string() + ": " + failure->message());
  }
}

Result<void> journal_clear(const std::filesystem::path& instance_dir) {
  const auto path = journal_path(instance_dir);
  std::lock_guard lock(journal_lock());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return error::fail(error::io_error(path.string(), journal_os_error(errno)));
  }
  return {};
}

std::optional<JournalSubject> journal_subject_by_sha1(
    const Result<std::vector<mods::InstalledMod>>& listing, std::string_view sha1) {
  if (!listing) return std::nullopt;
  const auto same = [sha1](const std::string& other) {
    return std::equal(other.begin(), other.end(), sha1.begin(), sha1.end(), [](char a, char b) {
      const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      };
      return lower(a) == lower(b);
    });
  };
  for (const auto& row : *listing) {
    if (same(row.sha1)) return JournalSubject{row.name, row.version_number};
  }
  return std::nullopt;
}

}  // namespace quarnel::instances::journal
