// A server's upload-auth.json and upload-progress.json as found on disk. Damaged files read as
// nothing; whatever reads comes back the same after it is written again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "scratch.hpp"
#include "servers/upload/upload_auth.hpp"
#include "servers/upload/upload_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using namespace quarnel::servers;
  // The process id gives each fuzzing process its own folder, so two running side by side don't
  // wipe each other's files. Clearing it first keeps records from the previous input out of this
  // one.
  const fs::path root = quarnel::fuzz::scratch_dir() / std::to_string(::getpid());
  fs::remove_all(root);
  fs::create_directories(root);
  // Both files get the same bytes, so one input exercises both readers.
  for (const char* name : {"upload-auth.json", "upload-progress.json"})
    std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const UploadAuth auth = read_upload_auth(root);
  // A failed write is let pass, since a full disk says nothing about the reader.
  if (write_upload_auth(root, auth) && !(read_upload_auth(root) == auth)) __builtin_trap();
  if (auto manifest = read_manifest(root / "upload-progress.json")) {
    if (!write_manifest(root / "again.json", *manifest)) return 0;
    auto again = read_manifest(root / "again.json");
    // Files are compared by count alone, so a changed entry of an equally long list goes unnoticed
    // here.
    if (!again || !(again->target == manifest->target) || again->files.size() != manifest->files.size() ||
        again->in_flight != manifest->in_flight)
      __builtin_trap();
  }
  (void)upload_resume_state(root);
  return 0;
}
