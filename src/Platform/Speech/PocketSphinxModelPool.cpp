/*
 * Moves one loaded decoder between the pool and its leases. acquire() takes the resident decoder
 * out or loads a new one, and a lease hands its decoder back through takeBack() when it is
 * destroyed or assigned over. m_wanted, set by acquire() and cleared by release(), decides whether
 * a returned decoder is kept. Decoders are loaded and freed outside the mutex, so other callers do
 * not wait for that.
 */
#include "Platform/Speech/PocketSphinxModelPool.h"

namespace Platform::Speech {

PocketSphinxModelPool::Lease& PocketSphinxModelPool::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_pool = std::move(other.m_pool);
        m_key = std::move(other.m_key);
        m_decoder = std::move(other.m_decoder);
    }
    return *this;
}

PocketSphinxModelPool::Lease::~Lease() { giveBack(); }

void PocketSphinxModelPool::Lease::giveBack()
{
    if (!m_decoder)
        return;
    // The lease does not keep the pool alive; if the pool has gone, the decoder is freed below.
    if (auto pool = m_pool.lock())
        pool->takeBack(std::move(m_key), std::move(m_decoder));
    m_decoder.reset();
}

std::shared_ptr<PocketSphinxModelPool> PocketSphinxModelPool::create()
{
    return std::shared_ptr<PocketSphinxModelPool>(new PocketSphinxModelPool());
}

PocketSphinxModelPool::Lease PocketSphinxModelPool::acquire(const InstalledSpeechModel& model)
{
    Lease lease;
    lease.m_pool = weak_from_this();
    lease.m_key = model.acousticModel;
    std::unique_ptr<PocketSphinxDecoder> stale;
    {
        std::lock_guard lock(m_mutex);
        m_wanted = model.acousticModel;
        if (m_resident && m_residentKey == model.acousticModel)
            lease.m_decoder = std::move(m_resident);
        else
            stale = std::move(m_resident);
    }
    stale.reset();
    if (lease.m_decoder) {
        try {
            lease.m_decoder->restart();
            return lease;
        } catch (...) {
            // A decoder that cannot start a new stream is not reused; load a fresh one.
            lease.m_decoder.reset();
        }
    }
    // If loading throws, the lease is still empty, so nothing goes back to the pool and no load is
    // counted.
    lease.m_decoder = std::make_unique<PocketSphinxDecoder>(model);
    std::lock_guard lock(m_mutex);
    ++m_loads;
    return lease;
}

void PocketSphinxModelPool::takeBack(std::filesystem::path key, std::unique_ptr<PocketSphinxDecoder> decoder)
{
    {
        std::lock_guard lock(m_mutex);
        // Lend A, then acquire B: A comes back while m_wanted is B and is freed.
        if (!m_resident && key == m_wanted) {
            m_resident = std::move(decoder);
            m_residentKey = std::move(key);
            return;
        }
    }
    decoder.reset(); // freed outside the lock
}

void PocketSphinxModelPool::release()
{
    // Declared before the lock, so it is destroyed after the mutex is unlocked.
    std::unique_ptr<PocketSphinxDecoder> resident;
    std::lock_guard lock(m_mutex);
    resident = std::move(m_resident);
    m_wanted.clear();
}

std::size_t PocketSphinxModelPool::loads() const
{
    std::lock_guard lock(m_mutex);
    return m_loads;
}

} // namespace Platform::Speech
