// The one instantiation of the JSON types in unoptimised builds (util/json_instances.hpp).
// Optimised builds instantiate what each file uses where it can be inlined, so instantiating
// every member here would only cost time.
#include <nlohmann/json.hpp>

#ifndef __OPTIMIZE__
template class nlohmann::basic_json<>;
template class nlohmann::basic_json<nlohmann::ordered_map>;
#endif
