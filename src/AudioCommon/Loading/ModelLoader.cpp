#include "AudioCommon/Loading/ModelLoader.h"

#include "AudioCommon/AudioSupportLog.h"
#include "Platform/Async/CancellationError.h"
#include "Platform/Async/OneShot.h"
#include "Platform/Async/Settled.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace AudioCommon {

namespace {

    using Platform::Async::OneShot;
    using Platform::Async::Task;
    using Platform::Async::TaskContext;
    using Platform::Async::TaskHandle;
    using Loaded = std::pair<std::string, AnyModel>;

    // Shared by the loads of one loadAll() call and the progress callbacks of their models.
    struct LoadState {
        std::mutex lock;
        double totalWeight = 0;
        double completed = 0;

        std::pair<double, double> snapshot()
        {
            std::lock_guard guard(lock);
            return { totalWeight, completed };
        }
    };

    // A model's report after its loader has returned would count its weight twice (and could pass 1.0 or follow
    // "Ready"), so reports are taken only while its load runs. A report holds the mutex while it is passed on,
    // so closing waits for one in flight; lock order: this mutex, then the state's lock.
    struct ModelReports {
        std::mutex mutex;
        bool open = true;

        void close(LoadState& state, double addedWeight)
        {
            std::lock_guard guard(mutex);
            open = false;
            std::lock_guard stateGuard(state.lock);
            state.completed += addedWeight;
        }
    };

    Task<Loaded> loadOne(ModelSpec spec, std::shared_ptr<LoadState> state, ModelSpec::Progress progress)
    {
        AudioSupportLog::modelLoader().info("Loading " + spec.name + "...");
        const auto [total, completed] = state->snapshot();
        progress(completed / total, spec.name + "...");
        auto reports = std::make_shared<ModelReports>();
        ModelSpec::Progress report = [state, reports, progress, name = spec.name, weight = spec.weight](
                                         double fraction, const std::string& message) {
            std::lock_guard guard(reports->mutex);
            if (!reports->open)
                return;
            const auto [total, completed] = state->snapshot();
            progress((fraction * weight + completed) / total, message.empty() ? name : name + ": " + message);
        };
        AnyModel model;
        try {
            Task<AnyModel> loading = spec.loader(std::move(report));
            model = co_await loading;
        } catch (...) {
            reports->close(*state, 0);
            throw;
        }
        reports->close(*state, spec.weight);
        AudioSupportLog::modelLoader().info(spec.name + " loaded");
        co_return Loaded { spec.name, std::move(model) };
    }

    // The concurrent loads: results in completion order, the first failure, and who is still running.
    struct Group {
        std::mutex mutex;
        std::vector<Loaded> results;
        std::exception_ptr failure;
        std::vector<TaskHandle> children;
        std::size_t running = 0;
        OneShot<bool> finished; // completed (with true) when the last child has ended

        void cancelAll()
        {
            std::vector<TaskHandle> copy;
            {
                std::lock_guard guard(mutex);
                copy = children;
            }
            for (const TaskHandle& child : copy)
                child.cancel();
        }

        void childEnded(std::optional<Loaded> loaded, std::exception_ptr error)
        {
            bool first = false;
            bool last = false;
            {
                std::lock_guard guard(mutex);
                if (loaded)
                    results.push_back(std::move(*loaded));
                if (error && !failure) {
                    failure = error;
                    first = true;
                }
                last = --running == 0;
            }
            if (first)
                cancelAll();
            if (last)
                finished.complete(true);
        }
    };

    // Reports a child's end exactly once, also when its frame is destroyed before it finished.
    class ChildReport {
    public:
        explicit ChildReport(std::shared_ptr<Group> group)
            : m_group(std::move(group))
        {
        }
        ChildReport(const ChildReport&) = delete;
        ChildReport& operator=(const ChildReport&) = delete;
        ~ChildReport()
        {
            if (!m_reported)
                m_group->childEnded(std::nullopt, std::make_exception_ptr(Platform::Async::CancellationError()));
        }

