/*
 * Makes Sigstore bundles, and the trusted root to verify them against, from keys generated in
 * memory. The constructor creates the lasting authorities and logs, trusted_root() publishes their
 * public parts, and bundle() issues a new signing certificate, signs the artifact and wraps the
 * signature in a log entry, a proof and, for Rekor v2, a timestamp. The steps of bundle() build on
 * each other: certificate, signature, entry body, tree, checkpoint. Its options bend single steps,
 * often by using a "stranger" key that trusted_root() leaves out.
 */
#include "support/sigstore_forge.hpp"

#include <ctime>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/ct.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "util/base64.hpp"
#include "util/hex.hpp"

namespace quarnel::testing {

namespace {

using nlohmann::json;

// OpenSSL reports failure through return values; this turns one into an exception that names the
// step.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("sigstore forge: ") + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

Key new_ed25519_key() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  check(key != nullptr, "ed25519 key");
  return key;
}

// Gives the 32 raw bytes, not hex. They may include NULs, so the result has to be handled with its
// length.
std::string raw_sha256(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  check(EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr) == 1, "digest");
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string hex(std::string_view raw) {
  return util::to_hex({reinterpret_cast<const unsigned char*>(raw.data()), raw.size()});
}

std::string to_b64(std::string_view bytes) { return util::base64_encode(bytes); }

// The DER form of the public key. Its SHA-256 serves as a log's id, so trusted_root() and bundle()
// must both hash exactly these bytes. With a null pointer given, OpenSSL allocates the buffer, and
// it is freed here after the copy.
std::string spki(EVP_PKEY* key) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(key, &out);
  check(n > 0, "spki");
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return der;
}

std::string der(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  check(n > 0, "der");
  std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return bytes;
}

// BIO_get_mem_data points into the BIO's own memory, so the text is copied before the BIO is
// freed.
std::string pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return text;
}

// The first EVP_DigestSign call asks for the largest size, the second signs. A P-256 signature is
// DER and varies in length, up to 72 bytes, so the string is cut to the size really written.
std::string sign(EVP_PKEY* key, std::string_view message) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t n = 0;
  // Ed25519 signs the message itself.
  const EVP_MD* md = EVP_PKEY_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
  check(EVP_DigestSignInit(ctx, nullptr, md, nullptr, key) == 1, "sign init");
  check(EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1, "sign size");
  std::string sig(n, '\0');
  check(EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1, "sign");
  EVP_MD_CTX_free(ctx);
  sig.resize(n);
  return sig;
}

