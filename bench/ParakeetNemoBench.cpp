// ParakeetNemoBench.cpp - converting a checkpoint archive of the published model's size (random float32
// weights at the real dimensions: tar of the YAML configuration, the state dict's zip with its pickle,
// a tokenizer of 8,192 pieces; about 2.4 GB) into the 8-bit model folder.
//
// Figures, each against a reference measured in the same run:
//   "peak_vs_folder"  peak resident memory during the conversion over the converted folder's size (the
//                     conversion holds one network's converted weights and one checkpoint tensor);
//   "time_vs_copy"    the conversion's time over copying the archive's bytes once (read and write).
#include "ParakeetASR/Nemo/NemoConfiguration.h"
#include "ParakeetASR/Nemo/NemoConversion.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string configurationYaml()
{
    return R"(sample_rate: 16000
tokenizer:
  model_path: nemo:0123_tokenizer.model
preprocessor:
  sample_rate: 16000
  window_size: 0.025
  window_stride: 0.01
  features: 128
  n_fft: 512
encoder:
  feat_in: 128
  n_layers: 24
  d_model: 1024
  subsampling: dw_striding
  subsampling_factor: 8
  subsampling_conv_channels: 256
  ff_expansion_factor: 4
  self_attention_model: rel_pos
  n_heads: 8
  xscaling: false
  conv_kernel_size: 9
  conv_norm_type: batch_norm
  use_bias: true
decoder:
  vocab_size: 8192
  prednet:
    pred_hidden: 640
    pred_rnn_layers: 2
joint:
  num_classes: 8192
  num_extra_outputs: 5
  jointnet:
    joint_hidden: 640
    activation: relu
decoding:
  model_type: tdt
  durations: [0, 1, 2, 3, 4]
model_defaults:
  tdt_durations: [0, 1, 2, 3, 4]
)";
}

// A serialized tokenizer model: field 1 per piece, holding field 1, the piece's text.
std::string tokenizerModel(int pieces)
{
    std::string model;
    for (int id = 0; id < pieces; ++id) {
        const std::string text = id == 0 ? "<unk>" : "p" + std::to_string(id);
        model += '\x0a';
        model += static_cast<char>(text.size() + 2);
        model += '\x0a';
        model += static_cast<char>(text.size());
        model += text;
    }
    return model;
}

void little(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

struct PickleWriter {
    std::string bytes = "\x80\x02";
    void text(const std::string& value)
    {
        bytes += 'X';
        little(bytes, value.size(), 4);
        bytes += value;
    }
    void integer(std::int64_t value)
    {
        bytes += 'J';
        little(bytes, static_cast<std::uint32_t>(value), 4);
    }
    void orderedDict() { bytes += "ccollections\nOrderedDict\n)R"; }
};

// A stored zip written one entry at a time, as saving a state dict writes it.
class ZipWriter {
public:
    explicit ZipWriter(const fs::path& path)
        : m_out(path, std::ios::binary | std::ios::trunc)
    {
    }
    void add(const std::string& name, const void* data, std::uint64_t size)
    {
        const auto crc = crc32_z(0, static_cast<const Bytef*>(data), size);
        std::string header;
        little(header, 0x04034b50, 4);
        little(header, 45, 2);
        little(header, 0, 2);
        little(header, 0, 2); // stored
        little(header, 0, 4);
        little(header, crc, 4);
        little(header, 0xffffffff, 4);
        little(header, 0xffffffff, 4);
        little(header, name.size(), 2);
        little(header, 20, 2);
        header += name;
        little(header, 0x0001, 2);
        little(header, 16, 2);
        little(header, size, 8);
        little(header, size, 8);
        m_entries.push_back({ name, crc, size, m_offset });
        m_out.write(header.data(), static_cast<std::streamsize>(header.size()));
        m_out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        m_offset += header.size() + size;
    }
    void finish()
    {
        std::string directory;
        for (const Entry& entry : m_entries) {
            little(directory, 0x02014b50, 4);
            little(directory, 45, 2);
            little(directory, 45, 2);
            little(directory, 0, 2);
            little(directory, 0, 2);
            little(directory, 0, 4);
            little(directory, entry.crc, 4);
            little(directory, 0xffffffff, 4);
            little(directory, 0xffffffff, 4);
            little(directory, entry.name.size(), 2);
            little(directory, 28, 2);
            little(directory, 0, 2);
            little(directory, 0, 2);
            little(directory, 0, 2);
            little(directory, 0, 4);
            little(directory, 0xffffffff, 4);
            directory += entry.name;
            little(directory, 0x0001, 2);
            little(directory, 24, 2);
            little(directory, entry.size, 8);
            little(directory, entry.size, 8);
            little(directory, entry.offset, 8);
        }
        const std::uint64_t start = m_offset;
        std::string end;
        little(end, 0x06064b50, 4);
        little(end, 44, 8);
        little(end, 45, 2);
        little(end, 45, 2);
        little(end, 0, 4);
        little(end, 0, 4);
        little(end, m_entries.size(), 8);
        little(end, m_entries.size(), 8);
        little(end, directory.size(), 8);
        little(end, start, 8);
        little(end, 0x07064b50, 4);
        little(end, 0, 4);
        little(end, start + directory.size(), 8);
        little(end, 1, 4);
        little(end, 0x06054b50, 4);
        little(end, 0, 2);
        little(end, 0, 2);
        little(end, 0xffff, 2);
        little(end, 0xffff, 2);
        little(end, 0xffffffff, 4);
        little(end, 0xffffffff, 4);
        little(end, 0, 2);
        m_out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
        m_out.write(end.data(), static_cast<std::streamsize>(end.size()));
        m_out.close();
        if (!m_out)
            throw std::runtime_error("cannot write the state dict");
    }

private:
    struct Entry {
        std::string name;
        unsigned long crc;
        std::uint64_t size;
        std::uint64_t offset;
    };
    std::ofstream m_out;
    std::uint64_t m_offset = 0;
    std::vector<Entry> m_entries;
};

void writeStateDict(const fs::path& path, const ParakeetASR::Networks::CheckpointConfig& config)
{
    const auto tensors = config.expectedTensors();
    PickleWriter pickle;
    pickle.orderedDict();
    pickle.bytes += '(';
    int key = 0;
    for (const auto& [name, shape] : tensors) {
        std::int64_t elements = 1;
        for (std::int64_t extent : shape)
            elements *= extent;
        pickle.text(name);
        pickle.bytes += "ctorch._utils\n_rebuild_tensor_v2\n((";
        pickle.text("storage");
        pickle.bytes += "ctorch\nFloatStorage\n";
        pickle.text(std::to_string(key++));
        pickle.text("cpu");
        pickle.integer(elements);
        pickle.bytes += "tQ";
        pickle.integer(0);
        pickle.bytes += '(';
        for (std::int64_t extent : shape)
            pickle.integer(extent);
        pickle.bytes += "t(";
        std::int64_t stride = elements;
        for (std::int64_t extent : shape) {
            stride /= extent;
            pickle.integer(stride);
        }
        pickle.bytes += "t\x89";
        pickle.orderedDict();
        pickle.bytes += "tR";
    }
    pickle.bytes += "u.";

    ZipWriter zip(path);
    zip.add("model_weights/data.pkl", pickle.bytes.data(), pickle.bytes.size());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    key = 0;
    for (const auto& [name, shape] : tensors) {
        std::int64_t elements = 1;
        for (std::int64_t extent : shape)
            elements *= extent;
        std::vector<float> values(static_cast<std::size_t>(elements));
        for (float& value : values)
            value = name.ends_with("running_var") ? 1.0f : uniform(random);
        zip.add("model_weights/data/" + std::to_string(key++), values.data(), values.size() * sizeof(float));
    }
    zip.add("model_weights/version", "3\n", 2);
    zip.finish();
}

void addMember(archive* writer, const std::string& name, std::int64_t size)
{
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, size);
    archive_write_header(writer, entry);
    archive_entry_free(entry);
}

