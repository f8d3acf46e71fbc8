#include "TavrinMac/ModelDownloads/VentriqModelDownloader.h"

#include "Platform/Async/CancellationError.h"
#include "Platform/Async/MainLoop.h"
#include "Platform/Async/Offload.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/StopOnCancel.h"
#include "Platform/Async/WorkQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/SystemInfo.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Hub/HubClient.h"
#include "Platform/Hub/HubError.h"
#include "Platform/Hub/RemotePath.h"
#include "TavrinMac/Engines/EngineDownloadError.h"
#include "TavrinMac/ModelDownloads/Log.h"
#include "TavrinMac/ModelDownloads/VentriqModelHub.h"
#include "TavrinMac/ModelDownloads/WhisperCheckpointRepositories.h"
#include "Ventriq/Networks/WhisperCheckpoint.h"
#include "Ventriq/Networks/WhisperVariantFolder.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>

namespace TavrinMac {

namespace fs = std::filesystem;
using Platform::Async::CancellationError;
using Platform::Async::currentTask;
using Platform::Async::offload;
using Platform::Async::OneShot;
using Platform::Async::Task;
using Platform::Async::TaskContext;
using Platform::Async::TaskHandle;
using Platform::Hub::HubError;

namespace detail {

    // One download of one variant, shared by every caller that asked for it while it runs.
    struct VentriqDownloadTransfer {
        struct Waiter {
            OneShot<fs::path> shot;
            VentriqModelStore::Progress progress;
        };

        explicit VentriqDownloadTransfer(std::string name)
            : variant(std::move(name))
        {
        }

        const std::string variant;
        // Stops the current attempt; replaced for each attempt. Main thread.
        std::stop_source cancellation;

        void add(std::shared_ptr<Waiter> waiter)
        {
            std::lock_guard lock(mutex);
            waiters.push_back(std::move(waiter));
        }

        // True when this removal left the unfinished transfer without anyone waiting for it.
        bool remove(const std::shared_ptr<Waiter>& waiter)
        {
            std::lock_guard lock(mutex);
            std::erase(waiters, waiter);
            return waiters.empty() && !finished;
        }

        bool hasWaiters()
        {
            std::lock_guard lock(mutex);
            return !waiters.empty();
        }

        // Any thread. Called under the lock, so a caller that has stopped waiting hears nothing more.
        void report(double fraction, bool preparing = false)
        {
            std::lock_guard lock(mutex);
            for (const auto& waiter : waiters) {
                if (waiter->progress)
                    waiter->progress(fraction, preparing);
            }
        }

        void finish(const std::optional<fs::path>& folder, std::exception_ptr failure)
        {
            std::vector<std::shared_ptr<Waiter>> leaving;
            {
                std::lock_guard lock(mutex);
                finished = true;
                leaving.swap(waiters);
            }
            for (const auto& waiter : leaving) {
                if (folder)
                    waiter->shot.complete(*folder);
                else
                    waiter->shot.fail(failure);
            }
        }

    private:
        std::mutex mutex;
        std::vector<std::shared_ptr<Waiter>> waiters;
        bool finished = false;
    };

    struct VentriqDownloaderCore {
        VentriqDownloaderCore(Platform::Async::MainLoop& mainLoop, Platform::Async::WorkQueue& workQueue, fs::path data,
            std::string hubEndpoint, std::optional<std::string> fixedRepository,
            const Platform::Foundation::SystemInfo& system)
            : loop(mainLoop)
            , queue(workQueue)
            , dataFolder(std::move(data))
            , endpoint(std::move(hubEndpoint))
            , repository(std::move(fixedRepository))
            , systemInfo(system)
        {
        }

        // The hub interface for the variant's checkpoint repository; nothing for a variant without one.
        std::optional<VentriqModelHub> hubFor(const std::string& variant) const
        {
            std::optional<std::string> source = repositoryFor(variant);
            if (!source)
                return std::nullopt;
            return std::optional<VentriqModelHub>(std::in_place, endpoint, *source);
        }

