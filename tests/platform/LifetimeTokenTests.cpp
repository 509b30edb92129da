/*
 * Checks that a watch tells a living token from an ended one, also on another thread, and that a
 * watch without a token counts as dead.
 */
#include "platform/LifetimeToken.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using ovrinplayer::platform::LifetimeToken;

TEST (LifetimeToken, WatchesSeeTheOwnerGoOnEveryThread)
{
    std::optional<LifetimeToken> token (std::in_place);
    const auto watch = token->watch();
    const LifetimeToken::Watch unset;
    EXPECT_TRUE (watch.isAlive());
    EXPECT_FALSE (unset.isAlive());

    // A job polls the watch while the owner ends the token and then goes.
    std::atomic<bool> sawEnd { false };
    std::thread job ([&] {
        while (watch.isAlive())
            std::this_thread::yield();

        sawEnd = true;
    });

    token->end();
    job.join();
    EXPECT_TRUE (sawEnd);

    // The token has ended but still exists at the first call and is destroyed before the second,
    // so neither may run the lambda.
    int calls = 0;
    watch.ifAlive ([&] { ++calls; });
    token.reset();
    watch.ifAlive ([&] { ++calls; });
    EXPECT_FALSE (watch.isAlive());
    EXPECT_EQ (calls, 0);
}
