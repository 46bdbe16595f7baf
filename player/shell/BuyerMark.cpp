/*
 * Builds the JSON object the page's setMark receives for a licensed file: label and grouped serial
 * code quoted through ScriptCall::Quote, and the mark's opacity, size and interval as numbers.
 */
#include "player/shell/BuyerMark.h"

#include "license/License.h"
#include "license/LicenseCode.h"
#include "player/shell/ScriptCall.h"

namespace clip::shell {

std::string BuyerMark::Json(const license::License& license) {
  const std::string code =
      license::LicenseCode::Grouped(license::LicenseCode::FromSerial(license.serial));
  return "{\"label\":" + ScriptCall::Quote(license.label) + ",\"code\":" + ScriptCall::Quote(code) +
         ",\"opacity\":" + std::to_string(license.mark.opacity) +
         ",\"size\":" + std::to_string(license.mark.size) +
         ",\"interval\":" + std::to_string(license.mark.interval) + "}";
}

}  // namespace clip::shell
