// Module.cpp - parameter tree walking, collection, update and freezing.
#include "Platform/Tensor/nn/Module.h"

#include "Platform/Foundation/Invariant.h"

namespace Platform::Tensor::nn {
namespace {

    // Stores a module's parameters in keyed slots and its children under keys, and addresses the
    // whole tree by dotted names such as "block.weight". Collection reads through visit and update
    // writes through indexSlots; both build names the same way, so a map from parameters() can go
    // back into update(). Freezing only sets a flag that trainableParameters() filters on; it does
    // not stop update() or setParameter() from writing.
    std::string joined(const std::string& prefix, const std::string& key)
    {
        return prefix.empty() ? key : prefix + "." + key;
    }

    std::string shapeText(const Shape& shape)
    {
        std::string text = "[";
        for (std::size_t i = 0; i < shape.size(); ++i)
            text += (i ? ", " : "") + std::to_string(shape[i]);
        return text + "]";
    }

} // namespace

Module::~Module() = default;

bool Module::validParameter(const Module&, std::string_view, const Tensor&) { return true; }

// The key is local to the owner, so the flag has to be looked up there and not on the module where
// the walk began.
bool Module::trainableParameter(const Module& owner, std::string_view key, const Tensor&)
{
    return !owner.isFrozen(key);
}

// Goes depth first, a module's own parameters before its children. Children are never null because
// registration and replacement reject null.
void Module::visit(
    const std::string& prefix, const std::function<void(const std::string&, const Module&, const Slot&)>& visitor) const
{
    for (const Slot& slot : m_parameters)
        visitor(joined(prefix, slot.key), *this, slot);
    for (const auto& [key, child] : m_children)
        child->visit(joined(prefix, key), visitor);
}

// The index holds raw pointers into the slots, so use it at once, before the tree changes.
void Module::indexSlots(const std::string& prefix, std::map<std::string, Slot*>& index)
{
    for (Slot& slot : m_parameters)
        index[joined(prefix, slot.key)] = &slot;
    for (const auto& [key, child] : m_children)
        child->indexSlots(joined(prefix, key), index);
}

ParameterMap Module::parameters() const { return filterMap(validParameter); }

ParameterMap Module::trainableParameters() const { return filterMap(trainableParameter); }

// An empty map function keeps the tensor as it is; the copy shares storage with the model until
// one side is written.
ParameterMap Module::filterMap(const Filter& filter, const Map& map) const
{
    ParameterMap result;
    visit({}, [&](const std::string& name, const Module& owner, const Slot& slot) {
        if (filter(owner, slot.key, slot.value))
            result.insert_or_assign(name, map ? map(slot.value) : slot.value);
    });
    return result;
}

// Checks all names and shapes before the first assignment, so a thrown UpdateError leaves the
// parameters unchanged.
void Module::update(const ParameterMap& parameters, Verify verify)
{
    std::map<std::string, Slot*> index;
    indexSlots({}, index);
    for (const auto& [name, value] : parameters) {
        const auto found = index.find(name);
        if (found == index.end()) {
            if (contains(verify, Verify::noUnusedKeys))
                throw UpdateError(UpdateError::Kind::unusedKey, name);
            continue;
        }
        // Element types are not compared; the slot takes the type of the new value.
        if (contains(verify, Verify::shapeMismatch) && found->second->value.shape() != value.shape())
            throw UpdateError(UpdateError::Kind::shapeMismatch, name,
                "expected " + shapeText(found->second->value.shape()) + ", got " + shapeText(value.shape()));
    }
    if (contains(verify, Verify::allModelKeysSet)) {
        for (const auto& [name, slot] : index)
            if (!parameters.contains(name))
                throw UpdateError(UpdateError::Kind::missingKey, name);
    }
    // Names tolerated by the first pass are skipped again here. Only the value is assigned, so the
    // frozen flag survives.
    for (const auto& [name, value] : parameters) {
        const auto found = index.find(name);
        if (found != index.end())
            found->second->value = value;
    }
}

void Module::freeze(Recursion recursion)
{
    for (Slot& slot : m_parameters)
        slot.frozen = true;
    if (recursion == Recursion::recursive)
        for (const auto& [key, child] : m_children)
            child->freeze(recursion);
}

// Clears the flag whoever set it: a recursive call also releases children that were frozen on
// their own.
void Module::unfreeze(Recursion recursion)
{
    for (Slot& slot : m_parameters)
        slot.frozen = false;
    if (recursion == Recursion::recursive)
        for (const auto& [key, child] : m_children)
            child->unfreeze(recursion);
}

// An unknown key counts as not frozen, whereas parameter() stops the program.
bool Module::isFrozen(std::string_view key) const
{
    const Slot* slot = findSlot(key);
    return slot != nullptr && slot->frozen;
}

bool Module::hasParameter(std::string_view key) const { return findSlot(key) != nullptr; }

// The reference is to the slot itself, so a later setParameter() or update() changes what it
// shows.
const Tensor& Module::parameter(std::string_view key) const
{
    const Slot* slot = findSlot(key);
    TAVRIN_INVARIANT(slot != nullptr, "Module::parameter: no parameter under this key");
    return slot->value;
}

// Replaces an existing value only, without comparing shapes, and keeps the frozen flag.
void Module::setParameter(std::string_view key, Tensor value)
{
    Slot* slot = findSlot(key);
    TAVRIN_INVARIANT(slot != nullptr, "Module::setParameter: no parameter under this key");
    slot->value = std::move(value);
}

// Rejecting duplicates makes the first match in findSlot the only one. New parameters start
// unfrozen.
void Module::registerParameter(std::string key, Tensor initial)
{
    TAVRIN_INVARIANT(findSlot(key) == nullptr, "Module: parameter registered twice");
    m_parameters.push_back({ std::move(key), std::move(initial), false });
}

void Module::registerModule(std::string key, std::shared_ptr<Module> module)
{
    TAVRIN_INVARIANT(module != nullptr, "Module: null sub-module");
    for (const auto& child : m_children)
        TAVRIN_INVARIANT(child.first != key, "Module: sub-module registered twice");
    m_children.emplace_back(std::move(key), std::move(module));
}

// Swaps the child in place, so its key and its position in the walk stay the same.
void Module::replaceModule(std::string_view key, std::shared_ptr<Module> module)
{
    TAVRIN_INVARIANT(module != nullptr, "Module: null sub-module");
    for (auto& child : m_children) {
        if (child.first == key) {
            child.second = std::move(module);
            return;
        }
    }
    TAVRIN_INVARIANT(false, "Module::replaceModule: no sub-module under this key");
}

// Returns null for an unknown key and leaves it to the caller whether that is an error.
Module::Slot* Module::findSlot(std::string_view key)
{
    for (Slot& slot : m_parameters)
        if (slot.key == key)
            return &slot;
    return nullptr;
}

const Module::Slot* Module::findSlot(std::string_view key) const
{
    for (const Slot& slot : m_parameters)
        if (slot.key == key)
            return &slot;
    return nullptr;
}

} // namespace Platform::Tensor::nn
