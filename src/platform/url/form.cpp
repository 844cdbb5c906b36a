// application/x-www-form-urlencoded parsing and serialization.
#include "platform/url/url.hpp"
#include "platform/url/url_internal.hpp"

namespace qorva::url {

namespace {

// "+" becomes a space, then percent escapes are decoded, then the bytes are read as UTF-8
// (ill-formed sequences become U+FFFD; a BOM is kept).
std::string form_decode(std::string_view in) {
  std::string bytes;
  bytes.reserve(in.size());
  bool non_ascii = false;
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = in[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && i + 2 < n) {
      const int hi = detail::hex_value(static_cast<unsigned char>(in[i + 1]));
      const int lo = detail::hex_value(static_cast<unsigned char>(in[i + 2]));
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    non_ascii |= static_cast<unsigned char>(c) >= 0x80;
    bytes.push_back(c);
  }
  if (!non_ascii || detail::is_valid_utf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size() + 8);
  detail::utf8_decode_with_replacement(bytes, text);
  return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> iterate_query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view piece = query.substr(start, amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      out.emplace_back(form_decode(name), form_decode(value));
    }
    start = amp + 1;
  }
  return out;
}

std::string form_urlencode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.push_back('+');
    } else if (detail::in_set(c, detail::kForm)) {
      detail::append_percent_encoded(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace qorva::url
