/*
 * Answers catalogue requests from maps that a test fills beforehand, so resolution code runs
 * without a network. Each overridden request is first counted under a key of operation and
 * argument, then looked up, and the failure switches replace an answer with an error. The lock
 * covers only the counters, so the maps and switches must be set before several threads use the
 * object.
 */
#pragma once

// A catalogue in memory for resolution tests: builds by project, declared dependencies by
// build, slugs by project, search pages by query text, and a count of every request.
#include <map>
#include <mutex>
#include <set>

#include "mods/catalogues/platform.hpp"

namespace quarnel::mods::testing {

// The defaults derive from the project name: mv("a") has version id "a-v", number "1.0" and file
// "a.jar". An explicit empty version counts as not given.
inline ModVersion mv(std::string project, ModSource source = ModSource::Modrinth,
                     std::string version = "", std::string number = "1.0") {
  ModVersion v;
  v.source = source;
  v.project_id = project;
  v.version_id = version.empty() ? project + "-v" : version;
  v.name = project;
  v.version_number = std::move(number);
  v.primary_file.filename = project + ".jar";
  return v;
}

// Braced initialisers are evaluated left to right, so project_id is copied before v is moved from.
// The reference is a Modrinth one whatever v.source says.
inline ResolvedDep rd(ModVersion v) {
  return {DepProjectRef{DepProjectRef::Modrinth{v.project_id, std::nullopt}}, std::move(v),
          SelectionReason::NewestNoPin};
}

class FakePlatform : public ModPlatform {
 public:
  explicit FakePlatform(ModSource source = ModSource::Modrinth) : source_(source) {}
  ModSource source() const override { return source_; }

  std::map<std::string, std::string> slugs;                     // project -> slug
  std::map<std::string, ResolvedDeps> deps;                      // project -> its level
  std::set<std::string> failing_deps;                            // project -> resolve_deps fails
  std::map<std::string, std::vector<ModVersion>> builds;         // project or slug -> builds
  std::map<std::string, std::vector<ModSummary>> pages;          // query -> hits
  std::map<std::string, ModVersion> by_id;                       // version id -> build
  bool by_ids_fails = false;
  mutable std::mutex m;
  std::map<std::string, int> calls;  // "op:arg" -> count

  // Looking up an unknown key inserts it with zero, so a request that was never made counts as 0.
  int count(const std::string& key) {
    std::lock_guard lock(m);
    return calls[key];
  }
  int total(const std::string& op) {
    std::lock_guard lock(m);
    int n = 0;
    // The colon is part of the prefix, so an operation whose name merely begins with op is not
    // added: "resolve" sums "resolve:a" and "resolve:b".
    for (auto& [k, c] : calls)
      if (k.rfind(op + ":", 0) == 0) n += c;
    return n;
  }

  Result<ModSearchPage> search(const ModSearchQuery& q) override {
    note("search:" + q.query);
    ModSearchPage page;
    // An unknown query gives an empty page and not an error, unlike project and versions.
    if (auto it = pages.find(q.query); it != pages.end()) page.hits = it->second;
    return page;
  }
  Result<ModProject> project(const std::string& id) override {
    note("project:" + id);
    // Only the project id is a key here; a slug is the stored value and finds nothing.
    auto it = slugs.find(id);
    if (it == slugs.end()) return error::fail(error::variants::ModsNotFound{.platform = "fake"});
    ModProject p;
    p.summary.project_id = id;
    p.summary.slug = it->second;
    return p;
  }
  // The game version and loader are ignored, so a test must list just the builds that should be
  // compatible, in the order it wants them returned.
  Result<std::vector<ModVersion>> versions(const std::string& id, const OptText&, OptLoader) override {
    note("versions:" + id);
    auto it = builds.find(id);
    if (it == builds.end()) return error::fail(error::variants::ModsNotFound{.platform = "fake"});
    return it->second;
  }
  Result<ResolvedDeps> resolve_deps(const ModVersion& v, const OptText&, OptLoader) override {
    note("resolve:" + v.project_id);
    // Failure is checked first and wins over an entry in deps. A project in neither map simply has
    // no dependencies.
    if (failing_deps.contains(v.project_id))
      return error::fail(error::variants::ModsCacheIo{.details = "catalogue down"});
    auto it = deps.find(v.project_id);
    return it == deps.end() ? ResolvedDeps{} : it->second;
  }
  Result<std::vector<ModVersion>> versions_by_ids(std::span<const std::string> ids) override {
    note("by_ids:" + std::to_string(ids.size()));
    if (by_ids_fails) return error::fail(error::variants::ModsCacheIo{.details = "offline"});
    std::vector<ModVersion> out;
    // Unknown ids are skipped, so the answer can be shorter than the request and must not be
    // paired with it by position.
    for (const auto& id : ids)
      if (auto it = by_id.find(id); it != by_id.end()) out.push_back(it->second);
    return out;
  }
  Result<std::vector<ModSummary>> summaries(std::span<const std::string>) override {
    note("summaries:");
    return std::vector<ModSummary>{};
  }

 private:
  // Releases the lock on return, so the lookups that follow run unlocked.
  void note(const std::string& key) {
    std::lock_guard lock(m);
    ++calls[key];
  }
  ModSource source_;
};

}  // namespace quarnel::mods::testing
