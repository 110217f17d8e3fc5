/*
 * Tests the pre-fill from its single functions up to whole runs. Planning, cache, glossary and
 * prompt functions are called directly, while the transport, single batches and complete runs talk
 * to ChatFixture, a local HTTP server whose script decides each reply. PrefillRuns adds an
 * instance on disk with mods, a client jar, vanilla language data and settings that lead to that
 * server. Request handlers run on server threads, so the request counter is atomic and the script
 * and the recorded prompts sit behind a mutex. Waits swaps the retry sleep for a recorder, so the
 * retry tests need no real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "data_root/blockers/prefill_check.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/store.hpp"
#include "ipc/codec.hpp"
#include "l10n/commands.hpp"
#include "l10n/coverage.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/pack.hpp"
#include "l10n/prefill/batch.hpp"
#include "l10n/prefill/glossary.hpp"
#include "l10n/prefill/plan.hpp"
#include "l10n/prefill/run.hpp"
#include "l10n/share.hpp"
#include "l10n/store.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "platform/credential_store.hpp"
#include "support/http_fixture.hpp"
#include "util/json.hpp"

namespace quarnel::l10n::prefill {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using instances::AiProvider;
using test::write_file;

// The map hands its keys over sorted and the ordered JSON keeps that order, so equal maps give
// equal text.
std::string lang_object(const std::map<std::string, std::string>& map) {
  util::OrderedJson j = util::OrderedJson::object();
  for (const auto& [k, val] : map) j[k] = val;
  return util::dump_compact(j);
}

// ---- planning, cache keys, the answer cache and the estimate ----

TEST(PrefillPlanning, KindsUnitsAndBatches) {
  // A prose word anywhere in the key beats a name prefix: item.mymod.wand is a name,
  // item.mymod.wand.tooltip is prose. Case is ignored, and block counts only at the start, so
  // mymod.block.x falls to Other.
  const std::pair<const char*, KeyKind> kinds[] = {
      {"item.mymod.wand", KeyKind::Name},       {"item.mymod.wand.tooltip", KeyKind::Prose},
      {"tooltip.mymod.x", KeyKind::Prose},      {"gui.mymod.Tooltip.Hint", KeyKind::Prose},
      {"ITEM.mymod.x", KeyKind::Name},          {"gui.mymod.title", KeyKind::Other},
      {"book.mymod.page", KeyKind::Prose},      {"itemGroup.mymod", KeyKind::Name},
      {"entity.mymod.quest.x", KeyKind::Prose}, {"mymod.block.x", KeyKind::Other},
  };
  for (const auto& [key, kind] : kinds) EXPECT_EQ(classify_key_kind(key), kind) << key;

  // Five of the six keys survive, as the blank text is dropped. The two item keys for Ingot merge
  // into one unit, while the tooltip with the same English is of another kind and gets a unit of
  // its own.
  const std::vector<MissingKey> missing = {
      {"b", "item.b.ingot", "Ingot"}, {"a", "item.a.ingot", "Ingot"}, {"a", "item.a.ingot.tooltip", "Ingot"},
      {"a", "gui.a.blank", "  \t"},   {"a", "gui.a.title", "Title"},  {"a", "item.a.apple", "Apple"}};
  const auto batches = plan_prefill_batches(missing, 40);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].kind, KeyKind::Name);
  // Units are ordered by English text and numbered afterwards, so Apple is s0 although its key
  // came last. Within a unit the keys stay in input order, b before a.
  EXPECT_EQ(batches[0].units, (std::vector<PrefillUnit>{{"s0", "Apple", {{"a", "item.a.apple"}}},
                                                        {"s1", "Ingot", {{"b", "item.b.ingot"}, {"a", "item.a.ingot"}}}}));
  EXPECT_EQ(batches[1].kind, KeyKind::Prose);
  EXPECT_EQ(batches[1].units.size(), 1u);
  EXPECT_EQ(batches[2].units, (std::vector<PrefillUnit>{{"s0", "Title", {{"a", "gui.a.title"}}}}));

  std::vector<MissingKey> many;
  // The number in the text is padded to two digits, so text order equals number order and the 41st
  // name is the one left over after a cut at 40.
  for (int i = 0; i < 41; ++i) many.push_back({"a", fmt::format("item.a.x{}", i), fmt::format("Name {:02}", i)});
  const auto cut = plan_prefill_batches(many, 40);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].units.size(), 40u);
  EXPECT_EQ(cut[1].units.size(), 1u);
  // Ids start again in each batch; an id means nothing outside the batch it was sent with.
  EXPECT_EQ(cut[1].units[0].id, "s0");
  // A batch size of zero acts like one: 41 names give 41 batches instead of an endless loop or a
  // division by zero.
  EXPECT_EQ(plan_prefill_batches(many, 0).size(), 41u);
}

TEST(PrefillPlanning, CacheKeysFollowEnglishKindLanguageModelAndVanillaData) {
  const AnswerCacheContext base{"ru_ru", "m1", "1.20.1", 1};
  const std::string key = answer_cache_key("Stone", KeyKind::Name, base);
  // The key is 64 lower-case hex digits whatever the length of the English text.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Six zero-terminated fields: moving text between two of them changes the key.
  EXPECT_NE(answer_cache_key("Ston", KeyKind::Name, {"eru_ru", "m1", "1.20.1", 1}), key);
  // The next four checks each change one field of the base: kind, language, model and the tag of
  // the vanilla data. Any of them must lead to a new request instead of an old answer.
  EXPECT_NE(answer_cache_key("Stone", KeyKind::Prose, base), key);
  EXPECT_NE(answer_cache_key("Stone", KeyKind::Name, {"de_de", "m1", "1.20.1", 1}), key);
  EXPECT_NE(answer_cache_key("Stone", KeyKind::Name, {"ru_ru", "m2", "1.20.1", 1}), key);
  EXPECT_NE(answer_cache_key("Stone", KeyKind::Name, {"ru_ru", "m1", "none", 1}), key);
  // Equal fields must give an equal key, because the keys are written to disk and looked up by
  // later runs.
  EXPECT_EQ(answer_cache_key("Stone", KeyKind::Name, {"ru_ru", "m1", "1.20.1", 1}), key);
}

TEST(AnswerCacheFile, ReadsOnlyAnObjectOfTextsAndWritesItCompactAndSorted) {
  testing::TempDir dir;
  const fs::path file = answer_cache_path(dir.path(), "ru_ru");
  EXPECT_EQ(file, dir.path() / "prefill-cache" / "ru_ru" / "answers.json");
  // An array, a cut-off object, a value that is no text, an empty file and a bare string all load
  // as an empty cache. A damaged file costs new requests but does not stop a run.
  for (const char* text : {"[\"a\"]", "{\"a\":", "{\"a\":1}", "", "\"x\""}) {
    write_file(file, text);
    EXPECT_TRUE(load_answer_cache(file).empty()) << text;
  }
  // The function returns an error on failure, so a false result means the file was written.
  ASSERT_FALSE(save_answer_cache(file, {{"b", "Б"}, {"a", "А \"q\""}}));
  EXPECT_EQ(test::read_file(file), R"({"a":"А \"q\"","b":"Б"})");
  EXPECT_EQ(load_answer_cache(file), (AnswerCache{{"a", "А \"q\""}, {"b", "Б"}}));
  // White space after the object is accepted, so a file saved by an editor still loads.
  write_file(file, "{\"a\":\"x\"}  \n");
  EXPECT_EQ(load_answer_cache(file).size(), 1u);
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    EXPECT_EQ(e.path().filename(), "answers.json");  // no temporary left behind
}

TEST(PrefillEstimateCounts, UnitsKeysAndTokens) {
  const AnswerCacheContext ctx{"ru_ru", "m", "none", 1};
  // Seven keys, of which six count because one is blank. One is cached and one is a vanilla name.
  // The remaining four keys hold three texts, since gui.a.two and gui.b.two share theirs, which
  // gives to_translate 3.
  const std::vector<MissingKey> missing = {
      {"a", "gui.a.one", "0123456789"},   {"a", "gui.a.two", "01234567890"}, {"b", "gui.b.two", "01234567890"},
      {"a", "gui.a.three", "x"},          {"a", "item.a.cached", "Cached"}, {"a", "item.a.stone", "STONE"},
      {"a", "gui.a.blank", "   "}};
  const AnswerCache cache = {{answer_cache_key("Cached", KeyKind::Name, ctx), "Кэш"}};
  // The vanilla map is keyed in lower case, and the text STONE still finds its entry.
  const VerbatimMap vanilla = {{"stone", "Камень"}};
  // The 22 characters left give 6 tokens and the five letters further down give 2, which agrees
  // with a quarter of the characters, rounded up.
  const auto cloud = estimate_prefill(missing, cache, vanilla, ctx, AiProvider::Groq);
  EXPECT_EQ(cloud, (PrefillEstimate{.missing = 6,
                                    .from_cache = 1,
                                    .from_glossary = 1,
                                    .to_translate = 3,
                                    .estimated_tokens = 6,  // 10 + 11 + 1 characters
                                    .provider = AiProvider::Groq,
                                    .billable = true}));
  EXPECT_FALSE(estimate_prefill(missing, cache, vanilla, ctx, AiProvider::Local).billable);
  // The billable flag follows the provider and not the amount: it is set even when there is
  // nothing to translate.
  EXPECT_EQ(estimate_prefill({}, {}, {}, ctx, AiProvider::Anthropic),
            (PrefillEstimate{.provider = AiProvider::Anthropic, .billable = true}));
  // Characters, not bytes.
  EXPECT_EQ(estimate_prefill({{"a", "gui.a.x", "ЖЖЖЖЖ"}}, {}, {}, ctx, AiProvider::Groq).estimated_tokens, 2u);
}

TEST(FreeAnswers, AreCheckedAndNamesBecomeTerms) {
  RunAccumulator acc;
  acc.cache_context = {"ru_ru", "m", "1.20.1", 1};
  // A cached answer passes the same placeholder check as a fresh one. This one fails it, so its
  // text stays in the batch for the model.
  acc.cache[answer_cache_key("%s Ingot", KeyKind::Name, acc.cache_context)] = "Слиток";  // lost its %s
  acc.cache[answer_cache_key("Dust", KeyKind::Name, acc.cache_context)] = "Пыль";
  const VerbatimMap vanilla = {{"stone", "Камень"}};
  auto left = apply_free_answers(acc, vanilla,
                                 plan_prefill_batches({{"a", "item.a.ingot", "%s Ingot"},
                                                       {"a", "item.a.dust", "Dust"},
                                                       {"b", "item.b.dust", "Dust"},
                                                       {"a", "block.a.stone", "Stone"},
                                                       {"a", "gui.a.stone", "Stone"}},
                                                      40));
  // The batch of the Other kind held only Stone, was answered completely and is dropped; the name
  // batch stays with its one open unit.
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left[0].units.size(), 1u);
  EXPECT_EQ(left[0].units[0].id, "s0");  // ids keep their gaps
  EXPECT_EQ(left[0].units[0].english, "%s Ingot");
  // Cache and glossary hits and done count units, written counts keys. Dust is one unit with two
  // keys, and Stone is two units with one key each because its kinds differ: 1 + 2 units, 4 keys.
  EXPECT_EQ(acc.from_cache, 1u);
  EXPECT_EQ(acc.from_glossary, 2u);
  EXPECT_EQ(acc.written, 4u);
  EXPECT_EQ(acc.done, 3u);
  // Only accepted names become terms, so the refused ingot is absent.
  EXPECT_EQ(acc.established_terms, (std::map<std::string, std::string>{{"Dust", "Пыль"}, {"Stone", "Камень"}}));

  // A model's names reach later phases only once their phase ended, and only for names.
  BatchOutcome name;
  name.kind = KeyKind::Name;
  name.new_terms = {{"Wand", "Жезл"}};
  name.units = 1;
  merge_batch_outcome(acc, name);
  EXPECT_FALSE(acc.established_terms.contains("Wand"));
  // Copied from the name outcome, then given the prose kind and a prose text, so the kind decides
  // the difference seen below.
  BatchOutcome prose = name;
  prose.kind = KeyKind::Prose;
  prose.new_terms = {{"A wand.", "Жезл."}};
  merge_established_terms(acc, KeyKind::Name);
  EXPECT_TRUE(acc.established_terms.contains("Wand"));
  merge_batch_outcome(acc, prose);
  merge_established_terms(acc, KeyKind::Prose);
  EXPECT_FALSE(acc.established_terms.contains("A wand."));
  // New terms also feed the answer cache, under the kind of their outcome. Prose is therefore
  // reused for the same text later, though it does not turn into a term.
  EXPECT_TRUE(acc.cache.contains(answer_cache_key("A wand.", KeyKind::Prose, acc.cache_context)));
}

TEST(SavingResults, AFailedNamespaceKeepsItsAnswersAndTheOthersAreSaved) {
  testing::TempDir dir;
  RunAccumulator acc;
  // Two namespaces, one of which cannot be stored, show that a save goes on past a failure.
  record_answer(acc, {"good", "k"}, "Перевод", "Translation");
  record_answer(acc, {"bad", "k"}, "Плохо", "Bad");
  // A folder where the store file would go: it cannot be read or replaced.
  fs::create_directories(store::store_path(dir.path(), "ru_ru", "bad"));
  const fs::path cache = answer_cache_path(dir.path(), "ru_ru");
  acc.cache["x"] = "y";
  auto saved = save_prefill_results(acc, dir.path(), "ru_ru", cache);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("<l10n override store>"), std::string::npos);
  const auto good = store::load(dir.path(), "ru_ru", "good");
  ASSERT_EQ(good.entries.count("k"), 1u);
  EXPECT_EQ(good.entries.at("k").origin, Origin::Machine);
  EXPECT_EQ(good.entries.at("k").source_en, "Translation");
  // What was stored has left the accumulator; what failed is still there for the next save.
  ASSERT_EQ(acc.answers.size(), 1u);
  EXPECT_EQ(acc.answers.begin()->first, "bad");
  // The answer cache is written even though one store failed, so those answers need no second
  // request.
  EXPECT_EQ(load_answer_cache(cache), (AnswerCache{{"x", "y"}}));
}

// ---- the vanilla glossary ----

TEST(VanillaGlossary, VerbatimFirstKeyWinsTermsAreShortAndLongestFirst) {
  // Oak Planks and oak planks fall on the same lower-case entry, and the first key, block.a, wins
  // over block.c. The blank target for gui.blank is no translation and is left out.
  const LangMap english = {{"block.a", "Oak Planks"}, {"block.b", "Planks"}, {"block.c", "oak planks"},
                           {"gui.long", "Press the button now"}, {"gui.blank", "Blank"}};
  const LangMap target = {{"block.a", "Дубовые доски"}, {"block.b", "Доски"}, {"block.c", "другое"},
                          {"gui.long", "Нажмите кнопку сейчас"}, {"gui.blank", "  "}};
  const auto g = build_glossary(english, target, "1.20.1");
  EXPECT_EQ(g.tag, "1.20.1");
  EXPECT_EQ(g.verbatim, (VerbatimMap{{"oak planks", "Дубовые доски"}, {"planks", "Доски"},
                                     {"press the button now", "Нажмите кнопку сейчас"}}));
  // The four-word sentence can be used word for word but is too long for a term, so only the two
  // block names remain, longest first.
  ASSERT_EQ(g.terms.size(), 2u);
  EXPECT_EQ(g.terms[0].english, "Oak Planks");
  EXPECT_EQ(g.terms[1].english, "Planks");
  // The two-word name is blanked before the one-word term is looked for.
  EXPECT_EQ(glossary_terms_for(g.terms, {"Stack of oak planks"}, 24),
            (std::vector<std::pair<std::string, std::string>>{{"Oak Planks", "Дубовые доски"}}));
  // After the two-word name is blanked, a separate planks is still left in the text, so both terms
  // are found.
  EXPECT_EQ(glossary_terms_for(g.terms, {"Oak planks and planks"}, 24).size(), 2u);
  // The last argument caps the list: 1 cuts it to one term, and 0 gives none.
  EXPECT_EQ(glossary_terms_for(g.terms, {"Oak planks and planks"}, 1).size(), 1u);
  EXPECT_TRUE(glossary_terms_for(g.terms, {"Oak planks"}, 0).empty());
}

TEST(VanillaGlossary, LoadsFromTheGameFilesOrRunsWithout) {
  testing::TempDir dir;
  const fs::path jar = dir.path() / "versions/1.20.1/1.20.1.jar";
  const fs::path version = dir.path() / "versions/1.20.1/1.20.1.json";
  const fs::path assets = dir.path() / "assets";
  // Without any game files the glossary is empty and tagged none. That is no error: the run simply
  // goes on without vanilla terms.
  auto none = load_vanilla_glossary(jar, assets, version, "ru_ru", "1.20.1");
  EXPECT_EQ(none.tag, "none");
  EXPECT_TRUE(none.verbatim.empty());

  write_file(jar, mods::test::make_jar({{"assets/minecraft/lang/en_us.json", lang_object({{"block.stone", "Stone"}})}}));
  write_file(version, R"({"assetIndex":{"id":"5"}})");
  write_file(assets / "indexes/5.json", R"({"objects":{"minecraft/lang/de_de.json":{"hash":"ab12"}}})");
  EXPECT_EQ(load_vanilla_glossary(jar, assets, version, "ru_ru", "1.20.1").tag, "none");  // no ru_ru object
  // A hash that would lead out of the objects folder also ends in an empty glossary.
  write_file(assets / "indexes/5.json", R"({"objects":{"minecraft/lang/ru_ru.json":{"hash":"../../x"}}})");
  EXPECT_EQ(load_vanilla_glossary(jar, assets, version, "ru_ru", "1.20.1").tag, "none");
  write_file(assets / "indexes/5.json", R"({"objects":{"minecraft/lang/ru_ru.json":{"hash":"ab12"}}})");
  // An object lies in a folder named by the first two characters of its hash, so ab12 is found
  // under ab.
  write_file(assets / "objects/ab/ab12", lang_object({{"block.stone", "Камень"}}));
  const auto loaded = load_vanilla_glossary(jar, assets, version, "ru_ru", "1.20.1");
  EXPECT_EQ(loaded.tag, "1.20.1");
  EXPECT_EQ(loaded.verbatim, (VerbatimMap{{"stone", "Камень"}}));
}

// ---- the prompt ----

TEST(BatchPrompt, CarriesKindTermsAndTheEntriesById) {
  // Pins the length of the system prompt, so an accidental edit to it fails here.
  EXPECT_EQ(kSystemPrompt.size(), 895u);
  const std::string prompt =
      build_batch_prompt("ru_ru", KeyKind::Name, {{"s10", "Ten"}, {"s2", "Two \"q\""}}, {{"Stone", "Камень"}});
  EXPECT_EQ(prompt,
            "Translate the following Minecraft mod strings from English into the locale ru_ru.\n"
            "These are short names shown on items, blocks or tabs. Translate them as noun phrases.\n"
            "\nUse these established term translations exactly:\n- Stone = Камень\n"
            "\nStrings:\n{\n  \"s10\": \"Ten\",\n  \"s2\": \"Two \\\"q\\\"\"\n}");
  // The lone byte 0xFF is not valid UTF-8, and the strings object comes out empty instead of
  // failing the prompt. With no terms, the term section is left out as a whole.
  EXPECT_EQ(build_batch_prompt("de_de", KeyKind::Other, {{"s0", "\xFF"}}, {}),
            "Translate the following Minecraft mod strings from English into the locale de_de.\n"
            "These are interface strings.\n\nStrings:\n{}");
}

TEST(BatchPrompt, TermsRunOwnNamesFirstAndStopAt24) {
  std::map<std::string, std::string> established;
  std::vector<GlossaryTerm> vanilla;
  std::string text = "stone";
  // The text ends up holding twenty own names, N00 to N19, and twenty vanilla names, v00 to v19,
  // so forty terms match and the cap has something to cut.
  for (int i = 0; i < 20; ++i) {
    established[fmt::format("N{:02}", i)] = "x";
    text += fmt::format(" N{:02} v{:02}", i, i);
    vanilla.push_back({fmt::format("v{:02}", i), fmt::format("V{:02}", i), "y"});
  }
  established["n00"] = "lower";  // case-sensitive: not in the text
  vanilla.push_back({"n00", "N00", "dup"});  // its English is already held
  const auto terms = batch_terms(established, vanilla, {{"s0", text, {}}});
  // All twenty own names come first and leave four places for vanilla ones, V00 to V03.
  ASSERT_EQ(terms.size(), 24u);
  EXPECT_EQ(terms[0], (Term{"N00", "x"}));
  EXPECT_EQ(terms[19], (Term{"N19", "x"}));
  EXPECT_EQ(terms[20].first, "V00");
  for (const auto& t : terms) EXPECT_NE(t.second, "dup");
}

TEST(ConflictPolicyArgument, IsReadAsTextOrAsAOneMemberObject) {
  // Both the plain text and an object with one null member are read. A member with a value, two
  // members at once, another spelling and a number are refused.
  const std::pair<const char*, std::optional<ConflictPolicy>> cases[] = {
      {R"("keep_mine")", ConflictPolicy::KeepMine},  {R"("take_file")", ConflictPolicy::TakeFile},
      {R"({"keep_mine":null})", ConflictPolicy::KeepMine}, {R"({"take_file":null})", ConflictPolicy::TakeFile},
      {R"({"keep_mine":1})", std::nullopt},            {R"({"keep_mine":null,"take_file":null})", std::nullopt},
      {R"("KeepMine")", std::nullopt},                 {"3", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    // Starts at the opposite policy, so a read that reports success without setting anything is
    // caught.
    ConflictPolicy got = want == ConflictPolicy::KeepMine ? ConflictPolicy::TakeFile : ConflictPolicy::KeepMine;
    const auto err = ipc::Codec<ConflictPolicy>::read(util::parse_json(text), got);
    EXPECT_EQ(!err, want.has_value()) << text;
    if (want) EXPECT_EQ(got, *want) << text;
  }
}

TEST(TranslationsAnswer, SaysWhyItCouldNotBeRead) {
  // In the third case two objects follow each other and the complaint is about a field, not about
  // syntax, so only the first object is read. The second case never closes its braces and
  // therefore counts as having no object.
  const std::pair<const char*, const char*> cases[] = {
      {"no object here", "no JSON object in response"},
      {"{\"translations\": {\"s0\": \"open", "no JSON object in response"},
      {"{\"a\":1} {\"b\":2}", "response has no `translations` field"},
      {"{not json} {\"b\":2}", "invalid JSON: "},
      {"{\"translations\":[\"a\"]}", "`translations` must be an object keyed by the batch ids"},
  };
  for (const auto& [content, error] : cases) {
    auto parsed = parse_translations_answer(content);
    ASSERT_FALSE(parsed) << content;
    // Compares only the beginning, because the JSON parser adds its own words after the colon.
    EXPECT_TRUE(parsed.error().starts_with(error)) << content << ": " << parsed.error();
  }
}

// ---- against a chat-completions fixture ----

// The strings object of a prompt, without a re-ask note.
std::map<std::string, std::string> prompt_strings(const std::string& user) {
  std::string_view rest(user);
  // The marker is ten characters long with its two line breaks, so what is left begins at the
  // opening brace.
  rest.remove_prefix(rest.find("\nStrings:\n") + 10);
  // A re-ask adds a note after the object, which would make the rest unreadable as JSON, so it is
  // cut off.
  if (const auto note = rest.find("\n\nYour previous answer"); note != std::string_view::npos) rest = rest.substr(0, note);
  std::map<std::string, std::string> out;
  const auto json = util::parse_json(rest);
  for (const auto& [k, val] : json.items()) out[k] = val.get<std::string>();
  return out;
}

// The content is itself JSON text packed into a string, as a model would send it. Without usage
// the caller cannot know the token counts, which the tests use to turn usage_known off.
std::string chat_reply(const std::string& content, bool usage = true) {
  util::OrderedJson j = {{"choices", util::OrderedJson::array({{{"message", {{"content", content}}}}})}};
  if (usage) j["usage"] = {{"prompt_tokens", 10}, {"completion_tokens", 5}};
  return util::dump_compact(j);
}

std::string translations(const std::map<std::string, std::string>& map) {
  return util::dump_compact(util::OrderedJson{{"translations", util::OrderedJson(map)}});
}

// A chat-completions server. Every request gets the next number; the script decides the answer.
// Unscripted, each string is answered "ru:" + English with usage.
class ChatFixture {
 public:
  struct Request {
    int number;
    std::string user;
    std::string authorization;
  };
  using Script = std::function<void(const Request&, httplib::Response&)>;

  explicit ChatFixture(std::size_t workers = 24) : http(workers) {
    // The first path is the one the local provider uses; the second is the one in the Groq
    // endpoint that some tests set.
    for (const char* path : {"/v1/chat/completions", "/openai/v1/chat/completions"})
      http.on("POST", path, [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = util::parse_json(req.body);
        // The counter is raised atomically, so two requests at once get different numbers. The
        // user prompt is the second message of the body.
        Request r{++count, body["messages"][1]["content"].get<std::string>(), req.get_header_value("authorization")};
        Script s;
        {
          std::lock_guard lock(mutex);
          users.push_back(r.user);
          // The script is copied under the lock and called outside it, so one that blocks does not
          // hold up other requests or prompts().
          s = script;
        }
        if (s) return s(r, res);
        answer_all(r, res);
      });
  }
  // Static and public, so a script can treat some requests specially and pass the rest on to the
  // usual answer.
  static void answer_all(const Request& r, httplib::Response& res) {
    std::map<std::string, std::string> out;
    for (const auto& [id, en] : prompt_strings(r.user)) out[id] = "ru:" + en;
    res.set_content(chat_reply(translations(out)), "application/json");
  }
  void set(Script s) {
    std::lock_guard lock(mutex);
    script = std::move(s);
  }
  std::vector<std::string> prompts() {
    std::lock_guard lock(mutex);
    return users;
  }

  testing::HttpFixture http;
  std::atomic<int> count{0};
  std::mutex mutex;
  Script script;
  std::vector<std::string> users;
};

// Records the retry waits instead of sleeping.
class Waits {
 public:
  // The callback runs after the slice is recorded and the lock is free, so it may call slices()
  // itself.
  explicit Waits(std::function<void()> each = {})
      : previous_(set_retry_sleep([this, each](std::chrono::milliseconds d) {
          {
            std::lock_guard lock(mutex_);
            slices_.push_back(d.count());
          }
          if (each) each();
        })) {}
  // The sleep hook is shared by the whole process and must be put back, or later tests would write
  // into a destroyed recorder.
  ~Waits() { set_retry_sleep(previous_); }
  std::vector<long> slices() {
    std::lock_guard lock(mutex_);
    return slices_;
  }

 private:
  std::mutex mutex_;
  std::vector<long> slices_;
  // Declared last, so the mutex and the list exist before its initializer installs the hook that
  // uses them.
  RetrySleep previous_;
};

BatchContext local_context(int port, std::vector<PrefillUnit> units, KeyKind kind = KeyKind::Name) {
  BatchContext c;
  c.provider.provider = AiProvider::Local;
  c.provider.model = "llama3";
  c.provider.local_port = static_cast<std::uint16_t>(port);
  c.lang = "ru_ru";
  c.kind = kind;
  c.units = std::move(units);
  // Each context gets a run of its own, which a test can cancel by setting the flag.
  c.run = std::make_shared<data_root::PrefillRun>();
  return c;
}

void status(httplib::Response& res, int code, std::string body = "{}") {
  res.status = code;
  res.set_content(std::move(body), "application/json");
}

TEST(PrefillTransport, RetriesOnlyWhatASecondTryCanMend) {
  struct Case {
    const char* name;
    std::vector<int> statuses;  // per attempt; 0 = 200 with the body below
    std::string body;
    int attempts;
    std::optional<int> error_status;
    std::string details_start;
  };
  const std::string ok = chat_reply("{}");
  // The lists are longer than the expected number of attempts on purpose. After 400 a second try
  // would succeed, so a count of 1 proves there was none, and the fourth 500 stays unused because
  // three attempts are the limit.
  const Case cases[] = {
      {"503, 503, 200", {503, 503, 0}, ok, 3, std::nullopt, ""},
      {"always 500", {500, 500, 500, 500}, ok, 3, 500, ""},
      {"429, then 200", {429, 0}, ok, 2, std::nullopt, ""},
      {"400", {400, 0}, ok, 1, 400, ""},
      {"200 not JSON", {0, 0}, "<html>busy</html>", 1, 0, "malformed JSON: "},
      {"no content", {0, 0}, R"({"choices":[{"message":{"content":null}}]})", 1, 0,
       "response carried no assistant message"},
  };
  for (const auto& c : cases) {
    ChatFixture chat(4);
    chat.set([&](const ChatFixture::Request& r, httplib::Response& res) {
      // Request numbers begin at 1, the list at 0.
      const int s = c.statuses[static_cast<std::size_t>(r.number - 1)];
      if (s != 0) return status(res, s);
      res.set_content(c.body, "application/json");
    });
    Waits waits;
    auto answer = prefill_transport(local_context(chat.http.port(), {}), "hello");
    EXPECT_EQ(chat.count.load(), c.attempts) << c.name;
    EXPECT_EQ(answer.has_value(), !c.error_status) << c.name;
    if (c.error_status && !answer) {
      const auto* p = answer.error().get<v::L10nPrefillProvider>();
      ASSERT_NE(p, nullptr) << c.name;
      // Status 0 marks a reply that arrived with 200 but could not be used; a refused request
      // keeps its HTTP status.
      EXPECT_EQ(p->status, *c.error_status) << c.name;
      EXPECT_TRUE(p->details.starts_with(c.details_start)) << c.name << ": " << p->details;
    }
    // Waits of 1 s after the first attempt and 2 s after the second, in slices of 100 ms.
    const auto slices = waits.slices();
    long sum = 0;
    for (const long s : slices) {
      EXPECT_LE(s, 100) << c.name;
      sum += s;
    }
    // Three attempts have two waits, 1000 + 2000 ms; two attempts have only the first; a single
    // one has none.
    EXPECT_EQ(sum, c.attempts == 3 ? 3000 : c.attempts == 2 ? 1000 : 0) << c.name;
  }
}

TEST(PrefillTransport, ACancelCutsTheWaitShortAndSendsNoMore) {
  ChatFixture chat(4);
  chat.set([](const ChatFixture::Request&, httplib::Response& res) { status(res, 503); });
  auto context = local_context(chat.http.port(), {});
  int slices_seen = 0;
  Waits waits([&] {
    if (++slices_seen == 12) context.run->cancelled = true;  // two slices into the 2-second wait
  });
  auto answer = prefill_transport(context, "hello");
  ASSERT_FALSE(answer);
  // A cancel during a wait has no error of its own: the caller gets the failure of the last
  // attempt.
  EXPECT_EQ(answer.error().get<v::L10nPrefillProvider>()->status, 503);
  // The third attempt, due after the interrupted wait, is not sent.
  EXPECT_EQ(chat.count.load(), 2);
  EXPECT_EQ(waits.slices().size(), 12u);  // not one slice after the flag
}

TEST(PrefillBatchRun, VerifiesReAsksOnceAndCountsWhatStaysRefused) {
  ChatFixture chat(4);
  // One unit for each outcome: s0 is mended by the re-ask, s1 is right at once, s2 stays wrong and
  // s3 is never answered. s0 also has two keys, so its answer must be written twice.
  const std::vector<PrefillUnit> units = {{"s0", "%s Ingot", {{"a", "item.a.ingot"}, {"b", "item.b.ingot"}}},
                                          {"s1", "Dust", {{"a", "item.a.dust"}}},
                                          {"s2", "Gem of %s", {{"a", "item.a.gem"}}},
                                          {"s3", "Omitted", {{"a", "item.a.omitted"}}}};
  chat.set([](const ChatFixture::Request& r, httplib::Response& res) {
    if (r.number == 1)  // s0 and s2 lose their placeholder, s3 is left out, an unknown id is ignored
      return res.set_content(
          chat_reply("Here: " + translations({{"s0", "Слиток"}, {"s1", "Пыль"}, {"s2", "Самоцвет"}, {"s9", "x"}})),
          "application/json");
    // This reply leaves out the usage, which is enough to make the total of the whole batch
    // unknown.
    if (r.user.find("\"s0\"") != std::string::npos)
      return res.set_content(chat_reply(translations({{"s0", "%s слиток"}}), false), "application/json");
    res.set_content(chat_reply(translations({{"s2", "Самоцвет"}})), "application/json");
  });
  auto outcome = run_prefill_batch(local_context(chat.http.port(), units));
  ASSERT_TRUE(outcome) << outcome.error().message();
  // The batch itself plus one re-ask each for s0 and s2. The omitted s3 is not asked for again.
  EXPECT_EQ(chat.count.load(), 3);
  const auto prompts = chat.prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_NE(prompts[1].find("was rejected because it did not carry exactly the same %s / %1$s placeholders"),
            std::string::npos);
  EXPECT_EQ(prompt_strings(prompts[1]).size(), 1u);
  EXPECT_EQ(outcome->units, 4u);
  // Only s2 counts as rejected. s3 was left out of the answer, which is not a refusal, though all
  // four units count as handled.
  EXPECT_EQ(outcome->rejected, 1u);
  EXPECT_FALSE(outcome->unusable);
  EXPECT_FALSE(outcome->usage_known);  // the re-ask reported none
  // Ten from the first request and ten from the re-ask of s2; the re-ask of s0 reported nothing.
  EXPECT_EQ(outcome->prompt_tokens, 20u);
  std::vector<std::string> keys;
  for (const auto& a : outcome->answers) keys.push_back(a.namespace_ + "/" + a.key + "=" + a.translation);
  // Dust was accepted in the first answer and stands before the ingot, which was accepted only
  // after its re-ask and appears once for each of its keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"a/item.a.dust=Пыль", "a/item.a.ingot=%s слиток", "b/item.b.ingot=%s слиток"}));
  EXPECT_EQ(outcome->new_terms, (std::map<std::string, std::string>{{"%s Ingot", "%s слиток"}, {"Dust", "Пыль"}}));
}

TEST(PrefillBatchRun, AnUnreadableAnswerIsAnUnusableBatchAndACancelledOneSendsNothing) {
  ChatFixture chat(4);
  chat.set([](const ChatFixture::Request&, httplib::Response& res) {
    res.set_content(chat_reply("Sorry, I cannot help with that."), "application/json");
  });
  auto unusable = run_prefill_batch(local_context(chat.http.port(), {{"s0", "Dust", {{"a", "item.a.dust"}}}}));
  // An answer without JSON is a result, not an error, so the run goes on with its other batches.
  // The single request shows that such an answer is not asked for again.
  ASSERT_TRUE(unusable);
  EXPECT_TRUE(unusable->unusable);
  EXPECT_TRUE(unusable->answers.empty());
  EXPECT_EQ(chat.count.load(), 1);

  auto context = local_context(chat.http.port(), {{"s0", "Dust", {{"a", "item.a.dust"}}}});
  context.run->cancelled = true;
  auto skipped = run_prefill_batch(context);
  ASSERT_TRUE(skipped);
  // A batch skipped by a cancel reports no units, so it does not move the progress forward.
  EXPECT_EQ(skipped->units, 0u);
  EXPECT_EQ(chat.count.load(), 1);
}

// An instance with mods, its game version's client jar and vanilla ru_ru data, and settings
// pointing at the chat fixture.
class PrefillRuns : public ::testing::Test, public test::L10nInstance {
 protected:
  PrefillRuns()
      : previous_(platform::set_credential_store(keys_)),
        map_(network::kTestHostMapVar, "api.groq.com=" + chat.http.base_url()) {
    add_instance("inst");
    const fs::path versions = app.data_root().versions_dir();
    // The client jar supplies the English vanilla texts, while the Russian ones come from the
    // asset index and its object, as in a real game folder.
    write_file(version_jar_path(versions, "1.20.1"),
               mods::test::make_jar({{"version.json", R"({"pack_version":{"resource":15,"data":12}})"},
                                     {"assets/minecraft/lang/en_us.json", lang_object({{"block.stone", "Stone"}})}}));
    write_file(versions / "1.20.1/1.20.1.json", R"({"assetIndex":{"id":"5"}})");
    const fs::path assets = app.data_root().assets_dir();
    write_file(assets / "indexes/5.json", R"({"objects":{"minecraft/lang/ru_ru.json":{"hash":"ab12"}}})");
    write_file(assets / "objects/ab/ab12", lang_object({{"block.stone", "Камень"}}));
    settings(AiProvider::Local);
  }
  // The credential store is set for the whole process, so the previous one has to come back after
  // each test.
  ~PrefillRuns() override { platform::set_credential_store(previous_); }

  void add_instance(const std::string& id) {
    instances::InstanceFile record;
    record.id = id;
    record.name = id;
    record.mc_version = "1.20.1";
    ASSERT_TRUE(instances::store_instance_file(app.data_root(), record));
    fs::create_directories(app.data_root().instances_dir() / id / ".minecraft/mods");
  }
  // The jar holds English only, so each key that is not blank counts as untranslated until a run
  // or an override fills it.
  void add_mod(const std::string& id, const std::string& file, const std::string& ns,
               const std::map<std::string, std::string>& english) {
    write_file(app.data_root().instances_dir() / id / ".minecraft/mods" / file,
               mods::test::make_jar({{"assets/" + ns + "/lang/en_us.json", lang_object(english)}}));
  }
  void settings(AiProvider provider, bool consent = true, std::string endpoint = "") {
    ASSERT_TRUE(instances::update_app_file(app.data_root().app_file(), [&](instances::AppFile& f) {
      f.general.allow_ai_translation = consent;
      f.general.ai_provider = provider;
      f.general.ai_model = "llama3";
      // The fixture's port is written for any provider, but a cloud provider reaches the fixture
      // through its endpoint and the host map instead.
      f.general.ai_local_port = static_cast<std::uint16_t>(chat.http.port());
      f.general.ai_endpoints.groq = endpoint;
      return true;
    }));
  }
  Result<RunSummary> run(const std::string& id = "inst", std::optional<std::string> ns = std::nullopt) {
    return run_prefill(app, id, "ru_ru", std::move(ns), [this](const PrefillProgress& p) {
      // Takes the lock for each tick, so the list would stay intact even if the sink were called
      // from several threads.
      std::lock_guard lock(ticks_mutex);
      ticks.push_back(p);
    });
  }
  std::map<std::string, std::string> names(int n, const std::string& stem = "Thing") {
    std::map<std::string, std::string> out;
    // Each name is a different text, so n names give n units: 200 of them make five batches of 40.
    // The stem keeps the names of two instances apart.
    for (int i = 0; i < n; ++i) out[fmt::format("item.m.{}{:04}", stem, i)] = fmt::format("{} {:04}", stem, i);
    return out;
  }

  // The order of these members matters: map_ needs the address of chat, and previous_ installs
  // keys_, so both sources are declared first.
  ChatFixture chat;
  std::shared_ptr<platform::MemoryCredentialStore> keys_ = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
  network::test::ScopedEnv map_;
  std::mutex ticks_mutex;
  std::vector<PrefillProgress> ticks;
};

TEST_F(PrefillRuns, FillsVerifiesSavesRebuildsAndAnswersTheNextRunFromTheCache) {
  add_mod("inst", "m.jar", "m",
          {{"block.m.stone", "Stone"}, {"item.m.wand", "Wand"}, {"item.m.wand.tooltip", "A %s Wand"},
           {"gui.m.title", "Title"}, {"gui.m.blank", " "}});
  // Four of the five keys count, since the blank title is dropped. Stone comes from the vanilla
  // data, which leaves three texts for the model.
  auto estimate = l10n_prefill_estimate(app, "inst", "ru_ru", std::nullopt);
  ASSERT_TRUE(estimate) << estimate.error().message();
  EXPECT_EQ(estimate->missing, 4u);
  EXPECT_EQ(estimate->from_glossary, 1u);
  EXPECT_EQ(estimate->to_translate, 3u);
  EXPECT_FALSE(estimate->billable);

  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_EQ(summary->written, 4u);
  EXPECT_EQ(summary->from_glossary, 1u);
  EXPECT_EQ(summary->from_cache, 0u);
  EXPECT_FALSE(summary->failed);
  EXPECT_FALSE(summary->cancelled);
  EXPECT_TRUE(summary->usage_known);
  // One request in each of the three phases, ten prompt tokens each.
  EXPECT_EQ(summary->prompt_tokens, 30u);
  EXPECT_TRUE(summary->pack_rebuilt);
  EXPECT_FALSE(summary->pack_activated);  // never launched: no options.txt
  std::vector<std::string> phases;
  for (const auto& t : ticks) {
    phases.push_back(t.phase);
    EXPECT_LE(t.done, t.total);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"scanning", "free", "name", "prose", "other", "applying"}));
  // The prose batch carries the name the name phase translated as an established term.
  const auto prompts = chat.prompts();
  ASSERT_EQ(prompts.size(), 3u);
  EXPECT_NE(prompts[1].find("- Wand = ru:Wand\n"), std::string::npos);
  const auto store = store::load(l10n_dir(), "ru_ru", "m");
  // The placeholder survived the translation, so the answer passed the check and was stored.
  EXPECT_EQ(store.entries.at("item.m.wand.tooltip").value, "ru:A %s Wand");
  EXPECT_EQ(store.entries.at("block.m.stone").value, "Камень");
  EXPECT_EQ(store.entries.at("item.m.wand").origin, Origin::Machine);
  EXPECT_TRUE(fs::exists(game_dir() / "resourcepacks" / pack_file_name("ru_ru")));

  // The same strings elsewhere come from the answer cache, with no request.
  add_instance("other");
  // The mod uses another namespace. The cache key holds no namespace, so both texts are found all
  // the same.
  add_mod("other", "m.jar", "n", {{"item.n.wand", "Wand"}, {"gui.n.title", "Title"}});
  auto again = run("other");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->from_cache, 2u);
  EXPECT_EQ(chat.count.load(), 3);
  // Another model reuses nothing.
  ASSERT_TRUE(instances::update_app_file(app.data_root().app_file(), [](instances::AppFile& f) {
    f.general.ai_model = "other-model";
    return true;
  }));
  EXPECT_EQ(l10n_prefill_estimate(app, "other", "ru_ru", "n")->from_cache, 0u);
}

TEST_F(PrefillRuns, NothingMissingStillTicksThroughTheChannelAndRebuildsThePack) {
  add_mod("inst", "m.jar", "m", {{"item.m.wand", "Wand"}});
  // The override fills the only key, so the scan finds nothing and no phase starts.
  ASSERT_TRUE(l10n_set_override(app, "m", "ru_ru", "item.m.wand", "Жезл", "Wand"));
  std::vector<std::string> frames;
  ipc::Channel<PrefillProgress> channel("c1", [&](const std::string&, util::OrderedJson frame) {
    frames.push_back(util::dump_compact(frame["message"]));
  });
  auto summary = l10n_prefill_start(app, "inst", "ru_ru", std::nullopt, channel);
  ASSERT_TRUE(summary) << summary.error().message();
  // The phases without batches send no tick, so only three frames arrive. The last one is 0 of 0
  // because nothing was written.
  EXPECT_EQ(frames, (std::vector<std::string>{R"({"done":0,"total":0,"phase":"scanning"})",
                                              R"({"done":0,"total":0,"phase":"free"})",
                                              R"({"done":0,"total":0,"phase":"applying"})"}));
  // Pins the names and the order of the fields on the wire, including the null for errors that did
  // not happen.
  EXPECT_EQ(util::dump_compact(ipc::to_wire(*summary)),
            R"({"written":0,"fromCache":0,"fromGlossary":0,"rejected":0,"unusableBatches":0,"cancelled":false,)"
            R"("promptTokens":0,"completionTokens":0,"usageKnown":true,"packRebuilt":true,"packActivated":false,)"
            R"("packRebuildError":null,"failed":null})");
  EXPECT_TRUE(fs::exists(game_dir() / "resourcepacks" / pack_file_name("ru_ru")));
  EXPECT_EQ(chat.count.load(), 0);
}

TEST_F(PrefillRuns, RefusalsComeBeforeAnyRequest) {
  add_mod("inst", "m.jar", "m", {{"item.m.wand", "Wand"}});
  settings(AiProvider::Local, false);
  // The switch for AI translation is checked by the run and by the estimate, even though an
  // estimate starts no batch.
  EXPECT_EQ(run().error().kind(), error::ErrorKind::ConsentedChannelDisabled);
  EXPECT_EQ(l10n_prefill_estimate(app, "inst", "ru_ru", std::nullopt).error().kind(),
            error::ErrorKind::ConsentedChannelDisabled);
  settings(AiProvider::Local);
  // Namespace and language end up in paths, so a text with a slash or dots is refused. The empty
  // sink in these two calls must be accepted as well.
  EXPECT_EQ(run_prefill(app, "inst", "ru_ru", "../x", {}).error().kind(), error::ErrorKind::L10nNamespaceInvalid);
  EXPECT_EQ(run_prefill(app, "inst", "ru/ru", std::nullopt, {}).error().kind(), error::ErrorKind::L10nLangInvalid);
  // A cloud provider without an endpoint sends nothing, and reads no key.
  ASSERT_TRUE(keys_->write(kKeyService, "groq", "gsk-1"));
  settings(AiProvider::Groq, true, "");
  auto empty = run();
  // The absent endpoint is found while the inputs are gathered, so it is the result of the call
  // itself and not the failed field of a summary.
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().get<v::L10nPrefillProvider>()->details.find("No endpoint configured"), std::string::npos);
  EXPECT_EQ(chat.count.load(), 0);
  EXPECT_FALSE(data_root::prefill_run_active());  // the claim went with the refusal
}

TEST_F(PrefillRuns, TwoStartsGiveOneBusyAndAnImportWaits) {
  add_mod("inst", "m.jar", "m", {{"item.m.wand", "Wand"}});
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Holds the first run inside its request until release is set, so the checks below are certain
  // to meet a run in progress.
  chat.set([&](const ChatFixture::Request& r, httplib::Response& res) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ChatFixture::answer_all(r, res);
  });
  std::optional<Result<RunSummary>> first;
  std::thread running([&] { first = run(); });
  while (chat.count.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The second start is refused at the claim and ends there; the first run keeps its claim.
  EXPECT_EQ(run().error().kind(), error::ErrorKind::L10nPrefillBusy);
  // No b.zip was created, so this error shows that the import looks for a running pre-fill before
  // it opens the file.
  EXPECT_EQ(l10n_import_bundle(app, (home.path() / "b.zip").string(), ConflictPolicy::TakeFile).error().kind(),
            error::ErrorKind::L10nSharePrefillActive);
  {
    // Changed under the lock, so a handler about to wait cannot miss the wake-up.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  running.join();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->written, 1u);
  EXPECT_FALSE(data_root::prefill_run_active());
  ASSERT_TRUE(l10n_prefill_cancel(app, "inst"));  // no run: nothing happens
}

TEST_F(PrefillRuns, ACancelInTheNamePhaseFinishesWhatRunsAndStartsNothingElse) {
  // Five batches of names and one prose key in another mod, so a cancel in the name phase has
  // something to hold back in both.
  add_mod("inst", "m.jar", "m", names(200));
  add_mod("inst", "p.jar", "p", {{"tooltip.p.x", "A sentence."}});
  chat.set([&](const ChatFixture::Request& r, httplib::Response& res) {
    // Cancels while the first request is still open; that request is answered normally afterwards.
    if (r.number == 1) l10n_prefill_cancel(app, "inst");
    ChatFixture::answer_all(r, res);
  });
  auto summary = run();
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->cancelled);
  EXPECT_FALSE(summary->failed);
  EXPECT_TRUE(summary->pack_rebuilt);
  // At most the two batches in flight when the flag was set were answered, and saved.
  EXPECT_LE(chat.count.load(), 2);
  // Each answered batch is complete with 40 names, so the number of requests gives the number of
  // keys written.
  EXPECT_EQ(summary->written, static_cast<std::uint32_t>(chat.count.load()) * 40);
  EXPECT_EQ(store::load(l10n_dir(), "ru_ru", "m").entries.size(), summary->written);
  // The name instructions do not contain this word, so finding it would mean that a prose batch
  // was sent.
  for (const auto& p : chat.prompts()) EXPECT_EQ(p.find("sentences"), std::string::npos);
}

TEST_F(PrefillRuns, AFailurePartWayKeepsEverythingBeforeItAndSavesEveryEightBatches) {
  // 1000 names make 25 batches, enough for periodic saves before the failure and for one batch
  // that must not start after it.
  add_mod("inst", "m.jar", "m", names(1000));
  std::atomic<std::size_t> stored_at_eleventh{0};
  chat.set([&](const ChatFixture::Request& r, httplib::Response& res) {
    // Two batches run at once, so the 11th request starts after 9 finished: the save after the
    // 8th is on disk.
    if (r.number == 11) stored_at_eleventh = store::load(l10n_dir(), "ru_ru", "m").entries.size();
    if (r.number > 22) return status(res, 401, R"({"error":"key revoked"})");
    ChatFixture::answer_all(r, res);
  });
  auto summary = run();
  // The call succeeds although the provider refused: a failure in a phase travels inside the
  // summary beside the counts.
  ASSERT_TRUE(summary);
  EXPECT_GE(stored_at_eleventh.load(), 8u * 40u);
  ASSERT_TRUE(summary->failed);
  const auto* p = summary->failed->get<v::L10nPrefillProvider>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->status, 401);
  // Requests 1 to 22 were answered with 40 names each, so 880 keys are reported and the same
  // number is on disk.
  EXPECT_EQ(summary->written, 22u * 40u);
  EXPECT_EQ(store::load(l10n_dir(), "ru_ru", "m").entries.size(), 22u * 40u);
  // Requests 23 and 24 may already run side by side when the first 401 is taken; the 25th must
  // stay in the queue.
  EXPECT_LE(chat.count.load(), 24);  // no batch starts after the failure
  EXPECT_TRUE(summary->pack_rebuilt);
  const std::string wire = util::dump_compact(ipc::to_wire(*summary));
  EXPECT_NE(wire.find(R"("failed":{"kind":"l10n_prefill_provider")"), std::string::npos) << wire;
}

TEST_F(PrefillRuns, AKeyEchoedByTheProviderNeverShows) {
  add_mod("inst", "m.jar", "m", {{"item.m.wand", "Wand"}});
  ASSERT_TRUE(keys_->write(kKeyService, "groq", "gsk-very-secret"));
  settings(AiProvider::Groq, true, "https://api.groq.com/openai/v1/chat/completions");
  chat.set([](const ChatFixture::Request& r, httplib::Response& res) {
    // The server sends the authorization header back in its error text, the way a key could end up
    // in an error message.
    status(res, 401, R"({"error":"invalid key )" + r.authorization + R"("})");
  });
  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().message();
  ASSERT_TRUE(summary->failed);
  EXPECT_EQ(chat.count.load(), 1);  // 401 is not retried
  const std::string wire = util::dump_compact(ipc::to_wire(*summary));
  // The whole summary is searched as it goes over the wire, so the key may not appear in any of
  // its fields. The word Bearer stays and only the key behind it is replaced.
  EXPECT_EQ(wire.find("gsk-very-secret"), std::string::npos) << wire;
  EXPECT_NE(wire.find("Bearer <redacted>"), std::string::npos) << wire;
}

TEST_F(PrefillRuns, RequestsInFlightStayWithinTheProviderLimitsAcrossTwoRuns) {
  add_instance("second");
  // The instance id is the stem of the names, so the two runs share no text and neither can live
  // off the other's cached answers.
  for (const char* id : {"inst", "second"}) add_mod(id, "m.jar", "m", names(12 * 40, id));
  // The delay makes requests overlap; with instant replies a broken limit could go unnoticed.
  chat.http.delay("/v1/chat/completions", std::chrono::milliseconds(150));
  chat.http.delay("/openai/v1/chat/completions", std::chrono::milliseconds(150));
  for (const auto provider : {AiProvider::Local, AiProvider::Groq}) {
    const bool local = provider == AiProvider::Local;
    ASSERT_TRUE(keys_->write(kKeyService, "groq", "gsk-1"));
    settings(provider, true, "https://api.groq.com/openai/v1/chat/completions");
    std::optional<Result<RunSummary>> a, b;
    // The second round uses another language, because the first has already filled all keys for
    // ru_ru and would leave nothing to send.
    std::thread one([&] { a = run_prefill(app, "inst", local ? "ru_ru" : "de_de", std::nullopt, {}); });
    std::thread two([&] { b = run_prefill(app, "second", local ? "ru_ru" : "de_de", std::nullopt, {}); });
    one.join();
    two.join();
    ASSERT_TRUE(*a && *b);
    // Two runs of twelve batches with 40 names each, 960 keys, so waiting for a free place loses
    // none of them.
    EXPECT_EQ((*a)->written + (*b)->written, 2u * 12u * 40u);
    // The limit holds for both runs together. Each run may keep its own full set of batch threads,
    // so the requests themselves have to be limited across runs.
    EXPECT_LE(chat.http.most_in_flight(), local ? 2 : 10);
    std::cout << (local ? "local" : "cloud") << " requests in flight at most: " << chat.http.most_in_flight() << "\n";
  }
}

}  // namespace
}  // namespace quarnel::l10n::prefill
