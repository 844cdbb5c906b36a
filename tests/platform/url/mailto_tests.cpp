#include <gtest/gtest.h>

#include <string>

#include "platform/url/mailto.hpp"

namespace qorva::url {
namespace {

TEST(RestrictMailtoFields, KeepsOnlyMessageFields) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      // Nothing to drop: the URL comes back byte for byte.
      {"mailto:a@b.example?subject=Hi%20there&body=Text", "mailto:a@b.example?subject=Hi%20there&body=Text"},
      {"mailto:x?To=a&CC=b&Bcc=c&In-Reply-To=%3Cid%40h%3E&BoDy=z&SUBJECT=s",
       "mailto:x?To=a&CC=b&Bcc=c&In-Reply-To=%3Cid%40h%3E&BoDy=z&SUBJECT=s"},
      {"mailto:x?in%2Dreply%2Dto=%3Cid%3E&%73ubject=s", "mailto:x?in%2Dreply%2Dto=%3Cid%3E&%73ubject=s"},
      {"mailto:x?body=%26attach%3D%2Fetc%2Fpasswd", "mailto:x?body=%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:x?subject=a?attach=/y", "mailto:x?subject=a?attach=/y"},  // one field: subject
      {"mailto:x?", "mailto:x?"},
      {"mailto:x?to=a&&cc=b", "mailto:x?to=a&&cc=b"},
      {"mailto:a@b.example,c@d.example", "mailto:a@b.example,c@d.example"},
      // Fields that attach files, in every spelling a mail client would still read as such.
      {"mailto:a@b.example?attach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example?subject=x&attachment=%2Fhome%2Fu%2F.ssh%2Fid_rsa&body=y",
       "mailto:a@b.example?subject=x&body=y"},
      {"mailto:x?Attach=/p&SUBJECT=Hi&ATTACHMENT=/q", "mailto:x?SUBJECT=Hi"},
      {"mailto:x?%61ttach=/p&%41TTACH=/q&subject=s", "mailto:x?subject=s"},
      {"mailto:x?attach&subject", "mailto:x?subject"},
      {"mailto:x?attach=/p&attach=/q", "mailto:x"},
      // Repeated kept fields stay, in order.
      {"mailto:?to=a@b&to=c@d&attach=/x&cc=e@f&to=g@h", "mailto:?to=a@b&to=c@d&cc=e@f&to=g@h"},
      // Other fields, and names that only look like kept ones.
      {"mailto:x?from=me&reply-to=r&x-mailer=m&to=t", "mailto:x?to=t"},
      {"mailto:x?to%20=a&%20cc=b&body%00=c&subject=s", "mailto:x?subject=s"},
      // "?" in odd places: only the first one starts the query.
      {"mailto:x??attach=/y", "mailto:x"},
      {"mailto:x?to=a&?attach=/y", "mailto:x?to=a"},
      // The fragment goes, with whatever a client might read in it.
      {"mailto:x?subject=a#&attach=/y", "mailto:x?subject=a"},
      {"mailto:x#?attach=/y", "mailto:x"},
      {"mailto:x?attach=/y#frag", "mailto:x"},
      {"mailto:x#", "mailto:x"},
      // The scheme is matched without regard to case; other schemes pass unchanged.
      {"MailTo:x?attach=/y&cc=c", "MailTo:x?cc=c"},
      {"https://h.example/?attach=/x#y", "https://h.example/?attach=/x#y"},
      {"mailtox:y?attach=/x", "mailtox:y?attach=/x"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restrict_mailto_fields(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace qorva::url
