/*
 * Checks a store of per-decode stop flags keyed by Uuid, where a missing entry reads as false but
 * removes to nullopt. That difference lets the tests tell "flag is false" from "no entry". A
 * Registration ties an entry to a scope: finish() takes the flag out early, and leaving the scope
 * by an exception clears it.
 */
#include "CorvaneCore/EarlyStopActor.h"

#include <gtest/gtest.h>

#include <stdexcept>

using CorvaneCore::EarlyStopActor;
using Platform::Foundation::Uuid;

TEST(EarlyStopActor, anUnknownIdentifierReadsFalseAndRemovesToNothing)
{
    EarlyStopActor actor;
    Uuid id = Uuid::random();
    EXPECT_FALSE(actor.get(id));
    EXPECT_EQ(actor.remove(id), std::nullopt);
    EXPECT_FALSE(actor.get(id));
}

TEST(EarlyStopActor, aSecondSetReplacesTheFlagAndRemoveAnswersIt)
{
    EarlyStopActor actor;
    Uuid id = Uuid::random();
    Uuid other = Uuid::random();
    actor.set(false, id);
    actor.set(true, id);
    actor.set(false, other);
    EXPECT_TRUE(actor.get(id));
    EXPECT_EQ(actor.remove(id), true);
    EXPECT_FALSE(actor.get(id));
    EXPECT_EQ(actor.remove(other), false);
}

TEST(EarlyStopActor, aDecodeThatFailsPartWayLeavesNoEntryBehind)
{
    EarlyStopActor actor;
    Uuid id = Uuid::random();
    // The flag is set to true before the throw, so an entry surely exists while the stack unwinds
    // and the later nullopt has to come from the Registration's destructor.
    auto failingDecode = [&] {
        EarlyStopActor::Registration registration(actor, id);
        actor.set(true, registration.id());
        throw std::runtime_error("prediction failed");
    };
    EXPECT_THROW(failingDecode(), std::runtime_error);
    // The entry went with the failed decode: nothing is left to remove.
    EXPECT_EQ(actor.remove(id), std::nullopt);
}

TEST(EarlyStopActor, aFinishedRegistrationAnswersTheFlagOnce)
{
    EarlyStopActor actor;
    Uuid id = Uuid::random();
    EarlyStopActor::Registration registration(actor, id);
    EXPECT_FALSE(actor.get(id));
    actor.set(true, id);
    EXPECT_EQ(registration.finish(), true);
    // The first finish() has already removed the entry, so a repeat answers nullopt rather than a
    // stale true.
    EXPECT_EQ(registration.finish(), std::nullopt);
    EXPECT_FALSE(actor.get(id));
}
