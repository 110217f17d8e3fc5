/*
 * Checks that an artefact's digest was signed by an expected identity, given a Sigstore bundle and
 * a trusted root. read_trusted_root and read_bundle turn JSON into plain structs, and verify takes
 * these through certificate, signature and transparency-log checks. The signing time is settled
 * first, because the chain and the log key are judged at that time and not at `now`. Failures
 * travel as text in tl::expected; the small JSON readers throw instead and run under reading(),
 * which turns the exception into such text.
 */
#include "update/sigstore/verifier.hpp"

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/ct.h>
#include <openssl/ts.h>

#include "network/digest.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/record_reader.hpp"

namespace quarnel::update::sigstore {

namespace {

using util::Json;
using Fail = tl::unexpected<std::string>;

// The free function is a template argument, so the deleter has no state and the unique_ptr stays
// as small as a raw pointer.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Frees the certificates along with the stack, so a certificate pushed onto it must be released by
// its former owner.
struct StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct NamesFree {
  void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};
// Frees the SCTs with the list. The pointers that scts_ok gets from the SCT_get0 functions point
// into them and end with it.
struct SctsFree {
  void operator()(STACK_OF(SCT) * s) const { SCT_LIST_free(s); }
};

// Reading errors out of nlohmann's accessors: the readers below use .at() and get<>().
template <class F>
auto reading(std::string_view what, F&& f) -> tl::expected<decltype(f()), std::string> {
  try {
    // `what` names the document in the message, as in "trusted root: unsupported media type".
    return f();
  } catch (const std::exception& e) {
    return Fail(fmt::format("{}: {}", what, e.what()));
  }
}

// Thrown for a value that is readable JSON but not acceptable. It derives from std::exception,
// which is what reading() catches; a function that throws it has to be called under reading(), or
// the exception leaves the verifier.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string b64(const Json& node) {
  auto decoded = util::base64_decode(node.get<std::string>());
  if (!decoded) throw ReadError("base64: " + decoded.error());
  return std::move(*decoded);
}

// Protobuf's JSON writes 64-bit integers as strings; plain numbers are taken too.
std::int64_t int64_of(const Json& node) {
  if (node.is_number_integer()) return node.get<std::int64_t>();
  const std::string text = node.get<std::string>();
  // Nineteen digits are enough for the largest value, 9223372036854775807. A greater number of
  // that length passes this test, but std::stoll then throws out_of_range, which reading() reports
  // like the rest.
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    throw ReadError("not a non-negative integer: " + text);
  }
  return std::stoll(text);
}

Validity validity_of(const Json& node) {
  Validity v;
  const auto start = parse_rfc3339(node.at("start").get<std::string>());
  if (!start) throw ReadError("bad time in validFor");
  v.start = *start;
  // A window may have no end, as for a key still in use; `end` then keeps the default that
  // Validity gives it.
  if (node.contains("end")) {
    const auto end = parse_rfc3339(node.at("end").get<std::string>());
    if (!end) throw ReadError("bad time in validFor");
    v.end = *end;
  }
  return v;
}

LogKey log_of(const Json& node) {
  // The tree hashes below are SHA-256 whatever the log says, so a log with another algorithm has
  // to be refused here.
  if (node.at("hashAlgorithm").get<std::string>() != "SHA2_256") {
    throw ReadError("unsupported log hash algorithm");
  }
  const Json& key = node.at("publicKey");
  // A missing checkpointKeyId is stored as an empty string, which key_hint takes as the sign to
  // work the id out itself.
  return LogKey{.base_url = node.at("baseUrl").get<std::string>(),
                .key_der = b64(key.at("rawBytes")),
                .log_id = b64(node.at("logId").at("keyId")),
                .checkpoint_key_id = node.contains("checkpointKeyId")
                                         ? b64(node.at("checkpointKeyId").at("keyId"))
                                         : std::string(),
                .valid_for = validity_of(key.at("validFor"))};
}

// The order of the chain matters: issuer_at and timestamp_time take the last certificate as the
// trust anchor and those before it as intermediates.
CertificateAuthority authority_of(const Json& node) {
  CertificateAuthority ca;
  for (const auto& c : node.at("certChain").at("certificates")) {
    ca.chain_der.push_back(b64(c.at("rawBytes")));
  }
  ca.valid_for = validity_of(node.at("validFor"));
  return ca;
}

tl::expected<Json, std::string> parse_json(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return Fail(doc.error());
  return doc->root();
}

// Gives the raw 32 bytes, not hex text. Tree hashes are joined and compared in this form; hex()
// makes the text where a document holds that.
std::string sha256(std::string_view bytes) {
  return *util::from_hex(network::hex_digest(network::DigestKind::Sha256, bytes));
}

std::string hex(std::string_view raw) {
  return util::to_hex({reinterpret_cast<const unsigned char*>(raw.data()), raw.size()});
}

// d2i_X509 moves `p` past what it read. Bytes left over behind the certificate give null, so an
// accepted input is one certificate and nothing else, which matters because verify compares these
// same bytes with the log's.
X509Ptr cert_of(std::string_view der) {
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    X509_free(cert);
    return nullptr;
  }
  return X509Ptr(cert);
}

