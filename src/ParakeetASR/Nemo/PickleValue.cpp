// PickleValue.cpp - the plain classes' table, the state dict's tensors, and the settings walk, bounded in depth and in
// the values it visits, since memo references may share one value many times over.
#include "ParakeetASR/Nemo/PickleValue.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <set>

namespace ParakeetASR::Nemo::Pickle {

namespace {

    constexpr std::size_t maxSettingDepth = 32;
    constexpr std::size_t maxSettingVisits = 1 << 16;

    constexpr PlainClass plainClassTable[] = {
        { "argparse", "Namespace", Making::emptyThenState },
        { "pyannote.audio.core.task", "Specifications", Making::emptyThenState },
        { "pyannote.audio.core.task", "Problem", Making::fromInteger },
        { "pyannote.audio.core.task", "Resolution", Making::fromInteger },
        { "torch.torch_version", "TorchVersion", Making::fromText },
    };

    class SettingsWalk {
    public:
        SettingsWalk(const std::vector<Value>& values, const std::string& fileName)
            : m_values(values)
            , m_file(fileName)
        {
        }

        std::string name(std::size_t key) const
        {
            const Value& value = m_values[key];
            if (value.kind == Kind::text)
                return value.text;
            if (value.kind == Kind::integer)
                return std::to_string(value.integer);
            fail(std::string("holds a setting named by ") + kindName(value.kind));
        }

        // Plain values under `path`; tensors and classes outside the state dict are not settings.
        void visit(std::size_t index, const std::string& path, std::size_t depth)
        {
            if (depth > maxSettingDepth)
                fail("nests its settings deeper than " + std::to_string(maxSettingDepth) + " levels");
            if (++m_visits > maxSettingVisits)
                fail("holds more than " + std::to_string(maxSettingVisits) + " settings");
            const Value& value = m_values[index];
            CheckpointSetting setting;
            switch (value.kind) {
            case Kind::none:
                break;
            case Kind::boolean:
            case Kind::integer:
                setting.kind
                    = value.kind == Kind::boolean ? CheckpointSetting::Kind::boolean : CheckpointSetting::Kind::integer;
                setting.integer = value.integer;
                break;
            case Kind::real:
                setting.kind = CheckpointSetting::Kind::real;
                setting.real = value.real;
                break;
            case Kind::text:
                setting.kind = CheckpointSetting::Kind::text;
                setting.text = value.text;
                break;
            case Kind::tuple:
            case Kind::list:
                for (std::size_t i = 0; i < value.items.size(); ++i)
                    visit(value.items[i], path + "." + std::to_string(i), depth + 1);
                return;
            case Kind::dict:
            case Kind::orderedDict:
                for (std::size_t i = 0; i + 1 < value.items.size(); i += 2)
                    visit(value.items[i + 1], path + "." + name(value.items[i]), depth + 1);
                return;
            case Kind::object:
                // Its attributes, or the text or integer it was made from, stand under its own path.
                if (value.items.size() == 1)
                    visit(value.items[0], path, depth + 1);
                return;
            default:
                return;
            }
            m_found[path] = std::move(setting);
        }

        std::map<std::string, CheckpointSetting> found() && { return std::move(m_found); }

    private:
        [[noreturn]] void fail(const std::string& problem) const
        {
            throw Networks::ModelFolderError(m_file + ": " + problem);
        }

        const std::vector<Value>& m_values;
        const std::string& m_file;
        std::size_t m_visits = 0;
        std::map<std::string, CheckpointSetting> m_found;
    };

} // namespace

std::span<const PlainClass> plainClasses() { return plainClassTable; }

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::none:
        return "None";
    case Kind::boolean:
        return "a boolean";
    case Kind::integer:
        return "an integer";
    case Kind::real:
        return "a float";
    case Kind::text:
        return "text";
    case Kind::tuple:
        return "a tuple";
    case Kind::list:
        return "a list";
    case Kind::dict:
        return "a dict";
    case Kind::orderedDict:
        return "an ordered dict";
    case Kind::orderedDictClass:
        return "the ordered dict class";
    case Kind::rebuildTensor:
        return "the tensor rebuilder";
    case Kind::storageClass:
        return "a storage class";
    case Kind::storage:
        return "a storage";
    case Kind::tensor:
        return "a tensor";
    case Kind::plainClass:
        return "a plain class";
    case Kind::object:
        return "an object";
    }
    return "a value";
}

std::vector<StoredTensor> stateDictTensors(
    const std::vector<Value>& values, std::size_t dict, const std::string& fileName)
{
    auto fail
        = [&fileName](const std::string& problem) { throw Networks::ModelFolderError(fileName + ": " + problem); };
    std::vector<StoredTensor> tensors;
    std::set<std::string> names;
    const Value& stateDict = values[dict];
    for (std::size_t i = 0; i + 1 < stateDict.items.size(); i += 2) {
        const Value& key = values[stateDict.items[i]];
        const Value& item = values[stateDict.items[i + 1]];
        if (key.kind != Kind::text)
            fail("holds a state dict entry whose name is not text");
        if (item.kind != Kind::tensor)
            fail("holds '" + key.text + "', which is " + kindName(item.kind) + ", not a tensor");
        if (!names.insert(key.text).second)
            fail("holds '" + key.text + "' twice");
        StoredTensor tensor = item.tensor;
        tensor.name = key.text;
        tensors.push_back(std::move(tensor));
    }
    return tensors;
}

std::map<std::string, CheckpointSetting> collectSettings(
    const std::vector<Value>& values, std::size_t top, std::size_t skipped, const std::string& fileName)
{
    SettingsWalk walk(values, fileName);
    const Value& dict = values[top];
    for (std::size_t i = 0; i + 1 < dict.items.size(); i += 2) {
        if (i != skipped)
            walk.visit(dict.items[i + 1], walk.name(dict.items[i]), 1);
    }
    return std::move(walk).found();
}

} // namespace ParakeetASR::Nemo::Pickle
