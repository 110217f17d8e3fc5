#pragma once

// What the benchmarks that serve files from memory share.

// The same feature set the packaged httplib library was built with.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include "bench_files.hpp"
