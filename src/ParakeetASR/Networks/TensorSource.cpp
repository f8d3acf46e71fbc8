// TensorSource.cpp - tensors in memory as a source.
#include "ParakeetASR/Networks/TensorSource.h"

#include "ParakeetASR/Networks/ModelFolderError.h"

namespace ParakeetASR::Networks {

TensorsInMemory::TensorsInMemory(std::map<std::string, Platform::Tensor::Tensor> tensors, std::string fileName)
    : m_tensors(std::move(tensors))
    , m_fileName(std::move(fileName))
{
}

std::map<std::string, TensorDescription> TensorsInMemory::describe() const
{
    std::map<std::string, TensorDescription> descriptions;
    for (const auto& [name, tensor] : m_tensors)
        descriptions[name] = { tensor.shape(), Platform::Tensor::isFloating(tensor.dtype()) };
    return descriptions;
}

Platform::Tensor::Tensor TensorsInMemory::read(const std::string& name)
{
    auto node = m_tensors.extract(name);
    if (node.empty())
        throw ModelFolderError(m_fileName + ": tensor '" + name + "' is missing");
    return std::move(node.mapped());
}

} // namespace ParakeetASR::Networks
