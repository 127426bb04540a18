// The library's version. The build reads its number from here, so this is the only place to
// change it.
#pragma once

#define ORVANE_VERSION_MAJOR 0
#define ORVANE_VERSION_MINOR 2
#define ORVANE_VERSION_PATCH 0
#define ORVANE_VERSION_STRING "0.2.0"
