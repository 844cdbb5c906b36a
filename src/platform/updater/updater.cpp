/*
 * Builds a SelfUpdater from settings and drives one update through it. build checks the endpoint,
 * decodes the public key, fills in the platform key and bundle folder, and loads any extra CA
 * bundle once; later calls reuse that key and CA text. check_for_update fetches the manifest and
 * passes it to parse_release_manifest, which yields an Update only for a strictly newer version.
 * download_and_install_update takes that Update through a fixed order: check the URL and signature
 * text, check the bundle, download into an unlinked temporary file, verify the minisign signature,
 * and only then install.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "platform/updater/internal.hpp"

namespace qorva::updater {
namespace {

using detail::fail;

// An unnamed temporary file: created and unlinked at once, so nothing is left behind if the
// process dies mid-download.
[[nodiscard]] std::expected<detail::Fd, UpdaterError> make_temporary_file() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // Falls back to /tmp when no temporary folder can be determined.
  if (ec) dir = "/tmp";
  std::string templ = (dir / "qorva-update-XXXXXX").string();
  // mkostemp replaces the XXXXXX in templ in place, so the unlink below removes the file it
  // actually created; the descriptor stays usable after the name is gone.
  detail::Fd fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (!fd) return fail("cannot create a temporary file for the download: " + detail::errno_text(errno));
  ::unlink(templ.c_str());
  return fd;
}

// A missing key and a non-string value both give an empty string, so notes and pub_date can never
// fail the parse.
std::string optional_text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string default_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<std::optional<Update>, UpdaterError> parse_release_manifest(
    std::string_view body, const qorva::text::Version& current, std::string_view platform_key) {
  try {
    // Malformed JSON gives a discarded value instead of an exception.
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("the release manifest is not valid JSON");
    if (!doc.is_object()) return fail("the release manifest is not a JSON object");
    const auto version_it = doc.find("version");
    if (version_it == doc.end() || !version_it->is_string()) {
      return fail("the release manifest has no version text");
    }
    const std::string version_text = version_it->get<std::string>();
    auto version = qorva::text::parse_or_print_version(version_text);
    if (!version) {
      return fail("the release manifest's version is not a semantic version: " + version.error());
    }
    // Equal or older versions stop here with no update and no error, before the platforms are
    // looked at, so a missing platform entry only fails when the manifest offers something newer.
    // Running 1.2.0 against a 1.2.0 manifest gives none; 1.3.0 goes on.
    if (qorva::text::compare_precedence(*version, current) <= 0) return std::optional<Update>();

    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
      return fail("the release manifest has no platforms object");
    }
    const auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) {
      return fail("the release manifest has no entry for this platform (" +
                  std::string(platform_key) + ")");
    }
    if (!entry->is_object()) {
      return fail("the release manifest's entry for " + std::string(platform_key) + " is not an object");
    }
    const auto url = entry->find("url");
    const auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string() || url->get_ref<const std::string&>().empty()) {
      return fail("the release manifest's entry for " + std::string(platform_key) + " has no url");
    }
    if (signature == entry->end() || !signature->is_string() ||
        signature->get_ref<const std::string&>().empty()) {
      return fail("the release manifest's entry for " + std::string(platform_key) +
                  " has no signature");
    }
    Update update;
    // Keeps the version text exactly as the manifest wrote it, not a reprint of the parsed
    // version.
    update.version = version_text;
    update.url = url->get<std::string>();
    update.signature = signature->get<std::string>();
    update.notes = optional_text(doc, "notes");
    update.pub_date = optional_text(doc, "pub_date");
    return std::optional<Update>(std::move(update));
  } catch (const std::exception& e) {
    return fail(std::string("cannot read the release manifest: ") + e.what());
  }
}

std::expected<SelfUpdater, UpdaterError> SelfUpdater::build(UpdaterSettings settings) {
  try {
    if (settings.endpoint.empty()) return fail("no update endpoint is configured");
    if (!detail::is_https_url(settings.endpoint)) {
      return fail("the update endpoint is not an https URL: " + settings.endpoint);
    }
    auto key = decode_public_key(settings.pubkey);
    if (!key) return fail("the update public key is not usable: " + key.error().message);
    if (settings.platform_key.empty()) settings.platform_key = default_platform_key();
    if (settings.bundle_dir.empty()) {
      std::error_code ec;
      // If the link cannot be read, bundle_dir stays empty.
      const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (!ec) settings.bundle_dir = exe.parent_path();
    }
    // Stays empty unless an extra certificate path is set; an empty string later means the system
    // trust store.
    std::string ca_bundle;
    if (!settings.extra_trusted_cert_pem_path.empty()) {
      auto bundle = detail::load_ca_bundle(settings.extra_trusted_cert_pem_path);
      if (!bundle) return std::unexpected(bundle.error());
      ca_bundle = std::move(*bundle);
    }
    return SelfUpdater(std::move(settings), *key, std::move(ca_bundle));
  } catch (const std::exception& e) {
    return fail(std::string("cannot build the updater: ") + e.what());
  }
}

std::expected<std::optional<Update>, UpdaterError> SelfUpdater::check_for_update() {
  try {
    auto body = detail::fetch_manifest(settings_.endpoint, settings_.timeout, ca_bundle_);
    if (!body) return std::unexpected(body.error());
    return parse_release_manifest(*body, settings_.current_version, settings_.platform_key);
  } catch (const std::exception& e) {
    return fail(std::string("the update check failed: ") + e.what());
  }
}

std::expected<void, UpdaterError> SelfUpdater::download_and_install_update(
    const Update& update, ProgressCallback on_progress, FinishCallback on_finish) {
  try {
    if (!detail::is_https_url(update.url)) {
      return fail("the update archive's URL is not an https URL: " + update.url);
    }
    // The manifest holds base64 of the .minisig file. Decoding it here yields the signature text
    // and fails the call before any download starts.
    auto minisig = detail::decode_base64(update.signature, "the update's signature");
    if (!minisig) return std::unexpected(minisig.error());
    // Refuse before downloading when the bundle cannot be replaced anyway.
    if (auto ok = detail::check_bundle(settings_.bundle_dir); !ok) return ok;

    auto file = make_temporary_file();
    if (!file) return std::unexpected(file.error());
    if (auto ok = detail::fetch_update_archive(update.url, file->get(), ca_bundle_, on_progress); !ok) {
      return ok;
    }
    // on_finish fires as soon as the download completes and before verification, so it does not
    // mean the update succeeded.
    if (on_finish) on_finish();
    // Verification reads the same descriptor after rewinding it, and the archive is installed only
    // once its signature verifies.
    if (auto ok = detail::verify_minisign_fd(file->get(), *minisig, key_); !ok) return ok;
    return detail::install_archive_fd(file->get(), settings_.bundle_dir);
  } catch (const std::exception& e) {
    return fail(std::string("the installation failed: ") + e.what());
  }
}

}  // namespace qorva::updater
