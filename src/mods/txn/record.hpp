#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "instances/neighbour_records.hpp"
#include "ipc/codec.hpp"
#include "model/installed_mod.hpp"
#include "model/loader_kind.hpp"
#include "mods/installed/installed_registry.hpp"

// The plan of a content transaction, written to <instance>/quarnel/txn/<id>/record.json before
// any file changes, so the change can be undone in this run or after a crash.
namespace quarnel::mods::txn {

struct TxnKind {
  struct PackUpdate {
    std::string pack, from, to;
    bool operator==(const PackUpdate&) const = default;
  };
  struct ModUpdate {
    std::string name;
    std::optional<std::string> from;
    std::string to;
    bool operator==(const ModUpdate&) const = default;
  };
  struct DataCopy {
    std::string source;
    bool operator==(const DataCopy&) const = default;
  };
  std::variant<PackUpdate, ModUpdate, DataCopy> value;
  bool operator==(const TxnKind&) const = default;
};

struct StageEntry {
  std::string rel;
  std::string sha1;
  std::optional<InstalledMod> row;

  bool operator==(const StageEntry&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::txn", "StageEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("rel", &StageEntry::rel), ipc::field("sha1", &StageEntry::sha1),
                 ipc::field("row", &StageEntry::row));
};

struct CreateEntry {
  std::string rel;
  std::string sha1;
  std::optional<std::string> project_id;
  bool pre_existing = false;
  bool disabled_twin = false;
  std::optional<InstalledMod> prior_row;

  bool operator==(const CreateEntry&) const = default;
  using C = CreateEntry;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::txn", "CreateEntry"};
  static constexpr auto kFields = std::tuple(
      ipc::field("rel", &C::rel), ipc::field("sha1", &C::sha1),
      ipc::field("project_id", &C::project_id), ipc::field("pre_existing", &C::pre_existing),
      ipc::field("disabled_twin", &C::disabled_twin).defaulted(),
      ipc::field("prior_row", &C::prior_row));
};

// The loader as a record holds it: written as its token; read from the token or, as older
// records have it, from its index 0 to 4.
struct RecordLoader {
  instances::LoaderKind kind = instances::LoaderKind::Vanilla;
  bool operator==(const RecordLoader&) const = default;
};

struct PriorInstance {
  std::optional<std::string> mrpack_version;
  std::optional<std::string> mrpack_version_id;
  std::string mc_version;
  RecordLoader loader;
  std::optional<std::string> loader_version;

  bool operator==(const PriorInstance&) const = default;
  using P = PriorInstance;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::txn", "PriorInstance"};
  static constexpr auto kFields = std::tuple(
      ipc::field("mrpack_version", &P::mrpack_version),
      ipc::field("mrpack_version_id", &P::mrpack_version_id),
      ipc::field("mc_version", &P::mc_version), ipc::field("loader", &P::loader),
      ipc::field("loader_version", &P::loader_version));
};

using instances::SetAsideDisposal;

// What the caller of begin_txn supplies.
struct TxnPlan {
  TxnKind kind;
  std::vector<StageEntry> stage;
  std::vector<CreateEntry> create;
  std::optional<PackOrigin> prior_pack_origin;
  std::optional<PriorInstance> prior_instance;
  SetAsideDisposal set_aside{SetAsideDisposal::Delete{}};
};

struct Record {
  std::uint32_t version = 1;
  std::uint64_t created_unix_ms = 0;
  std::vector<std::string> registry_order;
  TxnPlan plan;
};

// The bytes of record.json: the header and the plan in one flat object, two-space indented.
std::string record_to_json(const Record& record);
// The record the bytes hold, or the reader's message. Any version is read; judging it is the
// caller's.
tl::expected<Record, std::string> record_from_json(std::string_view bytes);

}  // namespace quarnel::mods::txn

namespace quarnel::ipc {

template <>
struct Codec<mods::txn::RecordLoader> {
  static void write(util::OrderedJson& out, const mods::txn::RecordLoader& v);
  static ReadError read(const util::Json& in, mods::txn::RecordLoader& out);
  static std::string expecting() { return "a loader"; }
};

template <>
struct Codec<mods::txn::TxnKind> {
  static void write(util::OrderedJson& out, const mods::txn::TxnKind& v);
  static ReadError read(const util::Json& in, mods::txn::TxnKind& out);
  static std::string expecting() { return "a transaction kind"; }
};

}  // namespace quarnel::ipc
