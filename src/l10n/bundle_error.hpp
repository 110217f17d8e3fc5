#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "util/debug_text.hpp"

namespace quarnel::l10n {

// Why a share bundle was refused as a whole; typed so the front end can offer the fitting
// remedy. Each value lists its fields once, through `fields(self, visit)`, in wire order.
struct BundleError {
  // The file cannot be opened as a ZIP archive.
  struct NotAZip {
    static constexpr const char* tag = "not_a_zip";
    static constexpr const char* name = "NotAZip";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const NotAZip&, const NotAZip&) = default;
  };
  // No quarnel-l10n.json; a pack.mcmeta means it is probably a plain resource pack.
  struct NoMetadata {
    static constexpr const char* tag = "no_metadata";
    static constexpr const char* name = "NoMetadata";
    bool looks_like_resource_pack = false;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("looks_like_resource_pack", self.looks_like_resource_pack);
    }
    friend bool operator==(const NoMetadata&, const NoMetadata&) = default;
  };
  // The metadata is over 8 MiB, or could not be read.
  struct MetadataTooLarge {
    static constexpr const char* tag = "metadata_too_large";
    static constexpr const char* name = "MetadataTooLarge";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const MetadataTooLarge&, const MetadataTooLarge&) = default;
  };
  // Not JSON, no usable "schema", or not the shape of a bundle.
  struct SchemaInvalid {
    static constexpr const char* tag = "schema_invalid";
    static constexpr const char* name = "SchemaInvalid";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const SchemaInvalid&, const SchemaInvalid&) = default;
  };
  // A bundle from a newer program; larger schemas saturate at 4294967295.
  struct SchemaTooNew {
    static constexpr const char* tag = "schema_too_new";
    static constexpr const char* name = "SchemaTooNew";
    std::uint32_t found = 0;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("found", self.found);
    }
    friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
  };
  // An empty language code, or one with a character outside a-z 0-9 - . _
  struct LangInvalid {
    static constexpr const char* tag = "lang_invalid";
    static constexpr const char* name = "LangInvalid";
    std::string lang;  // as written in the bundle
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("lang", self.lang);
    }
    friend bool operator==(const LangInvalid&, const LangInvalid&) = default;
  };
  struct TooManyNamespaces {
    static constexpr const char* tag = "too_many_namespaces";
    static constexpr const char* name = "TooManyNamespaces";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const TooManyNamespaces&, const TooManyNamespaces&) = default;
  };
  struct TooManyEntries {
    static constexpr const char* tag = "too_many_entries";
    static constexpr const char* name = "TooManyEntries";
    template <class Self, class F>
    static void fields(Self&, F&&) {}
    friend bool operator==(const TooManyEntries&, const TooManyEntries&) = default;
  };

  using Value = std::variant<NotAZip, NoMetadata, MetadataTooLarge, SchemaInvalid, SchemaTooNew,
                             LangInvalid, TooManyNamespaces, TooManyEntries>;
  Value value;
  friend bool operator==(const BundleError&, const BundleError&) = default;
};

namespace detail {
template <class J>
void write_bundle_error(J& j, const BundleError& v) {
  j = J::object();
  std::visit(
      [&](const auto& x) {
        j["kind"] = x.tag;
        x.fields(x, [&](const char* key, const auto& field) { j[key] = field; });
      },
      v.value);
}
}  // namespace detail

inline void to_json(nlohmann::ordered_json& j, const BundleError& v) {
  detail::write_bundle_error(j, v);
}
inline void to_json(nlohmann::json& j, const BundleError& v) { detail::write_bundle_error(j, v); }

inline void from_json(const nlohmann::json& j, BundleError& v) {
  using E = BundleError;
  const auto kind = j.at("kind").get<std::string>();
  if (kind == E::NotAZip::tag) {
    v.value = E::NotAZip{};
  } else if (kind == E::NoMetadata::tag) {
    v.value = E::NoMetadata{j.at("looks_like_resource_pack").get<bool>()};
  } else if (kind == E::MetadataTooLarge::tag) {
    v.value = E::MetadataTooLarge{};
  } else if (kind == E::SchemaInvalid::tag) {
    v.value = E::SchemaInvalid{};
  } else if (kind == E::SchemaTooNew::tag) {
    v.value = E::SchemaTooNew{j.at("found").get<std::uint32_t>()};
  } else if (kind == E::LangInvalid::tag) {
    v.value = E::LangInvalid{j.at("lang").get<std::string>()};
  } else if (kind == E::TooManyNamespaces::tag) {
    v.value = E::TooManyNamespaces{};
  } else if (kind == E::TooManyEntries::tag) {
    v.value = E::TooManyEntries{};
  } else {
    throw nlohmann::json::other_error::create(501, "unknown BundleError kind: " + kind, &j);
  }
}

// Also how the error prints in a message: `NoMetadata { looks_like_resource_pack: true }`.
inline void debug_write(std::string& out, const BundleError& v) {
  std::visit(
      [&](const auto& x) {
        util::DebugRecord record(out, x.name);
        x.fields(x, [&](const char* key, const auto& field) { record.field(key, field); });
      },
      v.value);
}

}  // namespace quarnel::l10n