// Null when the bytes hold no public key. signature_ok takes a null key as a failed check, so
// callers pass the result on untested.
KeyPtr key_of(std::string_view der) {
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  return KeyPtr(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

// With `out` null OpenSSL allocates the buffer, so it is copied and then given back with
// OPENSSL_free. An encoding failure gives an empty string.
std::string der_of(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  if (n <= 0) return {};
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return der;
}

// Encodes the whole SubjectPublicKeyInfo, algorithm included, and not just the key bits: the
// SHA-256 of this form is the issuer key hash that a CT log signs.
std::string spki_of(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &out);
  if (n <= 0) return {};
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return der;
}

// SHA-256 signatures by ECDSA or RSA keys; Ed25519 signs the message itself.
bool signature_ok(EVP_PKEY* key, std::string_view message, std::string_view signature) {
  if (!key) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // OpenSSL wants a null digest for Ed25519, which hashes internally; passing SHA-256 would make
  // the init fail.
  const bool pure = EVP_PKEY_id(key) == EVP_PKEY_ED25519;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, pure ? nullptr : EVP_sha256(), nullptr,
                                   key) != 1) {
    return false;
  }
  // The comparison with 1 is needed: a wrong signature gives 0, but other errors may give a
  // negative value, which a plain truth test would take for success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// A signature over a message of which only the SHA-256 is at hand (ECDSA, RSA).
bool digest_signature_ok(EVP_PKEY* key, std::string_view digest, std::string_view signature) {
  // Ed25519 needs the message itself, so with just a digest at hand the check has to fail.
  if (!key || EVP_PKEY_id(key) == EVP_PKEY_ED25519) return false;
  std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> ctx(
      EVP_PKEY_CTX_new(key, nullptr));
  // Naming SHA-256 tells OpenSSL that the input is already hashed and by what; an RSA signature
  // carries the algorithm's name, and the digest must have its length.
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
    return false;
  }
  return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                         signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                         digest.size()) == 1;
}

// The leading 0x01 marks an inner node. verify hashes a leaf with a leading 0x00, so a leaf cannot
// be passed off as a node or the other way round.
std::string node_hash(std::string_view left, std::string_view right) {
  return sha256(std::string(1, '\x01') + std::string(left) + std::string(right));
}

// RFC 9162 section 2.1.3.2.
bool inclusion_ok(const InclusionProof& proof, std::string_view leaf_hash) {
  if (proof.log_index >= proof.tree_size) return false;
  // fn is the node's position in its level and sn that of the level's last node; both halve on the
  // way up. For index 2 in a tree of 3 both start at 2, the one hash is joined on the left, the
  // inner loop brings both to 1 and the last shift to 0, where the root is due.
  std::uint64_t fn = proof.log_index, sn = proof.tree_size - 1;
  std::string r(leaf_hash);
  for (const auto& p : proof.hashes) {
    // With sn at 0 the root has been reached, so a further hash is one too many.
    if (p.size() != 32 || sn == 0) return false;
    if ((fn & 1) == 1 || fn == sn) {
      r = node_hash(p, r);
      // A last node without a right sibling moves up unchanged until it is a right child, so these
      // levels use no hash from the proof.
      while ((fn & 1) == 0 && fn != 0) {
        fn >>= 1;
        sn >>= 1;
      }
    } else {
      r = node_hash(r, p);
    }
    fn >>= 1;
    sn >>= 1;
  }
  // An sn above 0 means that the proof had too few hashes. In a tree of one leaf sn starts at 0,
  // the proof must be empty and the leaf hash itself is the root.
  return sn == 0 && r == proof.root_hash;
}

// A signed note's key id: the root's own, else for Ed25519 SHA-256(name, LF, 0x01, key) and for
// other keys the log id (SHA-256 of the DER key), each cut to four bytes.
std::string key_hint(const LogKey& log, std::string_view name) {
  if (!log.checkpoint_key_id.empty()) return log.checkpoint_key_id.substr(0, 4);
  KeyPtr key = key_of(log.key_der);
  if (key && EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519) {
    unsigned char raw[32];
    std::size_t n = sizeof raw;
    // An empty hint matches no line, since checkpoint_ok compares it with four bytes.
    if (EVP_PKEY_get_raw_public_key(key.get(), raw, &n) != 1) return {};
    std::string input = std::string(name) + "\n\x01";
    input.append(reinterpret_cast<char*>(raw), n);
    return sha256(input).substr(0, 4);
  }
  return log.log_id.substr(0, 4);
}

