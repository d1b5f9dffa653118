#pragma once
// The program log: one text file per run, every entry flushed at once.
#include <functional>
#include <string>

namespace rq {

// The shape in which long operations and drives accept a log procedure.
using LogMsgProc = std::function<void(const std::string&)>;

// Writes an entry to the log (goes nowhere until a log file is set).
void LogMessage(const std::string& Text);

}  // namespace rq
