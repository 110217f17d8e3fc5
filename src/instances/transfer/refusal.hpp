#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "util/debug_text.hpp"

namespace quarnel::instances::transfer {

// Why an item cannot be copied between instances. Every value names the "/"-separated
// path it is about in `rel`, written first after the tag. Each value lists its fields
// once, through `fields(self, visit)`, in wire order.
struct Refusal {
  // A source or target folder on the way is a link whose target is missing.
  struct BrokenLink {
    static constexpr const char* tag = "broken_link";
    static constexpr const char* name = "BrokenLink";
    std::string rel;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("rel", self.rel);
    }
    friend bool operator==(const BrokenLink&, const BrokenLink&) = default;
  };
  // A source or target path could not be read; `reason` is the system's text.
  struct Unreadable {
    static constexpr const char* tag = "unreadable";
    static constexpr const char* name = "Unreadable";
    std::string rel;
    std::string reason;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("rel", self.rel);
      f("reason", self.reason);
    }
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };
  // A target file where the copy needs a folder, or a folder where it has a file.
  struct PrefixClash {
    static constexpr const char* tag = "prefix_clash";
    static constexpr const char* name = "PrefixClash";
    std::string rel;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("rel", self.rel);
    }
    friend bool operator==(const PrefixClash&, const PrefixClash&) = default;
  };
  // A link inside the target where the copy would write.
  struct InnerLink {
    static constexpr const char* tag = "inner_link";
    static constexpr const char* name = "InnerLink";
    std::string rel;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("rel", self.rel);
    }
    friend bool operator==(const InnerLink&, const InnerLink&) = default;
  };
  // Both instances use the same folder: once links resolve, one root lies in the other.
  struct Overlap {
    static constexpr const char* tag = "overlap";
    static constexpr const char* name = "Overlap";
    std::string rel;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("rel", self.rel);
    }
    friend bool operator==(const Overlap&, const Overlap&) = default;
  };

  using Value = std::variant<BrokenLink, Unreadable, PrefixClash, InnerLink, Overlap>;
  Value value;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

namespace detail {
template <class J>
void write_refusal(J& j, const Refusal& v) {
  j = J::object();
  std::visit(
      [&](const auto& x) {
        j["kind"] = x.tag;
        x.fields(x, [&](const char* key, const auto& field) { j[key] = field; });
      },
      v.value);
}
}  // namespace detail

inline void to_json(nlohmann::ordered_json& j, const Refusal& v) { detail::write_refusal(j, v); }
inline void to_json(nlohmann::json& j, const Refusal& v) { detail::write_refusal(j, v); }

inline void from_json(const nlohmann::json& j, Refusal& v) {
  using R = Refusal;
  const auto kind = j.at("kind").get<std::string>();
  const auto rel = [&] { return j.at("rel").get<std::string>(); };
  if (kind == R::BrokenLink::tag) {
    v.value = R::BrokenLink{rel()};
  } else if (kind == R::Unreadable::tag) {
    v.value = R::Unreadable{rel(), j.at("reason").get<std::string>()};
  } else if (kind == R::PrefixClash::tag) {
    v.value = R::PrefixClash{rel()};
  } else if (kind == R::InnerLink::tag) {
    v.value = R::InnerLink{rel()};
  } else if (kind == R::Overlap::tag) {
    v.value = R::Overlap{rel()};
  } else {
    throw nlohmann::json::other_error::create(501, "unknown Refusal kind: " + kind, &j);
  }
}

// Also how a refusal prints in a message: `Unreadable { rel: "saves", reason: "denied" }`.
inline void debug_write(std::string& out, const Refusal& v) {
  std::visit(
      [&](const auto& x) {
        util::DebugRecord record(out, x.name);
        x.fields(x, [&](const char* key, const auto& field) { record.field(key, field); });
      },
      v.value);
}

}  // namespace quarnel::instances::transfer
