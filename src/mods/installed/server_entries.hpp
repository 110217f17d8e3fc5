/*
 * Defines the records that describe the mod and plugin jars of a dedicated server, each in a short
 * and an enriched form. The short form has the name and whether the jar is disabled; the enriched
 * one adds the SHA-1 and the identity registered under it. Each record pairs its members with a
 * kFields table of names and member pointers for the codec. The records check nothing themselves,
 * so the code that fills them must keep the names and the disabled flag in step.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "ipc/codec.hpp"
#include "model/mod_source.hpp"

// The rows of a dedicated server's mod and plugin lists. Only ever written.
namespace quarnel::mods {

struct ServerModEntry {
  std::string filename;  // as on disk, ".disabled" included
  bool disabled = false;
  // Empty does not mean the jar is active, since a jar disabled by hand has no reason either; test
  // disabled for that.
  std::optional<std::string> reason;

  friend bool operator==(const ServerModEntry&, const ServerModEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerModEntry",
      " A mod jar in the server's mods folder, as it lies on disk."};
  // Members are listed by hand, so a new one needs its own entry here as well.
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ServerModEntry::filename),
      ipc::field("disabled", &ServerModEntry::disabled),
      ipc::field("reason", &ServerModEntry::reason)
          .doc(" Why a set-aside jar was set aside (\"client_only\"); null for a jar disabled by\n"
               " hand and for an active jar."));
};

// Has no reason member, so it can tell that a plugin is set aside but not why.
struct ServerPluginEntry {
  std::string filename;
  bool disabled = false;

  friend bool operator==(const ServerPluginEntry&, const ServerPluginEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerPluginEntry",
      " A plugin jar in the server's plugins folder, as it lies on disk."};
  static constexpr auto kFields = std::tuple(ipc::field("filename", &ServerPluginEntry::filename),
                                             ipc::field("disabled", &ServerPluginEntry::disabled));
};

// Shared by both enriched records, so their field docs can't drift apart.
inline constexpr std::string_view kOnDiskFilenameDoc =
    " The name on disk: `filename`, plus \".disabled\" while set aside. Commands that delete,\n"
    " enable or disable the jar take this name.";

// The meaning of filename differs from ServerModEntry. For a jar lying on disk as
// "a.jar.disabled", ServerModEntry has that whole name in filename, while this record has "a.jar"
// there and the whole name in on_disk_filename.
struct ServerModEntryEnriched {
  std::string filename;  // the base name, never with ".disabled"
  // Equal to filename while the jar is active.
  std::string on_disk_filename;
  bool disabled = false;
  std::optional<std::string> reason;
  // The key under which the identity members below are registered.
  std::string sha1;
  // Optional, like the rest of the identity, so a jar with nothing registered can still be listed.
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> name;
  std::optional<std::string> version_number;

  friend bool operator==(const ServerModEntryEnriched&, const ServerModEntryEnriched&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerModEntryEnriched",
      " A server mod jar with the install identity its SHA-1 carries in the server's registry."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ServerModEntryEnriched::filename),
      ipc::field("on_disk_filename", &ServerModEntryEnriched::on_disk_filename)
          .doc(kOnDiskFilenameDoc),
      ipc::field("disabled", &ServerModEntryEnriched::disabled),
      ipc::field("reason", &ServerModEntryEnriched::reason),
      ipc::field("sha1", &ServerModEntryEnriched::sha1),
      ipc::field("source", &ServerModEntryEnriched::source),
      ipc::field("project_id", &ServerModEntryEnriched::project_id),
      ipc::field("version_id", &ServerModEntryEnriched::version_id),
      ipc::field("name", &ServerModEntryEnriched::name),
      ipc::field("version_number", &ServerModEntryEnriched::version_number));
};

// Repeats ServerModEntryEnriched without reason. The two types share no base, so a change to the
// identity members of one has to be made in the other by hand.
struct ServerPluginEntryEnriched {
  std::string filename;
  std::string on_disk_filename;
  bool disabled = false;
  std::string sha1;
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::optional<std::string> version_id;
  std::optional<std::string> name;
  std::optional<std::string> version_number;

  friend bool operator==(const ServerPluginEntryEnriched&,
                         const ServerPluginEntryEnriched&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::servers_runtime", "ServerPluginEntryEnriched",
      " A server plugin jar with the install identity its SHA-1 carries in the server's registry."};
  static constexpr auto kFields = std::tuple(
      ipc::field("filename", &ServerPluginEntryEnriched::filename),
      ipc::field("on_disk_filename", &ServerPluginEntryEnriched::on_disk_filename)
          .doc(kOnDiskFilenameDoc),
      ipc::field("disabled", &ServerPluginEntryEnriched::disabled),
      ipc::field("sha1", &ServerPluginEntryEnriched::sha1),
      ipc::field("source", &ServerPluginEntryEnriched::source),
      ipc::field("project_id", &ServerPluginEntryEnriched::project_id),
      ipc::field("version_id", &ServerPluginEntryEnriched::version_id),
      ipc::field("name", &ServerPluginEntryEnriched::name),
      ipc::field("version_number", &ServerPluginEntryEnriched::version_number));
};

}  // namespace quarnel::mods