        // The repository the variant's checkpoint comes from, which failures name: it is what the user
        // installs (the variant is only this application's folder name for it).
        std::optional<std::string> repositoryFor(const std::string& variant) const
        {
            return repository ? repository : whisperCheckpointRepository(variant);
        }

        fs::path modelsDirectory() const
        {
            fs::create_directories(dataFolder);
            fs::path root = dataFolder / "VentriqModels";
            if (!fs::exists(root))
                fs::create_directories(root);
            return root;
        }

        Platform::Async::MainLoop& loop;
        Platform::Async::WorkQueue& queue;
        const fs::path dataFolder;
        const std::string endpoint;
        const std::optional<std::string> repository;
        const Platform::Foundation::SystemInfo& systemInfo;
        // Transfers under way by variant. Main thread.
        std::map<std::string, std::shared_ptr<VentriqDownloadTransfer>> running;
    };

} // namespace detail

namespace {

    using Core = detail::VentriqDownloaderCore;
    using Transfer = detail::VentriqDownloadTransfer;

    // A variant is one folder of the repository and one folder of the models root, nothing else.
    bool isPlainName(const std::string& variant)
    {
        return Platform::Hub::RemotePath::isSafe(variant) && variant.find('/') == std::string::npos;
    }

    bool hasSize(const fs::path& file, std::int64_t size)
    {
        std::error_code error;
        auto length = fs::file_size(file, error);
        return !error && length == static_cast<std::uintmax_t>(size);
    }

    // Where earlier versions put the file being fetched; only removed now.
    fs::path temporaryFile(const fs::path& root, const std::string& variant)
    {
        return root / ("." + variant + ".download");
    }

    // Where a file arrives, beside its place in the partial folder, until it is complete. A cut transfer
    // leaves it there to be continued.
    fs::path arrivingFile(const fs::path& destination)
    {
        fs::path arriving = destination;
        arriving += ".download";
        return arriving;
    }

    // Bytes of the file still to fetch: none when it is in place, the rest when part of it has arrived.
    std::int64_t missingBytes(const fs::path& destination, std::int64_t size)
    {
        if (hasSize(destination, size))
            return 0;
        std::error_code error;
        const std::uintmax_t kept = fs::file_size(arrivingFile(destination), error);
        return !error && kept < static_cast<std::uintmax_t>(size) ? size - static_cast<std::int64_t>(kept) : size;
    }

    // Where the conversion writes the variant folder before it moves into place.
    fs::path conversionFolder(const fs::path& root, const std::string& variant)
    {
        return root / ("." + variant + ".converting");
    }

    // The checkpoint repository's listing; a missing repository is reported under its own name.
    std::vector<RemoteFile> listCheckpoint(
        const Core& core, const std::string& variant, const std::stop_token& cancellation)
    {
        std::optional<VentriqModelHub> hub = core.hubFor(variant);
        if (!hub)
            throw VentriqModelDownloadError::variantNotFound(variant);
        return hub->listFiles({}, cancellation);
    }

    // Refuses to start when the disk cannot hold what is still to come: the files not yet in the partial
    // folder and the converted folder (about the weights and tokenizer files again), both at once.
    void ensureRoom(const Core& core, const fs::path& root, const std::vector<RemoteFile>& files,
        const std::vector<fs::path>& destinations)
    {
        std::int64_t required = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& names = Ventriq::Networks::whisperTokenizerFiles;
            const bool converted
                = isWhisperWeightFile(files[i]) || std::find(names.begin(), names.end(), files[i].path) != names.end();
            const std::int64_t missing = missingBytes(destinations[i], files[i].size);
            if (__builtin_add_overflow(required, missing, &required)
                || (converted && __builtin_add_overflow(required, files[i].size, &required)))
                throw HubError(
                    HubError::Kind::sizeOverflow, "The sizes in the model list add up beyond what can be counted.");
        }
        const std::optional<std::int64_t> available = core.systemInfo.availableDiskBytes(root);
        if (available && *available < required)
            throw EngineDownloadError::insufficientSpace(required, *available);
    }