// `value` is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". A null issuer means
// the certificate is its own issuer. Call this before the certificate is signed, since the
// signature covers the extensions.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by `issuer_key` under `issuer` (itself when null).
Cert make_cert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               std::int64_t not_before, std::int64_t not_after, bool ca) {
  Cert cert(X509_new());
  // The field counts from zero, so 2 stands for X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Shared by all forges in the process, so no two certificates made here get the same serial
  // number.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(not_before));
  ASN1_TIME_set(X509_getm_notAfter(cert.get()), static_cast<time_t>(not_after));
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("forge.test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), key);
  // The order matters: the hash needs the public key set above, and the authority key id copies
  // the issuer's subject key id, which a self-signed certificate must therefore already carry.
  add_ext(cert.get(), issuer, NID_subject_key_identifier, "hash");
  add_ext(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // A CA is complete at this point. Other certificates are returned unsigned, because their
  // callers still add extensions and must sign afterwards.
  if (ca) check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign cert");
  return cert;
}

// Hashes as in RFC 6962: a leaf is prefixed with byte 0 and an inner node with byte 1, so one can
// never pass for the other.
std::string leaf_hash(std::string_view body) { return raw_sha256(std::string(1, '\0') + std::string(body)); }
std::string node(std::string_view l, std::string_view r) {
  return raw_sha256(std::string(1, '\x01') + std::string(l) + std::string(r));
}
// The largest power of two below n, for n of 2 or more: 5 gives 4, and 4 gives 2. It is where a
// Merkle tree of n leaves divides into left and right.
std::size_t split_of(std::size_t n) {
  std::size_t k = 1;
  while (k * 2 < n) k *= 2;
  return k;
}
// The root over n leaves starting at `from`, which are hashed already; n must be at least 1. Five
// leaves split into 4 and 1, the four into 2 and 2.
std::string tree_hash(const std::vector<std::string>& leaves, std::size_t from, std::size_t n) {
  if (n == 1) return leaves[from];
  const std::size_t k = split_of(n);
  return node(tree_hash(leaves, from, k), tree_hash(leaves, from + k, n - k));
}
// Collects the siblings that lead from leaf m, counted from `from`, to the root. Each is added
// after the recursion, so the lowest comes first. For m = 2 of 5 leaves: leaf 3, then the node
// over 0 and 1, then leaf 4.
void audit_path(const std::vector<std::string>& leaves, std::size_t m, std::size_t from,
                std::size_t n, std::vector<std::string>& out) {
  if (n <= 1) return;
  const std::size_t k = split_of(n);
  if (m < k) {
    audit_path(leaves, m, from, k, out);
    out.push_back(tree_hash(leaves, from + k, n - k));
  } else {
    audit_path(leaves, m - k, from + k, n - k, out);
    out.push_back(tree_hash(leaves, from, k));
  }
}

// A timestamp authority's signing certificate under `issuer`.
Cert tsa_cert(const std::string& cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
              std::int64_t not_before, std::int64_t not_after) {
  // Left unsigned by make_cert, so that the two usages below are covered by the signature. RFC
  // 3161 wants timeStamping to be critical and the sole extended usage, and OpenSSL refuses a
  // signer certificate that does not fit.
  Cert cert = make_cert(cn, key, issuer, issuer_key, not_before, not_after, false);
  add_ext(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_ext(cert.get(), issuer, NID_ext_key_usage, "critical,timeStamping");
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign tsa cert");
  return cert;
}

// Gives OpenSSL the time the test chose in place of the clock. `data` points to a local of
// timestamp(), which lives until the response is made.
int fixed_time(TS_RESP_CTX*, void* data, long* sec, long* usec) {
  *sec = *static_cast<const long*>(data);
  *usec = 0;
  return 1;
}
// All timestamps carry serial 1, so the number does not tell them apart.
ASN1_INTEGER* serial_one(TS_RESP_CTX*, void*) {
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, 1);
  return serial;
}

// An RFC 3161 response (DER TimeStampResp) over `data` at `t`.
std::string timestamp(X509* cert, EVP_PKEY* key, std::string_view data, std::int64_t t,
                      bool flip_signature) {
  // OpenSSL creates a response only to an encoded request, so this plays both sides: it writes a
  // request for the digest into a BIO and then answers it.
  std::string digest = raw_sha256(data);
  TS_MSG_IMPRINT* imprint = TS_MSG_IMPRINT_new();
  X509_ALGOR* algorithm = X509_ALGOR_new();
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
  // This setter and the ones below copy their argument, which is why algorithm, imprint and
  // request are each freed at the end.
  TS_MSG_IMPRINT_set_algo(imprint, algorithm);
  TS_MSG_IMPRINT_set_msg(imprint, reinterpret_cast<unsigned char*>(digest.data()),
                         static_cast<int>(digest.size()));
  TS_REQ* request = TS_REQ_new();
  TS_REQ_set_version(request, 1);
  TS_REQ_set_msg_imprint(request, imprint);
  // Asks for the signer's certificate to be included in the response.
  TS_REQ_set_cert_req(request, 1);
  BIO* request_bio = BIO_new(BIO_s_mem());
  check(i2d_TS_REQ_bio(request_bio, request) == 1, "timestamp request");

  TS_RESP_CTX* ctx = TS_RESP_CTX_new();
  check(TS_RESP_CTX_set_signer_cert(ctx, cert) == 1, "tsa cert");
  check(TS_RESP_CTX_set_signer_key(ctx, key) == 1, "tsa key");
  ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.57264.2", 1);
  TS_RESP_CTX_set_def_policy(ctx, policy);
  // Lists the digests accepted in a request; without SHA-256 here the request above would be
  // rejected.
  TS_RESP_CTX_add_md(ctx, EVP_sha256());
  TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256());
  long seconds = static_cast<long>(t);
  TS_RESP_CTX_set_time_cb(ctx, fixed_time, &seconds);
  TS_RESP_CTX_set_serial_cb(ctx, serial_one, nullptr);
  TS_RESP* response = TS_RESP_create_response(ctx, request_bio);
  // A refused request also yields a response object, so the null test is not enough: status 0
  // means granted.
  check(response != nullptr &&
            ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response))) == 0,
        "timestamp response");
  if (flip_signature) {
    // Changed after the response is complete, so time and digest still fit and just the signature
    // is wrong. Byte 10 lies within the first number of the DER signature, past the four header
    // bytes, so it still parses.
    PKCS7_SIGNER_INFO* signer =
        sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(TS_RESP_get_token(response)), 0);
    signer->enc_digest->data[10] ^= 0x01;
  }
  unsigned char* out = nullptr;
  const int n = i2d_TS_RESP(response, &out);
  check(n > 0, "timestamp der");
  std::string der(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  TS_RESP_free(response);
  TS_RESP_CTX_free(ctx);
  ASN1_OBJECT_free(policy);
  BIO_free(request_bio);
  TS_REQ_free(request);
  TS_MSG_IMPRINT_free(imprint);
  X509_ALGOR_free(algorithm);
  return der;
}

