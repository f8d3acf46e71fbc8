// PocketSphinxModelPool.h - keeps the last used pocketsphinx model loaded between dictations.
//
// Loading the acoustic model and dictionary takes most of a second; a dictation that paid it at
// every start would have no text at a quick key release. The pool hands out one resident decoder at
// a time, restarted as a fresh stream; a second analyser while it is out loads its own. A decoder
// for another language replaces the resident one (the language changed), and release() drops it.
// Any thread; loading happens on the caller's (a background) thread, never under the pool's lock.
#pragma once

#include "Platform/Speech/InstalledSpeechModel.h"
#include "Platform/Speech/PocketSphinxDecoder.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

namespace Platform::Speech {

class PocketSphinxModelPool : public std::enable_shared_from_this<PocketSphinxModelPool> {
public:
    // A decoder lent to one analyser; it goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept;
        ~Lease();
        PocketSphinxDecoder* operator->() const { return m_decoder.get(); }
        PocketSphinxDecoder& operator*() const { return *m_decoder; }

    private:
        friend class PocketSphinxModelPool;
        void giveBack();
        std::weak_ptr<PocketSphinxModelPool> m_pool;
        std::filesystem::path m_key;
        std::unique_ptr<PocketSphinxDecoder> m_decoder;
    };

    static std::shared_ptr<PocketSphinxModelPool> create();

    // A decoder over `model` at the start of a fresh stream. Throws what loading throws.
    Lease acquire(const InstalledSpeechModel& model);

    // Drops the resident decoder, if it is not lent out.
    void release();

    // How many times a model was loaded from disk.
    std::size_t loads() const;

private:
    PocketSphinxModelPool() = default;
    void takeBack(std::filesystem::path key, std::unique_ptr<PocketSphinxDecoder> decoder);

    mutable std::mutex m_mutex;
    std::filesystem::path m_wanted; // the model of the newest acquisition
    std::filesystem::path m_residentKey;
    std::unique_ptr<PocketSphinxDecoder> m_resident;
    std::size_t m_loads = 0;
};

} // namespace Platform::Speech
