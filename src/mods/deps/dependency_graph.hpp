/*
 * Holds the dependency tree as plain data, together with the compile-time tables that describe it
 * to the ipc codec. A DependencyGraph owns its roots, a root owns two lists of nodes, and a node
 * owns its children, so copying or comparing a graph covers the whole tree. The enums are
 * described by overloads found through the enum's type, the records by their own kSpec and
 * kFields. An empty child list has to be read together with deps_unknown and cycle, because it can
 * mean nothing declared, not known or not expanded.
 */
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "ipc/codec.hpp"
#include "model/mod_source.hpp"
#include "util/token_enum.hpp"

// The declared-dependency tree of an instance. Every node states facts, never a verdict: what
// the loader enforces is the pre-flight's business.
namespace quarnel::mods {

// What a mod's author declared on the catalogue; attribution, not a judgement.
enum class DepDeclaration { Required, Optional };

// Ties each enumerator to its lower-case token and its own spelling. An enumerator added above
// needs a row here too, since nothing derives the rows from the enum.
inline constexpr util::EnumName<DepDeclaration> dep_declaration_names[] = {
    {DepDeclaration::Required, "required", "Required"},
    {DepDeclaration::Optional, "optional", "Optional"},
};

// The parameter is unnamed because its type alone selects the overload; whichever value is passed,
// the same table comes back.
constexpr std::span<const util::EnumName<DepDeclaration>> enum_names(DepDeclaration) {
  return dep_declaration_names;
}
constexpr ipc::TypeMeta type_meta(DepDeclaration) {
  return {"quarnel_lib::mods::depgraph", "DepDeclaration",
          " What the dependent's author declared on the catalogue. Not a verdict: the loader\n"
          " enforces only the jar's descriptor."};
}

QUARNEL_TOKEN_ENUM_JSON(DepDeclaration)

// "Could not tell" is never "declares nothing".
enum class DepsUnknown { Unreachable, Unidentified };

inline constexpr util::EnumName<DepsUnknown> deps_unknown_names[] = {
    {DepsUnknown::Unreachable, "unreachable", "Unreachable"},
    {DepsUnknown::Unidentified, "unidentified", "Unidentified"},
};
// These texts carry no enumerator and are matched by position: the first belongs to Unreachable,
// the second to Unidentified. Reordering the enum or its names means reordering this array as
// well.
inline constexpr std::string_view deps_unknown_docs[] = {
    " The catalogue could not be asked or did not answer (offline, rate-limited, a server\n"
    " error, no usable CurseForge key).",
    " The catalogue's answer holds no build for this jar.",
};

constexpr std::span<const util::EnumName<DepsUnknown>> enum_names(DepsUnknown) {
  return deps_unknown_names;
}
constexpr std::span<const std::string_view> variant_docs(DepsUnknown) { return deps_unknown_docs; }
constexpr ipc::TypeMeta type_meta(DepsUnknown) {
  return {"quarnel_lib::mods::depgraph", "DepsUnknown",
          " Why an installed project's dependencies are unknown."};
}

QUARNEL_TOKEN_ENUM_JSON(DepsUnknown)

}  // namespace quarnel::mods


namespace quarnel::mods {

// The struct contains a vector of itself, which std::vector permits while the element type is
// still incomplete. Ownership runs strictly downwards, so a project reached by two paths is two
// separate nodes.
struct DepTreeNode {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string name;
  // False here with disabled also false means that the project is not in the instance in either
  // state.
  bool installed = false;
  bool disabled = false;  // never together with installed
  DepDeclaration declared = DepDeclaration::Required;
  // Ends a path that would otherwise repeat for ever: if A needs B and B needs A, the A below B
  // has this set and no children.
  bool cycle = false;
  std::vector<DepTreeNode> children;  // required first, then optional
  // When empty on an installed node outside a cycle, an empty child list really means that nothing
  // is declared.
  std::optional<DepsUnknown> deps_unknown;

  // Compares the subtree recursively, and the order of the children counts.
  friend bool operator==(const DepTreeNode&, const DepTreeNode&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::depgraph", "DepTreeNode",
                                         " One declared dependency."};
  // The member list is kept by hand. The defaulted comparison picks up a new member by itself, but
  // this tuple does not, so it needs a new entry.
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &DepTreeNode::source),
      ipc::field("project_id", &DepTreeNode::project_id), ipc::field("name", &DepTreeNode::name),
      ipc::field("installed", &DepTreeNode::installed)
          .doc(" An enabled jar of this project is present in the instance."),
      ipc::field("disabled", &DepTreeNode::disabled)
          .doc(" A registry row of this project exists but is switched off. Never set with\n"
               " `installed`; a disabled jar satisfies nothing.")
          .defaulted(),
      ipc::field("declared", &DepTreeNode::declared),
      ipc::field("cycle", &DepTreeNode::cycle)
          .doc(" Already being expanded higher on this path; children are omitted."),
      ipc::field("children", &DepTreeNode::children),
      ipc::field("deps_unknown", &DepTreeNode::deps_unknown)
          .doc(" Set only on an installed node whose build the catalogue could not describe:\n"
               " its children are unknown, not absent.")
          .defaulted());
};

// Unlike a node, a root has no installed, disabled or cycle flag, because it stands for an enabled
// mod at the top of its own tree. The sha1 identifies the jar, the project_id its catalogue
// project.
struct DepRoot {
  std::string sha1;
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::string name;
  // Which list a node is in already tells how it was declared, and its declared field should agree
  // with that.
  std::vector<DepTreeNode> required;
  std::vector<DepTreeNode> optional;
  std::optional<DepsUnknown> deps_unknown;

  friend bool operator==(const DepRoot&, const DepRoot&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::depgraph", "DepRoot",
                                         " One enabled mod and its declared dependencies."};
  static constexpr auto kFields = std::tuple(
      ipc::field("sha1", &DepRoot::sha1), ipc::field("source", &DepRoot::source),
      ipc::field("project_id", &DepRoot::project_id), ipc::field("name", &DepRoot::name),
      ipc::field("required", &DepRoot::required), ipc::field("optional", &DepRoot::optional),
      ipc::field("deps_unknown", &DepRoot::deps_unknown)
          .doc(" Why this mod's dependencies are unknown, when they are. While such a mod is\n"
               " enabled, \"required by nothing\" is not a fact for any other mod.")
          .defaulted());
};

struct DependencyGraph {
  std::vector<DepRoot> roots;  // registry order

  friend bool operator==(const DependencyGraph&, const DependencyGraph&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::depgraph", "DependencyGraph",
      " What every enabled catalogue mod of an instance declares it needs, as a tree."};
  static constexpr auto kFields = std::tuple(ipc::field("roots", &DependencyGraph::roots));
};

}  // namespace quarnel::mods
