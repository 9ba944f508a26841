// A single worker with a hand-over slot: the caller posts its task and sleeps until it is done.
#include "frei0r/GlThread.h"

namespace fx::frei0r {

GlThread::GlThread() : thread_([this] { loop(); }) {}

GlThread::~GlThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void GlThread::run(const std::function<void()>& task) {
    std::lock_guard<std::mutex> caller(callers_);
    std::unique_lock<std::mutex> lock(mutex_);
    task_ = &task;
    done_ = false;
    wake_.notify_all();
    wake_.wait(lock, [this] { return done_; });
    task_ = nullptr;
}

void GlThread::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (task_ != nullptr && !done_); });
        if (task_ != nullptr && !done_) {
            const std::function<void()>* task = task_;
            lock.unlock();
            try {
                (*task)();
            } catch (...) {
                // A task reports its own failures; nothing unwinds out of the thread.
            }
            lock.lock();
            done_ = true;
            wake_.notify_all();
            continue;
        }
        if (stop_) return;
    }
}

} // namespace fx::frei0r
