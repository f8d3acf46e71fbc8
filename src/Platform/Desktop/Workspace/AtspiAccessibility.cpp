// AtspiAccessibility.cpp - a bounded walk of the application's accessible tree.
#include "Platform/Desktop/Workspace/AtspiAccessibility.h"

#include "Platform/Desktop/Paste/PasteShortcut.h"
#include "Platform/Foundation/Logger.h"

#include <atspi/atspi.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace Platform::Desktop {

namespace {

    using Clock = std::chrono::steady_clock;

    // Bounds for applications with huge trees (long lists, big tables): the focus is rarely hidden there.
    constexpr int maxVisited = 4000;
    constexpr int maxChildren = 256;

    // Owns one GObject reference.
    template <typename T> struct Ref {
        T* object = nullptr;
        explicit Ref(T* o = nullptr)
            : object(o)
        {
        }
        Ref(Ref&& other) noexcept
            : object(std::exchange(other.object, nullptr))
        {
        }
        Ref& operator=(Ref&& other) noexcept
        {
            std::swap(object, other.object);
            return *this;
        }
        ~Ref()
        {
            if (object)
                g_object_unref(object);
        }
        T* get() const { return object; }
        explicit operator bool() const { return object != nullptr; }
    };

    // Swallows a GError; true when there was none.
    bool ok(GError*& error)
    {
        if (!error)
            return true;
        g_error_free(error);
        error = nullptr;
        return false;
    }

    bool sessionHasAccessibilityBus()
    {
        return std::getenv("AT_SPI_BUS_ADDRESS") || std::getenv("DBUS_SESSION_BUS_ADDRESS") || std::getenv("DISPLAY");
    }

    // libatspi's connection runs on a context of its own, pumped before each query: its caches follow
    // applications coming and going only through the signals it dispatches there, and pumping the
    // default context could run the application's event loop re-entrantly.
    GMainContext* initialise()
    {
        static GMainContext* context = []() -> GMainContext* {
            if (!sessionHasAccessibilityBus())
                return nullptr;
            const int result = atspi_init();
            if (result != 0 && result != 1)
                return nullptr;
            GMainContext* own = g_main_context_new();
            atspi_set_main_context(own);
            return own;
        }();
        return context;
    }

    struct Walk {
        Clock::time_point deadline;
        int visited = 0;
        // The AT-SPI role of the element found.
        AtspiRole focusedRole = ATSPI_ROLE_INVALID;
        bool expired() const { return Clock::now() >= deadline || visited >= maxVisited; }
    };

    // Calls `visit` with each readable child of `parent`, in order, until it returns true or the walk runs
    // out. Nothing is visited when the children cannot be counted or number more than `limit`.
    template <class Visit> void forEachChild(AtspiAccessible* parent, gint limit, const Walk& walk, Visit visit)
    {
        GError* error = nullptr;
        const gint count = atspi_accessible_get_child_count(parent, &error);
        if (!ok(error) || count > limit)
            return;
        for (gint i = 0; i < count && !walk.expired(); ++i) {
            Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent, i, &error));
            if (!ok(error) || !child)
                continue;
            if (visit(child.get()))
                return;
        }
    }

    std::optional<FocusedElement> describe(AtspiAccessible* element, AtspiStateSet* states, Walk& walk)
    {
        GError* error = nullptr;
        const AtspiRole role = atspi_accessible_get_role(element, &error);
        if (!ok(error))
            return std::nullopt;
        walk.focusedRole = role;
        FocusedElement focused;
        focused.role = AtspiAccessibility::roleName(role, atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE));
        if (atspi_state_set_contains(states, ATSPI_STATE_EDITABLE)) {
            AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(element);
            focused.valueSettable = editable != nullptr;
            if (editable)
                g_object_unref(editable);
        }
        return focused;
    }

    std::optional<FocusedElement> findFocused(AtspiAccessible* node, Walk& walk, bool isRoot)
    {
        if (walk.expired())
            return std::nullopt;
        ++walk.visited;
        Ref<AtspiStateSet> states(atspi_accessible_get_state_set(node));
        if (!states)
            return std::nullopt;
        if (!isRoot && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
            return describe(node, states.get(), walk);
        // Hidden subtrees cannot hold the focus; the application object itself reports no states.
        if (!isRoot && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            return std::nullopt;
        std::optional<FocusedElement> found;
        forEachChild(node, maxChildren, walk, [&](AtspiAccessible* child) {
            found = findFocused(child, walk, false);
            return found.has_value();
        });
        return found;
    }

} // namespace

std::string AtspiAccessibility::roleName(int atspiRole, bool multiLine)
{
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return std::string(ElementRole::textField);
    case ATSPI_ROLE_COMBO_BOX:
        return std::string(ElementRole::comboBox);
    // Toolkits mark multi-line text; not all of them mark single-line text.
    case ATSPI_ROLE_TEXT:
        return std::string(multiLine ? ElementRole::textArea : ElementRole::textField);
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return std::string(ElementRole::textArea);
    default: {
        gchar* name = atspi_role_get_name(static_cast<AtspiRole>(atspiRole));
        std::string result = name ? name : "unknown";
        g_free(name);
        return result;
    }
    }
}

