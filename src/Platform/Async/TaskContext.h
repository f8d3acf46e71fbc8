// TaskContext.h - the shared state of one running task: its loop, cancellation flag, weak owner and root frame.
//
// A context is created by startTask() and shared by the task's coroutine frames (nested Task<T> awaits use the
// same context) and by every TaskHandle. cancel() and isCancelled() may be used from any thread; everything
// else belongs to the loop's thread. Awaitables resume coroutines only through a Wakeup, which posts to the
// loop, so a coroutine never runs on a foreign thread.
#pragma once

#include "Platform/Async/MainLoop.h"

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>

namespace Platform::Async {

class TaskContext {
public:
    enum class OwnerMode { none, weak };

    TaskContext(MainLoop& loop, OwnerMode mode, std::weak_ptr<const void> owner);
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    MainLoop& loop() const { return m_loop; }

    // Requests stop. Runs the current suspension's cancel hook (if any) on the calling thread. Any thread.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    // True once the root coroutine has returned or was ended because its owner went away. Any thread.
    bool isDone() const { return m_done.load(std::memory_order_acquire); }

    // The hook that wakes the current suspension when the task is cancelled; called at most once, on the
    // cancelling thread, outside any lock. Returns false without storing it when the task is already
    // cancelled. Loop thread.
    bool setCancelHook(std::function<void()> hook);
    void clearCancelHook();

    // A context for a child task (race): same loop and owner, its own cancellation.
    std::shared_ptr<TaskContext> makeChild() const;

    // Loop thread: resumes `frame` unless the owner is gone; then the whole task is ended instead (its root
    // frame destroyed, which destroys every nested frame and awaiter). The owner is held strongly while the
    // coroutine runs up to its next suspension.
    void resume(std::coroutine_handle<> frame);

    // Used by startTask() and the root's final suspension.
    void setRoot(std::coroutine_handle<> root) { m_root = root; }
    void rootFinished();

private:
    void endAbandoned();

    MainLoop& m_loop;
    const OwnerMode m_ownerMode;
    const std::weak_ptr<const void> m_owner;
    std::atomic<bool> m_cancelled { false };
    std::atomic<bool> m_done { false };
    std::mutex m_hookMutex;
    std::function<void()> m_cancelHook;
    std::coroutine_handle<> m_root;
};

namespace detail {

    // One suspension of a task. schedule() may be called from any thread (it posts to the task's loop); fire()
    // and disarm() run on the loop thread. The frame is resumed at most once, and never after disarm(), which
    // an awaiter calls when its frame is destroyed while suspended.
    class Wakeup : public std::enable_shared_from_this<Wakeup> {
    public:
        Wakeup(std::shared_ptr<TaskContext> context, std::coroutine_handle<> frame)
            : m_context(std::move(context))
            , m_frame(frame)
        {
        }

        static std::shared_ptr<Wakeup> make(std::shared_ptr<TaskContext> context, std::coroutine_handle<> frame)
        {
            return std::make_shared<Wakeup>(std::move(context), frame);
        }

        void schedule()
        {
            m_context->loop().post([self = shared_from_this()] { self->fire(); });
        }

        void fire()
        {
            if (!m_armed)
                return;
            m_armed = false;
            // The copy keeps the context alive if the task ends during the resumption.
            std::shared_ptr<TaskContext> context = m_context;
            context->resume(m_frame);
        }

        void disarm() { m_armed = false; }
        bool isArmed() const { return m_armed; }
        const std::shared_ptr<TaskContext>& context() const { return m_context; }

    private:
        const std::shared_ptr<TaskContext> m_context;
        const std::coroutine_handle<> m_frame;
        bool m_armed = true;
    };

} // namespace detail

} // namespace Platform::Async
