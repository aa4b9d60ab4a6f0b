// The issuer domain comes from the configuration, so that this one small source is all that a
// change of it rebuilds.
#include <string_view>

namespace velmarin_desktop::model::country_restrictions {

extern const std::string_view kRestrictedIssuerDomain;
const std::string_view kRestrictedIssuerDomain = VELMARIN_RESTRICTED_ISSUER_DOMAIN;

}  // namespace velmarin_desktop::model::country_restrictions
