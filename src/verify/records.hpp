/*
 * Describes the result of an integrity check as plain records, with the metadata that names them
 * for IPC. A VerifyReport holds the category reports and a list of ProblemArtifact, each with an
 * ArtifactStatus saying what was found. Beside its members, each record has a kSpec and a kFields
 * tuple, and the enum has a name table reached through enum_names. Nothing here computes a value:
 * the code that fills a report must keep its flags in step with its lists.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instances/integrity_status.hpp"
#include "instances/verify_category.hpp"
#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// What an integrity check found, as the front end receives it and as instance.json keeps it.
namespace quarnel::verify {

// Records the instance file stores.
using instances::CategoryReport;
using instances::ForgeInstallerGap;
using instances::IntegrityStatus;
using instances::VerifyCategory;

enum class ArtifactStatus { Ok, Missing, Corrupt, BuiltDifferently, Unchecked };
// Pairs each status with its snake_case token and its enumerator name; a new status needs a row
// here too.
inline constexpr util::EnumName<ArtifactStatus> artifact_status_names[] = {
    {ArtifactStatus::Ok, "ok", "Ok"},
    {ArtifactStatus::Missing, "missing", "Missing"},
    {ArtifactStatus::Corrupt, "corrupt", "Corrupt"},
    {ArtifactStatus::BuiltDifferently, "built_differently", "BuiltDifferently"},
    {ArtifactStatus::Unchecked, "unchecked", "Unchecked"},
};
// The argument's value is ignored: its type alone picks this overload. The span stays valid
// because the table has static storage.
constexpr std::span<const util::EnumName<ArtifactStatus>> enum_names(ArtifactStatus) {
  return artifact_status_names;
}
constexpr ipc::TypeMeta type_meta(ArtifactStatus) {
  return {"quarnel_lib::verify", "ArtifactStatus",
          " The outcome of checking one planned file against the disk."};
}
QUARNEL_TOKEN_ENUM_JSON(ArtifactStatus)

struct ProblemArtifact {
  VerifyCategory category = VerifyCategory::Client;
  std::string rel_path;
  std::string expected_sha;
  std::optional<std::string> url;
  ArtifactStatus status = ArtifactStatus::Missing;
  bool operator==(const ProblemArtifact&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::verify", "ProblemArtifact",
                                         " One planned file that is not ok."};
  // Must stay below the members, since a static member's initializer sees only what the class has
  // declared so far.
  static constexpr auto kFields = std::tuple(
      ipc::field("category", &ProblemArtifact::category),
      ipc::field("rel_path", &ProblemArtifact::rel_path)
          .doc(" Path relative to the category's folder, with forward slashes."),
      ipc::field("expected_sha", &ProblemArtifact::expected_sha)
          .doc(" The SHA-1 the file must have; empty when only its presence is checked."),
      ipc::field("url", &ProblemArtifact::url)
          .doc(" Where the file can be downloaded; absent for files built or generated locally."),
      ipc::field("status", &ProblemArtifact::status));
};

struct VerifyReport {
  std::string instance_id;
  std::string effective_version_id;
  std::vector<CategoryReport> categories;
  std::vector<ProblemArtifact> problems;
  // Starts false, so a report that was never filled in does not pass as healthy.
  bool healthy = false;
  bool manifest_recoverable = false;
  std::optional<ForgeInstallerGap> forge_installer;
  // Compares the lists element by element, so the same problems in another order make unequal
  // reports.
  bool operator==(const VerifyReport&) const = default;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::verify", "VerifyReport",
                                         " The result of one integrity scan of an instance."};
  static constexpr auto kFields = std::tuple(
      ipc::field("instance_id", &VerifyReport::instance_id),
      ipc::field("effective_version_id", &VerifyReport::effective_version_id),
      ipc::field("categories", &VerifyReport::categories),
      ipc::field("problems", &VerifyReport::problems),
      ipc::field("healthy", &VerifyReport::healthy),
      ipc::field("manifest_recoverable", &VerifyReport::manifest_recoverable)
          .doc(" The version JSON or asset index could not be read, so files went unchecked;\n"
               " repair recovers them first."),
      ipc::field("forge_installer", &VerifyReport::forge_installer));
};

}  // namespace quarnel::verify
