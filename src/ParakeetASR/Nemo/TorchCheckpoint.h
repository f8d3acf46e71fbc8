// TorchCheckpoint.h - a checkpoint saved as a zip archive (one top folder, whatever its name, holding
// data.pkl and data/<key> for each storage), read one tensor at a time: the pickle through the
// restricted reader, each storage entry checked against the records that use it (several tensors may
// share one), tensors read by seeking into stored entries. The plain settings saved beside the state
// dict (hyper-parameters) are kept as data.
//
// Not shared between threads; reading blocks on the disk.
#pragma once

#include "ParakeetASR/Nemo/StateDictPickle.h"
#include "ParakeetASR/Networks/TensorSource.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>

struct zip;

namespace ParakeetASR::Nemo {

class TorchCheckpoint final : public Networks::TensorSource {
public:
    // Opens and checks the archive; `fileName` labels errors. Throws ModelFolderError: not a zip
    // archive, no data.pkl, a refused pickle, a storage missing, compressed or of the wrong size, entries
    // declaring more bytes than the archive holds, a tensor outside its storage.
    explicit TorchCheckpoint(const std::filesystem::path& file, std::string fileName = "model_weights.ckpt");
    // The same over an archive image in memory, which must outlive the object.
    TorchCheckpoint(std::span<const std::byte> image, std::string fileName);
    ~TorchCheckpoint() override;
    TorchCheckpoint(const TorchCheckpoint&) = delete;
    TorchCheckpoint& operator=(const TorchCheckpoint&) = delete;

    const std::string& fileName() const override { return m_fileName; }
    std::map<std::string, Networks::TensorDescription> describe() const override;
    Platform::Tensor::Tensor read(const std::string& name) override;
    // The plain values beside the state dict, by dotted path ("args.H"); empty for a bare state dict.
    const std::map<std::string, CheckpointSetting>& settings() const { return m_settings; }

private:
    struct Entry {
        std::uint64_t index = 0;
        std::uint64_t size = 0;
    };

    [[noreturn]] void fail(const std::string& problem) const;
    void check();

    std::string m_fileName;
    std::uint64_t m_archiveSize = 0;
    struct zip* m_archive = nullptr;
    std::map<std::string, StoredTensor> m_tensors;
    std::map<std::string, Entry> m_storages;
    std::map<std::string, CheckpointSetting> m_settings;
};

} // namespace ParakeetASR::Nemo
