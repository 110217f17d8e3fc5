/*
 * Drives the AI pre-fill code at three levels: pure functions that build requests, read answers
 * and check translations; the key, test and cancel commands; and real HTTP calls against a local
 * fixture server. The command tests swap the current credential store for a keyring in a private
 * session bus or for an in-memory one, and put the old one back afterwards. In the HTTP tests,
 * settings written to app.json pick the provider, and a host map sends api.groq.com to the
 * fixture, so the production request path runs unchanged. The last test covers the loopback POST
 * that the local provider relies on.
 */
#include <gtest/gtest.h>

#include "data_root/blockers/prefill_check.hpp"
#include "l10n/l10n_test_support.hpp"
#include "l10n/prefill/estimate.hpp"
#include "l10n/prefill/provider.hpp"
#include "l10n/prefill/verify.hpp"
#include "platform/credential_store.hpp"
#include "instances/settings/app_file.hpp"
#include "network/client.hpp"
#include "network/request.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/keyring_session.hpp"

namespace quarnel::l10n::prefill {
namespace {

using instances::AiProvider;

TEST(PrefillEstimateRecord, IsCamelCaseOnTheWire) {
  const PrefillEstimate estimate{.missing = 120,
                                 .from_cache = 10,
                                 .from_glossary = 5,
                                 .to_translate = 80,
                                 .estimated_tokens = 4000,
                                 .provider = AiProvider::Local,
                                 .billable = false};
  // The record is compared as compact text, so the order of the keys is checked along with their
  // camelCase names and the lower-case provider token.
  EXPECT_EQ(util::dump_compact(ipc::to_wire(estimate)),
            R"({"missing":120,"fromCache":10,"fromGlossary":5,"toTranslate":80,)"
            R"("estimatedTokens":4000,"provider":"local","billable":false})");
}

// Covers both directions of the chat format: what is read out of a provider's answer and the exact
// body sent to it.
TEST(ChatAnswers, ReadTheFirstAssistantMessageAndItsUsage) {
  // The first choice has a message but no content, so the reader has to pass over it and take "hi"
  // from the second. The usage becomes 3 prompt and 4 completion tokens.
  auto ok = parse_chat_response(
      R"({"choices":[{"message":{"role":"assistant"}},{"message":{"content":"hi"}}],"usage":{"prompt_tokens":3,"completion_tokens":4}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (ChatReply{"hi", ChatUsage{3, 4}}));
  // One bad count discards the whole usage: with -1 prompt tokens the valid 4 completion tokens
  // are dropped too, yet the answer text is still accepted.
  auto no_usage = parse_chat_response(R"({"choices":[{"message":{"content":"x"}}],"usage":{"prompt_tokens":-1,"completion_tokens":4}})");
  ASSERT_TRUE(no_usage);
  EXPECT_EQ(no_usage->usage, std::nullopt);
  // An empty choices list is well-formed JSON but still an error, worded differently from a body
  // that does not parse, such as an HTML page.
  EXPECT_EQ(parse_chat_response(R"({"choices":[]})").error(), "response carried no assistant message");
  EXPECT_TRUE(parse_chat_response("<html>").error().starts_with("malformed JSON: "));
  // The quote inside u"ser must come out escaped, since the user text is embedded in a JSON
  // string.
  EXPECT_EQ(chat_request_body("m", "sys", "u\"ser"),
            R"({"model":"m","temperature":0.2,"messages":[{"role":"system","content":"sys"},{"role":"user","content":"u\"ser"}]})");
}

// Models often wrap the requested JSON in chatter or a code fence, so the parser has to locate the
// object itself. No map in a case means the answer as a whole is unusable.
TEST(ChatAnswers, TheTranslationsObjectIsFoundInsideProse) {
  struct Case {
    const char* content;
    std::optional<std::map<std::string, std::string>> map;
  };
  // In the first case s1 is the number 2, so that entry is dropped while s0 survives. The second
  // has braces inside string values, which must neither open nor close an object, and an earlier
  // object without translations that must be skipped. An array under "translations" and a string
  // cut off before its end both give nothing.
  const Case cases[] = {
      {R"(Sure! {"translations":{"s0":"Камень","s1":2}} Done.)", std::map<std::string, std::string>{{"s0", "Камень"}}},
      {R"({"note":"{not it}"} then {"translations":{"s0":"a } b"}})", std::map<std::string, std::string>{{"s0", "a } b"}}},
      {"```json\n{\"translations\": {\"s1\": \"x\"}}\n```", std::map<std::string, std::string>{{"s1", "x"}}},
      {R"({"other":1})", std::nullopt},
      {R"({"translations":["a"]})", std::nullopt},
      {"no json", std::nullopt},
      {R"({"translations":{"s0":"unterminated)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_translations_answer(c.content);
    EXPECT_EQ(parsed.has_value(), c.map.has_value()) << c.content;
    // Guarded on both sides, because dereferencing an empty optional would be undefined when the
    // expectation above has already failed.
    if (parsed && c.map) EXPECT_EQ(*parsed, *c.map) << c.content;
  }
}

