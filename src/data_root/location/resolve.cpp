/*
 * Chooses the folder that holds a session's data and gets it ready for use. current_resolve_env
 * collects the candidate folders, resolve_data_root weighs them (pointer file first, then
 * QuarnelData beside the executable, then the default folder), and start_up turns the answer into
 * a DataRoot with log lines. A pointer that exists but cannot be used does not fall through to the
 * portable folder: it sets a fallback, which start_up treats as a recovery session. Creating
 * folders is left to start_up, since resolving must not leave anything behind.
 */
#include "data_root/location/resolve.hpp"

#include <unistd.h>

#include "data_root/folders/folder_ops.hpp"
#include "data_root/location/install_prefix.hpp"
#include "data_root/move/move_engine.hpp"
#include "data_root/location/recovery.hpp"
#include "platform/current_exe.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

// std::visit needs an overload for each alternative, so a new kind of Fallback does not compile
// until it has a text here.
std::string data_root_problem_text(const Fallback& fallback) {
  struct Text {
    std::string operator()(const Fallback::RootMissing&) const {
      return "the configured folder is not there";
    }
    std::string operator()(const Fallback::RootNotWritable& f) const {
      return "the configured folder cannot be written to \u2014 " + f.details;
    }
    std::string operator()(const Fallback::RootUnknown& f) const {
      return "the configured folder could not be checked \u2014 " + f.details;
    }
    std::string operator()(const Fallback::PointerUnreadable& f) const {
      return "data-location.json could not be read \u2014 " + f.details;
    }
    std::string operator()(const Fallback::PointerCorrupt&) const {
      return "data-location.json is not a usable pointer";
    }
  };
  return std::visit(Text{}, fallback.value);
}

namespace {

constexpr const char* kNoHome = "no home folder is known";

// An existing QuarnelData folder is judged by its contents. Otherwise the folder would have to be
// made, so the parent is probed for writing. Creatable is no promise: a plain file named
// QuarnelData also ends up at the probe, and start_up handles a creation that fails.
PortableState portable_state(const fs::path& exe_dir) {
  const fs::path candidate = exe_dir / "QuarnelData";
  std::error_code ec;
  if (fs::is_directory(candidate, ec)) {
    if (is_data_root(candidate)) return PortableState::DataRoot;
    return is_empty_folder(candidate) ? PortableState::Empty : PortableState::Foreign;
  }
  return std::holds_alternative<ProbeOutcome::Writable>(write_probe(exe_dir).value)
             ? PortableState::Creatable
             : PortableState::Unwritable;
}

Fallback fallback_for(const ProbeOutcome& probe) {
  struct Map {
    Fallback operator()(const ProbeOutcome::Missing&) const { return {Fallback::RootMissing{}}; }
    Fallback operator()(const ProbeOutcome::NotAFolder&) const {
      return {Fallback::RootNotWritable{"not a folder"}};
    }
    Fallback operator()(const ProbeOutcome::NotWritable& p) const {
      return {Fallback::RootNotWritable{p.details}};
    }
    Fallback operator()(const ProbeOutcome::Unknown& p) const {
      return {Fallback::RootUnknown{p.details}};
    }
    // resolve_data_root returns before asking for the fallback of a writable folder; the overload
    // is there because std::visit must cover this alternative too.
    Fallback operator()(const ProbeOutcome::Writable&) const {
      return {Fallback::RootUnknown{"writable"}};
    }
  };
  return std::visit(Map{}, probe.value);
}

// The default folder as the root; with no home folder there is none, and a session writing into
// some stand-in folder would scatter data, so it becomes a recovery session.
Resolution at_default(const ResolveEnv& env, Resolution r) {
  if (env.default_dir) {
    r.root = *env.default_dir;
  } else if (!r.fallback) {
    // A reason already recorded, such as a corrupt pointer, is kept rather than replaced by the
    // missing home. In both cases root stays empty until start_up fills in the recovery folder.
    r.fallback = Fallback{Fallback::RootUnknown{kNoHome}};
  }
  return r;
}

Resolution with_fallback(Fallback f) {
  Resolution r;
  r.fallback = std::move(f);
  return r;
}

Resolution at(const fs::path& root, bool create) {
  Resolution r;
  r.root = root;
  r.create_portable = create;
  return r;
}

}  // namespace