// A signed note: its body, then a blank line, then lines "— <name> <base64(key hint, sig)>".
tl::expected<void, std::string> checkpoint_ok(const InclusionProof& proof, const LogKey& log) {
  const std::string& text = proof.checkpoint;
  const auto split = text.find("\n\n");
  if (split == std::string::npos) return Fail("checkpoint has no signature");
  // The signed note includes the line feed that ends its last line but not the blank line behind
  // it, hence split + 1. One byte more or less and no signature would verify.
  const std::string note = text.substr(0, split + 1);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < note.size();) {
    const auto end = note.find('\n', at);
    lines.push_back(note.substr(at, end - at));
    at = end + 1;
  }
  // The second line is the tree size in decimal and the third the root hash in base64. Both must
  // equal the proof's, or the signature would vouch for another tree than the one inclusion_ok
  // climbed.
  if (lines.size() < 3) return Fail("checkpoint is too short");
  if (lines[1] != std::to_string(proof.tree_size)) return Fail("checkpoint tree size differs");
  const auto root = util::base64_decode(lines[2]);
  if (!root || *root != proof.root_hash) return Fail("checkpoint root hash differs");
  auto key = key_of(log.key_der);
  std::string_view rest = std::string_view(text).substr(split + 2);
  // A checkpoint may carry signatures by others too. Lines that are malformed or bear another key
  // hint are skipped, and one that verifies under the log's key is enough.
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    constexpr std::string_view kDash = "\xE2\x80\x94 ";
    if (!line.starts_with(kDash)) continue;
    line.remove_prefix(kDash.size());
    // The last space is the separator, because base64 holds none.
    const auto space = line.rfind(' ');
    if (space == std::string_view::npos) continue;
    const auto blob = util::base64_decode(line.substr(space + 1));
    // Five bytes are the least that hold the four of the hint and some signature. The hint merely
    // picks the line; the proof lies in signature_ok.
    if (!blob || blob->size() < 5 || blob->substr(0, 4) != key_hint(log, line.substr(0, space))) {
      continue;
    }
    if (signature_ok(key.get(), note, std::string_view(*blob).substr(4))) return {};
  }
  return Fail("checkpoint is not signed by the transparency log");
}

// The lengths fix where type and payload end, so two different pairs cannot give the same bytes.
// Type application/vnd.in-toto+json with payload {} gives "DSSEv1 28 application/vnd.in-toto+json
// 2 {}".
std::string pae(std::string_view type, std::string_view payload) {
  return fmt::format("DSSEv1 {} {} {} {}", type.size(), type, payload.size(), payload);
}

// The certificate a log body names: base64 of PEM.
std::string body_cert_der(const Json& node) {
  const std::string pem = b64(node);
  std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) throw ReadError("log entry's certificate is not PEM");
  // Encoded again as DER so that it can be compared byte for byte with the bundle's leaf, whereas
  // PEM text can differ in its line breaks.
  return der_of(cert.get());
}

// A Rekor v2 body: the digest raw in base64, the certificate as DER; empty when it fits.
std::string v2_body_differs(const Json& spec, const std::string& kind, const Bundle& bundle,
                            std::string_view artifact_digest, std::string_view leaf_der) {
  // Signature and certificate must both be the bundle's: an entry for another signature over the
  // same artefact says nothing about this one.
  const auto signed_by_leaf = [&](const Json& sig) {
    return b64(sig.at("content")) == bundle.signature &&
           b64(sig.at("verifier").at("x509Certificate").at("rawBytes")) == leaf_der;
  };
  const auto hash_is = [](const Json& hash, std::string_view raw) {
    return hash.at("algorithm").get<std::string>() == "SHA2_256" && b64(hash.at("digest")) == raw;
  };
  // A hashedrekord entry goes with a bare signature, a dsse entry with an envelope. A mixed pair
  // falls through to the last return.
  if (kind == "hashedrekord" && !bundle.dsse) {
    const Json& rekord = spec.at("hashedRekordV002");
    if (!hash_is(rekord.at("data"), artifact_digest)) return "log entry names another artefact";
    if (!signed_by_leaf(rekord.at("signature"))) return "log entry holds another signature";
    return {};
  }
  if (kind == "dsse" && bundle.dsse) {
    const Json& dsse = spec.at("dsseV002");
    if (!hash_is(dsse.at("payloadHash"), sha256(bundle.payload))) {
      return "log entry names another payload";
    }
    const Json& sigs = dsse.at("signatures");
    if (sigs.size() != 1 || !signed_by_leaf(sigs.at(0))) return "log entry holds another signature";
    return {};
  }
  return "log entry kind " + kind + " does not fit the bundle";
}