// Checks which single refusal each bad translation earns, then the text that is built from a
// refusal to ask the model again.
TEST(AnswerChecks, RefuseInTheirOrderAndWordTheReAsk) {
  using R = Refusal;
  struct Case {
    const char* english;
    const char* translation;
    std::optional<Refusal> refusal;
  };
  // Extra and missing placeholders are refused differently: "%s из %s %s" has a third argument
  // where the English supplies two, giving IndexOutOfRange{3, 2}, while "%s из" gives
  // Placeholders. Reordering through %2$s and %1$s passes. A newline is refused only where the
  // English has none. The URL token ends before the sentence's full stop. The bytes C2 A7 are the
  // UTF-8 section sign; its literal is split before "a" because that letter would otherwise be
  // read as part of the hex escape.
  const Case cases[] = {
      {"Stone", "Камень", std::nullopt},
      {"Stone", "  \t", R{R::Empty{}}},
      {"%s of %s", "%s из %s %s", R{FormatError{FormatError::IndexOutOfRange{3, 2}}}},
      {"%s of %s", "%2$s из %1$s", std::nullopt},
      {"%s of %s", "%s из", R{R::Placeholders{}}},
      {"\xC2\xA7" "aGreen \xC2\xA7rend", "\xC2\xA7" "aЗелёный", R{R::ColourCodes{}}},
      {"\xC2\xA7" "aGreen \xC2\xA7rend", "\xC2\xA7" "aЗелёный \xC2\xA7rконец", std::nullopt},
      {"One line", "Одна\nстрока", R{R::ControlCharacter{}}},
      {"Two\nlines", "Две\nстроки", std::nullopt},
      {"See https://example.org/wiki.", "См. вики", R{R::DroppedToken{"https://example.org/wiki"}}},
      {"Drops minecraft:diamond", "Даёт алмаз", R{R::DroppedToken{"minecraft:diamond"}}},
      {"Run /give now", "Выполните give", R{R::DroppedToken{"/give"}}},
      {"Edit config/mod.toml", "Измените файл", R{R::DroppedToken{"config/mod.toml"}}},
      {"Edit config/mod.toml", "Измените config/mod.toml", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_translation(c.english, c.translation), c.refusal) << c.english;

  // The whole text is compared here: it names the id, quotes the lost token and limits the new
  // answer to that one id.
  EXPECT_EQ(rejection_reason_text("s3", R{R::DroppedToken{"/give"}}),
            "\n\nYour previous answer for \"s3\" was rejected because it dropped `/give`, which must be copied "
            "through unchanged. Answer again for \"s3\" only, fixing exactly that. If you cannot, omit the id.");
  EXPECT_NE(rejection_reason_text("s0", R{FormatError{FormatError::UnsupportedSpecifier{"d"}}})
                .find("it used %d, which Minecraft does not support — only %s and %1$s are valid"),
            std::string::npos);
  // The numbers of the refusal reach the wording in order: index 3 becomes %3$s and the count 2
  // becomes the argument total.
  EXPECT_NE(rejection_reason_text("s0", R{FormatError{FormatError::IndexOutOfRange{3, 2}}})
                .find("it referenced %3$s, but the English string supplies only 2 argument(s)"),
            std::string::npos);
}

// Covers the two texts made from a provider failure: the details kept in the error and the summary
// meant for logs.
TEST(ProviderErrors, DetailsNeverCarryTheKey) {
  const std::string key = "sk-secret-123";
  EXPECT_EQ(provider_error_details(R"({"error":"bad key sk-secret-123, sk-secret-123"})", key),
            R"({"error":"bad key <redacted>, <redacted>"})");
  // A key beyond the cut, or straddling it, is replaced before the text is cut.
  const std::string padded = std::string(795, 'x') + key;
  // The input is 795 + 13 = 808 bytes, so the key runs across the 800-byte limit. What remains is
  // the first 200 characters, all of them "x".
  const std::string cut = provider_error_details(padded, key);
  EXPECT_EQ(cut.find("sk-"), std::string::npos);
  EXPECT_EQ(cut, std::string(200, 'x'));
  // An empty key turns replacement off. The invalid byte at offset 300 is within the 800 bytes
  // that are decoded but beyond the 200 characters that are kept.
  EXPECT_EQ(provider_error_details(std::string(300, 'y') + "\xFF", ""), std::string(200, 'y'));
  // The limit counts characters, not bytes: the two-byte letter is one character, leaving room for
  // 199 of the 250 "z", 201 bytes in total.
  EXPECT_EQ(provider_error_details("\xD0\x96" + std::string(250, 'z'), "").size(), 2u + 199u);
  // The key is passed as the details on purpose; the summary may use only the provider and the
  // status.
  EXPECT_EQ(prefill_failure_summary(error::Error(error::variants::L10nPrefillProvider{"groq", 401, key})),
            "provider groq, HTTP 401");
}

// On a real keyring in a private session bus.
class Keys : public ::testing::Test {
 protected:
  // The store is replaced while the first member is initialised, so the instance declared after it
  // is created with the keyring store already in place.
  Keys() : previous_(platform::set_credential_store(std::make_shared<platform::SecretServiceStore>())) {}
  ~Keys() override { platform::set_credential_store(previous_); }
  // A fatal failure in SetUp keeps the test body from running, so without a ready keyring the test
  // fails with the session's own problem text.
  void SetUp() override { ASSERT_TRUE(testing::shared_keyring_session().ready()) << testing::shared_keyring_session().problem(); }
  std::shared_ptr<platform::CredentialStore> previous_;
  test::L10nInstance inst;
};

// Follows one key through its life: absent, stored trimmed, then cleared by a blank value. It also
// pins the list of default models, where the local provider does not appear.
TEST_F(Keys, AreStoredTrimmedClearedByEmptyAndNeverShown) {
  std::vector<std::pair<AiProvider, std::string>> defaults;
  for (const auto& d : provider_defaults()) defaults.emplace_back(d.provider, d.model);
  EXPECT_EQ(defaults, (std::vector<std::pair<AiProvider, std::string>>{{AiProvider::Anthropic, "claude-haiku-4-5-20251001"},
                                                                        {AiProvider::Gemini, "gemini-3.6-flash"},
                                                                        {AiProvider::Groq, "llama-3.3-70b-versatile"}}));
  EXPECT_FALSE(*l10n_prefill_key_status(inst.app, AiProvider::Groq));
  ASSERT_TRUE(l10n_prefill_set_key(inst.app, AiProvider::Groq, "  gsk-1\n"));
  EXPECT_TRUE(*l10n_prefill_key_status(inst.app, AiProvider::Groq));
  // Reads the store directly rather than through the status command, to prove that the trimming
  // happened before the write.
  EXPECT_EQ(*platform::read_secret(kKeyService, "groq"), "gsk-1");
  ASSERT_TRUE(l10n_prefill_set_key(inst.app, AiProvider::Groq, " \t"));
  EXPECT_FALSE(*l10n_prefill_key_status(inst.app, AiProvider::Groq));
  EXPECT_EQ(*platform::read_secret(kKeyService, "groq"), std::nullopt);
  // Written past the set command, which would have deleted a blank key, so that the trimming on
  // the read side is what gets tested.
  ASSERT_TRUE(platform::write_secret(kKeyService, "gemini", "   "));
  EXPECT_FALSE(*l10n_prefill_key_status(inst.app, AiProvider::Gemini));  // blank counts as none
  // The keyring session is shared and outlives this fixture, so the entry has to be removed by
  // hand.
  ASSERT_TRUE(platform::delete_secret(kKeyService, "gemini"));
}

// A store that refuses the write must surface as a Keyring error from the set command, not as
// success.
TEST(KeyFailures, AreKeyringErrors) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  auto previous = platform::set_credential_store(store);
  store->fail_write(std::string(kKeyService), "locked");
  test::L10nInstance inst;
  auto refused = l10n_prefill_set_key(inst.app, AiProvider::Anthropic, "k");
  // Restored before the assertions, because a failed ASSERT returns from the test at once and
  // would leave the failing store in place.
  platform::set_credential_store(previous);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().get<error::variants::Keyring>(), nullptr);
}

