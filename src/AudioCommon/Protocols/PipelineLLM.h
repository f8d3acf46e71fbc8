// PipelineLLM.h - the language model step of a speech pipeline.
#pragma once

#include <string>

namespace AudioCommon {

class PipelineLLM {
public:
    virtual ~PipelineLLM() = default;

    virtual std::string respond(const std::string& prompt) = 0;
    // Forgets the conversation so far.
    virtual void reset() = 0;
};

} // namespace AudioCommon
