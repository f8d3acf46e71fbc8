// MLModel.cpp - loads a compiled model folder and checks every prediction against its declaration.
#include "Platform/ModelRuntime/MLModel.h"

#include "Platform/ModelRuntime/ArchitectureRegistry.h"
#include "Platform/ModelRuntime/CompiledModelManifest.h"
#include "Platform/ModelRuntime/FlexibleShape.h"
#include "Platform/ModelRuntime/MLModelError.h"
#include "Platform/ModelRuntime/NativeNetwork.h"
#include "Platform/ModelRuntime/NativeNetworkContext.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::ModelRuntime {

namespace {

    // Turns a model folder into a runnable network and holds each prediction to the shapes and
    // types the manifest declares. Both load() and prewarm() begin with checkedFolder(), so they
    // refuse the same folders; load() then hands the manifest and weight paths to the
    // architecture's factory, while prewarm() only asks for the weight files to be read ahead. A
    // prediction passes through input checks, a dense copy where one is needed, the network under
    // a mutex, and output checks. Errors from the manifest reader, the factory and the network
    // gain a prefix naming the folder or model.
    MLModelError withContext(const MLModelError& error, const std::string& context)
    {
        // The kind is kept, so callers can still branch on it after the text has grown.
        return MLModelError(error.kind(), context + error.what());
    }

    // Accepts a folder path with or without a trailing slash: both "models/Encoder.mlmodelc" and
    // "models/Encoder.mlmodelc/" give "Encoder".
    std::string modelName(const std::filesystem::path& folder)
    {
        std::filesystem::path path = folder;
        // A path ending in a slash has an empty filename; its parent is the same folder without
        // the slash.
        if (!path.has_filename())
            path = path.parent_path();
        const std::string name = path.filename().string();
        constexpr std::string_view suffix = ".mlmodelc";
        // The strict comparison keeps a folder named just ".mlmodelc" from ending up with an empty
        // name.
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return name.substr(0, name.size() - suffix.size());
        return name;
    }

    // "[1, 1, 576]" or "[1, 20...2000, 80]" for a range dimension.
    std::string describeDeclaredShape(const MLFeatureDescription& feature)
    {
        std::string text = "[";
        for (std::size_t axis = 0; axis < feature.shape.size(); ++axis) {
            if (axis > 0)
                text += ", ";
            // A range is found by its axis, not by its position in the list, because fixed axes
            // have no entry. Shape {1, -1, 80} with the range {1, 20, 2000} prints "[1, 20...2000,
            // 80]"; a flexible axis without a range prints as -1.
            auto range = std::find_if(feature.ranges.begin(), feature.ranges.end(),
                [axis](const ExtentRange& each) { return each.axis == axis; });
            text += range == feature.ranges.end() ? std::to_string(feature.shape[axis])
                                                  : std::to_string(range->lower) + "..." + std::to_string(range->upper);
        }
        return text + "]";
    }

    // The above, or "one of [1, 128, 100], [1, 128, 200]" for a feature with enumerated shapes.
    std::string describeShapes(const MLFeatureDescription& feature)
    {
        if (feature.enumeratedShapes.empty())
            return describeDeclaredShape(feature);
        // The default shape comes first because accepts() takes it as well as the enumerated ones.
        std::string text = "one of " + describeDeclaredShape(feature);
        for (const auto& shape : feature.enumeratedShapes)
            text += ", " + MLMultiArray::describeShape(shape);
        return text;
    }

} // namespace

// Defined here because the header only forward-declares NativeNetwork, and destroying the
// unique_ptr needs the complete type.
MLModel::~MLModel() = default;

namespace {

    // Maps `path` read-only and advises the kernel that it will be needed; unmaps at once. The pages stay in
    // the page cache, not in this process. A file that cannot be mapped is only not read ahead.
    void readAhead(const std::filesystem::path& path)
    {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return;
        struct stat status { };
        // An empty file is skipped because mmap refuses a length of zero.
        if (::fstat(descriptor, &status) == 0 && status.st_size > 0) {
            const auto size = static_cast<std::size_t>(status.st_size);
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
            if (mapped != MAP_FAILED) {
                ::madvise(mapped, size, MADV_WILLNEED);
                ::munmap(mapped, size);
            }
        }
        ::close(descriptor);
    }