// Cancelling is matched by instance id: asking for "b" succeeds without touching the run of "a",
// and the flag is seen through the handle that claim returned.
TEST(PrefillCancel, SetsTheFlagOfThatInstancesRunOnly) {
  test::L10nInstance inst;
  auto run = data_root::prefill_runs().claim("a");
  ASSERT_TRUE(run);
  ASSERT_TRUE(l10n_prefill_cancel(inst.app, "b"));
  EXPECT_FALSE(run->cancelled);
  ASSERT_TRUE(l10n_prefill_cancel(inst.app, "a"));
  EXPECT_TRUE(run->cancelled);
  // Ends the claim, so that the registry does not keep "a" as a running instance after the test.
  data_root::prefill_runs().release("a", run);
}

}  // namespace
}  // namespace quarnel::l10n::prefill

namespace quarnel::l10n::prefill {
namespace {

// A chat-completions fixture the cloud providers reach through their endpoint setting and the
// host map, and the local provider at the port in app.json.
class ProviderRequests : public ::testing::Test {
 protected:
  // The host map needs the fixture's address, so the fixture must already exist when it is built;
  // the member order below guarantees that.
  ProviderRequests()
      : previous_(platform::set_credential_store(store_)),
        map_(network::kTestHostMapVar, "api.groq.com=" + fixture.base_url()) {
    // Accepts one key and answers any other with a 401 that repeats the authorization header, as a
    // careless provider might. That gives the redaction a real key to remove.
    fixture.on("POST", "/openai/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("authorization") != "Bearer gsk-secret") {
        res.status = 401;
        res.set_content(R"({"error":"invalid key )" + req.get_header_value("authorization") + R"("})", "application/json");
        return;
      }
      res.set_content(R"({"choices":[{"message":{"content":"OK"}}]})", "application/json");
    });
    fixture.on("POST", "/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"choices":[{"message":{"content":"OK"}}]})", "application/json");
    });
  }
  ~ProviderRequests() override { platform::set_credential_store(previous_); }
  // Rewrites all the AI settings in app.json, so each call replaces the previous setup. The
  // fixture's port is always stored as the local port, though only the local provider uses it. An
  // omitted model is stored empty, which selects the provider's default if it has one.
  void settings(bool consent, AiProvider provider, std::string endpoint, std::string model = "") {
    ASSERT_TRUE(instances::update_app_file(inst.app.data_root().app_file(), [&](instances::AppFile& f) {
      f.general.allow_ai_translation = consent;
      f.general.ai_provider = provider;
      f.general.ai_model = model;
      f.general.ai_local_port = static_cast<std::uint16_t>(fixture.port());
      f.general.ai_endpoints.groq = endpoint;
      return true;
    }));
  }
  // Expects the key test to fail and returns the kind of its error. Should it succeed, Io stands
  // in, a kind these tests never expect, so the caller's comparison fails as well.
  error::ErrorKind refused() {
    auto r = l10n_prefill_test_key(inst.app);
    EXPECT_FALSE(r);
    return r ? error::ErrorKind::Io : r.error().kind();
  }

  // Members are initialised in this order whatever the constructor's list says: the map uses the
  // fixture, and the saved previous store comes from installing store_. Moving either dependency
  // below its user would read an object not yet constructed.
  testing::HttpFixture fixture;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
  network::test::ScopedEnv map_;
  test::L10nInstance inst;
};

