// CompiledModelManifest.cpp - parses and writes model.json, refusing anything outside the format.
#include "Platform/ModelRuntime/CompiledModelManifest.h"

#include "Platform/ModelRuntime/FlexibleShape.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/MLMultiArray.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace Platform::ModelRuntime {

namespace {

    using Json = nlohmann::json;

    [[noreturn]] void invalid(const std::string& detail)
    {
        throw MLModelError(MLModelError::Kind::invalidModel, "model.json: " + detail);
    }

    bool isExtent(const Json& value) { return value.is_number_integer() && value.get<std::int64_t>() >= 1; }

    // A shape list; a dimension written [lower, upper] is a range, recorded in `ranges` (nullptr: ranges
    // are refused) with flexibleExtent in its place.
    std::vector<std::int64_t> parseShape(const Json& shape, const std::string& what, std::vector<ExtentRange>* ranges)
    {
        if (!shape.is_array() || shape.empty())
            invalid(what + " needs a non-empty 'shape' list");
        std::vector<std::int64_t> dimensions;
        std::int64_t count = 1;
        for (const Json& dimension : shape) {
            // The largest extent the dimension takes bounds the element count.
            std::int64_t largest = 1;
            if (dimension.is_array()) {
                if (!ranges)
                    invalid(what + " has a range dimension outside its 'shape'");
                if (dimension.size() != 2 || !isExtent(dimension[0]) || !isExtent(dimension[1])
                    || dimension[0].get<std::int64_t>() > dimension[1].get<std::int64_t>())
                    invalid(what + " has a range dimension that is not [lower, upper] with 1 <= lower <= upper");
                largest = dimension[1].get<std::int64_t>();
                ranges->push_back({ dimensions.size(), dimension[0].get<std::int64_t>(), largest });
                dimensions.push_back(flexibleExtent);
            } else {
                if (!dimension.is_number_integer()
                    || (dimension.get<std::int64_t>() < 1 && dimension.get<std::int64_t>() != flexibleExtent))
                    invalid(what + " has a dimension that is not a positive integer, -1 or a range");
                dimensions.push_back(dimension.get<std::int64_t>());
                largest = std::max<std::int64_t>(dimensions.back(), 1);
            }
            if (largest > MLMultiArray::maxElementCount / count)
                invalid(what + " has a shape with too many elements");
            count *= largest;
        }
        return dimensions;
    }

    // The shape list of `feature` as written in model.json: ranges as [lower, upper].
    Json shapeToJson(const MLFeatureDescription& feature)
    {
        Json shape = feature.shape;
        for (const ExtentRange& range : feature.ranges) {
            if (range.axis < feature.shape.size())
                shape[range.axis] = Json::array({ range.lower, range.upper });
        }
        return shape;
    }

    std::vector<MLFeatureDescription> parseFeatures(const Json& root, const char* key)
    {
        auto it = root.find(key);
        if (it == root.end() || !it->is_array() || it->empty())
            invalid(std::string("'") + key + "' must be a non-empty list");
        std::vector<MLFeatureDescription> features;
        std::set<std::string> names;
        for (const Json& entry : *it) {
            const std::string where = std::string("an entry of '") + key + "'";
            if (!entry.is_object())
                invalid(where + " is not an object");
            auto name = entry.find("name");
            if (name == entry.end() || !name->is_string() || name->get<std::string>().empty())
                invalid(where + " has no name");
            MLFeatureDescription feature;
            feature.name = name->get<std::string>();
            const std::string what = std::string("'") + key + "' entry '" + feature.name + "'";
            if (!names.insert(feature.name).second)
                invalid(what + " is declared twice");

            auto shape = entry.find("shape");
            if (shape == entry.end())
                invalid(what + " needs a non-empty 'shape' list");
            feature.shape = parseShape(*shape, what, &feature.ranges);
            auto enumerated = entry.find("enumeratedShapes");
            if (enumerated != entry.end()) {
                if (!enumerated->is_array() || enumerated->empty())
                    invalid(what + " has an 'enumeratedShapes' entry that is not a non-empty list of shapes");
                for (const Json& alternative : *enumerated) {
                    std::vector<std::int64_t> parsed = parseShape(alternative, what, nullptr);
                    if (feature.accepts(parsed))
                        invalid(what + " lists the shape " + MLMultiArray::describeShape(parsed) + " twice");
                    feature.enumeratedShapes.push_back(std::move(parsed));
                }
            }

            auto dataType = entry.find("dataType");
            if (dataType == entry.end() || !dataType->is_string())
                invalid(what + " needs a 'dataType'");
            auto parsed = dataTypeFromName(dataType->get<std::string>());
            if (!parsed)
                invalid(what + " has unknown dataType '" + dataType->get<std::string>() + "'");
            feature.dataType = *parsed;
            features.push_back(std::move(feature));
        }
        return features;
    }