    // What load() and prewarm() both check: the folder, its model.json, a registered architecture and
    // every weight file it names.
    struct CheckedFolder {
        CompiledModelManifest manifest;
        NativeNetworkFactory factory;
        std::vector<std::filesystem::path> weightFiles;
    };

    // Checks run from the folder to the manifest, the architecture and then the files, so the
    // message names the first thing that is wrong. The error_code overloads report a path that
    // cannot be examined as missing instead of throwing a filesystem_error, which callers do not
    // expect.
    CheckedFolder checkedFolder(const std::filesystem::path& folder)
    {
        const std::string context = "Cannot load model at '" + folder.string() + "': ";
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            throw MLModelError(MLModelError::Kind::io, context + "no such folder");
        CheckedFolder checked;
        try {
            checked.manifest = CompiledModelManifest::read(folder);
        } catch (const MLModelError& readError) {
            throw withContext(readError, context);
        }
        checked.factory = architectureFactory(checked.manifest.architecture);
        if (!checked.factory)
            throw MLModelError(MLModelError::Kind::unsupportedArchitecture,
                context + "unknown architecture '" + checked.manifest.architecture + "'");
        // The paths keep the manifest's order, and load() passes them to the factory in that
        // order.
        for (const std::string& file : checked.manifest.weightFiles) {
            std::filesystem::path path = folder / file;
            if (!std::filesystem::is_regular_file(path, error))
                throw MLModelError(MLModelError::Kind::io, context + "missing weight file '" + file + "'");
            checked.weightFiles.push_back(std::move(path));
        }
        return checked;
    }

} // namespace

void MLModel::prewarm(const std::filesystem::path& folder)
{
    // Binding the loop to a data member keeps the whole temporary CheckedFolder alive until the
    // loop ends. Returning the list by reference from a member function instead could leave it
    // dangling.
    for (const std::filesystem::path& file : checkedFolder(folder).weightFiles)
        readAhead(file);
}

std::unique_ptr<MLModel> MLModel::load(const std::filesystem::path& folder, MLComputeUnits computeUnits)
{
    const std::string context = "Cannot load model at '" + folder.string() + "': ";
    CheckedFolder checked = checkedFolder(folder);
    // This reference, like the one to the factory below, points into `checked`, which must
    // therefore outlive the factory call.
    const CompiledModelManifest& manifest = checked.manifest;
    NativeNetworkContext networkContext;
    networkContext.folder = folder;
    networkContext.architecture = manifest.architecture;
    networkContext.description = manifest.description;
    networkContext.computeUnits = computeUnits;
    networkContext.weightFiles = std::move(checked.weightFiles);
    const NativeNetworkFactory& factory = checked.factory;

    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<MLModel> model(new MLModel());
    model->m_name = modelName(folder);
    model->m_architecture = manifest.architecture;
    model->m_description = manifest.description;
    model->m_computeUnits = computeUnits;
    try {
        // MLModelError must be caught before std::exception, its base class; in the other order
        // the factory's own kind would be replaced by generic.
        model->m_network = factory(networkContext);
    } catch (const MLModelError& buildError) {
        throw withContext(buildError, context);
    } catch (const std::exception& buildError) {
        throw MLModelError(MLModelError::Kind::generic, context + buildError.what());
    } catch (...) {
        throw MLModelError(MLModelError::Kind::generic, context + "the network could not be built");
    }
    // A factory may return null without throwing. Refusing that here lets prediction() use
    // m_network without a check.
    if (!model->m_network)
        throw MLModelError(
            MLModelError::Kind::generic, context + "architecture '" + manifest.architecture + "' built no network");
    return model;
}

