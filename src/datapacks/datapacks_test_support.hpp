#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "data_root/data_root.hpp"
#include "support/temp_dir.hpp"

// What the datapack commands' tests set up around an instance.
namespace quarnel::datapacks::test {

// A vanilla instance record of game version `mc`.
inline void write_instance(const data_root::DataRoot& root, const std::string& id, const std::string& mc) {
  testing::write_file(root.instances_dir() / id / "instance.json",
                      nlohmann::json{{"id", id}, {"name", id}, {"mc_version", mc}, {"loader", "vanilla"},
                                     {"loader_version", nullptr}, {"max_heap_mb", 2048}, {"extra_jvm_args", ""},
                                     {"created_unix_ms", 1700000000000.0}}
                          .dump());
}

}  // namespace quarnel::datapacks::test
