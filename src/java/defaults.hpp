#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "data_root/data_root.hpp"
#include "instances/java_choice.hpp"
#include "instances/settings/settings.hpp"
#include "model/java_origin.hpp"

// Which Java runs a game or a server: the owner's choice, else Settings' row for the needed
// major, else the launcher's own runtime.
namespace quarnel::java {

// Records the instance file stores.
using instances::JavaChoice;

// The Settings rows as app.json holds them (file order, unchecked), or the failure's text. A
// missing app.json has no rows.
std::variant<std::vector<instances::JavaDefault>, std::string> read_java_defaults(
    const data_root::DataRoot& root);

struct ResolvedJava {
  std::string path;
  JavaOrigin origin;
  friend bool operator==(const ResolvedJava&, const ResolvedJava&) = default;
};

// A path with its origin, or nothing: the launcher's own runtime. A custom choice wins, a
// bundled one always means the own runtime, and without a choice the first row for `needed`.
std::optional<ResolvedJava> resolve_java_choice(const std::optional<JavaChoice>& choice,
                                                bool owner_is_server,
                                                const std::vector<instances::JavaDefault>& rows,
                                                std::uint32_t needed);

// "chosen for this instance", "Settings' default for Java 17", "chosen for this server".
std::string java_origin_label(const JavaOrigin& origin);

}  // namespace quarnel::java
