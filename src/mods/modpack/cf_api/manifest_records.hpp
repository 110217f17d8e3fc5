/*
 * The manifest gives little more than numbers for its files: each `files` entry holds an id, and
 * the lookup supplies the name, size, address and hashes that belong to it. Every record pairs
 * JSON keys with members in `kFields`, and the reader works from that tuple, so a member left out
 * of it is never filled. Apart from `downloadUrl`, a missing key fails the whole read.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// A CurseForge pack archive's manifest.json and the answer of the file lookup its file ids go
// to. Under CurseForge's own key names, read strictly, never written.
namespace quarnel::mods::modpack::cf_manifest {

using ipc::field;

struct CfModLoader {
  std::string id;
  // The initial value is no fallback: a loader without `primary` fails the read, as does 1 in
  // place of true.
  bool primary = false;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfModLoader"};
  static constexpr auto kFields =
      std::tuple(field("id", &CfModLoader::id), field("primary", &CfModLoader::primary));
};

struct CfMinecraft {
  std::string version;
  std::vector<CfModLoader> modLoaders;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfMinecraft"};
  static constexpr auto kFields = std::tuple(field("version", &CfMinecraft::version),
                                             field("modLoaders", &CfMinecraft::modLoaders));
};

// The entry's projectID is not read: the lookup names each file's project.
struct CfManifestFile {
  std::uint64_t fileID = 0;
  bool required = false;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfManifestFile"};
  static constexpr auto kFields = std::tuple(field("fileID", &CfManifestFile::fileID),
                                             field("required", &CfManifestFile::required));
};

struct CfManifest {
  CfMinecraft minecraft;
  std::string manifestType;
  // Takes plain digits only; 1.0, 1e0, -1 and "1" are refused.
  std::uint32_t manifestVersion = 0;
  std::string name;
  std::string version;
  // The list may be empty, but neither missing nor null.
  std::vector<CfManifestFile> files;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfManifest"};
  static constexpr auto kFields = std::tuple(
      field("minecraft", &CfManifest::minecraft), field("manifestType", &CfManifest::manifestType),
      field("manifestVersion", &CfManifest::manifestVersion), field("name", &CfManifest::name),
      field("version", &CfManifest::version), field("files", &CfManifest::files));
};

struct CfHash {
  std::string value;
  std::uint32_t algo = 0;  // 1: SHA-1
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfHash"};
  static constexpr auto kFields =
      std::tuple(field("value", &CfHash::value), field("algo", &CfHash::algo));
};

// One file of the lookup; ids are 64-bit here, unlike a project's file listing.
struct CfFile {
  std::uint64_t id = 0;
  std::uint64_t modId = 0;
  std::string fileName;
  // Null and a missing key both read as absent, so the two cannot be told apart afterwards.
  std::optional<std::string> downloadUrl;
  std::uint64_t fileLength = 0;
  std::string displayName;
  // The key is required, yet the list may be empty, so a reader must not count on a SHA-1 entry
  // being there.
  std::vector<CfHash> hashes;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfFile"};
  static constexpr auto kFields =
      std::tuple(field("id", &CfFile::id), field("modId", &CfFile::modId),
                 field("fileName", &CfFile::fileName), field("downloadUrl", &CfFile::downloadUrl),
                 field("fileLength", &CfFile::fileLength),
                 field("displayName", &CfFile::displayName), field("hashes", &CfFile::hashes));
};

struct CfBulkResp {
  std::vector<CfFile> data;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfBulkResp"};
  static constexpr auto kFields = std::tuple(field("data", &CfBulkResp::data));
};

}  // namespace quarnel::mods::modpack::cf_manifest
