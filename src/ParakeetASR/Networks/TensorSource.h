// TensorSource.h - where the model-folder writer takes checkpoint tensors from, one at a time: a
// safetensors file, tensors in memory, or a state dict inside a downloaded archive.
//
// Not shared between threads; reading blocks on the disk.
#pragma once

#include "Platform/Tensor/Tensor.h"

#include <map>
#include <string>

namespace ParakeetASR::Networks {

struct TensorDescription {
    Platform::Tensor::Shape shape;
    bool floating = true;
};

class TensorSource {
public:
    virtual ~TensorSource() = default;
    // The weights file's name, for messages.
    virtual const std::string& fileName() const = 0;
    // Every tensor the source holds (checkpoint names), without reading any data.
    virtual std::map<std::string, TensorDescription> describe() const = 0;
    // One floating-point tensor's values. Throws ModelFolderError naming the file and the tensor.
    virtual Platform::Tensor::Tensor read(const std::string& name) = 0;
};

// Tensors already in memory; each is handed out once.
class TensorsInMemory final : public TensorSource {
public:
    TensorsInMemory(std::map<std::string, Platform::Tensor::Tensor> tensors, std::string fileName);
    const std::string& fileName() const override { return m_fileName; }
    std::map<std::string, TensorDescription> describe() const override;
    Platform::Tensor::Tensor read(const std::string& name) override;

private:
    std::map<std::string, Platform::Tensor::Tensor> m_tensors;
    std::string m_fileName;
};

} // namespace ParakeetASR::Networks
