/*
 * Holds the result of decomposing a version range, in a form the ipc codec can describe. A
 * RangeDescription keeps the declared text next to a nested list: the outer level offers
 * alternatives, the inner one clauses that must hold together. A RangeClause wraps a variant whose
 * members carry the version text they speak about, plus a tag and a name that tell them apart.
 * describe_range fills these types, and nothing here parses or checks a version.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "ipc/codec.hpp"
#include "mods/deps/range_family.hpp"

// A declared range decomposed into statements the front end words in the user's language.
namespace quarnel::mods {

// One readable statement about acceptable versions.
struct RangeClause {
  struct Any : ipc::UnitValue<"any", "Any"> {};
  // A Maven recommendation every version meets; never to be worded as a requirement.
  struct Soft {
    static constexpr const char* tag = "soft";
    static constexpr const char* name = "Soft";
    std::string version;
    // Self is deduced, so one template serves both const and mutable objects; the callable
    // receives the member by reference together with its field name. The other clause types follow
    // the same pattern.
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const Soft&, const Soft&) = default;
  };
  // Comes from "[1.0]" or "=1.0". A Fabric term without operator also lands here, whereas a Quilt
  // one is read as "^" and becomes Between.
  struct Exact {
    static constexpr const char* tag = "exact";
    static constexpr const char* name = "Exact";
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const Exact&, const Exact&) = default;
  };
  struct AtLeast {
    static constexpr const char* tag = "at_least";
    static constexpr const char* name = "AtLeast";
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const AtLeast&, const AtLeast&) = default;
  };
  struct Above {
    static constexpr const char* tag = "above";
    static constexpr const char* name = "Above";
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const Above&, const Above&) = default;
  };
  struct AtMost {
    static constexpr const char* tag = "at_most";
    static constexpr const char* name = "AtMost";
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const AtMost&, const AtMost&) = default;
  };
  struct Below {
    static constexpr const char* tag = "below";
    static constexpr const char* name = "Below";
    std::string version;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("version", self.version);
    }
    friend bool operator==(const Below&, const Below&) = default;
  };
  // Both ends sit in one clause, so "[1.0,2.0)" is a single statement. The predicate ">=1.0 <2.0"
  // instead gives AtLeast and Below side by side in one alternative.
  struct Between {
    static constexpr const char* tag = "between";
    static constexpr const char* name = "Between";
    std::string low;
    // Neither inclusive flag has a default initializer, so code that builds a Between should set
    // both.
    bool low_inclusive;
    std::string high;
    bool high_inclusive;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("low", self.low);
      f("low_inclusive", self.low_inclusive);
      f("high", self.high);
      f("high_inclusive", self.high_inclusive);
    }
    friend bool operator==(const Between&, const Between&) = default;
  };

  using Value = std::variant<Any, Soft, Exact, AtLeast, Above, AtMost, Below, Between>;
  Value value;
  // Equality compares the held type and its text, not version order: Exact "1.0" and Exact "1.0.0"
  // differ.
  friend bool operator==(const RangeClause&, const RangeClause&) = default;

  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::mods::version_range", "RangeClause", "kind",
                                         " One readable statement about acceptable versions."};
};

// `alternatives` is an OR of ANDs. When `unparseable`, the front end shows `raw` verbatim
// rather than a phrase the program cannot justify.
struct RangeDescription {
  std::string raw;  // untrimmed, as declared
  RangeFamily family = RangeFamily::Maven;
  std::vector<std::vector<RangeClause>> alternatives;
  // When set by describe_range, `alternatives` is empty and `soft` stays false, so an unreadable
  // range is not mistaken for one that constrains nothing.
  bool unparseable = false;
  bool soft = false;

  friend bool operator==(const RangeDescription&, const RangeDescription&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::version_range", "RangeDescription",
      " A declared version range decomposed into displayable clauses."};
  // The members are listed by hand, so a member added to the struct needs an entry here too.
  static constexpr auto kFields = std::tuple(
      ipc::field("raw", &RangeDescription::raw)
          .doc(" The string the jar declared, untrimmed; shown only when `unparseable`."),
      ipc::field("family", &RangeDescription::family).doc(" The grammar `raw` was read with."),
      ipc::field("alternatives", &RangeDescription::alternatives)
          .doc(" Alternatives, each a list of clauses that must all hold; empty when "
               "`unparseable`."),
      ipc::field("unparseable", &RangeDescription::unparseable)
          .doc(" The range cannot be decomposed; render `raw` verbatim."),
      ipc::field("soft", &RangeDescription::soft)
          .doc(" Every clause is `any` or `soft`: the range constrains nothing."));
};

}  // namespace quarnel::mods
