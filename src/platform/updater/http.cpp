// HTTPS requests through libcurl: the manifest (small, in memory, bounded in time) and the
// archive (streamed to a file, bounded in size, failing when it stalls).

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/updater/internal.hpp"

namespace qorva::updater::detail {
namespace {

constexpr const char* kFallbackCaBundle = "/etc/ssl/certs/ca-certificates.crt";
// A transfer slower than this many bytes per second for kLowSpeedSeconds fails.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;

bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

[[nodiscard]] std::expected<std::string, UpdaterError> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path);
  return std::move(out).str();
}

// Options common to every request: https only, also after redirects; full verification.
struct Request {
  CurlHandle curl;
  char error[CURL_ERROR_SIZE] = {};
  curl_blob ca{};
};

[[nodiscard]] std::expected<void, UpdaterError> setup(Request& r, const std::string& url,
                                                      const std::string& ca_bundle) {
  if (!curl_ready()) return fail("the HTTP library could not be initialised");
  r.curl.reset(curl_easy_init());
  if (!r.curl) return fail("the HTTP library could not be initialised");
  CURL* c = r.curl.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_ERRORBUFFER, r.error) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds) == CURLE_OK;
  if (ok && !ca_bundle.empty()) {
    r.ca.data = const_cast<char*>(ca_bundle.data());
    r.ca.len = ca_bundle.size();
    r.ca.flags = CURL_BLOB_NOCOPY;
    ok = curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &r.ca) == CURLE_OK;
  }
  if (!ok) return fail("the HTTP request could not be set up");
  return {};
}

std::string describe(CURLcode code, const Request& r) {
  std::string text = r.error[0] != '\0' ? std::string(r.error) : curl_easy_strerror(code);
  return text;
}

long response_status(const Request& r) {
  long status = 0;
  curl_easy_getinfo(r.curl.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct ManifestSink {
  std::string body;
  bool too_large = false;
};

std::size_t write_manifest(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ManifestSink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > kMaxManifestBytes) {
    sink->too_large = true;
    return 0;
  }
  try {
    sink->body.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

struct ArchiveSink {
  CURL* curl = nullptr;
  int fd = -1;
  std::uint64_t written = 0;
  const ProgressCallback* on_progress = nullptr;
  bool bad_status = false;
  bool too_large = false;
  int write_errno = 0;
  std::string callback_error;
};

std::size_t write_archive(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<ArchiveSink*>(user);
  const std::size_t n = size * count;
  if (sink->written == 0) {
    // Keep an error page out of the file; the status is reported after the transfer.
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->bad_status = true;
      return 0;
    }
  }
  if (sink->written + n > kMaxArchiveBytes) {
    sink->too_large = true;
    return 0;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(sink->fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      sink->write_errno = errno;
      return 0;
    }
    done += static_cast<std::size_t>(w);
  }
  sink->written += n;
  if (sink->on_progress != nullptr && *sink->on_progress) {
    curl_off_t total = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    std::optional<std::size_t> announced;
    if (total >= 0) announced = static_cast<std::size_t>(total);
    try {
      (*sink->on_progress)(n, announced);
    } catch (const std::exception& e) {
      sink->callback_error = e.what();
      return 0;
    } catch (...) {
      sink->callback_error = "unknown error";
      return 0;
    }
  }
  return n;
}

}  // namespace

std::expected<std::string, UpdaterError> load_ca_bundle(const std::string& extra_pem_path) {
  auto extra = read_text_file(extra_pem_path);
  if (!extra) return fail("cannot read the trusted certificate " + extra_pem_path);
  if (extra->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return fail("the trusted certificate " + extra_pem_path + " holds no PEM certificate");
  }
  if (!curl_ready()) return fail("the HTTP library could not be initialised");
  std::string system_path = kFallbackCaBundle;
  if (CurlHandle probe{curl_easy_init()}) {
    char* path = nullptr;
    if (curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &path) == CURLE_OK && path != nullptr) {
      system_path = path;
    }
  }
  // A machine without a system store still trusts the extra certificate.
  std::string bundle = read_text_file(system_path).value_or(std::string());
  if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
  bundle += *extra;
  return bundle;
}

std::expected<std::string, UpdaterError> fetch_manifest(const std::string& url,
                                                        std::chrono::milliseconds timeout,
                                                        const std::string& ca_bundle) {
  if (!is_https_url(url)) return fail("the update endpoint is not an https URL: " + url);
  Request r;
  if (auto s = setup(r, url, ca_bundle); !s) return std::unexpected(s.error());
  ManifestSink sink;
  CURL* c = r.curl.get();
  const long timeout_ms = static_cast<long>(std::max<std::int64_t>(1, timeout.count()));
  if (curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_manifest) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) != CURLE_OK) {
    return fail("the HTTP request could not be set up");
  }
  const CURLcode code = curl_easy_perform(c);
  if (sink.too_large) {
    return fail("the release manifest is larger than " + std::to_string(kMaxManifestBytes) +
                " bytes");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return fail("the update server did not answer within " + std::to_string(timeout.count()) +
                " ms");
  }
  if (code != CURLE_OK) return fail("cannot fetch the release manifest: " + describe(code, r));
  const long status = response_status(r);
  if (status < 200 || status > 299) {
    return fail("Manifest request failed with status: " + std::to_string(status));
  }
  return std::move(sink.body);
}

std::expected<void, UpdaterError> fetch_update_archive(const std::string& url, int fd,
                                                       const std::string& ca_bundle,
                                                       const ProgressCallback& on_progress) {
  if (!is_https_url(url)) return fail("the update archive's URL is not an https URL: " + url);
  Request r;
  if (auto s = setup(r, url, ca_bundle); !s) return std::unexpected(s.error());
  CURL* c = r.curl.get();
  Slist headers(curl_slist_append(nullptr, "Accept: application/octet-stream"));
  ArchiveSink sink;
  sink.curl = c;
  sink.fd = fd;
  sink.on_progress = &on_progress;
  if (!headers || curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(kMaxArchiveBytes)) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_archive) != CURLE_OK ||
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) != CURLE_OK) {
    return fail("the HTTP request could not be set up");
  }
  const CURLcode code = curl_easy_perform(c);
  const long status = response_status(r);
  if (sink.bad_status || (code == CURLE_OK && (status < 200 || status > 299))) {
    return fail("Download request failed with status: " + std::to_string(status));
  }
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fail("the update archive is larger than " + std::to_string(kMaxArchiveBytes) +
                " bytes");
  }
  if (sink.write_errno != 0) {
    return fail("cannot store the update archive: " + errno_text(sink.write_errno));
  }
  if (!sink.callback_error.empty()) {
    return fail("the download was stopped by its progress callback: " + sink.callback_error);
  }
  if (code == CURLE_PARTIAL_FILE) return fail("the update archive download ended early");
  if (code == CURLE_OPERATION_TIMEDOUT) return fail("the update archive download stalled");
  if (code != CURLE_OK) return fail("cannot download the update archive: " + describe(code, r));
  return {};
}

}  // namespace qorva::updater::detail
