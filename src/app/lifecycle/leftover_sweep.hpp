#pragma once

#include <chrono>

#include "data_root/data_root.hpp"

// Start-up's sweep of what an exit cut off mid-write, over the names the program itself makes:
// staging folders, parked deletions, unfinished archive parts and record temporaries are deleted;
// what may be a player's only copy (a world parked by a restore or a move) is kept and logged, for
// the Worlds tab's recovery. Only entries last written before `cutoff` (this start) are touched,
// and an instance or server that is busy is left for the next start.
namespace quarnel::app {

void sweep_leftovers(const data_root::DataRoot& root, std::chrono::system_clock::time_point cutoff);

}  // namespace quarnel::app
