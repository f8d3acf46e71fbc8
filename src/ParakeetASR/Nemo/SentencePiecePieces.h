// SentencePiecePieces.h - the pieces of a tokenizer model (a serialized SentencePiece ModelProto), in id
// order. Reads only the pieces' texts from the protobuf; every length is bounds-checked.
//
// A plain function over bytes; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ParakeetASR::Nemo {

// Throws ModelFolderError naming `fileName`: a malformed or truncated message, no pieces.
std::vector<std::string> readSentencePiecePieces(std::string_view model, const std::string& fileName);

} // namespace ParakeetASR::Nemo
