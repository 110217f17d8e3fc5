#pragma once

#include "util/memory_zip.hpp"

// An installer jar read from memory, with the shared reader and no caps.
namespace quarnel::verify {

using MemoryZip = util::MemoryZip;

}  // namespace quarnel::verify
