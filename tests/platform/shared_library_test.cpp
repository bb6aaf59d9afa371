// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/shared_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/platform/curl_library.h"
#include "core/platform/jpeg_library.h"
#include "core/platform/picture_libraries.h"
#include "core/platform/tiff_library.h"
#include "core/platform/udev_library.h"

namespace tessary::platform {
namespace {

using ::testing::HasSubstr;

// A load that fails is not thrown but remembered: Ok() turns false and Error() holds the reason,
// so a caller can go on and ask later.
TEST(Shared_Library, A_Library_That_Is_Not_There_Is_Named_In_The_Error) {
  Shared_Library library("libtessary-not-installed.so.7");
  EXPECT_FALSE(library.Ok());
  EXPECT_THAT(library.Error(), HasSubstr("libtessary-not-installed.so.7 cannot be loaded"));
  // Resolve on a library that did not load gives null, and the message still speaks of the load,
  // not of the function asked for.
  EXPECT_EQ(library.Resolve<void (*)()>("anything"), nullptr);
  EXPECT_THAT(library.Error(), HasSubstr("cannot be loaded"));  // the first failure stands
}

TEST(Shared_Library, A_Missing_Function_Names_Library_And_Function) {
  Shared_Library library("libc.so.6");
  ASSERT_TRUE(library.Ok()) << library.Error();
  // Taking the type from the header's own declaration lets the compiler check the call made
  // through the pointer.
  auto length = library.Resolve<decltype(&std::strlen)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  // A failed lookup turns Ok() false even though the load succeeded, so Ok() after the lookups
  // covers both.
  EXPECT_EQ(library.Resolve<void (*)()>("tessary_no_such_function"), nullptr);
  EXPECT_FALSE(library.Ok());
  EXPECT_EQ(library.Error(), "the library libc.so.6 has no function tessary_no_such_function");
}

// The sonames found at configure time name libraries that load with every
// function the program calls.
TEST(Shared_Library, The_Libraries_Opened_On_First_Use_Load) {
  std::string error;
  EXPECT_NE(Curl_Library(error), nullptr) << error;
  EXPECT_NE(Tiff_Library(error), nullptr) << error;
  EXPECT_NE(Jpeg_Library(error), nullptr) << error;
  EXPECT_NE(Stb_Library(error), nullptr) << error;
  // Udev's functions come by reference, not as a pointer that may be null, so the outcome is read
  // from Udev_Error(), empty on success.
  EXPECT_EQ(Udev_Error(), "");
  EXPECT_NE(Udev_Library().udev_monitor_unref, nullptr);
}

}  // namespace
}  // namespace tessary::platform
