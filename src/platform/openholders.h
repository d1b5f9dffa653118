#pragma once
// Whether another process has a file open: a run that keeps writing an output must never lose it
// to another run that takes it for what an earlier, stopped run left.
#include <string>

namespace rq {

enum class THolders { None, Others, Unknown };

// Where the checks look: the process table's root ("/proc"), and whether write leases are asked
// for at all (a file system without them answers as if they were refused for want of support).
struct THolderLooks {
  std::string ProcRoot = "/proc";
  bool Leases = true;
};
const THolderLooks& Holder_Looks();
// Sets where the checks look; answers the former setting.
THolderLooks Set_Holder_Looks(THolderLooks Looks);

// Asks the kernel for a write lease on the file, which it grants only while no other open file
// description of it exists (this process's own ones count too), and gives it back at once.
// Others while it is refused for that reason; None once granted; Unknown where leases cannot be
// had (not the file's owner, a file system without them, no such file).
THolders Lease_Holders(const std::string& Path);
// Looks through the open files of every other process under ProcRoot ("<pid>/fd/<n>", each
// naming the file it has open) for the file's device and inode. Others when one has it open (its
// name and number in Who, "sleep, process 1234", when Who is given); None when every process it
// lists could be looked at; Unknown when some could not (another user's, without the right to
// look) or the file cannot be looked at. A table that leaves processes out (hidepid, another PID
// namespace) answers None without having seen them.
THolders Proc_Holders(const std::string& Path, const std::string& ProcRoot = Holder_Looks().ProcRoot,
                      std::string* Who = nullptr);
// Others when a check saw another process holding the file: the refused lease (unless this
// process holds the file itself, when the lease cannot tell) or the process table (the holder
// then named in Who). None only where the lease was granted: no other open file description
// exists. Unknown where no check could see a holder that may be there: no lease to be had (a
// holder through another path or mount, or on another machine, is seen by nothing else), or a
// refused lease this process's own handle may explain.
THolders Other_Holders(const std::string& Path, std::string* Who = nullptr);

}  // namespace rq
