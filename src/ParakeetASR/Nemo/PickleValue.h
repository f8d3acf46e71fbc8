// PickleValue.h - the values the restricted pickle reader builds, kept in one arena and referring to
// each other by index; the plain classes a checkpoint may name; and the walk that collects the plain
// values beside the state dict.
//
// Internal to the reader. Plain data; safe on any thread.
#pragma once

#include "ParakeetASR/Nemo/StateDictPickle.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace ParakeetASR::Nemo::Pickle {

// How a plain class's objects are made; no other way is accepted.
enum class Making {
    emptyThenState, // NEWOBJ with no arguments, then BUILD with a dict of attributes
    fromText, // NEWOBJ with one text (a str subclass)
    fromInteger, // REDUCE with one integer (an enum member)
};

struct PlainClass {
    const char* module;
    const char* name;
    Making making;
};

// argparse.Namespace, the segmentation task's Specifications, Problem and Resolution, TorchVersion.
std::span<const PlainClass> plainClasses();

enum class Kind {
    none,
    boolean,
    integer,
    real,
    text,
    tuple,
    list,
    dict,
    orderedDict,
    orderedDictClass,
    rebuildTensor,
    storageClass,
    storage,
    tensor,
    plainClass,
    object,
};

struct Value {
    Kind kind = Kind::none;
    // boolean, integer; storage: its element count; plain class: its index; object: its Making
    std::int64_t integer = 0;
    double real = 0.0;
    std::string text; // text; storage: its key; plain class and object: the class's name
    // tuple and list items; dict keys and values alternating; object: its value or its attributes
    std::vector<std::size_t> items;
    StorageType storageType = StorageType::float32;
    StoredTensor tensor;
};

// "a tuple", "an ordered dict", ... for messages.
const char* kindName(Kind kind);

// The tensors of the state dict `dict` in its order, named by their keys. Throws ModelFolderError naming
// `fileName` for a key that is not text, a value that is not a tensor, or a name held twice.
std::vector<StoredTensor> stateDictTensors(
    const std::vector<Value>& values, std::size_t dict, const std::string& fileName);

// The plain values under every entry of the top-level dict `top` except the one at item `skipped`
// (the state dict's key). Throws ModelFolderError naming `fileName` when they nest too deep or are
// too many, or a dict key is neither text nor an integer.
std::map<std::string, CheckpointSetting> collectSettings(
    const std::vector<Value>& values, std::size_t top, std::size_t skipped, const std::string& fileName);

} // namespace ParakeetASR::Nemo::Pickle
