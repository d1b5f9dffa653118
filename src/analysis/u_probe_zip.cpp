// The probe's archive: exactly the files a run wrote, without folders, through libzip.
//
// libzip 1.7 writes no split archives, so the archive is one file whatever its size; it needs
// no Zip64 while it stays below 4 GiB (a probe's ".mft" files stay below 2 GiB each), and libzip
// switches to Zip64 on its own beyond that rather than failing.
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "analysis/destcheck.h"
#include "analysis/u_probe.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"

namespace rq {

namespace {

struct TZipState {
  const TZipProgress* Progress = nullptr;
  std::vector<std::string> Names;
  std::vector<double> Ends;  // cumulative share of the bytes up to and including each file
  bool Stopped = false;
  double Last = 0;
};

std::string File_Of(const TZipState& st, double fraction) {
  for (size_t i = 0; i < st.Ends.size(); ++i)
    if (fraction <= st.Ends[i]) return st.Names[i];
  return st.Names.empty() ? "" : st.Names.back();
}

void On_Progress(zip_t*, double fraction, void* ud) {
  auto& st = *static_cast<TZipState*>(ud);
  st.Last = fraction;
  if (!st.Stopped && *st.Progress && (*st.Progress)(File_Of(st, fraction), fraction * 100)) st.Stopped = true;
}

int On_Cancel(zip_t*, void* ud) {
  auto& st = *static_cast<TZipState*>(ud);
  if (!st.Stopped && *st.Progress && (*st.Progress)(File_Of(st, st.Last), st.Last * 100)) st.Stopped = true;
  return st.Stopped ? 1 : 0;
}

[[noreturn]] void Zip_Fail(const std::string& what) { throw EInOutError("Zip: " + what, 1117); }

}  // namespace

std::string Probe_Zip_Name(const std::string& folder) {
  const bool sep = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  return folder + (sep ? "" : "/") + "raidprobe.zip";
}

std::vector<std::string> Zip_Probe_Files(const std::string& folder, const std::vector<std::string>& files,
                                         const TZipProgress& progress) {
  const std::string path = Probe_Zip_Name(folder);
  const std::string conflict = Destination_File_Conflict(path);
  if (!conflict.empty()) throw EFCreateError("Cannot create file " + path + ". " + conflict);
  TZipState st;
  st.Progress = &progress;
  double total = 0;
  std::vector<double> sizes;
  for (const std::string& f : files) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(f, ec);
    sizes.push_back(ec ? 0.0 : double(n));
    total += sizes.back();
    st.Names.push_back(std::filesystem::path(f).filename().string());
  }
  double sum = 0;
  for (double s : sizes) st.Ends.push_back(total > 0 ? (sum += s) / total : 1.0);

  // The archive holds the samples: it starts as a private file of ours (never a link followed),
  // and the archive library writes it through a temporary file that takes the same mode.
  std::fclose(Create_Private_Output(path));
  struct Unless_Written {  // an archive that failed is not left behind to be sent by mistake
    const std::string& path;
    bool written = false;
    ~Unless_Written() {
      std::error_code ec;
      if (!written) std::filesystem::remove(path, ec);
    }
  } cleanup{path};
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    Zip_Fail("cannot create " + path + ": " + text);
  }
  auto discard = [&](const std::string& why) {
    const std::string text = why.empty() ? std::string(zip_strerror(za)) : why;
    zip_discard(za);
    return text;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    zip_source_t* src = zip_source_file(za, files[i].c_str(), 0, -1);
    if (!src) Zip_Fail(discard("") + " (" + files[i] + ")");
    const zip_int64_t idx = zip_file_add(za, st.Names[i].c_str(), src, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      Zip_Fail(discard("") + " (" + files[i] + ")");
    }
    if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) != 0) Zip_Fail(discard(""));
  }
  zip_register_progress_callback_with_state(za, 0.001, On_Progress, nullptr, &st);
  zip_register_cancel_callback_with_state(za, On_Cancel, nullptr, &st);
  if (zip_close(za) != 0) {
    const std::string text = discard("");
    if (st.Stopped) return {};  // removed on the way out, like a failed one
    Zip_Fail(text);
  }
  cleanup.written = true;
  return {path};
}

}  // namespace rq