// Ties the log entry to this bundle. The log checks in verify show that some body was logged;
// without this step a genuine entry for something else could be attached. Inside, the lambda
// returns an empty string for a match and otherwise what differs.
tl::expected<void, std::string> body_matches(const TlogEntry& entry, const Bundle& bundle,
                                             std::string_view artifact_digest,
                                             std::string_view leaf_der) {
  const std::string artifact_digest_hex = hex(artifact_digest);
  auto body = parse_json(entry.canonicalized_body);
  if (!body) return Fail("log entry body: " + body.error());
  auto checked = reading("log entry body", [&]() -> std::string {
    const Json& b = *body;
    // Kind and version stand beside the body and are not covered by what the log signs, so they
    // have to agree with the body before they choose a branch.
    if (b.at("kind").get<std::string>() != entry.kind ||
        b.at("apiVersion").get<std::string>() != entry.version) {
      return "log entry kind differs from its body";
    }
    const Json& spec = b.at("spec");
    if (entry.version == "0.0.2") {
      return v2_body_differs(spec, entry.kind, bundle, artifact_digest, leaf_der);
    }
    if (entry.kind == "hashedrekord" && !bundle.dsse) {
      const Json& hash = spec.at("data").at("hash");
      // Version 0.0.1 writes digests as hex text and certificates as PEM, so the digest is
      // compared as text and body_cert_der converts the certificate.
      if (hash.at("algorithm").get<std::string>() != "sha256" ||
          hash.at("value").get<std::string>() != artifact_digest_hex) {
        return "log entry names another artefact";
      }
      const Json& sig = spec.at("signature");
      if (b64(sig.at("content")) != bundle.signature) return "log entry holds another signature";
      if (body_cert_der(sig.at("publicKey").at("content")) != leaf_der) {
        return "log entry names another certificate";
      }
      return {};
    }
    if (entry.kind == "dsse" && bundle.dsse) {
      const Json& hash = spec.at("payloadHash");
      if (hash.at("algorithm").get<std::string>() != "sha256" ||
          hash.at("value").get<std::string>() != hex(sha256(bundle.payload))) {
        return "log entry names another payload";
      }
      const Json& sigs = spec.at("signatures");
      if (sigs.size() != 1 || b64(sigs.at(0).at("signature")) != bundle.signature ||
          body_cert_der(sigs.at(0).at("verifier")) != leaf_der) {
        return "log entry holds another signature";
      }
      return {};
    }
    return "log entry kind " + entry.kind + " does not fit the bundle";
  });
  // There are two ways to fail: no value means that the body could not be read, a non-empty text
  // that it was read and does not fit.
  if (!checked) return Fail(checked.error());
  if (!checked->empty()) return Fail(*checked);
  return {};
}

// The issuer extension: 1.3.6.1.4.1.57264.1.8 holds a DER UTF8String, the older .1.1 raw text.
std::optional<std::string> issuer_of(X509* leaf) {
  // The older extension is kept aside until the loop ends, so the newer one wins wherever it
  // stands. A newer one that does not decode gives none, without falling back to the older.
  std::optional<std::string> legacy;
  for (int i = 0; i < X509_get_ext_count(leaf); ++i) {
    X509_EXTENSION* ext = X509_get_ext(leaf, i);
    char oid[80];
    // The last argument asks for dotted numbers even where OpenSSL knows a name, as the
    // comparisons below need them.
    OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1);
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    const std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                               static_cast<std::size_t>(ASN1_STRING_length(data)));
    if (std::string_view(oid) == "1.3.6.1.4.1.57264.1.8") {
      auto p = reinterpret_cast<const unsigned char*>(raw.data());
      ASN1_UTF8STRING* text = d2i_ASN1_UTF8STRING(nullptr, &p, static_cast<long>(raw.size()));
      if (!text) return std::nullopt;
      std::string value(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                        static_cast<std::size_t>(ASN1_STRING_length(text)));
      ASN1_UTF8STRING_free(text);
      return value;
    }
    if (std::string_view(oid) == "1.3.6.1.4.1.57264.1.1") legacy = std::string(raw);
  }
  return legacy;
}

std::vector<std::string> uris_of(X509* leaf) {
  std::vector<std::string> uris;
  std::unique_ptr<GENERAL_NAMES, NamesFree> names(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)));
  // Without alternative names the list stays empty, and verify reports an identity mismatch with
  // "no URI".
  if (!names) return uris;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != GEN_URI) continue;
    const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
    uris.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<std::size_t>(ASN1_STRING_length(uri)));
  }
  return uris;
}

// The chain to an authority valid at `t`, built only from the trusted root's certificates.
tl::expected<X509Ptr, std::string> issuer_at(X509* leaf, const TrustedRoot& root, std::int64_t t) {
  for (const auto& ca : root.authorities) {
    // Authorities are tried in turn and a failure moves on to the next, so one that is unreadable
    // or out of its window does not block the others.
    if (!ca.valid_for.contains(t) || ca.chain_der.empty()) continue;
    StorePtr store(X509_STORE_new());
    X509Ptr anchor = cert_of(ca.chain_der.back());
    if (!anchor || X509_STORE_add_cert(store.get(), anchor.get()) != 1) continue;
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    // These help to build the path but cannot end it; just the anchor in the store is trusted.
    for (std::size_t i = 0; i + 1 < ca.chain_der.size(); ++i) {
      if (X509Ptr c = cert_of(ca.chain_der[i])) sk_X509_push(untrusted.get(), c.release());
    }
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf, untrusted.get()) != 1) continue;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // The chain is judged at `t` and not at the present, because signing certificates are
    // short-lived and have often expired by the time they are checked.
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(t));
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    if (X509_verify_cert(ctx.get()) != 1) continue;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    // The chain begins with the leaf, so its issuer is at position 1, and a chain of one has no
    // issuer to return.
    if (sk_X509_num(chain) < 2) continue;
    X509* issuer = sk_X509_value(chain, 1);
    // The chain is lent by `ctx` and goes away with it; the extra reference keeps the issuer alive
    // in the returned pointer.
    X509_up_ref(issuer);
    return X509Ptr(issuer);
  }
  return Fail("certificate does not chain to a trusted certificate authority at signing time");
}

