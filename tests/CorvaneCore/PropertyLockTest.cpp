/*
 * Checks that a lock is given up when the guarded function throws, and that a value kept behind a
 * lock acts like a plain value when it is encoded, copied or changed.
 */
#include "CorvaneCore/PropertyLock.h"
#include "CorvaneCore/UnfairLock.h"

#include <gtest/gtest.h>

#include <stdexcept>

using CorvaneCore::Json;
using CorvaneCore::JsonCodingError;
using CorvaneCore::PropertyLock;
using CorvaneCore::UnfairLock;

TEST(UnfairLock, aThrowingFunctionReleasesTheLockAndItsErrorPassesOn)
{
    UnfairLock lock;
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("inside"); }), std::runtime_error);
    // Taking the lock again on the same thread works only because the throw released it; otherwise
    // this call could not go through.
    EXPECT_EQ(lock.withLock([] { return 7; }), 7);
}

TEST(PropertyLock, encodesExactlyAsItsValueAndDecodesBack)
{
    PropertyLock<std::string> lock(std::string("hello"));
    // The wrapper leaves no mark in the JSON: the result is the bare string, without an object
    // around it.
    EXPECT_EQ(lock.toJson().dump(), Json("hello").dump());
    EXPECT_EQ(PropertyLock<std::string>::fromJson(Json::parse("\"again\"")).wrappedValue(), "again");

    try {
        // Decoding passes the value type's own mismatch error on, so a number is refused, not
        // turned into text.
        PropertyLock<std::string>::fromJson(Json::parse("12"));
        FAIL() << "a number is not a string";
    } catch (const JsonCodingError& error) {
        EXPECT_EQ(error.kind(), JsonCodingError::Kind::typeMismatch);
    }
}

TEST(PropertyLock, copiesHoldSeparateValuesAndModifyWritesTheChangedCopyBack)
{
    PropertyLock<std::vector<int>> original(std::vector<int> { 1 });
    PropertyLock<std::vector<int>> copy = original;
    // The change is made through a reference and stored back. The original still holds {1}, so a
    // copy shares no storage with its source.
    copy.modify([](std::vector<int>& values) { values.push_back(2); });
    EXPECT_EQ(original.wrappedValue(), std::vector<int> { 1 });
    EXPECT_EQ(copy.wrappedValue(), (std::vector<int> { 1, 2 }));
    original.setWrappedValue({ 5 });
    EXPECT_EQ(original.wrappedValue(), std::vector<int> { 5 });
}
