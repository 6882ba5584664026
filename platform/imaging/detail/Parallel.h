#pragma once
// Splits [0, count) over the machine's cores; `body(begin, end)` must only touch its own rows.
#include <algorithm>
#include <thread>
#include <vector>

namespace qzl::imaging::detail {

template <typename Body>
void parallelRows(int count, Body body)
{
    const int cores = int(std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    const int parts = std::min(cores, std::max(1, count / 64));
    if (parts <= 1) {
        body(0, count);
        return;
    }
    std::vector<std::thread> threads;
    const int step = (count + parts - 1) / parts;
    for (int p = 1; p < parts; ++p) {
        const int b = p * step, e = std::min(count, b + step);
        if (b < e)
            threads.emplace_back([=] { body(b, e); });
    }
    body(0, std::min(count, step));
    for (auto &t : threads)
        t.join();
}

}  // namespace qzl::imaging::detail
