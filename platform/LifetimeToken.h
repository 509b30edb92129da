#pragma once

#include <atomic>
#include <memory>

namespace ovrinplayer::platform
{
/** A flag that calls posted to the message thread and work on other threads check before they
    touch the object that owns it. The owner ends it first thing in its destructor (or when it
    ends its own destructor), and from then on every watch says it is gone, on any thread.
*/
class LifetimeToken
{
public:
    /** A weak view of a token, to be copied into posted calls and jobs. */
    class Watch
    {
    public:
        Watch() = default;

        /** True while the token exists and has not been ended. Any thread. */
        bool isAlive() const noexcept
        {
            const auto flag = state.lock();
            return flag != nullptr && flag->load();
        }

        /** Runs the call only while the token is alive: the usual body of a posted call. */
        template <typename Call>
        void ifAlive (Call&& call) const
        {
            if (isAlive())
                call();
        }

    private:
        friend class LifetimeToken;
        explicit Watch (std::weak_ptr<const std::atomic<bool>> s)
            : state (std::move (s))
        {
        }

        std::weak_ptr<const std::atomic<bool>> state;
    };

    LifetimeToken() = default;
    ~LifetimeToken() { end(); }

    /** Every watch reports the owner gone from now on. */
    void end() noexcept { state->store (false); }
    bool isAlive() const noexcept { return state->load(); }
    Watch watch() const { return Watch (state); }

private:
    std::shared_ptr<std::atomic<bool>> state = std::make_shared<std::atomic<bool>> (true);

    LifetimeToken (const LifetimeToken&) = delete;
    LifetimeToken& operator= (const LifetimeToken&) = delete;
};
} // namespace ovrinplayer::platform
