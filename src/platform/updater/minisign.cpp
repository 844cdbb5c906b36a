// Minisign public keys and signatures, checked with libsodium.
//
// A .minisig file has four lines:
//   untrusted comment: <text>
//   base64( algorithm "Ed" or "ED" (2) | key id (8) | Ed25519 signature (64) )
//   trusted comment: <text>
//   base64( Ed25519 signature (64) over the signature bytes above followed by the comment text )
// "ED" signs the BLAKE2b-512 hash of the file; the legacy "Ed" signs the file itself.

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/updater/internal.hpp"

namespace qorva::updater {
namespace detail {
namespace {

// Decoded length of a signature line: the 2-byte algorithm tag, the 8-byte key id and the 64-byte
// Ed25519 signature, 74 bytes in all.
constexpr std::size_t kSignatureBlobBytes = 2 + 8 + crypto_sign_BYTES;
// Decoded length of a public key: tag, key id and the 32-byte key, 42 bytes in all.
constexpr std::size_t kPublicKeyBlobBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Unlike the trusted prefix this has no trailing space, so an untrusted comment line only needs
// this text at its start.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Includes the space; everything after it is the trusted comment, and that exact text is what the
// global signature covers.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Every libsodium caller goes through this first. The function-local static runs sodium_init once,
// thread-safely under C++ rules, and caches the result; sodium_init returns 1 when the library is
// already initialised, which also counts as ready.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// prehashed is true for the "ED" tag. key_id and signature come from the second line,
// trusted_comment is the third line without its prefix, and global_signature is the decoded fourth
// line.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Strips spaces, tabs, CR and LF from both ends only; whitespace inside the text is kept and then
// fails base64 decoding.
std::string_view trim_ascii_space(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at '\n', dropping one '\r' before each line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a line feed ends the loop. Text ending in "\n" yields no trailing empty
    // line: "a\nb\n" gives {"a","b"}, while "a\n\n" gives {"a",""}.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Checks the four lines in order and stops at the first problem. Trailing empty lines are dropped
// first, so a file that ends in blank lines still counts as four lines.
[[nodiscard]] std::expected<Signature, UpdaterError> parse_signature(std::string_view text) {
  auto lines = split_lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return fail("the signature is not a minisign signature file (expected 4 lines)");
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the signature does not start with an untrusted comment line");
  }
  auto blob = decode_base64(lines[1], "the signature line");
  if (!blob) return std::unexpected(blob.error());
  // This exact size also keeps the 2-, 8- and 64-byte reads below inside the blob.
  if (blob->size() != kSignatureBlobBytes) return fail("the signature line has the wrong length");
  Signature sig;
  // Case matters: "ED" and "Ed" are different tags, and any other pair is rejected.
  const std::string_view algorithm(blob->data(), 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm == "Ed") {
    sig.prehashed = false;
  } else {
    return fail("the signature uses an unknown algorithm");
  }
  std::memcpy(sig.key_id.data(), blob->data() + 2, 8);
  std::memcpy(sig.signature.data(), blob->data() + 10, crypto_sign_BYTES);
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return fail("the signature has no trusted comment line");
  }
  // The comment is kept byte for byte, trailing spaces included; a CR before the line feed was
  // already removed by split_lines.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_base64(lines[3], "the global signature line");
  if (!global) return std::unexpected(global.error());
  if (global->size() != crypto_sign_BYTES) return fail("the global signature has the wrong length");
  std::memcpy(sig.global_signature.data(), global->data(), crypto_sign_BYTES);
  return sig;
}

// Everything but the signature over the file's contents.
[[nodiscard]] std::expected<Signature, UpdaterError> check_signature_frame(std::string_view minisig_text,
                                                                           const PublicKey& key) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  auto sig = parse_signature(minisig_text);
  if (!sig) return sig;
  // The key id is compared before any cryptography, so a signature made with another key gets its
  // own error message.
  if (sig->key_id != key.key_id) {
    return fail("the archive is signed with a different key than the configured public key");
  }
  // Builds the message that the global signature covers: the 64 signature bytes followed by the
  // comment text. A ten-character comment gives 64 + 10 = 74 bytes. This binds the trusted comment
  // to this particular signature.
  std::string signed_comment(reinterpret_cast<const char*>(sig->signature.data()),
                             sig->signature.size());
  signed_comment += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the signature's trusted comment does not verify");
  }
  // The parsed signature is returned so the caller can check the content against sig->signature,
  // hashed or not as sig->prehashed says.
  return sig;
}

[[nodiscard]] std::expected<void, UpdaterError> check_content(const Signature& sig, const unsigned char* data,
                                                              std::size_t size, const PublicKey& key) {
  // data is either the file itself or its 64-byte BLAKE2b hash, as the caller chose from
  // sig.prehashed.
  if (crypto_sign_verify_detached(sig.signature.data(), data, size, key.key.data()) != 0) {
    return fail("the archive's signature does not verify");
  }
  return {};
}

}  // namespace

// The message is copied into the returned string before buffer goes out of scope, whichever
// pointer strerror_r returned.
std::string errno_text(int err) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return std::string(strerror_r(err, buffer, sizeof buffer));
}