    bool isPlainFileName(const std::string& name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
            && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
    }

    Json featuresToJson(const std::vector<MLFeatureDescription>& features)
    {
        Json list = Json::array();
        for (const auto& feature : features) {
            Json entry = {
                { "name", feature.name },
                { "shape", shapeToJson(feature) },
                { "dataType", std::string(dataTypeName(feature.dataType)) },
            };
            if (!feature.enumeratedShapes.empty())
                entry["enumeratedShapes"] = feature.enumeratedShapes;
            list.push_back(std::move(entry));
        }
        return list;
    }

} // namespace

CompiledModelManifest CompiledModelManifest::parse(std::string_view text)
{
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded())
        invalid("not valid JSON");
    if (!root.is_object())
        invalid("the top level is not an object");

    auto version = root.find("formatVersion");
    if (version == root.end() || !version->is_number_integer())
        invalid("'formatVersion' must be an integer");
    if (version->get<std::int64_t>() != currentFormatVersion)
        invalid("unsupported format version " + version->dump() + " (this runtime reads version "
            + std::to_string(currentFormatVersion) + ")");

    CompiledModelManifest manifest;
    manifest.formatVersion = currentFormatVersion;
    auto architecture = root.find("architecture");
    if (architecture == root.end() || !architecture->is_string() || architecture->get<std::string>().empty())
        invalid("'architecture' must be a non-empty string");
    manifest.architecture = architecture->get<std::string>();
    manifest.description.inputs = parseFeatures(root, "inputs");
    manifest.description.outputs = parseFeatures(root, "outputs");

    auto weights = root.find("weights");
    if (weights != root.end()) {
        if (!weights->is_array())
            invalid("'weights' must be a list of file names");
        std::set<std::string> seen;
        for (const Json& file : *weights) {
            if (!file.is_string() || !isPlainFileName(file.get<std::string>()))
                invalid("'weights' must hold plain file names inside the model folder");
            if (!seen.insert(file.get<std::string>()).second)
                invalid("weight file '" + file.get<std::string>() + "' is listed twice");
            manifest.weightFiles.push_back(file.get<std::string>());
        }
    }
    return manifest;
}

CompiledModelManifest CompiledModelManifest::read(const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / fileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw MLModelError(MLModelError::Kind::io, "No model.json in '" + folder.string() + "'");
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        throw MLModelError(MLModelError::Kind::io, "Cannot read '" + file.string() + "': " + error.message());
    if (size > maxFileSize)
        throw MLModelError(MLModelError::Kind::io, "'" + file.string() + "' is too large for a model.json");
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    if (stream.is_open())
        text << stream.rdbuf();
    if (!stream.is_open() || stream.bad())
        throw MLModelError(MLModelError::Kind::io, "Cannot read '" + file.string() + "'");
    return parse(text.str());
}

std::string CompiledModelManifest::toJson() const
{
    Json root = {
        { "formatVersion", formatVersion },
        { "architecture", architecture },
        { "inputs", featuresToJson(description.inputs) },
        { "outputs", featuresToJson(description.outputs) },
        { "weights", weightFiles },
    };
    return root.dump(2) + "\n";
}

void CompiledModelManifest::write(const std::filesystem::path& folder) const
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw MLModelError(MLModelError::Kind::io, "Cannot create '" + folder.string() + "': " + error.message());
    const std::filesystem::path file = folder / fileName;
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << toJson();
    stream.close();
    if (!stream)
        throw MLModelError(MLModelError::Kind::io, "Cannot write '" + file.string() + "'");
}

} // namespace Platform::ModelRuntime
