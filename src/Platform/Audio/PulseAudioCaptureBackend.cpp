// PulseAudioCaptureBackend.cpp - device listing and change subscriptions over a shared connection.
#include "Platform/Audio/PulseAudioCaptureBackend.h"

#include "Platform/Audio/AudioBackendError.h"
#include "Platform/Audio/PulseAudioCaptureStream.h"
#include "Platform/Audio/PulseConnection.h"

#include <map>

namespace Platform::Audio {

// Owned by the backend; subscriptions hold it weakly. Everything below the connection is touched
// only under the connection's loop lock.
struct PulseAudioCaptureBackend::Shared {
    explicit Shared(const std::string& clientName)
        : connection("audio.devices", clientName)
    {
    }

    PulseConnection connection;
    // Keyed in ascending order of subscription, which is also the order of notification.
    std::map<std::uint64_t, std::function<void(const AudioDeviceChange&)>> subscribers;
    // Keys are never reused, so a token kept from before a server loss cannot remove a later
    // subscriber: after keys 1 and 2 were cleared the next one is 3, and erasing 1 does nothing.
    std::uint64_t nextSubscriber = 1;
    // Whether the current context has been asked for events; one server subscription feeds every
    // entry in `subscribers`.
    bool subscribed = false;

    void notify(const AudioDeviceChange& change)
    {
        // A callback may unsubscribe itself (or another): walk a snapshot of the keys.
        std::vector<std::uint64_t> keys;
        keys.reserve(subscribers.size());
        for (const auto& entry : subscribers)
            keys.push_back(entry.first);
        for (std::uint64_t key : keys) {
            // Looked up again on each step, because an earlier callback may have erased this
            // entry.
            auto found = subscribers.find(key);
            if (found == subscribers.end())
                continue;
            // A copy, so a callback that erases its own entry does not destroy the function object
            // it is running in.
            auto callback = found->second;
            callback(change);
        }
    }
};

namespace {

    // Collects the replies of one inputDevices() call. It lives on that call's stack while the
    // loop thread fills it in through `userdata`, so both operations must be finished or cancelled
    // before the call returns.
    struct DeviceQuery {
        PulseConnection* connection = nullptr;
        std::vector<AudioInputDevice> devices;
        std::string defaultSource;
        bool listDone = false;
        bool serverDone = false;
    };

    // Called once per source with `eol` 0, then a last time with a non-zero `eol` and no info:
    // positive at the end of the list, negative on an error. Both ends count as done, so a failed
    // listing does not hold the caller until the time-out.
    void sourceListed(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* query = static_cast<DeviceQuery*>(userdata);
        if (info && info->sample_spec.channels >= 1) {
            AudioInputDevice device;
            // The same index that subscription events carry, so a change's deviceId can be matched
            // with a listed device.
            device.id = info->index;
            device.name = info->description ? info->description : "";
            device.uid = info->name ? info->name : "";
            device.nominalSampleRate = info->sample_spec.rate;
            device.inputChannelCount = info->sample_spec.channels;
            // A monitor source records what a sink plays; for other sources this field is
            // PA_INVALID_INDEX.
            device.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            query->devices.push_back(std::move(device));
        }
        if (eol != 0) {
            query->listDone = true;
            query->connection->signal();
        }
    }

    void serverInfoArrived(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* query = static_cast<DeviceQuery*>(userdata);
        if (info && info->default_source_name)
            query->defaultSource = info->default_source_name;
        // Set even when there is no info or no default source; the device list is then returned
        // with nothing marked as default.
        query->serverDone = true;
        query->connection->signal();
    }

    // Splits the event word into what it concerns and what happened. A new source with index 7
    // becomes deviceAdded with id 7; an event about the server itself keeps the initial
    // serverChanged with id 0, and other facilities are dropped.
    void subscriptionEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata)
    {
        auto* shared = static_cast<PulseAudioCaptureBackend::Shared*>(userdata);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        AudioDeviceChange change { AudioDeviceChange::Kind::serverChanged, 0 };
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            change.deviceId = index;
            change.kind = what == PA_SUBSCRIPTION_EVENT_NEW ? AudioDeviceChange::Kind::deviceAdded
                : what == PA_SUBSCRIPTION_EVENT_REMOVE      ? AudioDeviceChange::Kind::deviceRemoved
                                                            : AudioDeviceChange::Kind::deviceChanged;
        } else if (facility != PA_SUBSCRIPTION_EVENT_SERVER) {
            return;
        }
        shared->notify(change);
    }

} // namespace