// Writes big-endian in exactly `bytes` bytes: 300 in 3 bytes is 00 01 2C. Higher bits that do not
// fit are dropped, so the width has to suit the value.
void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The embedded SCTs: at least one, each from a CT log of the root, signed over the
// precertificate (the leaf without its SCT list) and the issuer's key hash.
tl::expected<void, std::string> scts_ok(X509* leaf, X509* issuer, const TrustedRoot& root) {
  std::unique_ptr<STACK_OF(SCT), SctsFree> scts(static_cast<STACK_OF(SCT)*>(
      X509_get_ext_d2i(leaf, NID_ct_precert_scts, nullptr, nullptr)));
  if (!scts || sk_SCT_num(scts.get()) == 0) {
    return Fail("certificate has no signed certificate timestamp");
  }
  // Works on a copy because the caller still uses `leaf`. The CT log signed the certificate's body
  // before the list was put in, so the list is cut out again.
  X509Ptr pre(X509_dup(leaf));
  const int at = X509_get_ext_by_NID(pre.get(), NID_ct_precert_scts, -1);
  // X509_delete_ext takes the extension out and hands it to the caller, who has to free it.
  X509_EXTENSION_free(X509_delete_ext(pre.get(), at));
  unsigned char* tbs_out = nullptr;
  // This call encodes the body afresh; a cached encoding would still hold the removed list.
  const int tbs_len = i2d_re_X509_tbs(pre.get(), &tbs_out);
  if (tbs_len <= 0) return Fail("certificate cannot be re-encoded");
  const std::string tbs(reinterpret_cast<char*>(tbs_out), static_cast<std::size_t>(tbs_len));
  OPENSSL_free(tbs_out);
  const std::string issuer_key_hash = sha256(spki_of(issuer));

  // Holds the reason of the latest failed attempt; it stays at this text when no SCT names a CT
  // log of the root.
  std::string failure = "certificate's timestamp is from an unknown CT log";
  for (int i = 0; i < sk_SCT_num(scts.get()); ++i) {
    SCT* sct = sk_SCT_value(scts.get(), i);
    unsigned char* id = nullptr;
    const std::size_t id_len = SCT_get0_log_id(sct, &id);
    const std::string log_id(reinterpret_cast<char*>(id), id_len);
    for (const auto& log : root.ctlogs) {
      if (log.log_id != log_id) continue;
      const std::uint64_t ms = SCT_get_timestamp(sct);
      // SCT times are in milliseconds and the windows in seconds: 1700000000500 is tested as
      // 1700000000. The signed data below keeps the milliseconds.
      if (!log.valid_for.contains(static_cast<std::int64_t>(ms / 1000))) {
        failure = "certificate's timestamp lies outside its CT log's validity";
        continue;
      }
      unsigned char* ext = nullptr;
      const std::size_t ext_len = SCT_get0_extensions(sct, &ext);
      unsigned char* sig = nullptr;
      const std::size_t sig_len = SCT_get0_signature(sct, &sig);
      // Rebuilds byte for byte what the log signed, as RFC 6962 lays it out, with body and
      // extensions each behind their length. The order and the widths must not change, or genuine
      // signatures stop verifying.
      std::string signed_data;
      put_be(signed_data, 0, 1);  // v1
      put_be(signed_data, 0, 1);  // certificate_timestamp
      put_be(signed_data, ms, 8);
      put_be(signed_data, 1, 2);  // precert_entry
      signed_data += issuer_key_hash;
      put_be(signed_data, tbs.size(), 3);
      signed_data += tbs;
      put_be(signed_data, ext_len, 2);
      signed_data.append(reinterpret_cast<char*>(ext), ext_len);
      auto key = key_of(log.key_der);
      if (SCT_get_version(sct) == SCT_VERSION_V1 &&
          signature_ok(key.get(), signed_data,
                       std::string_view(reinterpret_cast<char*>(sig), sig_len))) {
        return {};
      }
      failure = "certificate's timestamp signature does not verify";
    }
  }
  return Fail(failure);
}

// An RFC 3161 response over `signature`, signed under a timestamp authority of the root whose
// chain held at the time it gives and whose window holds that time: that time.
tl::expected<std::int64_t, std::string> timestamp_time(std::string_view der,
                                                       std::string_view signature,
                                                       const TrustedRoot& root) {
  auto p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>> response(
      d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size())));
  if (!response || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) {
    return Fail("timestamp is not an RFC 3161 response");
  }
  // The time is read before anything is verified, because the chain has to be judged at that time.
  // It counts once it is returned, which happens after the signature has verified.
  TS_TST_INFO* info = TS_RESP_get_tst_info(response.get());
  std::tm tm{};
  if (!info || ASN1_TIME_to_tm(TS_TST_INFO_get_time(info), &tm) != 1) {
    return Fail("timestamp holds no time");
  }
  const std::int64_t t = timegm(&tm);
  std::string failure = "timestamp is not signed by a trusted timestamp authority";
  for (const auto& tsa : root.timestamp_authorities) {
    if (tsa.chain_der.empty()) continue;
    StorePtr store(X509_STORE_new());
    X509Ptr anchor = cert_of(tsa.chain_der.back());
    if (!anchor || X509_STORE_add_cert(store.get(), anchor.get()) != 1) continue;
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store.get());
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(t));
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    for (std::size_t i = 0; i + 1 < tsa.chain_der.size(); ++i) {
      if (X509Ptr c = cert_of(tsa.chain_der[i])) sk_X509_push(untrusted.get(), c.release());
    }
    // The context owns what it is given.
    std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX, TS_VERIFY_CTX_free>> ctx(
        TS_VERIFY_CTX_new());
    if (!ctx) continue;
    // Asks for the version, the signature with its chain to the store, and a match between the
    // hash in the response and the data, which is the bundle's signature. Without the last, a
    // timestamp made for something else would pass.
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    TS_VERIFY_CTX_set_data(ctx.get(),
                           BIO_new_mem_buf(signature.data(), static_cast<int>(signature.size())));
    TS_VERIFY_CTX_set_store(ctx.get(), store.release());
    TS_VERIFY_CTX_set_certs(ctx.get(), untrusted.release());
    if (TS_RESP_verify_response(ctx.get(), response.get()) != 1) continue;
    // Tested after the signature, so the message can tell a known authority outside its window
    // from an unknown one.
    if (tsa.valid_for.contains(t)) return t;
    failure = "timestamp lies outside its timestamp authority's validity";
  }
  return Fail(failure);
}

