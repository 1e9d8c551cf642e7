#include "whisper/thread_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VNT_CPU_RELAX() _mm_pause()
#else
#define VNT_CPU_RELAX() ((void)0)
#endif

namespace whisper {

namespace {
// How long a worker keeps polling for the next job before it sleeps. Jobs within one
// encoder or decoder step follow each other within microseconds.
constexpr auto kSpinTime = std::chrono::microseconds(200);
} // namespace

int ThreadPool::defaultThreadCount()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 8);
}

ThreadPool::ThreadPool(int threads)
    : m_threads(std::max(1, threads))
{
    m_workers.reserve(static_cast<size_t>(m_threads - 1));
    for (int i = 1; i < m_threads; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool()
{
    m_stop.store(true);
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void ThreadPool::runItems(int worker)
{
    for (;;) {
        const int item = m_nextItem.fetch_add(1, std::memory_order_relaxed);
        if (item >= m_items)
            break;
        (*m_fn)(item, worker);
    }
}

void ThreadPool::workerLoop(int worker)
{
    uint64_t seen = 0;
    for (;;) {
        uint64_t gen = m_generation.load(std::memory_order_acquire);
        if (gen == seen) {
            const auto until = std::chrono::steady_clock::now() + kSpinTime;
            int polls = 0;
            while ((gen = m_generation.load(std::memory_order_acquire)) == seen) {
                VNT_CPU_RELAX();
                if (++polls % 64 == 0 && std::chrono::steady_clock::now() > until) {
                    m_generation.wait(seen, std::memory_order_acquire);
                    polls = 0;
                }
            }
        }
        seen = gen;
        if (m_stop.load())
            return;
        runItems(worker);
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::parallelFor(int items, WorkFn fn)
{
    if (items <= 0)
        return;
    if (m_threads == 1 || items == 1) {
        for (int i = 0; i < items; ++i)
            fn(i, 0);
        return;
    }
    m_fn = &fn;
    m_items = items;
    m_nextItem.store(0, std::memory_order_relaxed);
    m_busy.store(m_threads - 1, std::memory_order_relaxed);
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_generation.notify_all();
    runItems(0);
    // Wait for the workers still running their last item.
    while (m_busy.load(std::memory_order_acquire) != 0)
        VNT_CPU_RELAX();
    m_fn = nullptr;
}

} // namespace whisper
