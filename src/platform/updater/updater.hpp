// The self-updater: reads the release manifest at the configured endpoint, downloads the
// archive it names, checks the archive's minisign signature against the configured public key
// and swaps the new application bundle in place of the running one.
//
// Threading: every call may run on any thread. A SelfUpdater is built afresh for each check
// and used by one thread at a time; installations are serialized across threads and across
// processes (a process-wide mutex plus an flock on a lock file next to the bundle).
// Errors: every fallible call returns std::expected with an UpdaterError; nothing throws.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/semver.hpp"

namespace qorva::updater {

struct UpdaterError {
  std::string message;  // clear English, no trailing period; callers prefix their own context
};

// The marker file that every application bundle holds at its top level.
inline constexpr std::string_view kBundleMarker = ".qorva-bundle";
// The executable at the top level of every application bundle.
inline constexpr std::string_view kBundleExecutable = "qorva";

// Largest manifest body accepted.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;  // 1 MiB
// Largest update archive accepted.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;  // 1 GiB
// Largest archive that a legacy (not prehashed) signature can cover: such a signature is
// checked over the whole file held in memory.
inline constexpr std::uint64_t kMaxLegacySignedBytes = std::uint64_t{256} << 20;  // 256 MiB
// Largest total size of the files unpacked from one archive.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{4} << 30;  // 4 GiB

// The platform key of the machine this was built for: "linux-x86_64", "linux-aarch64".
std::string default_platform_key();

struct UpdaterSettings {
  std::string endpoint;                      // the release manifest's URL; https only
  std::string pubkey;                        // base64 of a minisign public key (see decode_public_key)
  qorva::text::Version current_version;      // the running version
  std::chrono::milliseconds timeout{60000};  // bounds the manifest request only
  std::string extra_trusted_cert_pem_path;   // test builds only: a PEM trusted besides the system store
  std::filesystem::path bundle_dir;          // the application bundle; empty: the running executable's folder
  std::string platform_key = default_platform_key();
};

// An Ed25519 public key in the minisign format.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Decodes the configured key. Two spellings are accepted: base64 of the 42-byte key itself
// ("Ed", 8-byte key id, 32-byte key: the second line of a minisign .pub file), or base64 of the
// whole two-line .pub file ("untrusted comment: ..." then that line).
[[nodiscard]] std::expected<PublicKey, UpdaterError> decode_public_key(std::string_view base64);

// What the manifest offers for this platform.
struct Update {
  std::string version;    // the version text as the manifest gives it
  std::string url;        // the archive (.tar.gz)
  std::string signature;  // base64 of the archive's .minisig file
  std::string notes;
  std::string pub_date;
};

// Reads a release manifest body: the update when its version is strictly newer than `current`
// by SemVer precedence, none when it is not, an error when the body is malformed, the version
// is not a semantic version or a newer version has no entry for `platform_key`.
[[nodiscard]] std::expected<std::optional<Update>, UpdaterError> parse_release_manifest(
    std::string_view body, const qorva::text::Version& current, std::string_view platform_key);

// Checks a minisign signature (the text of a .minisig file) over `data` or over a file:
// algorithm tag ("ED", BLAKE2b-512 prehashed, or legacy "Ed"), key id, signature and the global
// signature over the trusted comment.
[[nodiscard]] std::expected<void, UpdaterError> verify_minisign(std::span<const std::uint8_t> data,
                                                                std::string_view minisig_text, const PublicKey& key);
[[nodiscard]] std::expected<void, UpdaterError> verify_minisign_file(const std::filesystem::path& file,
                                                                     std::string_view minisig_text,
                                                                     const PublicKey& key);

// Unpacks a .tar.gz archive into a staging folder next to `bundle_dir` and swaps it in place
// of the bundle in one atomic step. `bundle_dir` must hold the bundle marker and be writable,
// as must its parent folder; the archive must hold the marker and an executable `qorva` at its
// top level and nothing that points or leads outside itself. On any error the installed bundle
// is left as it was.
[[nodiscard]] std::expected<void, UpdaterError> install_archive(const std::filesystem::path& archive,
                                                                const std::filesystem::path& bundle_dir);

// on_progress: the size of each received chunk of the archive, and the archive's total size
// when the server announced it. on_finish: called once the whole archive is received.
using ProgressCallback = std::function<void(std::size_t, std::optional<std::size_t>)>;
using FinishCallback = std::function<void()>;

class SelfUpdater {
 public:
  // Fails when the endpoint is not an https URL, the key does not decode or the extra trusted
  // certificate cannot be read.
  [[nodiscard]] static std::expected<SelfUpdater, UpdaterError> build(UpdaterSettings settings);

  // GETs the release manifest, bounded by settings.timeout.
  [[nodiscard]] std::expected<std::optional<Update>, UpdaterError> check_for_update();

  // Downloads the archive (streamed to an unnamed temporary file), verifies its signature and
  // installs it over the bundle. Nothing in the bundle changes unless every step succeeds.
  [[nodiscard]] std::expected<void, UpdaterError> download_and_install_update(const Update& update,
                                                                              ProgressCallback on_progress,
                                                                              FinishCallback on_finish);

  const UpdaterSettings& settings() const { return settings_; }

 private:
  SelfUpdater(UpdaterSettings settings, PublicKey key, std::string ca_bundle)
      : settings_(std::move(settings)), key_(key), ca_bundle_(std::move(ca_bundle)) {}

  UpdaterSettings settings_;
  PublicKey key_;
  std::string ca_bundle_;  // empty: the system trust store as libcurl finds it
};

}  // namespace qorva::updater
