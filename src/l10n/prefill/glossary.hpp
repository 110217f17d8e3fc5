#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/lang_files.hpp"
#include "l10n/prefill/plan.hpp"

// Vanilla Minecraft's own translations for the instance's game version: free answers for mod
// strings identical to a vanilla one, and short terms the prompts carry as established.
namespace quarnel::l10n::prefill {

struct GlossaryTerm {
  std::string lower;  // the lower-cased English
  std::string english;
  std::string translation;
  friend bool operator==(const GlossaryTerm&, const GlossaryTerm&) = default;
};

struct Glossary {
  std::string tag = "none";  // the version id it was loaded for
  VerbatimMap verbatim;      // lower-cased English -> translation
  std::vector<GlossaryTerm> terms;  // longest lower-cased English first
};

Glossary build_glossary(const LangMap& english, const LangMap& target, std::string_view version_id);

// Never fails: without vanilla data the run goes on without it, after one log line.
Glossary load_vanilla_glossary(const std::filesystem::path& client_jar, const std::filesystem::path& assets_dir,
                               const std::filesystem::path& version_json, std::string_view lang,
                               std::string_view version_id);

// At most `limit` terms found in the batch's texts, longer ones first: a term found inside a
// longer one already taken does not count.
std::vector<std::pair<std::string, std::string>> glossary_terms_for(const std::vector<GlossaryTerm>& terms,
                                                                     const std::vector<std::string>& texts,
                                                                     std::size_t limit);

}  // namespace quarnel::l10n::prefill
