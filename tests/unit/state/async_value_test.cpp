/*
 * Checks AsyncValue's state transitions. Loading or an error entered from data keeps the previous
 * value while hasData turns false. A fresh loading state or a direct error has no value: value()
 * throws StateError and valueOrNull gives null. errorText puts a prefix that depends on the
 * exception type before the message.
 */
#include "state/async_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using List = std::vector<std::string>;

TEST(AsyncValueTest, LoadingOverDataKeepsThePreviousValue) {
    const auto data = AsyncValue<List>::data({"a", "b"});
    const auto loading = data.toLoading();
    EXPECT_TRUE(loading.isLoading());
    EXPECT_FALSE(loading.hasData());
    ASSERT_TRUE(loading.hasValue());
    EXPECT_EQ(loading.value(), (List{"a", "b"}));
    // A second loading step still keeps it.
    EXPECT_EQ(loading.toLoading().value(), (List{"a", "b"}));
}

// A default-constructed AsyncValue starts in the loading state.
TEST(AsyncValueTest, FreshLoadingAndErrorHaveNoValue) {
    const AsyncValue<List> fresh;
    EXPECT_TRUE(fresh.isLoading());
    EXPECT_FALSE(fresh.hasValue());
    EXPECT_THROW(fresh.value(), StateError);

    const auto failed = AsyncValue<List>::error(std::make_exception_ptr(StateError("Vault gone")));
    EXPECT_TRUE(failed.hasError());
    EXPECT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.errorText(), "Bad state: Vault gone");
    EXPECT_EQ(failed.toLoading().valueOrNull(), nullptr);
}

TEST(AsyncValueTest, AnErrorOverDataKeepsThePreviousValue) {
    const auto failed = AsyncValue<List>::data({"a"}).toLoading().toError(
        std::make_exception_ptr(FormatError("Invalid vault contents")));
    EXPECT_TRUE(failed.hasError());
    EXPECT_FALSE(failed.hasData());
    EXPECT_EQ(failed.value(), (List{"a"}));
    EXPECT_EQ(failed.errorText(), "Format error: Invalid vault contents");
}

}  // namespace
}  // namespace corvane