// The result points into `logs` and holds as long as that vector is unchanged; null stands for an
// unknown id.
const LogKey* log_by_id(const std::vector<LogKey>& logs, std::string_view id) {
  for (const auto& log : logs) {
    if (log.log_id == id) return &log;
  }
  return nullptr;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
  std::tm tm{};
  int consumed = 0;
  const std::string s(text);
  // %n stores how many characters were read, and 19 is the length of 2024-05-01T12:30:00. A month
  // written as 5 gives 18 and is refused. The substr(19) below relies on this test.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    const auto digits = rest.find_first_not_of("0123456789");
    // A point needs at least one digit behind it. The fraction is then dropped, so 12:30:00.75Z
    // gives the same second as 12:30:00Z.
    if (digits == 0) return std::nullopt;
    rest.remove_prefix(digits == std::string_view::npos ? rest.size() : digits);
  }
  // UTC must be written as Z; an offset such as +02:00 is refused and not converted.
  if (rest != "Z") return std::nullopt;
  // std::tm counts years from 1900 and months from 0, and timegm reads it as UTC whatever the
  // local zone. 1970-01-02T00:00:00Z becomes year 70, month 0 and gives 86400.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm));
}

tl::expected<TrustedRoot, std::string> read_trusted_root(std::string_view json) {
  auto doc = parse_json(json);
  if (!doc) return Fail(doc.error());
  return reading("trusted root", [&] {
    const Json& j = *doc;
    if (j.at("mediaType").get<std::string>() !=
        "application/vnd.dev.sigstore.trustedroot+json;version=0.1") {
      throw ReadError("unsupported media type");
    }
    TrustedRoot root;
    for (const auto& t : j.at("tlogs")) root.tlogs.push_back(log_of(t));
    for (const auto& t : j.at("ctlogs")) root.ctlogs.push_back(log_of(t));
    for (const auto& a : j.at("certificateAuthorities")) {
      root.authorities.push_back(authority_of(a));
    }
    // This list may be absent, whereas the three above throw through .at() when missing. Without
    // it a bundle that carries a timestamp fails in timestamp_time.
    if (j.contains("timestampAuthorities")) {
      for (const auto& a : j.at("timestampAuthorities")) {
        root.timestamp_authorities.push_back(authority_of(a));
      }
    }
    return root;
  });
}

