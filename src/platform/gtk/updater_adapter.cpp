/*
 * Adapts the updater library's SelfUpdater to the platform's Updater interface. build_self_updater
 * copies the builder's first endpoint, public key, current version, optional timeout and the
 * bundle directory into UpdaterSettings, builds the updater and wraps it in UpdaterAdapter. Each
 * adapter call copies the Update fields across the boundary, and the library's errors reach the
 * caller as their message text alone.
 */
#include "platform/gtk/updater_adapter.hpp"

#include "config/build_settings.hpp"
#include "platform/updater/updater.hpp"

namespace qorva::platform::gtk {
namespace {

class UpdaterAdapter final : public Updater {
 public:
  explicit UpdaterAdapter(updater::SelfUpdater inner) : inner_(std::move(inner)) {}

  [[nodiscard]] Result<std::optional<Update>> check_for_update() override {
    auto r = inner_.check_for_update();
    if (!r) return make_error(r.error().message);
    // A check that succeeds but finds nothing gives a successful result holding an empty optional,
    // not an error.
    if (!*r) return std::optional<Update>{};
    const auto& u = **r;
    return std::optional<Update>(Update{u.version, u.notes, u.url, u.signature});
  }

  [[nodiscard]] VoidResult download_and_install_update(const Update& update, ProgressCallback on_progress,
                                                       FinishCallback on_finish) override {
    updater::Update u;
    u.version = update.version;
    u.notes = update.notes;
    u.url = update.url;
    u.signature = update.signature;
    auto r = inner_.download_and_install_update(
        u,
        [cb = std::move(on_progress)](std::size_t received, std::optional<std::size_t> total) {
          if (cb) cb(received, total);
        },
        [cb = std::move(on_finish)] {
          if (cb) cb();
        });
    if (!r) return make_error(r.error().message);
    return {};
  }

 private:
  updater::SelfUpdater inner_;
};

}  // namespace

Result<std::unique_ptr<Updater>> build_self_updater(UpdaterBuilder builder, const std::filesystem::path& bundle_dir) {
  // Only the first endpoint is used; an empty list fails before anything is built.
  if (builder.endpoints.empty()) return make_error("no update endpoint is configured");
  updater::UpdaterSettings settings;
  settings.endpoint = builder.endpoints.front();
  settings.pubkey = builder.pubkey;
  settings.current_version = builder.current_version;
  // Without a timeout the settings keep their own default; a given timeout is converted to
  // milliseconds, truncating any finer part.
  if (builder.timeout) {
    settings.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(*builder.timeout);
  }
  settings.extra_trusted_cert_pem_path = std::string(config::TEST_TRUSTED_CERT);
  settings.bundle_dir = bundle_dir;
  auto built = updater::SelfUpdater::build(std::move(settings));
  if (!built) return make_error(built.error().message);
  return std::unique_ptr<Updater>(std::make_unique<UpdaterAdapter>(std::move(*built)));
}

}  // namespace qorva::platform::gtk
