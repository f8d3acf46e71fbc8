/*
 * Checks the text, kind and payload of errors built through AudioModelError's named factories. A
 * table pairs each error with its expected kind and exact what() text, and a second test reads the
 * payload back as a variant alternative. An exception_ptr serves as the nested cause in both
 * tests, once for its wording in the message and once for its identity.
 */
#include "AudioCommon/Protocols/AudioModelError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using AudioCommon::AudioModelError;

TEST(AudioModelError, describesEveryCaseWithItsPayload)
{
    const auto underlying = std::make_exception_ptr(std::runtime_error("The file is corrupt."));
    struct Case {
        AudioModelError error;
        AudioModelError::Kind kind;
        std::string description;
    };
    // A nested cause is added in parentheses after a model load's reason, but follows the colon
    // directly for weights, whose message ends at the quoted path when there is no cause. An empty
    // reason still leaves the colon and its trailing space.
    const Case cases[] = {
        { AudioModelError::modelLoadFailed(
              "owner/Silero-VAD-v5-CoreML", "CoreML model not found at /m/silero_vad.mlmodelc"),
            AudioModelError::Kind::modelLoadFailed,
            "Failed to load model 'owner/Silero-VAD-v5-CoreML': CoreML model not found at /m/silero_vad.mlmodelc" },
        { AudioModelError::modelLoadFailed("repo", "Failed to load CoreML model", underlying),
            AudioModelError::Kind::modelLoadFailed,
            "Failed to load model 'repo': Failed to load CoreML model (The file is corrupt.)" },
        { AudioModelError::modelLoadFailed("repo", ""), AudioModelError::Kind::modelLoadFailed,
            "Failed to load model 'repo': " },
        { AudioModelError::weightLoadingFailed("/w/model.safetensors"), AudioModelError::Kind::weightLoadingFailed,
            "Failed to load weights from '/w/model.safetensors'" },
        { AudioModelError::weightLoadingFailed("/w", underlying), AudioModelError::Kind::weightLoadingFailed,
            "Failed to load weights from '/w': The file is corrupt." },
        { AudioModelError::inferenceFailed("VAD", "CoreML model not loaded"), AudioModelError::Kind::inferenceFailed,
            "Inference failed during VAD: CoreML model not loaded" },
        { AudioModelError::invalidConfiguration("parakeet", "no vocabulary"),
            AudioModelError::Kind::invalidConfiguration, "Invalid configuration for 'parakeet': no vocabulary" },
        { AudioModelError::voiceNotFound("alba", "/voices"), AudioModelError::Kind::voiceNotFound,
            "Voice preset 'alba' not found at '/voices'" },
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(testCase.error.kind(), testCase.kind);
        EXPECT_EQ(std::string(testCase.error.what()), testCase.description);
    }
}

TEST(AudioModelError, keepsTheUnderlyingErrorForCallersThatInspectIt)
{
    const auto underlying = std::make_exception_ptr(std::out_of_range("offset"));
    AudioModelError error = AudioModelError::modelLoadFailed("repo", "Failed to load CoreML model", underlying);
    const auto* payload = std::get_if<AudioModelError::ModelLoadFailed>(&error.payload());
    // get_if returns null when another alternative is held, so the test must stop here before the
    // dereference below.
    ASSERT_NE(payload, nullptr);
    // Non-null exception_ptrs compare equal only when they refer to the same exception object, so
    // a rebuilt exception with equal text would fail here.
    EXPECT_EQ(payload->underlying, underlying);
    // An int is not a std::exception and has no what() to read, so the fixed fallback text is
    // expected.
    EXPECT_EQ(AudioModelError::describe(std::make_exception_ptr(42)), "An unknown error occurred.");
}
