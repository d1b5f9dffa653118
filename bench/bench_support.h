#pragma once
// Shared by the image-container benchmarks: a realistic image (a real file-system image made by
// tests/fixtures/mkfs-image.sh, repeated to the wanted size), a scratch folder, the reference
// compressors run as the external programs users know, on the same bytes in the same run, and the
// times, ratios and data-set runs they report.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// The scratch folder's path and the process that made it: only that one removes it, so a child
// process that ends normally does not take it away from the parent.
struct TScratch {
  std::string path;
  pid_t owner = 0;
};
inline TScratch& Scratch() {
  static TScratch s;
  return s;
}

inline void Remove_Scratch() {
  const TScratch& s = Scratch();
  if (s.path.empty() || getpid() != s.owner) return;
  std::error_code ec;
  fs::remove_all(s.path, ec);
}

// A stop by Ctrl-C, a hang-up or kill still removes the folder, then ends as the signal would.
inline void Remove_Scratch_On_Signal(int sig) {
  Remove_Scratch();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A scratch folder under RQ_BENCH_DIR (default /tmp), removed at exit and on SIGINT, SIGTERM and
// SIGHUP by the process that made it. Call it before forking children that use it (as
// Main_Over_Data_Sets does): children end with _exit and never remove anything.
inline const fs::path& Work_Dir() {
  static const fs::path dir = [] {
    const char* base = std::getenv("RQ_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rq-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    Scratch() = {tmpl, getpid()};
    std::atexit(Remove_Scratch);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, Remove_Scratch_On_Signal);
    return fs::path(tmpl);
  }();
  return dir;
}

// The data sets the container benchmarks report, one after the other: the fixture file system
// as made (mostly free space: about 98 % zeros, which flatters every compressor) and the same
// file system filled to about two thirds with real text, binaries and already-compressed files
// from this machine (about a third zeros, as on a disk in use).
enum class TDataSet { Sparse, Filled };
inline TDataSet& Current_Data_Set() {
  static TDataSet set = TDataSet::Sparse;
  return set;
}
inline const char* Data_Set_Name(TDataSet set) {
  return set == TDataSet::Sparse ? "sparse file system (fixture as made)"
                                 : "filled file system (text, binaries, compressed files)";
}

// Copies real files of this machine into folder, about bytes in all: a third text, a third
// executables and libraries, a third already-compressed files (documentation archives).
inline void Fill_Content(const fs::path& folder, uintmax_t bytes) {
  const struct {
    const char* from;
    bool (*wanted)(const fs::path&);
  } kinds[] = {
      {"/usr/share", [](const fs::path& p) { return p.extension() == ".txt" || p.extension() == ".html" ||
                                                    p.extension() == ".py" || p.filename() == "copyright"; }},
      {"/usr/bin", [](const fs::path&) { return true; }},
      {"/usr/share/doc", [](const fs::path& p) { return p.extension() == ".gz"; }},
  };
  int n = 0;
  for (const auto& kind : kinds) {
    uintmax_t taken = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(kind.from, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end && taken < bytes / 3; it.increment(ec)) {
      std::error_code fe;
      if (!it->is_regular_file(fe) || it->is_symlink(fe) || !kind.wanted(it->path())) continue;
      const uintmax_t size = it->file_size(fe);
      if (fe || size == 0 || size > (4u << 20)) continue;
      fs::copy_file(it->path(), folder / (std::to_string(n++) + it->path().extension().string()), fe);
      if (!fe) taken += size;
    }
  }
}

// The image bytes: the fixture image (32 MiB of ext4 with real files; for the filled set, with
// about 20 MiB more of them) repeated to mib MiB, or, without the fixture tools, text-like data
// with a random quarter.
inline std::vector<uint8_t> Make_Image(size_t mib, TDataSet set = Current_Data_Set()) {
  const size_t total = mib << 20;
  // The source tree comes from the build: __FILE__ may be relative to the build folder (ccache).
  const fs::path script = fs::path(RQ_SOURCE_DIR) / "tests/fixtures/mkfs-image.sh";
  const fs::path img = Work_Dir() / "fixture.img";
  const fs::path extra = Work_Dir() / "extra";
  std::string env;
  if (set == TDataSet::Filled) {
    fs::create_directories(extra);
    Fill_Content(extra, uintmax_t{20} << 20);
    env = "RQ_MKFS_EXTRA='" + extra.string() + "' ";
  }
  std::vector<uint8_t> one;
  const int rc = std::system((env + "bash '" + script.string() + "' '" + img.string() + "' 32 ext4 >/dev/null 2>&1").c_str());
  std::error_code ec;
  fs::remove_all(extra, ec);
  if (rc == 0) {
    std::ifstream in(img, std::ios::binary);
    one.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(img);
  }
  if (one.empty()) {
    std::fprintf(stderr, "mkfs-image.sh failed: using synthetic data\n");
    one.resize(32u << 20);
    uint32_t x = 1;
    for (size_t i = 0; i < one.size(); ++i) {
      x = x * 1664525u + 1013904223u;
      one[i] = (i / 4096) % 4 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>("raid sector "[i % 12]);
    }
  }
  std::vector<uint8_t> v(total);
  for (size_t at = 0; at < total; at += one.size())
    std::copy_n(one.begin(), std::min(one.size(), total - at), v.begin() + static_cast<ptrdiff_t>(at));
  return v;
}

// The share of zero bytes in image, 0..1.
inline double Zero_Share(const std::vector<uint8_t>& image) {
  if (image.empty()) return 0;
  return static_cast<double>(std::count(image.begin(), image.end(), uint8_t{0})) / static_cast<double>(image.size());
}

// Removes the files the benchmarks left in the scratch folder (between data sets).
inline void Clear_Work_Dir() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(Work_Dir(), ec)) fs::remove_all(e.path(), ec);
}

