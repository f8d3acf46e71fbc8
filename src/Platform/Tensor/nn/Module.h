// Module.h - base of the layer library: a tree of named parameters and sub-modules.
//
// A parameter's full name joins the keys on its path with dots ("encoder.0.weight"); list members
// are registered under "<list>.<index>". A ParameterMap (dotted name -> tensor) is the flattened
// parameter tree; collection returns one and update() takes one. Frozen parameters stay in the
// tree but are left out of trainableParameters().
// Modules are identities (not copyable); a sub-module is shared between its parent and the typed
// member of the parent class that also points to it. One thread at a time.
#pragma once

#include "Platform/Tensor/Tensor.h"
#include "Platform/Tensor/nn/UpdateError.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Tensor::nn {

using ParameterMap = std::map<std::string, Tensor>;

enum class HasBias { no, yes };
enum class Recursion { thisModuleOnly, recursive };

// Checks a verified update makes; combine with |.
enum class Verify : unsigned {
    none = 0,
    noUnusedKeys = 1, // every name in the update names a parameter of the module
    allModelKeysSet = 2, // every parameter of the module is in the update
    shapeMismatch = 4, // replaced parameters keep their shape
    all = 7,
};
constexpr Verify operator|(Verify a, Verify b) { return Verify(unsigned(a) | unsigned(b)); }
constexpr bool contains(Verify set, Verify check) { return (unsigned(set) & unsigned(check)) != 0; }

class Module {
public:
    // Decides whether a parameter is collected: its owner, its key within the owner, its value.
    using Filter = std::function<bool(const Module& owner, std::string_view key, const Tensor& value)>;
    using Map = std::function<Tensor(const Tensor&)>;

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    virtual ~Module();

    // Filter: every parameter, frozen or not.
    static bool validParameter(const Module& owner, std::string_view key, const Tensor& value);
    // Filter: parameters that are not frozen.
    static bool trainableParameter(const Module& owner, std::string_view key, const Tensor& value);

    // Every parameter of the tree, by dotted name.
    ParameterMap parameters() const;
    ParameterMap trainableParameters() const;
    // The parameters that pass `filter`, each passed through `map` (identity when empty).
    ParameterMap filterMap(const Filter& filter, const Map& map = {}) const;

    // Replaces parameters by dotted name. Checks what `verify` asks for before changing anything
    // and throws UpdateError on the first violation; unverified unknown names are ignored.
    void update(const ParameterMap& parameters, Verify verify = Verify::all);

    void freeze(Recursion recursion = Recursion::recursive);
    void unfreeze(Recursion recursion = Recursion::recursive);
    bool isFrozen(std::string_view key) const;

    // This module's own parameters and children.
    bool hasParameter(std::string_view key) const;
    // The parameter under `key`; an unknown key stops the program.
    const Tensor& parameter(std::string_view key) const;
    // Replaces an existing parameter; an unknown key stops the program.
    void setParameter(std::string_view key, Tensor value);
    const std::vector<std::pair<std::string, std::shared_ptr<Module>>>& children() const { return m_children; }

protected:
    Module() = default;
    // Registration happens in constructors; keys are unique within the module.
    void registerParameter(std::string key, Tensor initial);
    void registerModule(std::string key, std::shared_ptr<Module> module);
    // Registers list members as "<key>.0", "<key>.1", ...
    template <class M> void registerModules(const std::string& key, const std::vector<std::shared_ptr<M>>& modules)
    {
        for (std::size_t i = 0; i < modules.size(); ++i)
            registerModule(key + "." + std::to_string(i), modules[i]);
    }
    // Swaps the sub-module under an existing key.
    void replaceModule(std::string_view key, std::shared_ptr<Module> module);

private:
    struct Slot {
        std::string key;
        Tensor value;
        bool frozen = false;
    };
    // Calls `visit(dottedName, owner, slot)` for every parameter of the tree.
    void visit(const std::string& prefix,
        const std::function<void(const std::string&, const Module&, const Slot&)>& visit) const;
    void indexSlots(const std::string& prefix, std::map<std::string, Slot*>& index);
    Slot* findSlot(std::string_view key);
    const Slot* findSlot(std::string_view key) const;

    std::vector<Slot> m_parameters;
    std::vector<std::pair<std::string, std::shared_ptr<Module>>> m_children;
};

} // namespace Platform::Tensor::nn
