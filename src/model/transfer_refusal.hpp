#pragma once

#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::transfer {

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
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::instances::transfer::preview", "Refusal"};
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(Refusal)

}  // namespace quarnel::transfer