// The size in MiB from the environment variable name, else fallback.
inline size_t Mib_From_Env(const char* name, size_t fallback) {
  const char* env = std::getenv(name);
  const long v = env ? std::atol(env) : 0;
  return v > 0 ? static_cast<size_t>(v) : fallback;
}

// Reads each file once to its end; answers the bytes read (a file that cannot be opened adds 0).
inline int64_t Read_Files(const std::vector<std::string>& files) {
  std::vector<char> buf(1 << 20);
  int64_t bytes = 0;
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) bytes += n;
    ::close(fd);
  }
  return bytes;
}

inline void Put_File(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// Runs program (looked up in PATH) with args, its standard output going to the file stdoutPath
// (created or truncated). Answers true when it ran and exited with status 0.
inline bool Run_Tool(const std::string& program, const std::vector<std::string>& args, const std::string& stdoutPath) {
  std::vector<char*> argv;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when program can be started (it answers its version flag).
inline bool Have_Tool(const std::string& program) { return Run_Tool(program, {"--version"}, "/dev/null"); }

// Seconds of wall time per image pass, by benchmark name, for the ratios printed at the end.
inline std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> s;
  return s;
}

// Records seconds for the benchmark name, keeping the best time of its iterations.
inline void Record(const std::string& name, double seconds) {
  auto [it, fresh] = Seconds().emplace(name, seconds);
  if (!fresh) it->second = std::min(it->second, seconds);
}

// Sets the throughput (imageBytes per iteration) and, when stored > 0, the "ratio" counter
// (stored / image bytes).
inline void Finish(benchmark::State& st, size_t imageBytes, int64_t stored) {
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(imageBytes));
  if (stored > 0) st.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(imageBytes);
}

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Prints "ours / reference" throughput ratios (reference time / our time) for each pair whose
// both times were taken.
inline void Print_Ratios(const std::vector<std::pair<std::string, std::string>>& pairs, double goal) {
  std::printf("\nThroughput relative to the reference program (goal >= %.2f):\n", goal);
  for (const auto& [ours, ref] : pairs) {
    auto a = Seconds().find(ours), b = Seconds().find(ref);
    if (a == Seconds().end() || b == Seconds().end() || a->second <= 0) continue;
    std::printf("  %-28s / %-28s %.2f\n", ours.c_str(), ref.c_str(), b->second / a->second);
  }
}

// Runs Body in a child process and waits for it. The benchmark library cannot run its
// benchmarks a second time in one process (it crashes), so each data set gets a process of its
// own. Answers False when the child did not end normally.
inline bool Run_In_Child(const std::function<void()>& Body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    Body();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The image of the current data set, of the size in MiB the environment variable env names (else
// fallbackMib); made anew when the data set changes (one data set is held at a time).
inline const std::vector<uint8_t>& Data_Set_Image(const char* env, size_t fallbackMib) {
  static TDataSet made = TDataSet::Sparse;
  static std::vector<uint8_t> image;
  if (image.empty() || made != Current_Data_Set()) {
    image.clear();
    image = Make_Image(Mib_From_Env(env, fallbackMib));
    made = Current_Data_Set();
  }
  return image;
}

// The main program of a benchmark over both data sets: takes the benchmark library's arguments,
// then runs the registered benchmarks once per data set, each in a child process of its own with
// no times yet and an empty scratch folder. image answers the data set's image (made before any
// clock runs); after the runs, the data set, its zero share, the image size and the ratios of
// pairs against goal are printed. Answers the exit status (1 for an argument nobody knows).
inline int Main_Over_Data_Sets(int argc, char** argv, const std::function<const std::vector<uint8_t>&()>& image,
                               const std::vector<std::pair<std::string, std::string>>& pairs, double goal) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Work_Dir();  // made here, so this process removes it whatever becomes of the children
  // Both data sets, each with its own reference runs: the ratios on the sparse set say little
  // about real disks, so the filled set is reported beside them.
  for (TDataSet set : {TDataSet::Sparse, TDataSet::Filled}) {
    const bool ran = Run_In_Child([&image, &pairs, goal, set] {
      Current_Data_Set() = set;
      Seconds().clear();
      Clear_Work_Dir();
      std::printf("\n== Data set: %s\n", Data_Set_Name(set));
      image();  // made before any clock runs
      benchmark::RunSpecifiedBenchmarks();
      std::printf("\nData set: %s, %.0f %% zeros\n", Data_Set_Name(set), 100 * Zero_Share(image()));
      std::printf("\nImage: %zu MiB\n", image().size() >> 20);
      Print_Ratios(pairs, goal);
    });
    if (!ran) std::fprintf(stderr, "the benchmarks of data set %s did not end normally\n", Data_Set_Name(set));
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