tl::expected<Bundle, std::string> read_bundle(std::string_view json) {
  auto doc = parse_json(json);
  if (!doc) return Fail(doc.error());
  return reading("bundle", [&] {
    const Json& j = *doc;
    Bundle b;
    b.media_type = j.at("mediaType").get<std::string>();
    // The version matters beyond the test below: a 0.1 bundle may leave out the inclusion proof,
    // the later ones may not.
    const bool v01 = b.media_type == "application/vnd.dev.sigstore.bundle+json;version=0.1";
    const bool v02 = b.media_type == "application/vnd.dev.sigstore.bundle+json;version=0.2";
    const bool v03 = b.media_type == "application/vnd.dev.sigstore.bundle.v0.3+json" ||
                     b.media_type == "application/vnd.dev.sigstore.bundle+json;version=0.3";
    if (!v01 && !v02 && !v03) throw ReadError("unsupported media type " + b.media_type);
    const Json& material = j.at("verificationMaterial");
    if (material.contains("certificate")) {
      b.leaf_der = b64(material.at("certificate").at("rawBytes"));
    } else {
      // Takes the first certificate as the leaf. The rest of the chain is left unread, since
      // issuer_at builds the path from the trusted root.
      b.leaf_der = b64(material.at("x509CertificateChain").at("certificates").at(0).at("rawBytes"));
    }
    for (const auto& e : material.at("tlogEntries")) {
      TlogEntry entry;
      entry.log_index = static_cast<std::uint64_t>(int64_of(e.at("logIndex")));
      entry.log_id = b64(e.at("logId").at("keyId"));
      entry.kind = e.at("kindVersion").at("kind").get<std::string>();
      entry.version = e.at("kindVersion").at("version").get<std::string>();
      // Rekor v2 entries carry no integrated time (protobuf's JSON leaves out a zero).
      entry.integrated_time = e.contains("integratedTime") ? int64_of(e.at("integratedTime")) : 0;
      if (e.contains("inclusionPromise")) {
        entry.signed_entry_timestamp = b64(e.at("inclusionPromise").at("signedEntryTimestamp"));
      }
      if (e.contains("inclusionProof")) {
        const Json& p = e.at("inclusionProof");
        InclusionProof proof;
        // Kept apart from the entry's own index: that one goes into the signed promise, while this
        // one belongs to the tree size beside it and steers inclusion_ok.
        proof.log_index = static_cast<std::uint64_t>(int64_of(p.at("logIndex")));
        proof.root_hash = b64(p.at("rootHash"));
        proof.tree_size = static_cast<std::uint64_t>(int64_of(p.at("treeSize")));
        for (const auto& h : p.at("hashes")) proof.hashes.push_back(b64(h));
        proof.checkpoint = p.at("checkpoint").at("envelope").get<std::string>();
        entry.proof = std::move(proof);
      } else if (!v01) {
        throw ReadError("log entry has no inclusion proof");
      }
      entry.canonicalized_body = b64(e.at("canonicalizedBody"));
      b.tlog_entries.push_back(std::move(entry));
    }
    if (material.contains("timestampVerificationData")) {
      const Json& data = material.at("timestampVerificationData");
      if (data.contains("rfc3161Timestamps")) {
        for (const auto& t : data.at("rfc3161Timestamps")) {
          b.rfc3161_timestamps.push_back(b64(t.at("signedTimestamp")));
        }
      }
    }
    // A bundle holds a bare signature or a DSSE envelope. With neither, .at("dsseEnvelope")
    // throws, so a bundle that is returned has a signature field that was read.
    if (j.contains("messageSignature")) {
      const Json& m = j.at("messageSignature");
      if (m.contains("messageDigest")) {
        if (m.at("messageDigest").at("algorithm").get<std::string>() != "SHA2_256") {
          throw ReadError("unsupported message digest");
        }
        b.message_digest = b64(m.at("messageDigest").at("digest"));
      }
      b.signature = b64(m.at("signature"));
    } else {
      const Json& d = j.at("dsseEnvelope");
      b.dsse = true;
      // The decoded bytes are kept as they came, because the signature and the log's payload hash
      // cover exactly these.
      b.payload = b64(d.at("payload"));
      b.payload_type = d.at("payloadType").get<std::string>();
      const Json& sigs = d.at("signatures");
      if (sigs.size() != 1) throw ReadError("a DSSE envelope needs exactly one signature");
      b.signature = b64(sigs.at(0).at("sig"));
    }
    return b;
  });
}