        void succeeded(Loaded loaded)
        {
            m_reported = true;
            m_group->childEnded(std::move(loaded), nullptr);
        }
        void failed(std::exception_ptr error)
        {
            m_reported = true;
            m_group->childEnded(std::nullopt, std::move(error));
        }

    private:
        std::shared_ptr<Group> m_group;
        bool m_reported = false;
    };

    Task<void> groupChild(
        ModelSpec spec, std::shared_ptr<LoadState> state, ModelSpec::Progress progress, std::shared_ptr<Group> group)
    {
        ChildReport report(group);
        Task<Loaded> loading = loadOne(std::move(spec), std::move(state), std::move(progress));
        auto outcome = co_await Platform::Async::settled(std::move(loading));
        if (outcome)
            report.succeeded(std::move(outcome.value()));
        else
            report.failed(outcome.error());
    }

    // While the group runs, cancelling the awaiting task cancels the children; leaving cancels any still running
    // (the awaiting task's frame may be destroyed while it waits).
    class GroupCancellation {
    public:
        GroupCancellation(std::shared_ptr<TaskContext> parent, std::shared_ptr<Group> group)
            : m_parent(std::move(parent))
            , m_group(std::move(group))
        {
            if (!m_parent->setCancelHook([group = m_group] { group->cancelAll(); }))
                m_group->cancelAll();
        }
        GroupCancellation(const GroupCancellation&) = delete;
        GroupCancellation& operator=(const GroupCancellation&) = delete;
        ~GroupCancellation()
        {
            m_parent->clearCancelHook();
            m_group->cancelAll();
        }

    private:
        std::shared_ptr<TaskContext> m_parent;
        std::shared_ptr<Group> m_group;
    };

    ModelSet sortedByRole(const std::vector<Loaded>& results)
    {
        ModelSet set;
        for (const auto& [name, model] : results) {
            if (model.vad())
                set.vad = model.vad();
            if (model.stt())
                set.stt = model.stt();
            if (model.tts())
                set.tts = model.tts();
        }
        return set;
    }

} // namespace

Task<ModelSet> ModelLoader::loadAll(std::vector<ModelSpec> specs, ModelSpec::Progress progress)
{
    double totalWeight = 0;
    for (const ModelSpec& spec : specs)
        totalWeight += spec.weight;
    if (specs.empty() || !(totalWeight > 0))
        co_return ModelSet {};
    if (!progress)
        progress = [](double, const std::string&) {};

    auto state = std::make_shared<LoadState>();
    state->totalWeight = totalWeight;
    std::vector<ModelSpec> concurrent;
    std::vector<ModelSpec> sequential;
    for (ModelSpec& spec : specs)
        (spec.group == 0 ? concurrent : sequential).push_back(std::move(spec));

    std::vector<Loaded> results;
    if (!concurrent.empty()) {
        TaskHandle self = co_await Platform::Async::currentTask();
        auto group = std::make_shared<Group>();
        {
            std::lock_guard guard(group->mutex);
            group->running = concurrent.size();
            for (ModelSpec& spec : concurrent)
                group->children.push_back(Platform::Async::startTask(
                    self.context()->loop(), groupChild(std::move(spec), state, progress, group)));
        }
        {
            GroupCancellation cancellation(self.context(), group);
            bool ended = co_await group->finished;
            (void)ended;
        }
        std::exception_ptr failure;
        {
            std::lock_guard guard(group->mutex);
            failure = group->failure;
            results = std::move(group->results);
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    for (ModelSpec& spec : sequential) {
        Task<Loaded> loading = loadOne(std::move(spec), state, progress);
        Loaded loaded = co_await loading;
        results.push_back(std::move(loaded));
    }

    progress(1.0, "Ready");
    AudioSupportLog::modelLoader().info("All models loaded");
    co_return sortedByRole(results);
}

} // namespace AudioCommon
