// Anchors the shared precompiled header; the JSON types are instantiated in json_instances.cpp.
#include <nlohmann/json.hpp>