// The signed-note key id of an Ed25519 key named `name`.
std::string ed25519_key_id(const std::string& name, EVP_PKEY* key) {
  // The first four bytes of SHA-256 over the name, a newline, the byte 1 that marks Ed25519, and
  // the raw 32-byte key. The name is part of it, so the same key under another name has another
  // id.
  unsigned char raw[32];
  std::size_t n = sizeof raw;
  check(EVP_PKEY_get_raw_public_key(key, raw, &n) == 1, "raw key");
  return raw_sha256(name + "\n\x01" + std::string(reinterpret_cast<char*>(raw), n)).substr(0, 4);
}

// The 'Z' is literal text, so the fields must be UTC, hence gmtime_r. 0 gives
// "1970-01-01T00:00:00Z".
std::string rfc3339(std::int64_t t) {
  const std::time_t time = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Stands in the checkpoint as origin and as signer name, and goes into the key id; the three must
// agree for the note to verify.
constexpr const char* kLog2Name = "log2.forge.test";

}  // namespace

// What all bundles of one forge share. The tlog and tlog2 keys sign for the older and the Rekor v2
// log; none of the stranger keys or certificates appears in trusted_root().
struct SigstoreForge::Keys {
  Key root_key, intermediate_key, tlog_key, ctlog_key, stranger_key;
  Key tlog2_key, stranger_ed25519_key, tsa_root_key, tsa_key, stranger_tsa_key;
  Cert root, intermediate, stranger_root, tsa_root, tsa, stranger_tsa;
};

