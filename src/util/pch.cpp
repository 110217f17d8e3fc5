// Anchors the shared precompiled header and holds the one instantiation of the JSON types.
#include <nlohmann/json.hpp>

template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;
