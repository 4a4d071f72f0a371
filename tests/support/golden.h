// Golden files: an output compared byte for byte with a stored one. On a difference the output
// is kept beside the stored file as NAME-actual.EXT; Q2_UPDATE_GOLDEN=1 stores it instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace q2::test {

::testing::AssertionResult matchesGolden(const std::string& actualPath,
                                         const std::string& goldenPath);

}  // namespace q2::test