SigstoreForge::SigstoreForge(std::int64_t now) : now_(now), keys_(std::make_unique<Keys>()) {
  Keys& k = *keys_;
  k.root_key = new_key();
  k.intermediate_key = new_key();
  k.tlog_key = new_key();
  k.ctlog_key = new_key();
  k.stranger_key = new_key();
  // The authorities are valid for a year either side of `now`, so integrated times chosen by a
  // test should stay within that span.
  const std::int64_t year = 365 * 86400;
  k.root = make_cert("forge root", k.root_key.get(), nullptr, k.root_key.get(), now - year,
                     now + year, true);
  k.intermediate = make_cert("forge intermediate", k.intermediate_key.get(), k.root.get(),
                             k.root_key.get(), now - year, now + year, true);
  k.stranger_root = make_cert("stranger root", k.stranger_key.get(), nullptr,
                              k.stranger_key.get(), now - year, now + year, true);
  k.tlog2_key = new_ed25519_key();
  k.stranger_ed25519_key = new_ed25519_key();
  k.tsa_root_key = new_key();
  k.tsa_key = new_key();
  k.stranger_tsa_key = new_key();
  k.tsa_root = make_cert("forge tsa root", k.tsa_root_key.get(), nullptr, k.tsa_root_key.get(),
                         now - year, now + year, true);
  k.tsa = tsa_cert("forge tsa", k.tsa_key.get(), k.tsa_root.get(), k.tsa_root_key.get(),
                   now - year, now + year);
  // Has the same common name as the genuine authority but chains to the stranger root, so a
  // comparison of that name alone would not tell them apart.
  k.stranger_tsa = tsa_cert("forge tsa", k.stranger_tsa_key.get(), k.stranger_root.get(),
                            k.stranger_key.get(), now - year, now + year);
}

// Defined here because Keys is a complete type only in this file, and deleting it needs that.
SigstoreForge::~SigstoreForge() = default;

std::string SigstoreForge::trusted_root() const {
  // Describes one log. The id is the hash of the same DER key that is listed, and the key type
  // picks the keyDetails text, so ECDSA and Ed25519 logs share this code.
  const auto log = [&](EVP_PKEY* key, const char* url) {
    const std::string der = spki(key);
    const bool ed25519 = EVP_PKEY_id(key) == EVP_PKEY_ED25519;
    return json{{"baseUrl", url},
                {"hashAlgorithm", "SHA2_256"},
                {"publicKey",
                 {{"rawBytes", to_b64(der)},
                  {"keyDetails", ed25519 ? "PKIX_ED25519" : "PKIX_ECDSA_P256_SHA_256"},
                  {"validFor", {{"start", "2020-01-01T00:00:00Z"}}}}},
                {"logId", {{"keyId", to_b64(raw_sha256(der))}}}};
  };
  // Certificate chains list the issuing certificate first and the root last. The timestamp
  // authority becomes valid kForgeTsaAge before now_, while the others start in 2020, so an
  // earlier timestamp falls outside its period.
  return json{{"mediaType", "application/vnd.dev.sigstore.trustedroot+json;version=0.1"},
              {"tlogs", json::array({log(keys_->tlog_key.get(), "https://rekor.forge.test"),
                                     log(keys_->tlog2_key.get(), "https://log2.forge.test")})},
              {"certificateAuthorities",
               json::array({{{"subject", {{"organization", "forge.test"}, {"commonName", "forge"}}},
                             {"uri", "https://fulcio.forge.test"},
                             {"certChain",
                              {{"certificates",
                                json::array({{{"rawBytes", to_b64(der(keys_->intermediate.get()))}},
                                             {{"rawBytes", to_b64(der(keys_->root.get()))}}})}}},
                             {"validFor", {{"start", "2020-01-01T00:00:00Z"}}}}})},
              {"ctlogs", json::array({log(keys_->ctlog_key.get(), "https://ctfe.forge.test")})},
              {"timestampAuthorities",
               json::array(
                   {{{"subject", {{"organization", "forge.test"}, {"commonName", "forge tsa"}}},
                     {"uri", "https://tsa.forge.test"},
                     {"certChain",
                      {{"certificates",
                        json::array({{{"rawBytes", to_b64(der(keys_->tsa.get()))}},
                                     {{"rawBytes", to_b64(der(keys_->tsa_root.get()))}}})}}},
                     {"validFor", {{"start", rfc3339(now_ - kForgeTsaAge)}}}}})}}
      .dump(2);
}

