// The issuer domain comes from the configuration, so that this one small source is all that a
// change of it rebuilds in the model.
#include <string_view>

#include "generated/deployment.h"

namespace velmarin_desktop::model::country_restrictions {

extern const std::string_view kRestrictedIssuerDomain;
const std::string_view kRestrictedIssuerDomain = deployment::kRestrictedIssuerDomain;

}  // namespace velmarin_desktop::model::country_restrictions
