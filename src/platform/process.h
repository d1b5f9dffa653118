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

// The user a program started for the user runs as. Run as root (through sudo or pkexec), the
// program works on raw disks, but a viewer, an editor or a browser it starts needs no such right
// and must not get it: such programs run as the user who asked for root.
struct TInvokingUser {
  unsigned Uid = 0;
  unsigned Gid = 0;
  std::string Name;
  std::string Home;
};

// True when this process runs as root (effective user 0). Raises nothing.
bool Runs_As_Root();

// The user who asked for root: PKEXEC_UID, else SUDO_USER, else SUDO_UID, looked up in the user
// database. Answers false when this process does not run as root, or no such user is named or
// known (root logged in as itself). Raises nothing.
bool Invoking_User(TInvokingUser& User);

// Starts `program` (as Start_Program does: a list of arguments, never a shell) in `folder` (the
// current folder; "" keeps this one) and lets it run on by itself. Run as root, the program runs
// as Invoking_User with that user's groups, HOME, USER and LOGNAME. Returns 0 when it started,
// else the Windows error number of the failure (also when the folder cannot be entered or the
// user cannot be taken on). With exitCode given, waits for it as Start_Program does.
int Start_User_Program(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                       int* exitCode = nullptr);

}  // namespace rq