namespace {

    // Readies libatspi for one bounded query; the desktop (the registry's list of applications),
    // or none without an accessibility bus.
    Ref<AtspiAccessible> startQuery(Platform::Async::Duration timeout)
    {
        GMainContext* context = initialise();
        if (!context)
            return Ref<AtspiAccessible>();
        while (g_main_context_iteration(context, FALSE)) { }
        const auto milliseconds
            = std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
        atspi_set_timeout(static_cast<gint>(milliseconds), static_cast<gint>(milliseconds));
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        // The list of applications is cached; ask the registry afresh.
        if (desktop)
            atspi_accessible_clear_cache(desktop.get());
        return desktop;
    }

    std::string takeString(gchar* text)
    {
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

    // The focused element inside one of the application's active windows.
    std::optional<FocusedElement> findFocusedInActiveWindow(AtspiAccessible* application, Walk& walk)
    {
        std::optional<FocusedElement> found;
        forEachChild(application, maxChildren, walk, [&](AtspiAccessible* window) {
            Ref<AtspiStateSet> states(atspi_accessible_get_state_set(window));
            if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE))
                return false;
            // A window may itself be the focused control (a lone top-level text field).
            found = findFocused(window, walk, false);
            return found.has_value();
        });
        return found;
    }

    // Asks the registry afresh and calls `visit` with each application on the bus, in order, until it
    // returns true or the walk runs out.
    template <class Visit> void forEachApplication(Platform::Async::Duration timeout, const Walk& walk, Visit visit)
    {
        if (Ref<AtspiAccessible> desktop = startQuery(timeout))
            forEachChild(desktop.get(), std::numeric_limits<gint>::max(), walk, std::move(visit));
    }

} // namespace

std::optional<FocusedApplication> AtspiAccessibility::focusedApplication(Platform::Async::Duration timeout)
{
    Walk walk { Clock::now() + timeout };
    std::optional<FocusedApplication> result;
    forEachApplication(timeout, walk, [&](AtspiAccessible* application) {
        std::optional<FocusedElement> element = findFocusedInActiveWindow(application, walk);
        if (!element)
            return false;
        GError* error = nullptr;
        FocusedApplication found;
        found.processIdentifier = atspi_accessible_get_process_id(application, &error);
        if (!ok(error))
            return true; // the focused application cannot be named: no answer
        found.name = takeString(atspi_accessible_get_name(application, &error));
        ok(error);
        found.toolkit = takeString(atspi_accessible_get_toolkit_name(application, &error));
        ok(error);
        found.isTerminal = walk.focusedRole == ATSPI_ROLE_TERMINAL
            || (!found.name.empty() && PasteShortcut::isTerminalClass(found.name));
        found.element = std::move(*element);
        result = std::move(found);
        return true;
    });
    return result;
}

std::optional<FocusedElement> AtspiAccessibility::focusedElement(
    std::int64_t processIdentifier, Platform::Async::Duration timeout)
{
    if (processIdentifier <= 0)
        return std::nullopt;
    Walk walk { Clock::now() + timeout };
    std::optional<FocusedElement> result;
    forEachApplication(timeout, walk, [&](AtspiAccessible* application) {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(application, &error);
        if (!ok(error) || static_cast<std::int64_t>(pid) != processIdentifier)
            return false;
        result = findFocused(application, walk, true);
        return result.has_value();
    });
    return result;
}

} // namespace Platform::Desktop
