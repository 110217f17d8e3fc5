// The legacy @Mod scan on class files compiled from stub Forge annotations, in jars assembled
// per case around them.
#include "mods/compat/legacy_scan.hpp"

#include <gtest/gtest.h>

#include "diag/log_capture.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/mods_test_support.hpp"
#include "support/build_cache.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::compat {
namespace {

using test::make_jar;

// A chain of `n` annotation types, each holding the next; the last holds a string.
std::string nested_chain(const std::string& prefix, int n) {
  // For prefix "D" and n = 2 this yields `@interface D0 { D1 v(); }` and `@interface D1 { String
  // v(); }`, each under CLASS retention. That retention keeps the annotations in the compiled
  // file, so a class reader has to walk them. Only the last level, where i + 1 reaches n, holds a
  // plain string and ends the chain.
  std::string out;
  for (int i = 0; i < n; ++i) {
    const std::string element =
        i + 1 < n ? prefix + std::to_string(i + 1) + " v();" : "String v();";
    out += "@java.lang.annotation.Retention(java.lang.annotation.RetentionPolicy.CLASS) @interface " +
           prefix + std::to_string(i) + " { " + element + " }\n";
  }
  return out;
}
// The use that fits nested_chain with the same prefix and count: for "D" and 2 it gives
// `@D0(v=@D1(v="x"))`. Both helpers must get equal arguments, or javac rejects the source because
// a level has the wrong element type.
std::string nested_use(const std::string& prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "@" + prefix + std::to_string(i) + "(v=";
  out += "\"x\"";
  for (int i = 0; i < n; ++i) out += ")";
  return out;
}

// The classes, compiled once into the shared test cache.
const std::map<std::string, std::string>& classes() {
  // A function-local static, so the lambda runs on first use only and the references handed out by
  // cls stay valid until the process ends.
  static const std::map<std::string, std::string> built = [] {
    // The two Mod stubs differ in retention on purpose: RUNTIME puts the annotation among the
    // visible ones of a class file, CLASS among the invisible ones. Both.java carries one of each,
    // and Mention.java puts the descriptor into the constant pool without any annotation.
    // Main.java also sets an array, an enum and an int element, which ModAnnotation has no field
    // for, so the reader has to step over them to reach the dependencies behind them.
    const std::map<std::string, std::string> sources = {
        {"net/minecraftforge/fml/common/Mod.java",
         "package net.minecraftforge.fml.common;\n"
         "@java.lang.annotation.Retention(java.lang.annotation.RetentionPolicy.RUNTIME)\n"
         "public @interface Mod { String modid(); String version() default \"\";\n"
         "  String dependencies() default \"\"; boolean useMetadata() default false;\n"
         "  String[] tags() default {}; Kind kind() default Kind.A; int weight() default 0;\n"
         "  enum Kind { A, B } }\n"},
        {"cpw/mods/fml/common/Mod.java",
         "package cpw.mods.fml.common;\n"
         "@java.lang.annotation.Retention(java.lang.annotation.RetentionPolicy.CLASS)\n"
         "public @interface Mod { String modid(); String version() default \"\";\n"
         "  String dependencies() default \"\"; boolean useMetadata() default false; }\n"},
        {"a/Main.java",
         "package a;\n"
         "@net.minecraftforge.fml.common.Mod(modid=\"examplemod\", version=\"1.0\", tags={\"x\",\"y\"},\n"
         "  kind=net.minecraftforge.fml.common.Mod.Kind.B, weight=7,\n"
         "  dependencies=\"required-after:Forge@[10.13,);required-after:othermod@[2.0,);after:thirdmod\")\n"
         "public class Main {}\n"},
        {"b/Bare.java",
         "package b;\n"
         "@net.minecraftforge.fml.common.Mod(modid=\"bare\",\n"
         "  dependencies=\" required-after:dup ; REQUIRED-BEFORE: dup ;;nocolon; required-after: FML @1;"
         "required-after:*;required-after:dup@[1,)\")\n"
         "public class Bare {}\n"},
        {"c/Meta.java",
         "package c;\n"
         "@cpw.mods.fml.common.Mod(modid=\"meta\", version=\"2\", useMetadata=true,\n"
         "  dependencies=\"required-after:lib@[3,)\")\n"
         "public class Meta {}\n"},
        {"c/Plain.java",
         "package c;\n"
         "@cpw.mods.fml.common.Mod(modid=\"meta\", version=\"2\", useMetadata=false,\n"
         "  dependencies=\"required-after:lib@[3,)\")\n"
         "public class Plain {}\n"},
        {"d/Both.java",
         "package d;\n"
         "@net.minecraftforge.fml.common.Mod(modid=\"one\") @cpw.mods.fml.common.Mod(modid=\"two\")\n"
         "public class Both {}\n"},
        {"e/Mention.java",
         "package e;\n"
         "public class Mention { static final String S = \"Lnet/minecraftforge/fml/common/Mod;\"; }\n"},
        {"f/Deep.java", "package f;\n" + nested_chain("D", 17) + nested_use("D", 17) +
                            "\n@net.minecraftforge.fml.common.Mod(modid=\"deep\") public class Deep {}\n"},
        {"g/Deep16.java", "package g;\n" + nested_chain("E", 16) + nested_use("E", 16) +
                              "\n@net.minecraftforge.fml.common.Mod(modid=\"deep16\") public class Deep16 {}\n"},
    };
    // All sources go through one javac run because the annotated classes need the stub annotations
    // to compile. With `-d classes` the output follows the packages, which is where names such as
    // "a/Main.class" come from.
    const auto dir = testing::built_folder(
        sources, "mkdir classes && javac -d classes $(find . -name '*.java') >/dev/null");
    std::map<std::string, std::string> out;
    for (auto& [name, bytes] : testing::files_under(dir / "classes")) out.emplace(name, bytes);
    return out;
  }();
  return built;
}

// at() throws for a name that was not compiled, so a misspelt case fails instead of scanning empty
// bytes.
const std::string& cls(const std::string& name) { return classes().at(name); }

std::string describe(const std::optional<LegacyAnnotations>& r) {
  if (!r) return "<none>";
  std::string out;
  for (const auto& p : r->provided) out += "provides " + p.mod_id + "@" + p.version.value_or("-") + "; ";
  for (const auto& d : r->deps) out += "needs " + d.dep_id + " " + d.range + "; ";
  return out;
}

struct Case {
  std::string what;
  std::vector<test::JarEntry> entries;
  std::string expected;
  std::string log;  // the one launcher-log line, or empty for none
};

// Each case builds a jar, scans it and compares both the flattened result and the captured log, so
// a failure has to be reported as well as returned. For a/Main the expected text keeps only
// othermod: Forge is the platform itself, and thirdmod is declared with "after", which orders
// loading without requiring the mod.
TEST(LegacyScan, Jars) {
  const std::string mod = cls("a/Main.class");
  // Bare's dependency string exercises the parser. " required-after:dup " and " REQUIRED-BEFORE:
  // dup " agree in id and empty range, so they give one dependency, while "dup@[1,)" differs in
  // range and stays as a second. The empty segment, "nocolon", "FML @1" and "*" give none. Bare
  // also sets no version, which leaves room for the version.properties cases to supply
  // `bare.version`.
  const std::string bare = cls("b/Bare.class");
  // Several cases sit right at a limit: 65537 bytes of properties is one over the cap, and
  // annotation nesting passes at 16 levels but fails at 17, even though the deep chain is not part
  // of @Mod. The byte E9 must come out as the UTF-8 pair C3 A9. In the "names never read" case the
  // five decoys are not valid classes, so the good result shows that their names alone kept them
  // out. The annotation's dependencies are dropped only when useMetadata is true and mcmod.info
  // asks for it under the same mod id; text that is not JSON but names the key counts as asking.
  const Case cases[] = {
      {"annotated class", {{"a/Main.class", mod}}, "provides examplemod@1.0; needs othermod [2.0,); ", ""},
      {"repeats give one dependency, kinds are case-blind",
       {{"b/Bare.class", bare}},
       "provides bare@-; needs dup ; needs dup [1,); ",
       ""},
      {"version from version.properties",
       {{"b/Bare.class", bare}, {"version.properties", "# c\n! c\n  bare.version = 3.1 \r\nother.version=9\n"}},
       "provides bare@3.1; needs dup ; needs dup [1,); ",
       ""},
      {"blank in place of '=', the later line wins",
       {{"b/Bare.class", bare}, {"version.properties", "bare.version 1\nbare.version\t:2.5\n"}},
       "provides bare@2.5; needs dup ; needs dup [1,); ",
       ""},
      {"keys are case-sensitive, an empty value is none",
       {{"b/Bare.class", bare}, {"version.properties", "Bare.version=1\nbare.version=\n"}},
       "provides bare@-; needs dup ; needs dup [1,); ",
       ""},
      {"a backslash on the defining line fails",
       {{"b/Bare.class", bare}, {"version.properties", "bare.version=1\\\n  .0\n"}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: version.properties: the line defining "
       "bare.version uses a backslash escape"},
      {"a backslash elsewhere does not",
       {{"b/Bare.class", bare}, {"version.properties", "x=a\\b\nbare.version=4\n"}},
       "provides bare@4; needs dup ; needs dup [1,); ",
       ""},
      {"ISO-8859-1 properties",
       {{"b/Bare.class", bare}, {"version.properties", "bare.version=1\xE9\n"}},
       "provides bare@1\xC3\xA9; needs dup ; needs dup [1,); ",
       ""},
      {"version.properties over its cap",
       {{"b/Bare.class", bare}, {"version.properties", std::string(65537, '#')}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: version.properties declares 65537 bytes, over the "
       "65536-byte cap"},
      {"useMetadata with a dependency-information entry drops the annotation's dependencies",
       {{"c/Meta.class", cls("c/Meta.class")},
        {"mcmod.info", R"([{"modid":"meta","useDependencyInformation":"TRUE"}])"}},
       "provides meta@2; ",
       ""},
      {"modList form", 
       {{"c/Meta.class", cls("c/Meta.class")},
        {"mcmod.info", R"({"modList":[{"modid":"meta","useDependencyInformation":true}]})"}},
       "provides meta@2; ",
       ""},
      {"another mod's entry does not count",
       {{"c/Meta.class", cls("c/Meta.class")},
        {"mcmod.info", R"([{"modid":"other","useDependencyInformation":true},{"modid":"meta"}])"}},
       "provides meta@2; needs lib [3,); ",
       ""},
      {"mcmod.info that is not JSON but names the key",
       {{"c/Meta.class", cls("c/Meta.class")}, {"mcmod.info", "[{useDependencyInformation: true"}},
       "provides meta@2; ",
       ""},
      {"useMetadata false keeps them",
       {{"c/Plain.class", cls("c/Plain.class")},
        {"mcmod.info", R"([{"modid":"meta","useDependencyInformation":"true"}])"}},
       "provides meta@2; needs lib [3,); ",
       ""},
      {"a descriptor named only in a string", {{"e/Mention.class", cls("e/Mention.class")}}, "", ""},
      {"visible and invisible @Mod on one class",
       {{"d/Both.class", cls("d/Both.class")}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: d/Both.class is not a readable class"},
      {"nesting of 16 levels", {{"g/Deep16.class", cls("g/Deep16.class")}}, "provides deep16@-; ", ""},
      {"nesting of 17 levels",
       {{"f/Deep.class", cls("f/Deep.class")}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: f/Deep.class is not a readable class"},
      {"names never read",
       {{"a b/Main.class", "CAFE" + mod.substr(0, 40)},
        {"__MACOSX/a/._Main.class", "Lnet/minecraftforge/fml/common/Mod;"},
        {"$x.class", "Lcpw/mods/fml/common/Mod;"},
        {".class", "Lcpw/mods/fml/common/Mod;"},
        {"a/Main.class.txt", "Lcpw/mods/fml/common/Mod;"},
        {"a/Main.class", mod}},
       "provides examplemod@1.0; needs othermod [2.0,); ",
       ""},
      {"truncated class",
       {{"a/Main.class", mod.substr(0, mod.size() - 3)}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: a/Main.class is not a readable class"},
      {"encrypted class",
       {{"a/Main.class", mod, true}},
       "<none>",
       "[mods] legacy @Mod scan could not read a jar: a/Main.class is listed but cannot be opened: "
       "Password required to decrypt file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh capture per case keeps a line logged by one jar from being counted against the next.
    diag::LogCapture log;
    EXPECT_EQ(describe(scan_legacy_annotations(make_jar(c.entries))), c.expected);
    const auto lines = log.lines();
    // Comparing the whole list catches a second or unexpected line too, not just a missing one.
    EXPECT_EQ(lines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
  }
}

// describe shows only ids, versions and ranges, so the fields that are the same for each legacy
// record, such as kind, side, range family and source, are checked here.
TEST(LegacyScan, RecordsCarryTheirFixedValues) {
  const auto got = scan_legacy_annotations(make_jar({{"a/Main.class", cls("a/Main.class")}}));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->deps.size(), 1u);
  // The outer parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into extra macro arguments.
  EXPECT_EQ(got->deps[0], (DeclaredDep{"othermod", "[2.0,)", local::DeclaredDepKind::Required,
                                       local::DeclaredSide::Both, RangeFamily::Maven,
                                       DescriptorSource::McmodAnnotation}));
  EXPECT_EQ(got->provided, (std::vector<ProvidedMod>{{"examplemod", "1.0", DescriptorSource::McmodAnnotation}}));
}

// The same jar is read twice, and only the flag differs. With false the legacy lists must stay
// empty although the class carries @Mod; with true they hold one provided mod and one dependency.
TEST(LegacyScan, FeedsThePreflightOnlyWhenAsked) {
  const std::string jar = make_jar({{"a/Main.class", cls("a/Main.class")},
                                    {"mcmod.info", R"([{"modid":"examplemod","version":"1.0"}])"}});
  const auto modern = read_jar_for_preflight(jar, false);
  ASSERT_TRUE(modern);
  EXPECT_TRUE(modern->legacy_provided.empty() && modern->legacy_deps.empty());
  const auto legacy = read_jar_for_preflight(jar, true);
  ASSERT_TRUE(legacy);
  ASSERT_EQ(legacy->legacy_provided.size(), 1u);
  EXPECT_EQ(legacy->legacy_provided[0].source, DescriptorSource::McmodAnnotation);
  ASSERT_EQ(legacy->legacy_deps.size(), 1u);
  const PreflightJar lists = jar_lists_from(*legacy);
  // The merged list must hold the legacy mod on top of those already provided, without replacing
  // or folding any of them.
  EXPECT_EQ(lists.provided.size(), legacy->provided.size() + 1);
  // An unreadable annotation leaves the jar readable, with no legacy facts.
  diag::LogCapture log;
  const auto broken = read_jar_for_preflight(make_jar({{"d/Both.class", cls("d/Both.class")}}), true);
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->legacy_provided.empty());
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(LegacyScan, NotAZipIsSilent) {
  diag::LogCapture log;
  // The text opens with the signature of a ZIP local header but has no archive behind it, so a
  // check of the first four bytes alone would take it for a jar. Both this and a failed scan
  // return none, which makes the empty log the part that tells them apart.
  EXPECT_FALSE(scan_legacy_annotations("PK\x03\x04 not really"));
  EXPECT_TRUE(log.lines().empty());
}

// Cuts the class at each length from 0 to one byte short of the whole. Each cut must give the
// error and not an empty optional, since "no @Mod here" would hide a damaged class.
TEST(LegacyScan, EveryTruncationOfAClassIsUnreadable) {
  const std::string& mod = cls("a/Main.class");
  ASSERT_TRUE(read_mod_annotation(mod));
  for (std::size_t n = 0; n < mod.size(); ++n)
    EXPECT_FALSE(read_mod_annotation(std::string_view(mod).substr(0, n))) << n;
  const auto full = read_mod_annotation(mod);
  // Two layers are checked before the fields are read: the outer one says the class parsed, the
  // inner one that it carries @Mod.
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->modid, "examplemod");
  // Main.java never sets useMetadata, and javac records only the elements written at the use; the
  // default lives in the annotation type. Absent must therefore stay distinct from false.
  EXPECT_EQ((*full)->use_metadata, std::nullopt);
}

// Only the boolean true or the string "true" in any letter case counts, so "yes" and false are
// left out. An entry with a numeric modid, one without the key, and elements that are not objects
// are passed over without spoiling the rest of the array.
TEST(LegacyScan, DependencyInformationMods) {
  const auto entries = util::Json::parse(
      R"([{"modid":"a","useDependencyInformation":true},{"modid":"b","useDependencyInformation":"tRuE"},
          {"modid":"c","useDependencyInformation":"yes"},{"modid":"d","useDependencyInformation":false},
          {"modid":5,"useDependencyInformation":true},{"modid":"e"},7,"f"])");
  EXPECT_EQ(dependency_info_mod_ids(entries), (std::set<std::string>{"a", "b"}));
}

// Ids match whole, ignoring case and surrounding blanks. The spellings are exact: "fabric-loader"
// and "quilt_loader" are platforms, "fabric_loader" and "quiltloader" are not, and "forge-api"
// must not match on its prefix.
TEST(LegacyScan, PlatformIds) {
  for (const char* id : {"fml", " Forge ", "JAVA", "quilt", "fabric", "neoforge", "minecraft", "fabricloader",
                         "quilt_loader", "fabric-loader"})
    EXPECT_TRUE(local::is_platform_dep_id(id)) << id;
  for (const char* id : {"", "forge-api", "fabric_loader", "quiltloader", "mc", "fabric-api"})
    EXPECT_FALSE(local::is_platform_dep_id(id)) << id;
}

}  // namespace
}  // namespace quarnel::mods::compat