std::expected<std::string, UpdaterError> decode_base64(std::string_view text, const char* what) {
  if (!sodium_ready()) return fail("the cryptography library could not be initialised");
  // Decoded base64 is never longer than its text (4 characters give at most 3 bytes), so
  // text.size() is always enough room; out is shrunk to the decoded length afterwards.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Empty text is rejected explicitly. With nullptr as the set of ignored characters, any
  // whitespace fails the decode, and end must reach the end of text so trailing characters are not
  // silently dropped.
  if (text.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    // what names the input in the message, for example "the public key is not valid base64".
    return fail(std::string(what) + " is not valid base64");
  }
  out.resize(length);
  return out;
}

// Reads `fd` to its end in 1 MiB chunks, handing each to `consume`; stops at the first error.
template <class Consume>
[[nodiscard]] std::expected<void, UpdaterError> read_chunks(int fd, Consume&& consume) {
  // One 1 MiB buffer is reused for every chunk, so consume must not keep the pointer after it
  // returns.
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      return fail("cannot read the archive: " + errno_text(errno));
    }
    if (n == 0) return {};
    auto consumed = consume(buffer.data(), static_cast<std::size_t>(n));
    if (!consumed) return consumed;
  }
}

std::expected<void, UpdaterError> verify_minisign_fd(int fd, std::string_view minisig_text,
                                                     const PublicKey& key) {
  // The key id and the trusted comment are checked before the file is read, so a bad signature
  // file costs no I/O.
  auto sig = check_signature_frame(minisig_text, key);
  if (!sig) return std::unexpected(sig.error());
  // Rewinds to the start whatever the current offset is, so the offset left behind by writing the
  // download does not matter.
  if (::lseek(fd, 0, SEEK_SET) < 0) return fail("cannot read the archive: " + errno_text(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  if (sig->prehashed) {
    crypto_generichash_state state;
    // No key and a 64-byte output: this is the BLAKE2b-512 hash that "ED" signatures cover.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_chunks(fd, [&](const unsigned char* chunk, std::size_t n) -> std::expected<void, UpdaterError> {
      crypto_generichash_update(&state, chunk, n);
      return {};
    });
    if (!read) return read;
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    return check_content(*sig, hash, sizeof hash, key);
  }

  // Legacy signatures cover the file itself, which must then be held in memory.
  std::vector<unsigned char> data;
  auto read = read_chunks(fd, [&](const unsigned char* chunk, std::size_t n) -> std::expected<void, UpdaterError> {
    // The size is checked before appending, so the buffer never grows past 256 MiB. With full 1
    // MiB chunks, the 257th chunk fails.
    if (data.size() + n > kMaxLegacySignedBytes) {
      return fail("the archive is too large for a legacy (not prehashed) signature");
    }
    data.insert(data.end(), chunk, chunk + n);
    return {};
  });
  if (!read) return read;
  return check_content(*sig, data.data(), data.size(), key);
}

}  // namespace detail

// Whitespace is trimmed only from the outer text; the inner line of a .pub file must be exact
// base64.
std::expected<PublicKey, UpdaterError> decode_public_key(std::string_view base64) {
  using namespace detail;
  // Allocation failures and other exceptions are turned into errors here, so this call does not
  // throw.
  try {
    auto decoded = decode_base64(trim_ascii_space(base64), "the public key");
    if (!decoded) return std::unexpected(decoded.error());
    std::string blob = std::move(*decoded);
    // Tells the two accepted forms apart: a decoded 42-byte key starts with "Ed", while a decoded
    // .pub file starts with the untrusted comment prefix.
    if (blob.starts_with(kUntrustedPrefix)) {
      // The whole .pub file: the key is its second line.
      auto lines = split_lines(blob);
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      if (lines.size() != 2) return fail("the public key file does not have two lines");
      auto inner = decode_base64(lines[1], "the public key line");
      if (!inner) return std::unexpected(inner.error());
      blob = std::move(*inner);
    }
    if (blob.size() != kPublicKeyBlobBytes) return fail("the public key has the wrong length");
    // The size check above already guarantees the blob has at least two bytes to compare.
    if (blob.compare(0, 2, "Ed") != 0) return fail("the public key is not an Ed25519 minisign key");
    PublicKey key;
    std::memcpy(key.key_id.data(), blob.data() + 2, 8);
    std::memcpy(key.key.data(), blob.data() + 10, crypto_sign_PUBLICKEYBYTES);
    return key;
  } catch (const std::exception& e) {
    return fail(std::string("cannot decode the public key: ") + e.what());
  }
}

std::expected<void, UpdaterError> verify_minisign(std::span<const std::uint8_t> data,
                                                  std::string_view minisig_text,
                                                  const PublicKey& key) {
  using namespace detail;
  try {
    auto sig = check_signature_frame(minisig_text, key);
    if (!sig) return std::unexpected(sig.error());
    // "ED" hashes the whole span in one call. A legacy signature is checked over the span itself,
    // and no size limit applies here because the data is already in memory.
    if (sig->prehashed) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
      return check_content(*sig, hash, sizeof hash, key);
    }
    return check_content(*sig, data.data(), data.size(), key);
  } catch (const std::exception& e) {
    return fail(std::string("cannot verify the signature: ") + e.what());
  }
}

std::expected<void, UpdaterError> verify_minisign_file(const std::filesystem::path& file,
                                                       std::string_view minisig_text,
                                                       const PublicKey& key) {
  using namespace detail;
  try {
    // O_CLOEXEC keeps the descriptor out of any program started through exec.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail("cannot open " + file.string() + ": " + errno_text(errno));
    return verify_minisign_fd(fd.get(), minisig_text, key);
  } catch (const std::exception& e) {
    return fail(std::string("cannot verify the signature: ") + e.what());
  }
}

}  // namespace qorva::updater