void writeArchive(const fs::path& archivePath, const fs::path& stateDict)
{
    const std::string yaml = configurationYaml(), tokenizer = tokenizerModel(8192);
    archive* writer = archive_write_new();
    archive_write_set_format_gnutar(writer);
    if (archive_write_open_filename(writer, archivePath.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the archive");
    addMember(writer, "./model_config.yaml", static_cast<std::int64_t>(yaml.size()));
    archive_write_data(writer, yaml.data(), yaml.size());
    addMember(writer, "./model_weights.ckpt", static_cast<std::int64_t>(fs::file_size(stateDict)));
    std::ifstream in(stateDict, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        archive_write_data(writer, block.data(), static_cast<std::size_t>(in.gcount()));
    }
    addMember(writer, "./0123_tokenizer.model", static_cast<std::int64_t>(tokenizer.size()));
    archive_write_data(writer, tokenizer.data(), tokenizer.size());
    archive_write_close(writer);
    archive_write_free(writer);
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    }
    return 0;
}

double folderBytes(const fs::path& folder)
{
    double bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            bytes += static_cast<double>(entry.file_size());
    }
    return bytes;
}

void BM_ConvertPublishedSizeArchive(benchmark::State& state)
{
    std::string pattern = (fs::temp_directory_path() / "tavrin-nemo-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    const fs::path root = pattern;
    const auto config = ParakeetASR::Nemo::readNemoConfiguration(configurationYaml()).checkpoint;
    writeStateDict(root / "state.zip", config);
    writeArchive(root / "model.nemo", root / "state.zip");
    fs::remove(root / "state.zip");

    double peak = 0, folder = 0, convert = 0, copy = 0;
    for (auto _ : state) {
        const auto copyStart = Clock::now();
        fs::copy_file(root / "model.nemo", root / "copy.nemo", fs::copy_options::overwrite_existing);
        copy = std::chrono::duration<double>(Clock::now() - copyStart).count();
        fs::remove(root / "copy.nemo");

        resetPeakMemory();
        const auto start = Clock::now();
        ParakeetASR::Nemo::convertNemo(
            root / "model.nemo", root / "folder", ParakeetASR::Networks::ParakeetModelFolder::WeightFormat::int8);
        convert = std::chrono::duration<double>(Clock::now() - start).count();
        peak = peakMemoryBytes();
        folder = folderBytes(root / "folder");
        fs::remove_all(root / "folder");
    }
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(root / "model.nemo")) / (1 << 20);
    state.counters["folder_MB"] = folder / (1 << 20);
    state.counters["peak_vs_folder"] = peak / folder;
    state.counters["seconds"] = convert;
    state.counters["time_vs_copy"] = convert / copy;
    fs::remove_all(root);
}
BENCHMARK(BM_ConvertPublishedSizeArchive)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
