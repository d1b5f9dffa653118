#pragma once
// Starting another program. The program and its arguments go to the kernel as a list, never
// through a shell, so no argument is ever interpreted as shell syntax.
#include <string>
#include <vector>

namespace rq {

// Starts `program` (a path, or a name looked up in PATH when it holds no "/") with `args`.
// Returns 0 when it started, else the Windows error number of the failure (2 when it does not
// exist, 5 when it may not be executed, ...). With exitCode given, waits for the program to end
// and stores its exit status (-1 when it ended by a signal); otherwise it runs on by itself.
// Raises nothing.
int Start_Program(const std::string& program, const std::vector<std::string>& args, int* exitCode = nullptr);

}  // namespace rq
