#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "util/debug_text.hpp"

namespace quarnel::data_root {

// Why the data folder cannot be opened or measured right now, so the page can tell a
// read-only folder from an unplugged drive. Each value lists its fields once, through
// `fields(self, visit)`, in wire order.
struct FolderProblem {
  // Nothing is there: a drive unplugged, a folder removed.
  struct Missing {
    static constexpr const char* tag = "missing";
    static constexpr const char* name = "Missing";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const Missing&, const Missing&) = default;
  };
  // Something is there, but it is not a folder.
  struct NotAFolder {
    static constexpr const char* tag = "not_a_folder";
    static constexpr const char* name = "NotAFolder";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const NotAFolder&, const NotAFolder&) = default;
  };
  // A folder with neither app.json nor instances/, as an unmounted mount point looks. A
  // damaged data folder with one marker left is still the data folder.
  struct NotADataRoot {
    static constexpr const char* tag = "not_a_data_root";
    static constexpr const char* name = "NotADataRoot";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const NotADataRoot&, const NotADataRoot&) = default;
  };
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    std::string details;  // the operating system's own words
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("details", self.details);
    }
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // The check got no answer in time, as from a sleeping network drive.
  struct TimedOut {
    static constexpr const char* tag = "timed_out";
    static constexpr const char* name = "TimedOut";
    std::uint32_t seconds = 0;  // the time allowed
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("seconds", self.seconds);
    }
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };

  using Value = std::variant<Missing, NotAFolder, NotADataRoot, Unreadable, TimedOut>;
  Value value;
  friend bool operator==(const FolderProblem&, const FolderProblem&) = default;
};

namespace detail {
template <class J>
void write_folder_problem(J& j, const FolderProblem& v) {
  j = J::object();
  std::visit(
      [&](const auto& x) {
        j["kind"] = x.tag;
        x.fields(x, [&](const char* key, const auto& field) { j[key] = field; });
      },
      v.value);
}
}  // namespace detail

inline void to_json(nlohmann::ordered_json& j, const FolderProblem& v) {
  detail::write_folder_problem(j, v);
}
inline void to_json(nlohmann::json& j, const FolderProblem& v) {
  detail::write_folder_problem(j, v);
}

inline void from_json(const nlohmann::json& j, FolderProblem& v) {
  using P = FolderProblem;
  const auto kind = j.at("kind").get<std::string>();
  if (kind == P::Missing::tag) {
    v.value = P::Missing{};
  } else if (kind == P::NotAFolder::tag) {
    v.value = P::NotAFolder{};
  } else if (kind == P::NotADataRoot::tag) {
    v.value = P::NotADataRoot{};
  } else if (kind == P::Unreadable::tag) {
    v.value = P::Unreadable{j.at("details").get<std::string>()};
  } else if (kind == P::TimedOut::tag) {
    v.value = P::TimedOut{j.at("seconds").get<std::uint32_t>()};
  } else {
    throw nlohmann::json::other_error::create(501, "unknown FolderProblem kind: " + kind, &j);
  }
}

inline void debug_write(std::string& out, const FolderProblem& v) {
  std::visit(
      [&](const auto& x) {
        util::DebugRecord record(out, x.name);
        x.fields(x, [&](const char* key, const auto& field) { record.field(key, field); });
      },
      v.value);
}

}  // namespace quarnel::data_root