    // Converts the complete checkpoint of the partial folder into the variant folder, which appears in one
    // move; the checkpoint goes only after that. A failure leaves the downloaded files as they were.
    void convert(
        const fs::path& partial, const fs::path& converting, const fs::path& final, const std::vector<fs::path>& listed)
    {
        std::error_code ignored;
        // Only what this listing fetched is the checkpoint: a file left from an older listing (a shard
        // index beside whole weights, say) must not change what is read.
        for (const auto& entry : fs::directory_iterator(partial)) {
            const bool kept = std::any_of(listed.begin(), listed.end(),
                [&](const fs::path& file) { return file.filename() == entry.path().filename(); });
            if (!kept)
                fs::remove_all(entry.path());
        }
        fs::remove_all(converting);
        try {
            Ventriq::Networks::WhisperVariantFolder::make(partial, converting);
            if (fs::exists(final))
                fs::remove_all(final);
            fs::rename(converting, final);
        } catch (...) {
            fs::remove_all(converting, ignored);
            throw;
        }
        fs::remove_all(partial, ignored);
    }

    // Runs `onCancel` when the awaiting task is cancelled while this scope lasts (at once when it already is).
    class CancelHookScope {
    public:
        CancelHookScope(std::shared_ptr<TaskContext> context, std::function<void()> onCancel)
            : m_context(std::move(context))
        {
            if (!m_context->setCancelHook(onCancel))
                onCancel();
        }
        ~CancelHookScope() { m_context->clearCancelHook(); }
        CancelHookScope(const CancelHookScope&) = delete;
        CancelHookScope& operator=(const CancelHookScope&) = delete;

    private:
        std::shared_ptr<TaskContext> m_context;
    };

    // Keeps a caller on a transfer's list; a transfer that loses its last caller stops.
    class WaiterRegistration {
    public:
        WaiterRegistration(std::shared_ptr<Transfer> transfer, std::shared_ptr<Transfer::Waiter> waiter)
            : m_transfer(std::move(transfer))
            , m_waiter(std::move(waiter))
        {
            m_transfer->add(m_waiter);
        }
        ~WaiterRegistration()
        {
            if (m_transfer->remove(m_waiter))
                m_transfer->cancellation.request_stop();
        }
        WaiterRegistration(const WaiterRegistration&) = delete;
        WaiterRegistration& operator=(const WaiterRegistration&) = delete;

    private:
        std::shared_ptr<Transfer> m_transfer;
        std::shared_ptr<Transfer::Waiter> m_waiter;
    };

    struct Start {
        fs::path root;
        bool installed = false;
    };

