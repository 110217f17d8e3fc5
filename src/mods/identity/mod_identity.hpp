/*
 * Declares plain value records that describe a mod project on one catalogue or the other, and the
 * lookup that turns a bare dependency id into a project. Each record carries its data members, a
 * `kSpec` with its type name and doc text, and a `kFields` tuple that pairs a field name with a
 * member pointer, so a new member needs an entry there to be described. A lookup is put as a
 * `DepNameQuery` and answered as a `DepNameResolved`, whose optional `DepProjectKey` holds the
 * project. The records share no state.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

// Who installed mods are on the catalogues, and what bare dependency ids name. Only over IPC.
namespace quarnel::mods {

struct CrossIdsOutcome {
  std::uint32_t learned = 0;

  friend bool operator==(const CrossIdsOutcome&, const CrossIdsOutcome&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::mods", "CrossIdsOutcome",
                                         " What one cross-catalogue learning pass found."};
  static constexpr auto kFields = std::tuple(
      ipc::field("learned", &CrossIdsOutcome::learned)
          .doc(" Installed projects that got, or changed, their id on the other catalogue. Above\n"
               " zero the dependency graph is stale."));
};

// Both halves name one project: alias (Curseforge, "1234") with own (Modrinth, "abcd") says that
// the mod installed as "abcd" is "1234" on the other catalogue. Both sources default to Modrinth,
// so whoever fills the record has to set them as well as the ids.
struct CrossAlias {
  mods::ModSource alias_source = mods::ModSource::Modrinth;
  std::string alias_project_id;
  mods::ModSource own_source = mods::ModSource::Modrinth;
  std::string own_project_id;

  friend bool operator==(const CrossAlias&, const CrossAlias&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::mods", "CrossAlias",
      " An installed project's id on the other catalogue, with its own identity."};
  static constexpr auto kFields =
      std::tuple(ipc::field("alias_source", &CrossAlias::alias_source),
                 ipc::field("alias_project_id", &CrossAlias::alias_project_id),
                 ipc::field("own_source", &CrossAlias::own_source),
                 ipc::field("own_project_id", &CrossAlias::own_project_id));
};

struct DepNameQuery {
  std::string dependent_sha1;
  std::string dep_id;

  friend bool operator==(const DepNameQuery&, const DepNameQuery&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::mods", "DepNameQuery",
                                         " A missing dependency to put a human name to."};
  static constexpr auto kFields = std::tuple(
      ipc::field("dependent_sha1", &DepNameQuery::dependent_sha1)
          .doc(" SHA-1 of the mod file that declared the dependency: the way into the catalogue\n"
               " metadata that names it."),
      ipc::field("dep_id", &DepNameQuery::dep_id)
          .doc(" The bare loader mod id, e.g. forgeconfigapiport."));
};

// A project id has meaning only within its catalogue, so compare and pass on the two members
// together.
struct DepProjectKey {
  mods::ModSource source = mods::ModSource::Modrinth;
  std::string project_id;

  friend bool operator==(const DepProjectKey&, const DepProjectKey&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::mods", "DepProjectKey",
      " The project a dependency id resolved to: enough to install it or open its page."};
  static constexpr auto kFields = std::tuple(ipc::field("source", &DepProjectKey::source),
                                             ipc::field("project_id", &DepProjectKey::project_id));
};

// Answers match queries by the pair (dependent_sha1, dep_id): two mods may declare one bare id
// and mean different projects.
struct DepNameResolved {
  std::string dependent_sha1;
  std::string dep_id;
  std::string name;
  // Readers still have to handle the empty state, as the type allows it and a default-built record
  // starts that way.
  std::optional<DepProjectKey> project;

  // Compares the name and project too, so two answers to one query can be unequal; match an answer
  // to its query by the pair, not with this.
  friend bool operator==(const DepNameResolved&, const DepNameResolved&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::mods", "DepNameResolved",
      " A dependency id, the mod that declared it, and what it resolved to."};
  static constexpr auto kFields = std::tuple(
      ipc::field("dependent_sha1", &DepNameResolved::dependent_sha1)
          .doc(" As in the query; part of the key, since two mods can declare one bare id and\n"
               " mean different projects."),
      ipc::field("dep_id", &DepNameResolved::dep_id), ipc::field("name", &DepNameResolved::name),
      ipc::field("project", &DepNameResolved::project)
          .doc(" The project the id resolved to. Never null in practice; the null form lets a\n"
               " source that yields only a name fit without a change of wire form."));
};

}  // namespace quarnel::mods
