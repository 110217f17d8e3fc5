#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ipc/codec.hpp"
#include "util/debug_text.hpp"

namespace quarnel::l10n {

// Why a share bundle was refused as a whole; typed so the front end can offer the fitting
// remedy. Each value lists its fields once, through `fields(self, visit)`, in wire order.
struct BundleError {
  // The file cannot be opened as a ZIP archive.
  struct NotAZip : ipc::UnitValue<"not_a_zip", "NotAZip"> {};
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
  struct MetadataTooLarge : ipc::UnitValue<"metadata_too_large", "MetadataTooLarge"> {};
  // Not JSON, no usable "schema", or not the shape of a bundle.
  struct SchemaInvalid : ipc::UnitValue<"schema_invalid", "SchemaInvalid"> {};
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
  struct TooManyNamespaces : ipc::UnitValue<"too_many_namespaces", "TooManyNamespaces"> {};
  struct TooManyEntries : ipc::UnitValue<"too_many_entries", "TooManyEntries"> {};

  using Value = std::variant<NotAZip, NoMetadata, MetadataTooLarge, SchemaInvalid, SchemaTooNew,
                             LangInvalid, TooManyNamespaces, TooManyEntries>;
  Value value;
  static constexpr ipc::TaggedSpec kSpec{"quarnel_lib::l10n::share", "BundleError"};
  friend bool operator==(const BundleError&, const BundleError&) = default;
};

QUARNEL_TAGGED_JSON_DEBUG(BundleError)

}  // namespace quarnel::l10n