// Lifts one obstacle at a time, so each step shows the next check in the chain: consent, endpoint,
// key, then the allowed host.
TEST_F(ProviderRequests, NothingIsSentWithoutConsentAnEndpointOrAKey) {
  const std::string groq = "https://api.groq.com/openai/v1/chat/completions";
  settings(false, AiProvider::Groq, groq);
  EXPECT_EQ(refused(), error::ErrorKind::ConsentedChannelDisabled);
  settings(true, AiProvider::Groq, "  ");
  auto empty = l10n_prefill_test_key(inst.app);
  ASSERT_FALSE(empty);
  const auto* p = empty.error().get<error::variants::L10nPrefillProvider>();
  ASSERT_NE(p, nullptr);
  // Status 0 marks a failure found before any HTTP exchange, so there is no response code to
  // report.
  EXPECT_EQ(p->status, 0);
  EXPECT_EQ(p->details, "No endpoint configured. Set Settings → Integrations → AI translation → Endpoint.");
  settings(true, AiProvider::Groq, groq);
  EXPECT_EQ(refused(), error::ErrorKind::L10nPrefillKeyMissing);
  EXPECT_EQ(fixture.requests().size(), 0u);

  ASSERT_TRUE(store_->write(kKeyService, "groq", "gsk-secret"));
  // Consent, endpoint and key are now all present, so the refusal comes from the host itself, and
  // the fixture still sees no request.
  settings(true, AiProvider::Groq, "https://elsewhere.example/v1/chat/completions");
  EXPECT_EQ(refused(), error::ErrorKind::HostNotAllowed);
  EXPECT_EQ(fixture.requests().size(), 0u);
}

