#pragma once
// The hidden expert mode: off at start, switched on for the rest of the run by the main window.
// Tool windows created while it is on show their expert controls.

namespace rq {

inline bool ExpertMode = false;

}  // namespace rq
