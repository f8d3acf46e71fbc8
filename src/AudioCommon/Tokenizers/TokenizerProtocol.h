// TokenizerProtocol.h - text to token ids and back.
#pragma once

#include <string>
#include <vector>

namespace AudioCommon {

class TokenizerProtocol {
public:
    virtual ~TokenizerProtocol() = default;

    virtual std::string decode(const std::vector<int>& tokens) const = 0;
    virtual std::vector<int> encode(const std::string& text) const = 0;
};

} // namespace AudioCommon
