#pragma once
// Values shared by the main window and the sibling-program starters.
#include <cstdint>

namespace rq {

// The kind of a copy's destination.
enum TDestinationType : uint8_t {
  dt_None = 0,      // no destination
  dt_Virtual = 1,   // a virtual image description (".vim")
  dt_Image = 2,     // an image file
  dt_Physical = 3,  // a physical disk
};

}  // namespace rq
