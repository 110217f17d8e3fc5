#pragma once

#include <nlohmann/json.hpp>

// Unoptimised builds (the test build) instantiate the two JSON types once, in
// util/json_instances.cpp, rather than in every file that uses them. Optimised builds keep every member at hand to inline.
#ifndef __OPTIMIZE__
extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
#endif
