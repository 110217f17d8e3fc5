// Test driver: runs one data-root move with the real file operations and pointer hooks, and
// stops for good at a named point so that a test can kill it there with SIGKILL.
//
//   move_driver <old root> <new root> <stop point>
//
// The default folder and the pointer file come from HOME and the XDG variables. At the stop
// point the driver writes "stopped\n" to standard output and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "data_root/move/move_hooks.hpp"
#include "data_root/location/pointer.hpp"

using namespace quarnel::data_root;
namespace fs = std::filesystem;

namespace {

std::string g_stop;

void stop_at(const char* point) {
  if (g_stop != point) return;
  static const char kLine[] = "stopped\n";
  if (::write(1, kLine, sizeof kLine - 1) < 0) ::_exit(3);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_stop = argv[3];
  MoveContext ctx;
  ctx.old_root = argv[1];
  ctx.new_root = argv[2];
  ctx.env = current_resolve_env();
  ctx.env.exe_dir.reset();  // no portable root beside the build's binaries
  const PointerState before = read_pointer(*ctx.env.pointer_path);
  if (const auto* r = std::get_if<PointerState::Redirect>(&before.value)) {
    ctx.previous_pointer = r->path;
  }
  ctx.new_pointer = argv[2];

  bool deleting = false;
  MoveFs mfs = system_move_fs();
  const MoveFs plain = mfs;
  mfs.copy = [&](const fs::path& from, const fs::path& to, std::uint64_t& bytes) {
    auto ec = plain.copy(from, to, bytes);
    if (to == ctx.new_root / "app.json") stop_at("app-json-copied");
    return ec;
  };
  mfs.remove = [&](const fs::path& p) {
    auto ec = plain.remove(p);
    if (deleting) stop_at("deleting");
    return ec;
  };

  MoveHooks rest;
  rest.progress = [&](MovePhase phase, std::uint64_t copied) {
    if (phase == MovePhase::Copying && copied > 0) stop_at("copying");
    if (phase == MovePhase::Verifying) stop_at("verifying");
    if (phase == MovePhase::Switching) stop_at("switching");
    if (phase == MovePhase::Deleting) deleting = true;
  };
  rest.cancel_requested = [] { return false; };
  rest.nothing_blocks = [] { return true; };
  rest.close_log = [] {};
  MoveHooks hooks = pointer_hooks(ctx, rest);
  const auto do_switch = hooks.switch_setting;
  hooks.switch_setting = [&] {
    auto r = do_switch();
    stop_at("switched");
    return r;
  };
  const auto do_confirm = hooks.confirm_next_start;
  const bool refuse = g_stop == "restoring";
  hooks.confirm_next_start = [&] {
    stop_at("hidden");
    return refuse ? false : do_confirm();
  };
  const auto do_restore = hooks.restore_setting;
  hooks.restore_setting = [&] {
    stop_at("restoring");
    return do_restore();
  };

  const MoveResult result = relocate(ctx.old_root, ctx.new_root, mfs, hooks);
  std::printf("finished %zu\n", result.value.index());
  return 0;
}