// `artifact_sha256` is the raw 32-byte digest, and `now` is in seconds like the times in the
// bundle. The first check that fails ends the run with its reason, so the outcome is reached past
// all of them.
tl::expected<Outcome, std::string> verify(std::string_view artifact_sha256, const Bundle& bundle,
                                          const Policy& policy, const TrustedRoot& root,
                                          std::int64_t now) {
  X509Ptr leaf = cert_of(bundle.leaf_der);
  if (!leaf) return Fail("signing certificate is not DER");
  // The checks below work on a single entry; a second one would go unexamined.
  if (bundle.tlog_entries.size() != 1) return Fail("bundle must hold exactly one log entry");
  const TlogEntry& entry = bundle.tlog_entries.front();
  if (entry.version != "0.0.1" && entry.version != "0.0.2") {
    return Fail("unsupported log entry version " + entry.version);
  }
  // A Rekor v2 entry has no time of its own: a timestamp authority's over the signature gives it.
  const bool v2 = entry.version == "0.0.2";
  if (v2 && bundle.rfc3161_timestamps.empty()) {
    return Fail("a Rekor v2 log entry needs an RFC 3161 timestamp");
  }
  std::vector<std::int64_t> times;
  // The first element becomes `t`, so order matters: it is the integrated time for 0.0.1 and the
  // first timestamp for 0.0.2. The test above keeps the list from being empty.
  if (!v2) times.push_back(entry.integrated_time);
  for (const auto& stamp : bundle.rfc3161_timestamps) {
    auto when = timestamp_time(stamp, bundle.signature, root);
    // One timestamp that does not hold fails the whole bundle, even if others do.
    if (!when) return Fail(when.error());
    times.push_back(*when);
  }
  const std::int64_t t = times.front();
  for (const std::int64_t when : times) {
    // The tolerance allows for a local clock that runs behind. With `now` 1000 and a tolerance of
    // 60, 1060 passes and 1061 fails.
    if (when > now + policy.future_tolerance_s) {
      return Fail(v2 ? "timestamp lies in the future"
                     : "log entry's integrated time lies in the future");
    }
  }

  // Who signed, and when: the chain holds at every time given.
  auto issuer = issuer_at(leaf.get(), root, t);
  if (!issuer) return Fail(issuer.error());
  // Starts at 1 because `t` is the first time and was checked above. The issuer found there is
  // kept for scts_ok.
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (auto held = issuer_at(leaf.get(), root, times[i]); !held) return Fail(held.error());
  }
  const std::uint32_t flags = X509_get_extension_flags(leaf.get());
  // The flag says that the extension is present. OpenSSL reports all usage bits as set when it is
  // absent, so the second test alone would let such a certificate through; the next check works
  // the same way.
  if (!(flags & EXFLAG_KUSAGE) || !(X509_get_key_usage(leaf.get()) & KU_DIGITAL_SIGNATURE)) {
    return Fail("certificate is not for digital signatures");
  }
  if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(leaf.get()) & XKU_CODE_SIGN)) {
    return Fail("certificate is not for code signing");
  }
  const auto uris = uris_of(leaf.get());
  bool named = false;
  // One of the certificate's URIs has to equal the expected identity as a whole, with no patterns
  // and no case folding.
  for (const auto& uri : uris) named = named || uri == policy.identity;
  if (!named) {
    return Fail(fmt::format("identity mismatch: expected {}, got {}", policy.identity,
                            uris.empty() ? std::string("no URI") : uris.front()));
  }
  const auto cert_issuer = issuer_of(leaf.get());
  if (!cert_issuer) return Fail("certificate has no issuer extension");
  if (*cert_issuer != policy.issuer) {
    return Fail(fmt::format("issuer mismatch: expected {}, got {}", policy.issuer, *cert_issuer));
  }
  // Has to follow issuer_at, since the hash of the issuer's key is part of what the CT log signed.
  if (auto ok = scts_ok(leaf.get(), issuer->get(), root); !ok) return Fail(ok.error());

  // What was signed.
  if (artifact_sha256.size() != 32) return Fail("artefact digest is not SHA-256");
  const std::string digest(artifact_sha256);
  KeyPtr leaf_key(X509_get_pubkey(leaf.get()));
  if (bundle.dsse) {
    if (bundle.payload_type != "application/vnd.in-toto+json") {
      return Fail("DSSE payload is not an in-toto statement");
    }
    // The signature comes before the parsing, so that what the statement says is read once it is
    // known to be signed by the leaf's key.
    if (!signature_ok(leaf_key.get(), pae(bundle.payload_type, bundle.payload), bundle.signature)) {
      return Fail("DSSE signature does not verify");
    }
    auto statement = parse_json(bundle.payload);
    if (!statement) return Fail("in-toto statement: " + statement.error());
    auto covered = reading("in-toto statement", [&] {
      const std::string type = statement->at("_type").get<std::string>();
      if (type != "https://in-toto.io/Statement/v1" && type != "https://in-toto.io/Statement/v0.1") {
        throw ReadError("unknown statement type");
      }
      // A statement may cover several artefacts, and one matching SHA-256 is enough. Subjects with
      // other kinds of digest are passed over.
      for (const auto& subject : statement->at("subject")) {
        const Json& d = subject.at("digest");
        if (d.contains("sha256") && d.at("sha256").get<std::string>() == hex(digest)) return true;
      }
      return false;
    });
    if (!covered) return Fail(covered.error());
    if (!*covered) return Fail("DSSE subject digest does not match the artefact");
  } else {
    // The bundle's own digest is compared but not relied on; the signature is checked against the
    // digest that the caller gave.
    if (bundle.message_digest && *bundle.message_digest != digest) {
      return Fail("message digest does not match the artefact");
    }
    if (!digest_signature_ok(leaf_key.get(), digest, bundle.signature)) {
      return Fail("signature does not verify");
    }
  }

  // The log saw exactly this.
  const LogKey* log = log_by_id(root.tlogs, entry.log_id);
  if (!log) return Fail("log entry is from an unknown transparency log");
  if (!log->valid_for.contains(t)) return Fail("log entry lies outside its log's validity");
  if (auto ok = body_matches(entry, bundle, digest, bundle.leaf_der); !ok) {
    return Fail(ok.error());
  }
  if (!v2) {
    if (!entry.signed_entry_timestamp) return Fail("log entry has no signed entry timestamp");
    // Rebuilds the text that the log signed: keys in alphabetical order and no whitespace, which
    // is how dump() writes it. Another order or spacing changes the bytes, and the signature
    // fails. `t` is the integrated time in this branch.
    const Json promise = {{"body", util::base64_encode(entry.canonicalized_body)},
                          {"integratedTime", t},
                          {"logID", hex(entry.log_id)},
                          {"logIndex", entry.log_index}};
    KeyPtr log_key = key_of(log->key_der);
    if (!signature_ok(log_key.get(), promise.dump(), *entry.signed_entry_timestamp)) {
      return Fail("signed entry timestamp does not verify");
    }
  } else if (!entry.proof) {
    return Fail("log entry has no inclusion proof");
  }
  // For 0.0.2 the proof was required above and takes the place of the signed promise; for 0.0.1 it
  // is checked in addition when the bundle has one.
  if (entry.proof) {
    if (!inclusion_ok(*entry.proof, sha256(std::string(1, '\0') + entry.canonicalized_body))) {
      return Fail("inclusion proof does not verify");
    }
    // The proof shows that the entry leads to a root hash which the bundle itself supplies; the
    // checkpoint shows that the log signed that root. Neither is enough alone.
    if (auto ok = checkpoint_ok(*entry.proof, *log); !ok) return Fail(ok.error());
  }
  return Outcome{.success = true,
                 .identity = policy.identity,
                 .issuer = *cert_issuer,
                 .integrated_time = t,
                 .warnings = {}};
}

}  // namespace quarnel::update::sigstore
