#pragma once
// Whether another process has a file open: a run that keeps writing an output must never lose it
// to another run that takes it for what an earlier, stopped run left.
#include <string>

namespace rq {

enum class THolders { None, Others, Unknown };

// Asks the kernel for a write lease on the file, which it grants only while no other open file
// description of it exists (this process's own ones count too), and gives it back at once.
// Others while it is refused for that reason; None once granted; Unknown where leases cannot be
// had (not the file's owner, a file system without them, no such file).
THolders Lease_Holders(const std::string& Path);
// Looks through the open files of every other process under ProcRoot ("<pid>/fd/<n>", each
// naming the file it has open) for the file's device and inode. Others when one has it open; None
// when every process could be looked at; Unknown when some could not (another user's, without
// the right to look) or the file cannot be looked at.
THolders Proc_Holders(const std::string& Path, const std::string& ProcRoot = "/proc");
// None where the lease is granted; else the process table's answer where it gives one (a refused
// lease may be this process's own handle); else the lease's.
THolders Other_Holders(const std::string& Path);

}  // namespace rq
