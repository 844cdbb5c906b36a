// Pieces shared by the updater's source files; not part of its interface.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/updater/updater.hpp"

namespace qorva::updater::detail {

[[nodiscard]] inline std::unexpected<UpdaterError> fail(std::string message) {
  return std::unexpected(UpdaterError{std::move(message)});
}

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// strerror of errno as a std::string.
std::string errno_text(int err);

bool is_https_url(std::string_view url);

// Decodes standard base64 (with padding); the whole text must be base64.
[[nodiscard]] std::expected<std::string, UpdaterError> decode_base64(std::string_view text, const char* what);

// The system CA bundle followed by the PEM at `extra_pem_path`.
[[nodiscard]] std::expected<std::string, UpdaterError> load_ca_bundle(const std::string& extra_pem_path);

// GETs a small body (at most kMaxManifestBytes), the whole request bounded by `timeout`.
[[nodiscard]] std::expected<std::string, UpdaterError> fetch_manifest(const std::string& url,
                                                                      std::chrono::milliseconds timeout,
                                                                      const std::string& ca_bundle);

// GETs the archive into `fd` (at most kMaxArchiveBytes), with "Accept: application/octet-stream".
[[nodiscard]] std::expected<void, UpdaterError> fetch_update_archive(const std::string& url, int fd,
                                                                     const std::string& ca_bundle,
                                                                     const ProgressCallback& on_progress);

// Reads the file at its current offset from the start.
[[nodiscard]] std::expected<void, UpdaterError> verify_minisign_fd(int fd, std::string_view minisig_text,
                                                                   const PublicKey& key);

// The checks made before anything is downloaded or written: the bundle holds the marker, and
// the bundle and its parent folder are writable.
[[nodiscard]] std::expected<void, UpdaterError> check_bundle(const std::filesystem::path& bundle_dir);

[[nodiscard]] std::expected<void, UpdaterError> install_archive_fd(int fd, const std::filesystem::path& bundle_dir);

}  // namespace qorva::updater::detail