// Each call makes a new leaf key, so two bundles for the same artifact differ.
std::string SigstoreForge::bundle(std::string_view artifact, const BundleOptions& o) const {
  const Keys& k = *keys_;
  // An integrated_time of 0 stands for now_.
  const std::int64_t t = o.integrated_time ? o.integrated_time : now_;

  // The signing certificate's issuer: the intermediate, a stranger, or a same-named decoy.
  Key decoy_key = new_key();
  // Declared out here because `issuer` may point into it until the end. The decoy has the
  // intermediate's subject and names the root as its issuer, but the stranger key signed it, so it
  // matches by name and fails by signature. If foreign_ca is set as well, no decoy is made.
  Cert decoy;
  X509* issuer = k.intermediate.get();
  EVP_PKEY* issuer_key = k.intermediate_key.get();
  if (o.foreign_ca) {
    issuer = k.stranger_root.get();
    issuer_key = k.stranger_key.get();
  } else if (o.decoy_intermediate) {
    decoy = make_cert("forge intermediate", decoy_key.get(), k.root.get(), k.stranger_key.get(),
                      now_ - 86400, now_ + 86400, true);
    issuer = decoy.get();
    issuer_key = decoy_key.get();
  }

  Key leaf_key = new_key();
  // Valid from ten seconds before t. A lifetime of 600 ends at t + 590; one of 5 ends at t - 5, so
  // the certificate has expired by the time of signing.
  Cert leaf = make_cert("", leaf_key.get(), issuer, issuer_key, t - 10, t - 10 + o.leaf_lifetime,
                        false);
  add_ext(leaf.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_ext(leaf.get(), issuer, NID_ext_key_usage, "codeSigning");
  // The identity passes through OpenSSL's configuration syntax, where a comma would start another
  // name.
  add_ext(leaf.get(), issuer, NID_subject_alt_name, ("critical,URI:" + o.identity).c_str());
  {
    std::string value;
    // The two issuer extensions differ in content as well as in number: the older holds the bare
    // text, the newer a DER UTF8String. For "abc" that is 61 62 63 against 0C 03 61 62 63.
    const char* oid = o.legacy_issuer ? "1.3.6.1.4.1.57264.1.1" : "1.3.6.1.4.1.57264.1.8";
    if (o.legacy_issuer) {
      value = o.issuer;
    } else {
      ASN1_UTF8STRING* text = ASN1_UTF8STRING_new();
      ASN1_STRING_set(text, o.issuer.data(), static_cast<int>(o.issuer.size()));
      unsigned char* out = nullptr;
      const int n = i2d_ASN1_UTF8STRING(text, &out);
      value.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
      OPENSSL_free(out);
      ASN1_UTF8STRING_free(text);
    }
    ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size()));
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, 0, data);
    X509_add_ext(leaf.get(), ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OBJECT_free(obj);
    ASN1_OCTET_STRING_free(data);
  }
  // Needed even when an SCT follows: signing fills in the algorithm field inside the TBS, which
  // the CT log's signature below must cover.
  check(X509_sign(leaf.get(), issuer_key, EVP_sha256()) > 0, "sign leaf");
  if (!o.no_sct) {
    // The CT log signs the precertificate: this TBS, before the SCT list is added.
    unsigned char* tbs_out = nullptr;
    const int tbs_len = i2d_re_X509_tbs(leaf.get(), &tbs_out);
    const std::string tbs(reinterpret_cast<char*>(tbs_out), static_cast<std::size_t>(tbs_len));
    OPENSSL_free(tbs_out);
    unsigned char* key_out = nullptr;
    // The hash of the issuer's public key ties the SCT to the CA that issued the certificate.
    const int key_len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(issuer), &key_out);
    const std::string issuer_key_hash =
        raw_sha256(std::string(reinterpret_cast<char*>(key_out), static_cast<std::size_t>(key_len)));
    OPENSSL_free(key_out);
    const std::uint64_t ms = static_cast<std::uint64_t>(t) * 1000;
    std::string signed_data;
    // Appends v in big-endian order, as RFC 6962 lays out its fields: put(1, 2) gives 00 01 and
    // put(300, 3) gives 00 01 2C.
    const auto put = [&](std::uint64_t v, int bytes) {
      for (int i = bytes - 1; i >= 0; --i) signed_data.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    // The signed structure in order: version, signature type, time in milliseconds, entry type 1
    // for a precertificate, issuer key hash, TBS with a three-byte length, and an empty extension
    // list.
    put(0, 1);
    put(0, 1);
    put(ms, 8);
    put(1, 2);
    signed_data += issuer_key_hash;
    put(tbs.size(), 3);
    signed_data += tbs;
    put(0, 2);
    // For an unknown log the signature is correct, but its id belongs to a key that trusted_root()
    // does not list.
    EVP_PKEY* ct_key = o.unknown_ct_log ? k.stranger_key.get() : k.ctlog_key.get();
    const std::string log_id = raw_sha256(spki(ct_key));
    const std::string sig = sign(ct_key, signed_data);
    // A verifier rebuilds the signed structure from these fields, so version, entry type and time
    // must equal those put in above.
    SCT* sct = SCT_new();
    SCT_set_version(sct, SCT_VERSION_V1);
    SCT_set_log_entry_type(sct, CT_LOG_ENTRY_TYPE_PRECERT);
    SCT_set1_log_id(sct, reinterpret_cast<const unsigned char*>(log_id.data()), log_id.size());
    SCT_set_timestamp(sct, ms);
    SCT_set_signature_nid(sct, NID_ecdsa_with_SHA256);
    SCT_set1_signature(sct, reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
    STACK_OF(SCT)* list = sk_SCT_new_null();
    sk_SCT_push(list, sct);
    // Appended last, so that taking this extension out again gives back the very TBS the log
    // signed.
    check(X509_add1_ext_i2d(leaf.get(), NID_ct_precert_scts, list, 0, X509V3_ADD_APPEND) == 1,
          "sct extension");
    // Frees the SCT along with the list that holds it.
    SCT_LIST_free(list);
    // The new extension changed the TBS, so the first signature no longer fits.
    check(X509_sign(leaf.get(), issuer_key, EVP_sha256()) > 0, "sign leaf");
  }
  // Entries of version 0.0.1 carry the certificate as PEM, encoded in base64 once more; those of
  // 0.0.2 carry the DER bytes.
  const std::string leaf_pem_b64 = to_b64(pem(leaf.get()));
  const json v2_verifier = {{"x509Certificate", {{"rawBytes", to_b64(der(leaf.get()))}}},
                            {"keyDetails", "PKIX_ECDSA_P256_SHA_256"}};

  // What is signed and the log's record of it.
  const std::string digest_hex = hex(raw_sha256(artifact));
  std::string payload, signature;
  json body;
  if (o.dsse) {
    // The statement then names another digest while its signature stays correct, so only a
    // comparison of the subject with the artifact shows the mismatch.
    const std::string subject_digest = o.dsse_other_subject ? hex(raw_sha256("other")) : digest_hex;
    payload = json{{"_type", "https://in-toto.io/Statement/v1"},
                   {"subject", json::array({{{"name", "artefact"},
                                             {"digest", {{"sha256", subject_digest}}}}})},
                   {"predicateType", "https://slsa.dev/provenance/v1"},
                   {"predicate", json::object()}}
                  .dump();
    const std::string type = "application/vnd.in-toto+json";
    // DSSE signs the type and payload with their lengths, not the payload alone: "DSSEv1 28
    // application/vnd.in-toto+json", then the payload's length and text.
    signature = sign(leaf_key.get(), fmt::format("DSSEv1 {} {} {} {}", type.size(), type,
                                                 payload.size(), payload));
    // The two versions also write digests differently: base64 in 0.0.2, hex in 0.0.1.
    if (o.rekor_v2) {
      body = {{"apiVersion", "0.0.2"},
              {"kind", "dsse"},
              {"spec",
               {{"dsseV002",
                 {{"payloadHash",
                   {{"algorithm", "SHA2_256"}, {"digest", to_b64(raw_sha256(payload))}}},
                  {"signatures", json::array({{{"content", to_b64(signature)},
                                               {"verifier", v2_verifier}}})}}}}}};
    } else {
      body = {{"apiVersion", "0.0.1"},
              {"kind", "dsse"},
              {"spec",
               {{"envelopeHash", {{"algorithm", "sha256"}, {"value", hex(raw_sha256("envelope"))}}},
                {"payloadHash", {{"algorithm", "sha256"}, {"value", hex(raw_sha256(payload))}}},
                {"signatures",
                 json::array({{{"signature", to_b64(signature)}, {"verifier", leaf_pem_b64}}})}}}};
    }
  } else {
    signature = sign(leaf_key.get(), artifact);
    // A swapped entry is recorded and proved correctly in the log but speaks of another digest;
    // the signature is still over the real artifact.
    const std::string named = o.swapped_entry ? hex(raw_sha256("another artefact")) : digest_hex;
    if (o.rekor_v2) {
      // `named` comes from hex() and so is well-formed, which makes it valid to dereference the
      // result of from_hex.
      body = {{"apiVersion", "0.0.2"},
              {"kind", "hashedrekord"},
              {"spec",
               {{"hashedRekordV002",
                 {{"data", {{"algorithm", "SHA2_256"}, {"digest", to_b64(*util::from_hex(named))}}},
                  {"signature", {{"content", to_b64(signature)}, {"verifier", v2_verifier}}}}}}}};
    } else {
      body = {{"apiVersion", "0.0.1"},
              {"kind", "hashedrekord"},
              {"spec",
               {{"data", {{"hash", {{"algorithm", "sha256"}, {"value", named}}}}},
                {"signature",
                 {{"content", to_b64(signature)}, {"publicKey", {{"content", leaf_pem_b64}}}}}}}};
    }
  }
  // Serialized once: the tree leaf, the promise and canonicalizedBody all have to use the same
  // bytes. nlohmann::json writes keys sorted and without spaces.
  const std::string body_text = body.dump();

  EVP_PKEY* log_key = o.rekor_v2 ? k.tlog2_key.get() : k.tlog_key.get();
  const std::string tlog_der = spki(log_key);
  const std::string log_id = raw_sha256(tlog_der);
  // Position 2 among five leaves gives a proof with siblings on both sides: right, left, right.
  const std::uint64_t index = 2;
  std::vector<std::string> leaves;
  for (int i = 0; i < 5; ++i) leaves.push_back(leaf_hash("other entry " + std::to_string(i)));
  leaves[index] = leaf_hash(body_text);
  const std::string root_hash = tree_hash(leaves, 0, leaves.size());
  std::vector<std::string> path;
  audit_path(leaves, index, 0, leaves.size(), path);
  // Done after the root hash is computed, so root and checkpoint stay correct and just the path no
  // longer leads to them.
  if (o.flip_audit_node) path[0][5] ^= 0x01;

  // The older log signs this compact JSON with sorted keys, and a verifier has to rebuild it byte
  // for byte. The log id is hex here but base64 in the entry.
  const json promise = {{"body", to_b64(body_text)},
                        {"integratedTime", t},
                        {"logID", hex(log_id)},
                        {"logIndex", index}};
  std::string set = sign(k.tlog_key.get(), promise.dump());
  // One bit in the middle changes; the length stays the same.
  if (o.flip_set) set[set.size() / 2] ^= 0x01;

  // Rekor v2's checkpoint names the log by its origin and is signed with the Ed25519 key.
  const std::string origin = o.rekor_v2 ? kLog2Name : "rekor.forge.test - 1";
  // The signature covers exactly these three lines with their newlines, not the blank line or the
  // signature line that follow.
  const std::string note =
      fmt::format("{}\n{}\n{}\n", origin, leaves.size(), to_b64(root_hash));
  // The hint below still names the expected log's key, so a verifier finds that key and then fails
  // on the signature.
  EVP_PKEY* note_key = o.foreign_checkpoint_key
                           ? (o.rekor_v2 ? k.stranger_ed25519_key.get() : k.stranger_key.get())
                           : log_key;
  // The older log uses the start of its log id as the hint, the newer one the signed-note key id.
  const std::string hint = o.rekor_v2 ? ed25519_key_id(kLog2Name, log_key) : log_id.substr(0, 4);
  // A signed note: the text, a blank line, then an em dash, the signer's name, and base64 over the
  // four hint bytes and the signature.
  const std::string checkpoint =
      note + "\n\xE2\x80\x94 " + (o.rekor_v2 ? kLog2Name : "rekor.forge.test") + " " +
      to_b64(hint + sign(note_key, note)) + "\n";

  json hashes = json::array();
  for (const auto& h : path) hashes.push_back(to_b64(h));
  // The 64-bit numbers are written as strings, as the JSON form of protobuf does.
  json entry = {{"logIndex", std::to_string(index)},
                {"logId", {{"keyId", to_b64(log_id)}}},
                {"kindVersion",
                 {{"kind", o.dsse ? "dsse" : "hashedrekord"},
                  {"version", o.rekor_v2 ? "0.0.2" : "0.0.1"}}},
                {"integratedTime", std::to_string(t)},
                {"inclusionPromise", {{"signedEntryTimestamp", to_b64(set)}}},
                {"inclusionProof",
                 {{"logIndex", std::to_string(index)},
                  {"rootHash", to_b64(root_hash)},
                  {"treeSize", std::to_string(leaves.size())},
                  {"hashes", hashes},
                  {"checkpoint", {{"envelope", checkpoint}}}}},
                {"canonicalizedBody", to_b64(body_text)}};
  // Rekor v2 gives neither a time nor a promise; the time comes from the timestamp added below.
  if (o.rekor_v2) {
    entry.erase("integratedTime");
    entry.erase("inclusionPromise");
  }

  json material;
  // The chain form lists the leaf first. A decoy needs it, since the single-certificate form has
  // no place for an intermediate.
  if (o.version_01 || o.decoy_intermediate) {
    json chain = json::array({{{"rawBytes", to_b64(der(leaf.get()))}}});
    if (decoy) chain.push_back({{"rawBytes", to_b64(der(decoy.get()))}});
    material = {{"x509CertificateChain", {{"certificates", chain}}},
                {"tlogEntries", json::array({entry})}};
  } else {
    material = {{"certificate", {{"rawBytes", to_b64(der(leaf.get()))}}},
                {"tlogEntries", json::array({entry})}};
  }
  if (o.rekor_v2) {
    // The timestamp is taken over the signature bytes, not the artifact, and so shows that the
    // signature existed at t.
    X509* tsa = o.foreign_tsa ? k.stranger_tsa.get() : k.tsa.get();
    EVP_PKEY* tsa_key = o.foreign_tsa ? k.stranger_tsa_key.get() : k.tsa_key.get();
    material["timestampVerificationData"] = {
        {"rfc3161Timestamps",
         json::array({{{"signedTimestamp",
                        to_b64(timestamp(tsa, tsa_key, signature, t,
                                         o.flip_timestamp_signature))}}})}};
  }
  // Uses the same condition as the choice of certificate form above; the two must change together,
  // or the declared version will not match the content.
  json bundle = {{"mediaType", o.version_01 || o.decoy_intermediate
                                   ? "application/vnd.dev.sigstore.bundle+json;version=0.1"
                                   : "application/vnd.dev.sigstore.bundle.v0.3+json"},
                 {"verificationMaterial", material}};
  // The payload is the exact text that was signed; making the JSON anew here could change its
  // bytes.
  if (o.dsse) {
    bundle["dsseEnvelope"] = {{"payload", to_b64(payload)},
                              {"payloadType", "application/vnd.in-toto+json"},
                              {"signatures", json::array({{{"sig", to_b64(signature)}, {"keyid", ""}}})}};
  } else {
    // This digest is the artifact's own even when swapped_entry makes the log entry name another
    // one.
    bundle["messageSignature"] = {
        {"messageDigest", {{"algorithm", "SHA2_256"}, {"digest", to_b64(raw_sha256(artifact))}}},
        {"signature", to_b64(signature)}};
  }
  return bundle.dump();
}

}  // namespace quarnel::testing