    // One pass over the variant: list, fetch what is missing into the partial folder, move it into place.
    Task<fs::path> attempt(std::shared_ptr<Core> core, std::shared_ptr<Transfer> transfer, std::stop_token cancellation)
    {
        const std::string variant = transfer->variant;
        auto prepare = [core, variant] {
            fs::path root = core->modelsDirectory();
            bool installed = fs::exists(root / variant);
            return Start { std::move(root), installed };
        };
        Start start = co_await offload(core->queue, std::move(prepare));
        const fs::path final = start.root / variant;
        // Another transfer may have finished since the caller looked.
        if (start.installed)
            co_return final;
        const fs::path partial = start.root / (variant + ".partial");

        auto listing = [core, variant, cancellation] { return listCheckpoint(*core, variant, cancellation); };
        std::vector<RemoteFile> listed = co_await offload(core->queue, std::move(listing));
        std::vector<RemoteFile> files = whisperCheckpointFiles(listed);

        std::int64_t total = 0;
        std::vector<fs::path> destinations;
        for (const auto& file : files) {
            if (__builtin_add_overflow(total, file.size, &total))
                throw HubError(
                    HubError::Kind::sizeOverflow, "The sizes in the model list add up beyond what can be counted.");
            auto destination = Platform::Hub::RemotePath::join(partial, file.relativePath);
            if (!destination)
                throw HubError(
                    HubError::Kind::unsafeRemotePath, "Refusing to write unsafe remote file name.", file.path);
            destinations.push_back(std::move(*destination));
        }
        if (total < 1)
            throw VentriqModelDownloadError::emptyListing(core->repositoryFor(variant).value_or(variant));
        auto room = [core, root = start.root, files, destinations] { ensureRoom(*core, root, files, destinations); };
        co_await offload(core->queue, std::move(room));
        ModelDownloadsLog::modelDownload().info("Downloading model " + variant + ": " + std::to_string(files.size())
            + " files, " + std::to_string(total) + " bytes");

        std::int64_t done = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            Platform::Async::throwIfCancelled(cancellation);
            auto step
                = [core, transfer, file = files[i], destination = destinations[i], partial, cancellation, done, total] {
                      if (hasSize(destination, file.size))
                          return;
                      const fs::path arriving = arrivingFile(destination);
                      // A part as long as the whole file (or longer) cannot be continued.
                      std::error_code error;
                      if (const std::uintmax_t kept = fs::file_size(arriving, error);
                          !error && kept >= static_cast<std::uintmax_t>(file.size))
                          fs::remove(arriving, error);
                      auto onBytes = [&transfer, done, total](std::int64_t written) {
                          transfer->report(
                              (static_cast<double>(done) + static_cast<double>(written)) / static_cast<double>(total));
                      };
                      std::optional<VentriqModelHub> hub = core->hubFor(transfer->variant);
                      if (!hub)
                          throw VentriqModelDownloadError::variantNotFound(transfer->variant);
                      hub->downloadFile(file.path, destination, partial, arriving, onBytes, cancellation);
                  };
            co_await offload(core->queue, std::move(step));
            done += files[i].size;
            transfer->report(static_cast<double>(done) / static_cast<double>(total));
        }

        Platform::Async::throwIfCancelled(cancellation);
        transfer->report(1.0, true);
        ModelDownloadsLog::modelDownload().info("Converting model " + variant);
        auto install = [partial, converting = conversionFolder(start.root, variant), final, destinations] {
            convert(partial, converting, final, destinations);
        };
        co_await offload(core->queue, std::move(install));
        ModelDownloadsLog::modelDownload().info("Installed model " + variant);
        co_return final;
    }

    Task<void> runTransfer(std::shared_ptr<Core> core, std::shared_ptr<Transfer> transfer)
    {
        std::optional<fs::path> folder;
        std::exception_ptr failure;
        while (true) {
            std::stop_source cancellation;
            transfer->cancellation = cancellation;
            failure = nullptr;
            try {
                Task<fs::path> pass = attempt(core, transfer, cancellation.get_token());
                fs::path installed = co_await pass;
                folder = std::move(installed);
            } catch (...) {
                failure = std::current_exception();
            }
            // Stopped because every caller left, but someone asked again meanwhile: start over for them.
            if (failure && cancellation.stop_requested() && transfer->hasWaiters())
                continue;
            break;
        }
        if (auto found = core->running.find(transfer->variant);
            found != core->running.end() && found->second == transfer)
            core->running.erase(found);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                ModelDownloadsLog::modelDownload().warning(
                    "Download of model " + transfer->variant + " ended: " + error.what());
            } catch (...) {
                ModelDownloadsLog::modelDownload().warning(
                    "Download of model " + transfer->variant + " ended with an unknown failure");
            }
        }
        transfer->finish(folder, failure);
    }

} // namespace

