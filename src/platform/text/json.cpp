#include "platform/text/json.hpp"

#include <exception>

namespace qorva::text {
namespace {

// Accepts exactly one array of strings at the top level and stops the parser at the first
// event of any other shape, so nothing is built for a payload that will be refused.
class UrlListReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> strings;
  std::string error;

  bool null() override { return refuse_value(); }
  bool boolean(bool) override { return refuse_value(); }
  bool number_integer(number_integer_t) override { return refuse_value(); }
  bool number_unsigned(number_unsigned_t) override { return refuse_value(); }
  bool number_float(number_float_t, const string_t&) override { return refuse_value(); }
  bool binary(binary_t&) override { return refuse_value(); }
  bool start_object(std::size_t) override { return refuse_value(); }
  bool key(string_t&) override { return refuse_value(); }
  bool end_object() override { return refuse_value(); }

  bool string(string_t& value) override {
    if (!in_array_) return refuse_value();
    strings.push_back(std::move(value));
    return true;
  }
  bool start_array(std::size_t) override {
    if (in_array_) return refuse_value();  // nested arrays end the parse at their first "["
    in_array_ = true;
    return true;
  }
  bool end_array() override {
    in_array_ = false;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    error = "not valid JSON at byte " + std::to_string(position);
    return false;
  }

 private:
  bool refuse_value() {
    error = in_array_ ? "an element is not a string" : "the value is not an array";
    return false;
  }

  bool in_array_ = false;
};

}  // namespace

std::expected<std::vector<qorva::url::Url>, std::string> parse_json_url_list(
    std::string_view payload) noexcept {
  try {
    // RFC 8259 lets a reader refuse a byte order mark; the payload format allows only white
    // space around the array.
    if (payload.starts_with("\xEF\xBB\xBF")) return std::unexpected("not valid JSON at byte 0");
    // A raw NUL is invalid anywhere in a JSON text, but the reader below would take it for the
    // end of the input and ignore whatever follows it.
    if (const auto nul = payload.find('\0'); nul != std::string_view::npos) {
      return std::unexpected("not valid JSON at byte " + std::to_string(nul));
    }
    UrlListReader reader;
    const bool ok = nlohmann::json::sax_parse(payload.data(), payload.data() + payload.size(),
                                              &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) {
      return std::unexpected(reader.error.empty() ? std::string("not valid JSON") : reader.error);
    }
    std::vector<qorva::url::Url> urls;
    urls.reserve(reader.strings.size());
    for (std::size_t i = 0; i < reader.strings.size(); ++i) {
      auto url = qorva::url::parse_url(reader.strings[i]);
      if (!url) return std::unexpected("element " + std::to_string(i) + " is not an absolute URL");
      urls.push_back(std::move(*url));
    }
    return urls;
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot read the link list: ") + e.what());
  } catch (...) {
    return std::unexpected(std::string("cannot read the link list"));
  }
}

nlohmann::json build_json_config_values(
    std::initializer_list<std::pair<std::string_view, nlohmann::json>> members) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [name, value] : members) object[std::string(name)] = value;
  return object;
}

nlohmann::json json_string(std::string_view text) { return nlohmann::json(std::string(text)); }

nlohmann::json json_array(std::initializer_list<nlohmann::json> values) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& value : values) array.push_back(value);
  return array;
}

void insert_plugin_settings(PluginSettings& plugin_settings, std::string_view plugin,
                            nlohmann::json settings) {
  plugin_settings.insert_or_assign(std::string(plugin), std::move(settings));
}

}  // namespace qorva::text
