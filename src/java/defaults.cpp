/*
 * Decides which Java a game or server runs with and keeps track of where that decision came from.
 * The Settings rows are read first and handed to the resolver, whose origin can then be turned
 * into words. The resolver reads no file and does not check paths.
 */
#include "java/defaults.hpp"

#include "instances/settings/app_file.hpp"

namespace quarnel::java {

std::variant<std::vector<instances::JavaDefault>, std::string> read_java_defaults(
    const data_root::DataRoot& root) {
  auto file = instances::read_app_json(root.app_file());
  if (!file) return error::error_display(file.error());
  return std::move(file->general.java_defaults);
}

std::optional<ResolvedJava> resolve_java_choice(const std::optional<JavaChoice>& choice,
                                                bool owner_is_server,
                                                const std::vector<instances::JavaDefault>& rows,
                                                std::uint32_t needed) {
  if (choice) {
    if (const auto* custom = std::get_if<JavaChoice::Custom>(&choice->value)) {
      JavaOrigin origin =
          owner_is_server ? JavaOrigin{JavaOrigin::Server{}} : JavaOrigin{JavaOrigin::Instance{}};
      return ResolvedJava{custom->path, origin};
    }
    // Bundled ends the search here, so a matching row cannot override it.
    return std::nullopt;
  }
  for (const auto& row : rows) {
    // Majors must be equal: a row for 21 is not taken when 17 is needed.
    if (row.major == needed) return ResolvedJava{row.path, JavaOrigin{JavaOrigin::Default{needed}}};
  }
  return std::nullopt;
}

std::string java_origin_label(const JavaOrigin& origin) {
  if (const auto* d = std::get_if<JavaOrigin::Default>(&origin.value)) {
    return "Settings' default for Java " + std::to_string(d->major);
  }
  if (std::holds_alternative<JavaOrigin::Server>(origin.value)) return "chosen for this server";
  return "chosen for this instance";
}

}  // namespace quarnel::java
