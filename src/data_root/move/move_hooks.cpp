/*
 * Moves the pointer file between the old and the new data root and checks the result.
 * pointer_hooks binds the three steps to one MoveContext; switching and restoring keep its shared
 * switched flag in line with the last pointer change that succeeded.
 */
#include "data_root/move/move_hooks.hpp"

#include "data_root/folders/folder_ops.hpp"
#include "data_root/log.hpp"
#include "data_root/cleanup/pending_cleanup.hpp"
#include "data_root/location/pointer.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

HookResult as_hook_result(Result<void> r) {
  if (r) return {};
  return tl::unexpected(error::error_display(r.error()));
}

// The empty path is static because the function returns a reference, which must outlive the call.
const fs::path& pointer_file(const MoveContext& ctx) {
  static const fs::path none;
  return ctx.env.pointer_path ? *ctx.env.pointer_path : none;
}

}  // namespace

HookResult switch_setting(const MoveContext& ctx) {
  std::error_code ec;
  if (ctx.env.default_dir && fs::is_directory(ctx.old_root / "webview", ec)) {
    if (auto noted = record_pending_webview_cleanup(*ctx.env.default_dir, ctx.old_root / "webview");
        !noted) {
      // A failed note does not stop the switch; it is logged and flagged in note_failed, and the
      // pointer is still changed.
      log_line("[data-move] pending-cleanup note not written: " +
               error::error_display(noted.error()));
      ctx.note_failed->store(true);
    }
  }
  auto written = ctx.new_pointer ? write_pointer(pointer_file(ctx), *ctx.new_pointer)
                                 : remove_pointer(pointer_file(ctx));
  // Set only once the pointer has changed, so after a failed write the flag keeps its earlier
  // value.
  if (written) ctx.switched->store(true);
  return as_hook_result(std::move(written));
}

HookResult restore_setting(const MoveContext& ctx) {
  auto restored = ctx.previous_pointer ? write_pointer(pointer_file(ctx), *ctx.previous_pointer)
                                       : remove_pointer(pointer_file(ctx));
  if (restored) ctx.switched->store(false);
  return as_hook_result(std::move(restored));
}

bool confirm_next_start(const MoveContext& ctx) {
  // Reads the pointer back from disk instead of relying on new_pointer, so the check covers what
  // was really stored.
  const PointerState pointer = ctx.env.pointer_path ? read_pointer(*ctx.env.pointer_path)
                                                    : PointerState{PointerState::Absent{}};
  const Resolution next = resolve_data_root(ctx.env, pointer);
  // A fallback fails the check even when its folder happens to be the new root.
  if (next.fallback || !same_folder(next.root, ctx.new_root)) return false;
  if (!std::holds_alternative<ProbeOutcome::Writable>(write_probe(ctx.new_root).value))
    return false;
  return is_data_root(ctx.new_root);
}

MoveHooks pointer_hooks(const MoveContext& ctx, MoveHooks rest) {
  // The lambdas hold ctx by reference, so the context must outlive the returned hooks.
  rest.switch_setting = [&ctx] { return switch_setting(ctx); };
  rest.restore_setting = [&ctx] { return restore_setting(ctx); };
  rest.confirm_next_start = [&ctx] { return confirm_next_start(ctx); };
  return rest;
}

}  // namespace quarnel::data_root