void MLModel::checkInputs(const MLFeatureProvider& input) const
{
    const std::string of = " of model '" + m_name + "'";
    // This pass refuses names the model does not declare and the next one refuses declared names
    // that are absent; together they require exactly the declared set.
    for (const std::string& name : input.featureNames()) {
        if (!m_description.input(name))
            throw MLModelError(MLModelError::Kind::featureType, "Model '" + m_name + "' has no input '" + name + "'");
    }
    for (const MLFeatureDescription& declared : m_description.inputs) {
        const std::string what = "Input '" + declared.name + "'" + of;
        const MLFeatureValue* value = input.featureValue(declared.name);
        if (!value)
            throw MLModelError(MLModelError::Kind::featureType, what + " is missing");
        const MLMultiArray* array = value->multiArrayValue();
        if (!array)
            throw MLModelError(MLModelError::Kind::featureType, what + " is not a multi-array");
        if (array->dataType() != declared.dataType)
            throw MLModelError(MLModelError::Kind::featureType,
                what + " has element type " + std::string(dataTypeName(array->dataType())) + "; expected "
                    + std::string(dataTypeName(declared.dataType)));
        if (!declared.accepts(array->shape()))
            throw MLModelError(MLModelError::Kind::featureType,
                what + " has shape " + MLMultiArray::describeShape(array->shape()) + "; expected "
                    + describeShapes(declared));
    }
}

MLDictionaryFeatureProvider MLModel::prediction(const MLFeatureProvider& input)
{
    // Must come first: the loops below dereference featureValue() and multiArrayValue() without
    // null checks, relying on every declared input being present and a multi-array.
    checkInputs(input);
    // Networks read dense storage; an input with padded rows is handed over as a contiguous copy.
    std::optional<MLDictionaryFeatureProvider> contiguousInput;
    for (const MLFeatureDescription& declared : m_description.inputs) {
        if (input.featureValue(declared.name)->multiArrayValue()->isContiguous())
            continue;
        // One padded input is enough to rebuild the whole set, since the network takes a single
        // provider. Inputs that are already dense are copied too, so the loop can stop after this
        // round.
        MLDictionaryFeatureProvider::Dictionary dense;
        for (const MLFeatureDescription& each : m_description.inputs)
            dense.emplace(each.name, MLFeatureValue(input.featureValue(each.name)->multiArrayValue()->contiguous()));
        contiguousInput.emplace(std::move(dense));
        break;
    }
    // Refers to the caller's provider when all inputs are dense, which avoids copying large arrays
    // such as a cache.
    const MLFeatureProvider& networkInput = contiguousInput ? *contiguousInput : input;
    const std::string context = "Prediction of model '" + m_name + "' failed: ";
    NativeNetwork::Outputs outputs;
    {
        // Only the network call is serialised; input checks, dense copies and output conversion
        // run outside the lock. If the network throws, unwinding releases the mutex.
        std::lock_guard lock(m_predictionMutex);
        try {
            outputs = m_network->predict(networkInput);
        } catch (const MLModelError& predictionError) {
            throw withContext(predictionError, context);
        } catch (const std::exception& predictionError) {
            throw MLModelError(MLModelError::Kind::generic, context + predictionError.what());
        } catch (...) {
            throw MLModelError(MLModelError::Kind::generic, context + "unknown error");
        }
    }

    MLDictionaryFeatureProvider::Dictionary result;
    for (const MLFeatureDescription& declared : m_description.outputs) {
        auto it = outputs.find(declared.name);
        if (it == outputs.end())
            throw MLModelError(MLModelError::Kind::generic, context + "no output '" + declared.name + "'");
        // A wrong shape is an error, whereas a wrong element type is converted just below.
        if (!declared.accepts(it->second.shape()))
            throw MLModelError(MLModelError::Kind::generic,
                context + "output '" + declared.name + "' has shape " + MLMultiArray::describeShape(it->second.shape())
                    + "; expected " + describeShapes(declared));
        // Moving the array out leaves its entry in `outputs`, so the size comparison after the
        // loop still counts everything the network produced.
        MLMultiArray array = it->second.dataType() == declared.dataType ? std::move(it->second)
                                                                        : it->second.converted(declared.dataType);
        result.emplace(declared.name, MLFeatureValue(std::move(array)));
    }
    // Every declared output has been found by now, so a difference in size means extra names: two
    // declared and three produced gives 2 != 3 and throws.
    if (result.size() != outputs.size())
        throw MLModelError(MLModelError::Kind::generic, context + "the network produced undeclared outputs");
    return MLDictionaryFeatureProvider(std::move(result));
}

} // namespace Platform::ModelRuntime
