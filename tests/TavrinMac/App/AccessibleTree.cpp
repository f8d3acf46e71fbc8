// AccessibleTree.cpp - a bounded walk of the AT-SPI tree.
#include "AccessibleTree.h"

#include <atspi/atspi.h>

#include <functional>

namespace Tavrin::Testing::AccessibleTree {

namespace {

    // libatspi's connection runs on a context of its own, pumped before each walk: its caches follow
    // windows coming and going only through the signals it dispatches there.
    void ensureInitialised()
    {
        static GMainContext* const context = [] {
            atspi_init();
            GMainContext* own = g_main_context_new();
            atspi_set_main_context(own);
            return own;
        }();
        while (g_main_context_iteration(context, FALSE)) { }
    }

    std::string nameOf(AtspiAccessible* accessible)
    {
        GError* error = nullptr;
        gchar* name = atspi_accessible_get_name(accessible, &error);
        std::string result = name ? name : "";
        g_free(name);
        if (error)
            g_error_free(error);
        return result;
    }

    // Visits `node` and what lies under it, depth first, until `visit` returns true; returns whether it did.
    bool descendFrom(AtspiAccessible* node, const std::function<bool(AtspiAccessible*)>& visit)
    {
        bool found = false;
        const std::function<void(AtspiAccessible*, int)> descend = [&](AtspiAccessible* node, int depth) {
            if (found || depth > 25)
                return;
            if (visit(node)) {
                found = true;
                return;
            }
            GError* error = nullptr;
            const gint count = atspi_accessible_get_child_count(node, &error);
            if (error) {
                g_error_free(error);
                return;
            }
            for (gint i = 0; i < count && i < 500 && !found; ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
                if (!child)
                    continue;
                descend(child, depth + 1);
                g_object_unref(child);
            }
        };
        descend(node, 0);
        return found;
    }

    // Visits the accessibles of `pid` until `visit` returns true; returns whether it did.
    bool walk(pid_t pid, const std::function<bool(AtspiAccessible*)>& visit)
    {
        ensureInitialised();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop)
            return false;
        atspi_accessible_clear_cache(desktop);
        bool found = false;
        GError* error = nullptr;
        const gint apps = atspi_accessible_get_child_count(desktop, &error);
        for (gint i = 0; i < apps && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (!app)
                continue;
            if (pid_t(atspi_accessible_get_process_id(app, nullptr)) == pid) {
                // Read the tree afresh: no GLib loop runs here to keep libatspi's cache current.
                atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
                atspi_accessible_clear_cache(app);
                found = descendFrom(app, visit);
            }
            g_object_unref(app);
        }
        if (error)
            g_error_free(error);
        g_object_unref(desktop);
        return found;
    }

} // namespace

std::vector<std::string> names(pid_t pid)
{
    std::vector<std::string> result;
    walk(pid, [&](AtspiAccessible* node) {
        const std::string name = nameOf(node);
        if (!name.empty())
            result.push_back(name);
        return false;
    });
    return result;
}

std::vector<std::string> namesWithin(pid_t pid, const std::string& container)
{
    std::vector<std::string> result;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) != container)
            return false;
        descendFrom(node, [&](AtspiAccessible* inner) {
            const std::string name = nameOf(inner);
            if (!name.empty())
                result.push_back(name);
            return false;
        });
        return true;
    });
    return result;
}

std::string listing(pid_t pid)
{
    std::string result = "[";
    for (const std::string& name : names(pid))
        result += name + "; ";
    return result + "] ";
}

std::string applications()
{
    ensureInitialised();
    std::string result;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return "no desktop";
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < apps; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app)
            continue;
        result += nameOf(app) + " (" + std::to_string(atspi_accessible_get_process_id(app, nullptr)) + ") ";
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return result;
}

std::size_t size(pid_t pid)
{
    std::size_t count = 0;
    walk(pid, [&](AtspiAccessible*) {
        ++count;
        return false;
    });
    return count;
}

bool contains(pid_t pid, const std::string& name)
{
    return walk(pid, [&](AtspiAccessible* node) { return nameOf(node) == name; });
}

namespace {

    bool pressFirstNamed(AtspiAccessible* root, const std::string& name)
    {
        bool pressed = false;
        descendFrom(root, [&](AtspiAccessible* node) {
            if (nameOf(node) != name)
                return false;
            AtspiAction* action = atspi_accessible_get_action_iface(node);
            if (action) {
                pressed = atspi_action_do_action(action, 0, nullptr);
                g_object_unref(action);
            }
            return true;
        });
        return pressed;
    }

} // namespace

bool press(pid_t pid, const std::string& name)
{
    bool pressed = false;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) != name)
            return false;
        pressed = pressFirstNamed(node, name);
        return true;
    });
    return pressed;
}

bool pressWithin(pid_t pid, const std::string& container, const std::string& name)
{
    bool pressed = false;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) != container)
            return false;
        pressed = pressFirstNamed(node, name);
        return true;
    });
    return pressed;
}

namespace {

    std::optional<Extents> extentsOf(AtspiAccessible* node)
    {
        AtspiComponent* component = atspi_accessible_get_component_iface(node);
        if (!component)
            return std::nullopt;
        GError* error = nullptr;
        AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        if (error)
            g_error_free(error);
        std::optional<Extents> result;
        if (rect && rect->width > 0 && rect->height > 0)
            result = Extents { rect->x, rect->y, rect->width, rect->height };
        g_free(rect);
        return result;
    }

} // namespace

std::optional<Extents> extents(pid_t pid, const std::string& name)
{
    std::optional<Extents> result;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) == name)
            result = extentsOf(node);
        return result.has_value();
    });
    return result;
}

std::vector<Extents> allExtents(pid_t pid, const std::string& name)
{
    std::vector<Extents> result;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) == name)
            if (const std::optional<Extents> found = extentsOf(node))
                result.push_back(*found);
        return false;
    });
    return result;
}

std::optional<Extents> windowExtents(pid_t pid, const std::string& name)
{
    std::optional<Extents> result;
    // The first node visited is the application; its children are the windows.
    walk(pid, [&](AtspiAccessible* application) {
        const gint count = atspi_accessible_get_child_count(application, nullptr);
        for (gint i = 0; i < count && !result; ++i) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
            if (!window)
                continue;
            if (descendFrom(window, [&](AtspiAccessible* node) { return nameOf(node) == name; }))
                result = extentsOf(window);
            g_object_unref(window);
        }
        return true;
    });
    return result;
}

std::optional<bool> checked(pid_t pid, const std::string& name)
{
    std::optional<bool> result;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) != name)
            return false;
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        result = states && atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        if (states)
            g_object_unref(states);
        return true;
    });
    return result;
}

std::optional<std::string> text(pid_t pid, const std::string& name)
{
    std::optional<std::string> result;
    walk(pid, [&](AtspiAccessible* node) {
        if (nameOf(node) != name)
            return false;
        AtspiText* text = atspi_accessible_get_text_iface(node);
        if (!text)
            return false;
        gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
        result = content ? content : "";
        g_free(content);
        g_object_unref(text);
        return true;
    });
    return result;
}

} // namespace Tavrin::Testing::AccessibleTree
