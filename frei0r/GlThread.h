// A thread of the filter's own on which all of an instance's GL work runs, so the host's threads
// never see the filter's context and the host's own context never stands in its way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fx::frei0r {

/// Runs one task at a time on its thread; the caller waits for each. Any thread may call run()
/// and the destructor.
class GlThread {
public:
    GlThread();
    /// Finishes the task under way and joins the thread.
    ~GlThread();
    GlThread(const GlThread&) = delete;
    GlThread& operator=(const GlThread&) = delete;

    /// Runs `task` on the thread and returns when it is done. Tasks from several callers run
    /// one after the other.
    void run(const std::function<void()>& task);

private:
    void loop();

    std::mutex callers_; ///< one caller's task at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* task_ = nullptr;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace fx::frei0r
