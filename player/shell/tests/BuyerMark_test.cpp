/*
 * Checks that BuyerMark::Json turns a licence's label, grouped code and mark settings into one
 * JSON object, escaping the label's quotes and backslash.
 */
#include "player/shell/BuyerMark.h"

#include <gtest/gtest.h>

#include "license/License.h"
#include "license/LicenseCode.h"

namespace clip::shell {
namespace {

TEST(BuyerMarkTest, NamesTheBuyerByLabelAndCodeWithTheSellersSettings) {
  license::License licence;
  // The quotes and backslash test JSON escaping.
  licence.label = "张三 \"一班\" \\ 138****1234";
  licence.serial = "0123456789ABCDEF";
  // Order maps to opacity, size, interval.
  licence.mark = {25, 8, 4};
  const std::string code =
      license::LicenseCode::Grouped(license::LicenseCode::FromSerial(licence.serial));
  EXPECT_EQ(BuyerMark::Json(licence),
            "{\"label\":\"张三 \\\"一班\\\" \\\\ 138****1234\",\"code\":\"" + code +
                "\",\"opacity\":25,\"size\":8,\"interval\":4}");
  EXPECT_EQ(code.size(), 17u);
}

}  // namespace
}  // namespace clip::shell
