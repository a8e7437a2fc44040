// Test support: a scratch directory of one test, made empty and removed afterwards.
#pragma once

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace oxtest {

/// A fixture whose test owns a scratch directory named after the test.
class ScratchTest : public ::testing::Test {
protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    return scratch_.write(name, bytes);
  }

  ScratchDir scratch_{test_tag()};
  const std::filesystem::path& dir_ = scratch_.path();

private:
  /// Suite and test name, with the slashes of parameterised tests replaced.
  static std::string test_tag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(tag.begin(), tag.end(), '/', '_');
    return tag;
  }
};

} // namespace oxtest