// Runs the cloud path with a good and a bad key, then the local path without and with a model
// name.
TEST_F(ProviderRequests, CloudAndLocalRequestsAndAnEchoedKeyNeverShown) {
  settings(true, AiProvider::Groq, "https://api.groq.com/openai/v1/chat/completions", " my-model ");
  ASSERT_TRUE(store_->write(kKeyService, "groq", "gsk-secret"));
  ASSERT_TRUE(l10n_prefill_test_key(inst.app));
  const auto sent = fixture.requests().back();
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // The setting was " my-model " with spaces, so this also shows that the model is trimmed before
  // it is sent.
  EXPECT_EQ(util::parse_json(sent.body)["model"], "my-model");

  ASSERT_TRUE(store_->write(kKeyService, "groq", "gsk-wrong-key"));
  auto echoed = l10n_prefill_test_key(inst.app);
  ASSERT_FALSE(echoed);
  const auto* p = echoed.error().get<error::variants::L10nPrefillProvider>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->status, 401);
  // The fixture echoed "Bearer gsk-wrong-key"; only the key is replaced, and the rest of the
  // provider's message stays readable.
  EXPECT_EQ(p->details, R"({"error":"invalid key Bearer <redacted>"})");
  EXPECT_EQ(echoed.error().message().find("gsk-wrong-key"), std::string::npos);

  // The local provider has no default model, so an empty setting is an error here, whereas a cloud
  // provider would fall back to its default.
  settings(true, AiProvider::Local, "");
  auto no_model = l10n_prefill_test_key(inst.app);
  ASSERT_FALSE(no_model);
  EXPECT_NE(no_model.error().get<error::variants::L10nPrefillProvider>()->details.find("No model name configured"),
            std::string::npos);
  settings(true, AiProvider::Local, "", "llama3");
  ASSERT_TRUE(l10n_prefill_test_key(inst.app));
  EXPECT_EQ(fixture.requests().back().path, "/v1/chat/completions");
  // The store still holds a Groq key at this point, yet the local request must carry no
  // authorization header.
  EXPECT_EQ(fixture.requests().back().header("authorization"), "");
}

}  // namespace
}  // namespace quarnel::l10n::prefill

namespace quarnel::network {
namespace {

// The local provider's requests must stay on this machine, so a redirect has to be refused instead
// of followed.
TEST(LoopbackPost, GoesTo127001OnlyEvenWhenRedirected) {
  testing::HttpFixture fixture;
  fixture.on("POST", "/away", [](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    // A 307 asks the client to repeat the POST with its body at the new address. The
    // HostNotAllowed error expected below shows that the target was rejected, not that a
    // connection to it failed.
    res.set_header("Location", "http://localhost:1/elsewhere");
  });
  fixture.on("POST", "/here", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  auto here = loopback_post(static_cast<std::uint16_t>(fixture.port()), "/here", {}, "body", "test", std::chrono::seconds(5));
  ASSERT_TRUE(here);
  EXPECT_EQ(here->body, "body");
  auto away = loopback_post(static_cast<std::uint16_t>(fixture.port()), "/away", {}, "", "test", std::chrono::seconds(5));
  ASSERT_FALSE(away);
  EXPECT_NE(away.error().get<error::variants::HostNotAllowed>(), nullptr);
}

}  // namespace
}  // namespace quarnel::network