Resolution resolve_data_root(const ResolveEnv& env, const PointerState& pointer) {
  const bool absent = std::holds_alternative<PointerState::Absent>(pointer.value);
  std::optional<PortableState> portable;
  // Probing writes to the disk for a moment, so it is skipped when a pointer in any other state
  // makes the answer irrelevant.
  if (absent && env.exe_dir) portable = portable_state(*env.exe_dir);
  const bool default_has_data = env.default_dir && has_data(*env.default_dir);

  if (const auto* redirect = std::get_if<PointerState::Redirect>(&pointer.value)) {
    const ProbeOutcome probe = write_probe(redirect->path);
    if (std::holds_alternative<ProbeOutcome::Writable>(probe.value)) {
      return Resolution{.fallback = {},
                        .root = redirect->path,
                        .configured = redirect->path,
                        .create_portable = false};
    }
    // The configured path is kept beside the default root, so the session still knows which folder
    // was asked for.
    return at_default(env, Resolution{.fallback = fallback_for(probe),
                                      .root = {},
                                      .configured = redirect->path,
                                      .create_portable = false});
  }
  if (const auto* unreadable = std::get_if<PointerState::Unreadable>(&pointer.value)) {
    return at_default(env,
                      with_fallback(Fallback{Fallback::PointerUnreadable{unreadable->details}}));
  }
  if (std::holds_alternative<PointerState::Corrupt>(pointer.value)) {
    return at_default(env, with_fallback(Fallback{Fallback::PointerCorrupt{}}));
  }
  if (portable) {
    const fs::path candidate = *env.exe_dir / "QuarnelData";
    // A full portable root wins even over a default folder with data. An empty or not yet created
    // one wins only while the default folder has none: with app.json in the default folder, an
    // empty QuarnelData is passed over. Each break leads to the default folder below.
    switch (*portable) {
      case PortableState::Creatable:
        if (!default_has_data) return at(candidate, true);
        break;
      case PortableState::DataRoot:
        return at(candidate, false);
      case PortableState::Empty:
        if (!default_has_data) return at(candidate, false);
        break;
      case PortableState::Unwritable:
      case PortableState::Foreign:
        break;
    }
  }
  return at_default(env, {});
}

ResolveEnv current_resolve_env() {
  ResolveEnv env{
      .default_dir = default_dir(), .pointer_path = data_location_pointer_path(), .exe_dir = {}};
  std::error_code ec;
  const fs::path exe = platform::current_exe(ec);
  // Without a known executable path exe_dir stays unset, which rules out a portable root but
  // leaves pointer and default folder working.
  if (!ec) env.exe_dir = portable_exe_dir(exe);
  return env;
}

std::optional<fs::path> portable_exe_dir(const fs::path& exe) {
  if (!exe.is_absolute() || !exe.has_parent_path() || install_prefix_of(exe)) return std::nullopt;
  return exe.parent_path();
}

StartUp start_up(const ResolveEnv& env, const fs::path& recovery, long pid) {
  std::vector<std::string> lines;
  // With no home folder there is no pointer path; that counts as Absent, so a portable root can
  // still be chosen.
  const PointerState pointer =
      env.pointer_path ? read_pointer(*env.pointer_path) : PointerState{PointerState::Absent{}};
  Resolution r = resolve_data_root(env, pointer);

  bool fresh_portable = false;
  if (r.create_portable) {
    if (const auto ec = create_private_dir(r.root)) {
      lines.push_back("[setup] cannot create portable data root " + r.root.string() + ": " +
                      ec.message() + " \u2014 using OS default");
      // The whole Resolution is replaced, so root no longer names the folder that could not be
      // made. If there is no default folder either, this becomes a recovery session.
      r = at_default(env, {});
    } else {
      fresh_portable = true;
    }
  }

  std::string source;
  // The fallback is tested first because a failed redirect also has configured set and would
  // otherwise be logged as a working one.
  if (r.fallback) {
    source = "the configured data folder cannot be used \u2014 recovery session";
  } else if (r.configured) {
    source = "configured redirect";
  } else if (fresh_portable) {
    source = "fresh portable root next to the exe";
  } else if (env.default_dir && r.root == *env.default_dir) {
    source = "OS default";
  } else {
    source = "adopted portable root next to the exe";
  }
  // Must follow the choice of source and precede the copies into state, which would otherwise hold
  // an empty path.
  if (r.root.empty()) r.root = recovery;
  // Goes in at the front because a failed portable creation may have logged a line already.
  lines.insert(lines.begin(), "[data-root] root=" + r.root.string() + " (" + source + ")");

  DataRootState state;
  state.fallback = r.fallback;
  state.root = r.root;
  state.configured = r.configured;
  state.home = r.root;
  if (r.fallback) {
    lines.push_back("[data-root] recovery session because " + data_root_problem_text(*r.fallback));
    SessionDir session = create_session_dir(recovery, pid);
    lines.insert(lines.end(), session.lines.begin(), session.lines.end());
    state.session_dir = session.folder;
    state.owned_session_dir = session.created;
  }
  // The default folder is ours to make; a configured or portable root already exists.
  if (env.default_dir && state.home == *env.default_dir) {
    // A failure here is logged and start-up goes on with the same root.
    if (const auto ec = create_private_dir(state.home)) {
      lines.push_back("[data-root] cannot create " + state.home.string() + ": " + ec.message());
    }
  }
  // An app.json hidden by a move that stopped half-way gets its name back; a recovery session
  // touches nothing of the user's folders.
  if (r.fallback) {
    lines.push_back("[setup] recovery session: nothing is seeded or healed");
  } else if (auto healed = restore_hidden_app_json(state.root)) {
    lines.push_back(std::move(*healed));
  }
  return {DataRoot(std::move(state)), std::move(lines)};
}

StartUp start_up() {
  return start_up(current_resolve_env(), recovery_dir(), static_cast<long>(::getpid()));
}

}  // namespace quarnel::data_root