VentriqModelDownloader::VentriqModelDownloader(
    Platform::Async::MainLoop& loop, Platform::Async::WorkQueue& transfers, Settings settings)
    : m_core(std::make_shared<Core>(loop, transfers,
        settings.dataFolder ? *settings.dataFolder : Platform::Foundation::Paths::dataHome(),
        settings.endpoint ? *settings.endpoint : std::string(Platform::Hub::HubClient::defaultEndpoint),
        settings.repository,
        settings.systemInfo ? *settings.systemInfo : Platform::Foundation::LinuxSystemInfo::shared()))
{
}

VentriqModelDownloader::~VentriqModelDownloader() = default;

Task<fs::path> VentriqModelDownloader::download(std::string variant, Progress progress)
{
    std::shared_ptr<Core> core = m_core;
    TaskHandle self = co_await currentTask();
    if (self.isCancelled())
        throw CancellationError();
    if (!isPlainName(variant))
        throw VentriqModelDownloadError::variantNotFound(variant);

    std::shared_ptr<Transfer>& slot = core->running[variant];
    std::shared_ptr<Transfer> transfer = slot;
    const bool starting = !transfer;
    if (starting) {
        transfer = std::make_shared<Transfer>(variant);
        slot = transfer;
    }
    auto waiter = std::make_shared<Transfer::Waiter>();
    waiter->progress = std::move(progress);
    OneShot<fs::path> shot = waiter->shot;
    WaiterRegistration registration(transfer, waiter);
    if (starting)
        Platform::Async::startTask(core->loop, runTransfer(core, transfer));
    CancelHookScope hook(self.context(), [shot] { shot.fail(CancellationError()); });
    fs::path folder = co_await shot;
    co_return folder;
}

std::optional<fs::path> VentriqModelDownloader::localFolder(const std::string& variant) const
{
    if (!isPlainName(variant))
        return std::nullopt;
    try {
        fs::path folder = m_core->modelsDirectory() / variant;
        if (fs::exists(folder))
            return folder;
    } catch (const fs::filesystem_error&) {
    }
    return std::nullopt;
}

void VentriqModelDownloader::deleteModel(const std::string& variant)
{
    if (!isPlainName(variant))
        return;
    fs::path root;
    try {
        root = m_core->modelsDirectory();
    } catch (const fs::filesystem_error&) {
        return;
    }
    std::error_code ignored;
    fs::remove_all(root / variant, ignored);
    fs::remove_all(root / (variant + ".partial"), ignored);
    fs::remove(temporaryFile(root, variant), ignored);
    fs::remove_all(conversionFolder(root, variant), ignored);
}

fs::path VentriqModelDownloader::modelsDirectory() const { return m_core->modelsDirectory(); }

Task<std::vector<RemoteFile>> VentriqModelDownloader::listFiles(std::string variant)
{
    std::shared_ptr<Core> core = m_core;
    TaskHandle self = co_await currentTask();
    Platform::Async::StopOnCancel stop(self.context());
    auto listing
        = [core, variant, cancellation = stop.token()] { return listCheckpoint(*core, variant, cancellation); };
    std::vector<RemoteFile> files = co_await offload(core->queue, std::move(listing));
    co_return files;
}

Task<void> VentriqModelDownloader::downloadFile(std::string variant, RemoteFile file, fs::path destination,
    fs::path containingFolder, std::function<void(std::int64_t)> onProgress)
{
    std::shared_ptr<Core> core = m_core;
    TaskHandle self = co_await currentTask();
    Platform::Async::StopOnCancel stop(self.context());
    fs::path temporary = destination;
    temporary += ".download";
    auto fetch
        = [core, variant, file, destination, containingFolder, temporary, onProgress, cancellation = stop.token()] {
              std::optional<VentriqModelHub> hub = core->hubFor(variant);
              if (!hub)
                  throw VentriqModelDownloadError::variantNotFound(variant);
              hub->downloadFile(file.path, destination, containingFolder, temporary, onProgress, cancellation);
          };
    co_await offload(core->queue, std::move(fetch));
}

} // namespace TavrinMac
