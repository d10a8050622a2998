/*
 * Checks the fixed label each error kind puts before its message, through textForm and what(), and
 * which kinds humanizeCorvaneError strips that label from, for error objects, plain exceptions and
 * exception pointers.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/error_message.h"

namespace corvane {
namespace {

TEST(ErrorTexts, LabelsAreFixedPerKind) {
    EXPECT_EQ(FormatError("m").textForm(), "Format error: m");
    EXPECT_EQ(StateError("m").textForm(), "Bad state: m");
    EXPECT_EQ(ArgumentError("m").textForm(), "Invalid argument: m");
    EXPECT_EQ(TypeError("m").textForm(), "Type error: m");
    EXPECT_EQ(AuthenticationError("m").textForm(), "Authentication error: m");
    EXPECT_EQ(DivisionByZeroError("m").textForm(), "Division by zero: m");
    EXPECT_STREQ(StateError("m").what(), "Bad state: m");
}

TEST(HumanizeCorvaneError, ShowsTheFriendliestForm) {
    EXPECT_EQ(humanizeCorvaneError(FormatError("Invalid vault contents")),
              "Invalid vault contents");
    // An empty format message keeps its label, so the friendly form is never an empty string.
    EXPECT_EQ(humanizeCorvaneError(FormatError("")), "Format error: ");
    EXPECT_EQ(humanizeCorvaneError(StateError("Vault key missing")), "Vault key missing");
    EXPECT_EQ(humanizeCorvaneError(ArgumentError("Passphrase too short")),
              "Invalid argument: Passphrase too short");
    // A plain runtime_error is judged by its text alone: the leading label and every space after
    // it are dropped.
    EXPECT_EQ(humanizeCorvaneError(std::runtime_error("Bad state:   spaced")), "spaced");
    EXPECT_EQ(humanizeCorvaneError(std::make_exception_ptr(TypeError("x"))), "Type error: x");
}

}  // namespace
}  // namespace corvane
