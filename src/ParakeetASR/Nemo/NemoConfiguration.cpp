// NemoConfiguration.cpp - YAML to JSON values, bounded in depth and in node count (aliases could
// otherwise expand exponentially), then the checkpoint configuration's reader.
#include "ParakeetASR/Nemo/NemoConfiguration.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <regex>

namespace ParakeetASR::Nemo {

namespace {

    using Json = nlohmann::json;
    using Networks::ModelFolderError;

    constexpr int maxDepth = 32;
    constexpr std::size_t maxNodes = 1 << 18;

    class Converter {
    public:
        explicit Converter(std::string fileName)
            : m_file(std::move(fileName))
        {
        }

        Json convert(const YAML::Node& node, int depth)
        {
            if (depth > maxDepth)
                fail("is nested more than " + std::to_string(maxDepth) + " levels deep");
            if (++m_nodes > maxNodes)
                fail("holds more than " + std::to_string(maxNodes) + " values");
            switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return nullptr;
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence: {
                Json list = Json::array();
                for (const YAML::Node& item : node)
                    list.push_back(convert(item, depth + 1));
                return list;
            }
            case YAML::NodeType::Map: {
                Json map = Json::object();
                for (const auto& item : node) {
                    if (!item.first.IsScalar())
                        fail("holds a key that is not a name");
                    map[item.first.Scalar()] = convert(item.second, depth + 1);
                }
                return map;
            }
            }
            return nullptr;
        }

        [[noreturn]] void fail(const std::string& problem) const { throw ModelFolderError(m_file + ": " + problem); }

    private:
        // YAML 1.2 core schema for plain scalars; quoted ones stay text.
        static Json scalar(const YAML::Node& node)
        {
            const std::string& text = node.Scalar();
            if (node.Tag() == "!")
                return text;
            static const std::regex integer("[-+]?[0-9]+");
            static const std::regex real("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
            if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
                return nullptr;
            if (text == "true" || text == "True" || text == "TRUE")
                return true;
            if (text == "false" || text == "False" || text == "FALSE")
                return false;
            if (text.size() < 64 && std::regex_match(text, integer)) {
                errno = 0;
                const long long value = std::strtoll(text.c_str(), nullptr, 10);
                if (errno != ERANGE)
                    return value;
            }
            if (text.size() < 64 && std::regex_match(text, real)) {
                const double value = std::strtod(text.c_str(), nullptr);
                if (std::isfinite(value))
                    return value;
            }
            // Infinities, NaN and out-of-range numbers stay text, which every numeric check refuses.
            return text;
        }

        std::string m_file;
        std::size_t m_nodes = 0;
    };

} // namespace

Json readNemoYaml(const std::string& yaml, const std::string& fileName)
{
    Converter converter(fileName);
    Json root;
    try {
        root = converter.convert(YAML::Load(yaml), 0);
    } catch (const YAML::Exception& error) {
        converter.fail(std::string("not valid YAML (") + error.what() + ")");
    }
    if (!root.is_object())
        converter.fail("not a mapping of sections");
    return root;
}

NemoConfiguration readNemoConfiguration(const std::string& yaml, const std::string& fileName)
{
    Converter converter(fileName);
    const Json root = readNemoYaml(yaml, fileName);
    NemoConfiguration configuration;
    configuration.checkpoint = Networks::CheckpointConfig::fromJson(root, fileName);

    const auto joint = root.find("joint");
    if (joint != root.end() && joint->is_object()) {
        const auto list = joint->find("vocabulary");
        if (list != joint->end() && !list->is_null()) {
            if (!list->is_array())
                converter.fail("'joint.vocabulary' must be a list of pieces");
            std::vector<std::string> pieces;
            for (const Json& piece : *list) {
                if (!piece.is_string())
                    converter.fail("'joint.vocabulary' must be a list of pieces");
                pieces.push_back(piece.get<std::string>());
            }
            configuration.vocabulary = std::move(pieces);
        }
    }
    const auto tokenizer = root.find("tokenizer");
    if (tokenizer != root.end() && tokenizer->is_object()) {
        const auto path = tokenizer->find("model_path");
        if (path != tokenizer->end() && path->is_string() && path->get<std::string>().starts_with("nemo:"))
            configuration.tokenizerMember = path->get<std::string>().substr(5);
    }
    return configuration;
}

} // namespace ParakeetASR::Nemo
