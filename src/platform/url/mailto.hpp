// What of a mailto: URL may reach the desktop's mail client.
#pragma once

#include <string>
#include <string_view>

namespace qorva::url {

// For a mailto: URL (scheme compared ASCII case-insensitively), the URL with only the header
// fields to, cc, bcc, subject, body and in-reply-to left in its query. A field's name is
// compared after percent-decoding and ASCII case-insensitively, as a mail client reads it;
// kept fields stay byte for byte and in their order, repeated ones included, and the addresses
// before the query are not touched. Every other field is dropped: some mail clients attach the
// local file that a field such as "attach" names. The fragment is dropped too: it means nothing
// in a mailto: URL, and a client that does not split it off reads the fields written in it.
// Any other URL comes back unchanged. Meant for a URL's serialization, where the first "#"
// starts the fragment and the first "?" before it starts the query.
std::string restrict_mailto_fields(std::string_view url);

}  // namespace qorva::url