PulseAudioCaptureBackend::PulseAudioCaptureBackend()
    : PulseAudioCaptureBackend(Options {})
{
}

PulseAudioCaptureBackend::PulseAudioCaptureBackend(Options options)
    : m_options(std::move(options))
    , m_shared(std::make_shared<Shared>(m_options.clientName))
{
    // A raw pointer on purpose: the handler is stored in the connection that Shared owns, and a
    // shared_ptr there would keep Shared alive forever.
    Shared* shared = m_shared.get();
    shared->connection.setOnLost([shared] {
        // The subscription died with the context; tell every subscriber once and forget them.
        shared->subscribed = false;
        shared->notify({ AudioDeviceChange::Kind::serverLost, 0 });
        shared->subscribers.clear();
    });
}

PulseAudioCaptureBackend::~PulseAudioCaptureBackend()
{
    PulseConnection::Lock lock(m_shared->connection);
    // The handler uses the subscriber map, which is declared after the connection and so destroyed
    // before it; detach it first.
    m_shared->connection.setOnLost(nullptr);
    m_shared->subscribers.clear();
}

// Sends both queries at once and waits for the two replies together. A failed connection gives an
// empty list, unlike subscribeDeviceChanges(), which lets the error through. On a time-out the
// devices received so far are returned.
std::vector<AudioInputDevice> PulseAudioCaptureBackend::inputDevices()
{
    PulseConnection& connection = m_shared->connection;
    PulseConnection::Lock lock(connection);
    try {
        connection.connect(m_options.queryTimeout);
    } catch (const AudioBackendError&) {
        return {};
    }
    DeviceQuery query;
    query.connection = &connection;
    pa_operation* server = pa_context_get_server_info(connection.context(), &serverInfoArrived, &query);
    pa_operation* list = pa_context_get_source_info_list(connection.context(), &sourceListed, &query);
    // A request that could not be sent (null operation) counts as answered, and a lost connection
    // ends the wait, since no reply would come any more.
    connection.wait(
        [&] { return ((!server || query.serverDone) && (!list || query.listDone)) || !connection.isReady(); },
        m_options.queryTimeout);
    // Cancelled operations call back no more, so `query` may go out of scope.
    for (pa_operation* operation : { server, list }) {
        if (operation) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
    }
    // Done after the wait because the default's name may arrive after the list.
    for (AudioInputDevice& device : query.devices)
        device.isDefault = !query.defaultSource.empty() && device.uid == query.defaultSource;
    return query.devices;
}

std::unique_ptr<AudioCaptureStream> PulseAudioCaptureBackend::makeCaptureStream(AudioCaptureRequest request)
{
    return std::make_unique<PulseAudioCaptureStream>(std::move(request), m_options.clientName, m_options.startTimeout);
}

AudioDeviceSubscription PulseAudioCaptureBackend::subscribeDeviceChanges(
    std::function<void(const AudioDeviceChange&)> callback)
{
    PulseConnection& connection = m_shared->connection;
    PulseConnection::Lock lock(connection);
    // Also reopens a connection lost earlier. If it throws, no subscriber has been added.
    connection.connect(m_options.queryTimeout);
    if (!m_shared->subscribed) {
        pa_context_set_subscribe_callback(connection.context(), &subscriptionEvent, m_shared.get());
        pa_operation* operation = pa_context_subscribe(connection.context(),
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
            nullptr);
        // `subscribed` is still false here, so the next call tries again.
        if (!operation)
            throw AudioBackendError(AudioBackendError::Kind::serverUnavailable,
                "The audio server refused a request (" + connection.lastError() + ").");
        // Gives up only our reference; the request itself goes on.
        pa_operation_unref(operation);
        m_shared->subscribed = true;
    }
    const std::uint64_t key = m_shared->nextSubscriber++;
    m_shared->subscribers.emplace(key, std::move(callback));
    // Weak, so a token may outlive the backend; resetting it then does nothing.
    std::weak_ptr<Shared> weak = m_shared;
    return AudioDeviceSubscription([weak, key] {
        if (auto shared = weak.lock()) {
            // Declared after `shared` and so released first: if this is the last owner, the
            // connection is unlocked before it is destroyed.
            PulseConnection::Lock lock(shared->connection);
            shared->subscribers.erase(key);
        }
    });
}

} // namespace Platform::Audio
