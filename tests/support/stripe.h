#pragma once
// Runs the independent striper (tests/fixtures/stripe.py) so that tests cut member images from a
// logical image without each building its command line.
#include <cstdlib>
#include <string>
#include <vector>

namespace rq::test {

// The fixtures folder: RQ_FIXTURES_DIR from the environment, else the one the build names.
inline std::string Fixtures() {
  const char* env = std::getenv("RQ_FIXTURES_DIR");
  return env && *env ? env : RQ_FIXTURES_DIR;
}

// Runs a shell command with its output discarded and answers its exit status.
inline int Run_Quietly(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The seeds of fixture content that the whole-run analysis tests are tried on, one case each. A
// seed gives the same file-system image, byte for byte, on every machine.
inline constexpr int kContentSeeds[] = {1, 2, 3};

// Makes a disk image (MBR, one partition at sector 2048) holding a real ext4 or FAT file system
// ("ext4" or "fat") of `mib` MiB whose content comes from `seed` alone
// (tests/fixtures/mkfs-image.sh); `full` fills two thirds of it. Answers whether that worked.
inline bool Make_Fs_Image(const std::string& out, int mib, const std::string& fs, bool full, int seed = 1) {
  return Run_Quietly("bash '" + Fixtures() + "/mkfs-image.sh' '" + out + "' " + std::to_string(mib) + " " + fs +
                     (full ? " full " : " small ") + std::to_string(seed)) == 0;
}

// One cut of the striper: the members are written to Prefix + "1.img" .. Prefix + "n.img".
struct StripeArgs {
  std::string Image;              // the logical image to cut
  std::string Prefix;             // output prefix of the member files
  int Level = 5;                  // 0 or 5
  int Members = 3;
  int Block = 16;                 // sectors per block
  long long Start = 0;            // zero sectors in front of every member's data
  // "forward", "backward", "dynamic", or a layout outside the program's rotations: "forward-dynamic"
  // (parity as forward, data after it, wrapping), "last" or "first" (parity on one member).
  std::string Rotation = "forward";
  int Missing = 0;                // 1-based member not written; 0 writes all
  bool Metadata = false;          // a superblock and bitmap in front of the data, as RAID software
                                  // leaves them (needs Start >= 17)
};

// The command line of a cut.
inline std::string Stripe_Command(const StripeArgs& a) {
  std::string cmd = "python3 '" + Fixtures() + "/stripe.py' --image '" + a.Image + "' --members " +
                    std::to_string(a.Members) + " --level " + std::to_string(a.Level) + " --block " +
                    std::to_string(a.Block) + " --start " + std::to_string(a.Start) + " --rotation " + a.Rotation +
                    " --out-prefix '" + a.Prefix + "'";
  if (a.Missing) cmd += " --missing " + std::to_string(a.Missing);
  if (a.Metadata) cmd += " --metadata";
  return cmd;
}

// Cuts the image and answers the member file names 1..n (the missing one named too, though it
// is not written), or an empty list when the striper failed.
inline std::vector<std::string> Stripe(const StripeArgs& a) {
  if (Run_Quietly(Stripe_Command(a)) != 0) return {};
  std::vector<std::string> names;
  for (int i = 1; i <= a.Members; ++i) names.push_back(a.Prefix + std::to_string(i) + ".img");
  return names;
}

}  // namespace rq::test
