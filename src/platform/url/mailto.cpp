#include "platform/url/mailto.hpp"

#include <array>
#include <vector>

#include "platform/url/url_internal.hpp"

namespace qorva::url {

namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lower(static_cast<unsigned char>(a[i])) !=
        detail::ascii_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_kept_field(std::string_view field) {
  static constexpr std::array<std::string_view, 6> kKept = {"to",   "cc",   "bcc",
                                                            "subject", "body", "in-reply-to"};
  const std::string_view raw_name = field.substr(0, field.find('='));
  std::string name;
  detail::percent_decode(raw_name, name);
  for (const std::string_view kept : kKept) {
    if (ascii_iequals(name, kept)) return true;
  }
  return false;
}

}  // namespace

std::string restrict_mailto_fields(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (!ascii_iequals(url.substr(0, kScheme.size()), kScheme)) return std::string(url);

  const std::size_t hash = url.find('#');
  const std::string_view before_fragment = url.substr(0, hash);
  const std::size_t question = before_fragment.find('?');
  std::string out(before_fragment.substr(0, question));
  if (question == std::string_view::npos) return out;

  // Fields are separated by "&"; an empty one carries nothing and is left in place.
  const std::string_view query = before_fragment.substr(question + 1);
  std::vector<std::string_view> kept;
  bool dropped = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    const std::size_t end = amp == std::string_view::npos ? query.size() : amp;
    const std::string_view field = query.substr(start, end - start);
    if (field.empty() || is_kept_field(field)) {
      kept.push_back(field);
    } else {
      dropped = true;
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  if (!dropped) {
    out.push_back('?');
    out.append(query);
  } else if (!kept.empty()) {
    out.push_back('?');
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) out.push_back('&');
      out.append(kept[i]);
    }
  }
  return out;
}

}  // namespace qorva::url
