/*
 * Checks that a WhisperError carries a kind and a message, compares by both, and logs the message
 * when it is created. A LogCapture stands at the top of each test because making an error already
 * logs, and it must exist before the first error does.
 */
#include "Ventriq/Results/WhisperError.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

using Tavrin::Testing::LogCapture;
using Ventriq::WhisperError;

TEST(WhisperError, equalityNeedsTheSameKindAndTheSameMessage)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    EXPECT_NE(WhisperError::tokenizerUnavailable("x"), WhisperError::modelsUnavailable("x"));
    EXPECT_NE(WhisperError::decodingFailed("a"), WhisperError::decodingFailed("b"));
    EXPECT_EQ(WhisperError::loadAudioFailed("gone"), WhisperError::loadAudioFailed("gone"));
    EXPECT_EQ(WhisperError::initializationError("x").kind(), WhisperError::Kind::initializationError);
    // Pins the numeric value, so inserting or reordering kinds ahead of this one fails here.
    EXPECT_EQ(static_cast<int>(WhisperError::Kind::initializationError), 11);
}

TEST(WhisperError, logsItsMessageOnceWhenMadeNotEachTimeItIsRead)
{
    LogCapture capture(CorvaneCore::Logging::LogLevel::error);
    WhisperError error = WhisperError::modelsUnavailable("Model folder is not set.");
    EXPECT_EQ(capture.messages(), std::vector<std::string> { "Model folder is not set." });
    EXPECT_EQ(error.errorDescription(), "Model folder is not set.");
    EXPECT_STREQ(error.what(), "Model folder is not set.");
    EXPECT_EQ(error.errorDescription(), "Model folder is not set.");
    // Copying must not log again; the count below stays at 1 after the two descriptions, the
    // what() call and this copy.
    WhisperError copy = error;
    EXPECT_EQ(copy, error);
    EXPECT_EQ(capture.messages().size(), 1u);
}

TEST(WhisperError, anEmptyMessageIsAnEmptyDescription)
{
    LogCapture quiet(CorvaneCore::Logging::LogLevel::none);
    try {
        // Caught through the standard base class, so the message has to be reachable from what()
        // without knowing the concrete type.
        throw WhisperError::transcriptionFailed("");
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "");
    }
}
