#pragma once
// Splits [0, count) over the machine's cores; `body(begin, end)` must only touch its own rows.
// An exception of any part (an allocation that fails, say) is rethrown on the calling thread once
// every part has ended; a part whose thread cannot be started runs on the calling thread.
#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qzl::imaging::detail {

// How many parts parallelRows splits `count` rows into.
inline int parallelParts(int count)
{
    const int cores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    return std::min(cores, std::max(1, count / 64));
}

template <typename Body>
void parallelRows(int count, Body body)
{
    const int parts = parallelParts(count);
    if (parts <= 1) {
        body(0, count);
        return;
    }
    std::mutex mutex;
    std::exception_ptr failure;
    auto run = [&](int b, int e) {
        try {
            body(b, e);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(parts));
    const int step = (count + parts - 1) / parts;
    for (int p = 1; p < parts; ++p) {
        const int b = p * step, e = std::min(count, b + step);
        if (b >= e)
            continue;
        try {
            threads.emplace_back(run, b, e);
        } catch (const std::system_error &) {
            run(b, e);
        }
    }
    run(0, std::min(count, step));
    for (auto &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace qzl::imaging::detail
