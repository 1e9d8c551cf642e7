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
// About 20-50 microseconds of polling before the caller sleeps on a busy pool.
constexpr int kCallerPolls = 1000;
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
    for (std::thread &t : m_workers)
        t.join();
}

void ThreadPool::runItems(uint32_t generation, int worker)
{
    uint64_t claim = m_claim.load(std::memory_order_acquire);
    int polls = 0;
    for (;;) {
        if (static_cast<uint32_t>(claim >> 32) != generation)
            return;
        const uint32_t item = static_cast<uint32_t>(claim);
        if (item >= static_cast<uint32_t>(m_items.load(std::memory_order_acquire)))
            return;
        const uint64_t gate = m_gate.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(gate >> 32) == generation && item >= static_cast<uint32_t>(gate)) {
            // Its phase has not started: wait for it (or for a newer job) holding nothing.
            if (++polls < kCallerPolls)
                VNT_CPU_RELAX();
            else
                m_gate.wait(gate, std::memory_order_acquire);
            claim = m_claim.load(std::memory_order_acquire);
            continue;
        }
        polls = 0;
        if (!m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The job cannot finish before this item does, so its function is still valid.
        (*m_fn)(static_cast<int>(item), worker);
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == m_items.load(std::memory_order_relaxed))
            m_done.notify_one();
        claim = m_claim.load(std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop(int worker)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t gen = m_generation.load(std::memory_order_acquire);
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
        runItems(gen, worker);
    }
}

void ThreadPool::parallelFor(int items, WorkFn fn)
{
    run(items, items, fn);
}

void ThreadPool::open(uint32_t limit)
{
    m_gate.store((static_cast<uint64_t>(m_running) << 32) | limit, std::memory_order_release);
    m_gate.notify_all();
}

void ThreadPool::run(int items, int open, WorkFn fn)
{
    if (items <= 0)
        return;
    if (m_threads == 1 || items == 1) {
        // In order on this thread: every phase has finished before the next begins.
        for (int i = 0; i < items; ++i)
            fn(i, 0);
        return;
    }
    const uint32_t previous = m_generation.load(std::memory_order_relaxed);
    // Close the previous job before the item count grows: a worker still reading that job's
    // claim word would otherwise see the new count and take an item of its generation again.
    m_claim.store((static_cast<uint64_t>(previous) << 32) | UINT32_MAX, std::memory_order_release);
    m_fn = &fn;
    m_items.store(items, std::memory_order_release);
    m_done.store(0, std::memory_order_relaxed);
    const uint32_t gen = previous + 1;
    m_running = gen;
    m_gate.store((static_cast<uint64_t>(gen) << 32) | static_cast<uint32_t>(open), std::memory_order_release);
    m_claim.store(static_cast<uint64_t>(gen) << 32, std::memory_order_release);
    m_generation.store(gen, std::memory_order_release);
    m_generation.notify_all();
    runItems(gen, 0);
    // Wait only for items still running elsewhere (a worker that never woke up holds none):
    // briefly by polling, then asleep, so a worker that lost its core can get it back.
    int polls = 0;
    for (int done; (done = m_done.load(std::memory_order_acquire)) != items;) {
        if (++polls < kCallerPolls)
            VNT_CPU_RELAX();
        else
            m_done.wait(done, std::memory_order_acquire);
    }
}

void ThreadPool::parallelPhases(const std::vector<int> &counts, PhaseFn fn)
{
    const size_t phases = counts.size();
    if (phases > m_phaseCapacity) {
        m_phaseDone = std::make_unique<std::atomic<int>[]>(phases);
        m_phaseCapacity = phases;
    }
    m_phaseFirst.assign(phases + 1, 0);
    for (size_t p = 0; p < phases; ++p) {
        m_phaseFirst[p + 1] = m_phaseFirst[p] + std::max(0, counts[p]);
        m_phaseDone[p].store(0, std::memory_order_relaxed);
    }
    // Where the claimable items end once phase p is done: the end of the next phase with items.
    m_phaseNextEnd.assign(phases, m_phaseFirst[phases]);
    for (size_t p = phases; p-- > 1;)
        m_phaseNextEnd[p - 1] = counts[p] > 0 ? m_phaseFirst[p + 1] : m_phaseNextEnd[p];
    const int total = m_phaseFirst[phases];
    int firstEnd = total;
    for (size_t p = 0; p < phases; ++p)
        if (counts[p] > 0) {
            firstEnd = m_phaseFirst[p + 1];
            break;
        }
    const int *first = m_phaseFirst.data();
    const int *nextEnd = m_phaseNextEnd.data();
    std::atomic<int> *done = m_phaseDone.get();
    const bool shared = m_threads > 1 && total > 1;
    // Items are claimed in order and only once their phase has started, which is when the
    // phase before has finished.
    run(total, firstEnd, [&](int item, int worker) {
        const int phase = static_cast<int>(std::upper_bound(first, first + phases + 1, item) - first) - 1;
        fn(phase, item - first[phase], worker);
        if (done[phase].fetch_add(1, std::memory_order_acq_rel) + 1 == counts[static_cast<size_t>(phase)] && shared)
            open(static_cast<uint32_t>(nextEnd[phase]));
    });
}

} // namespace whisper
