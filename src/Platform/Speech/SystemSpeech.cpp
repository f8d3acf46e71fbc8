/*
 * Decides at build time whether the pocketsphinx service exists, and at run time whether a model
 * is installed for it.
 */
#include "Platform/Speech/SystemSpeech.h"

#include "Platform/Speech/InstalledSpeechModel.h"
#include "Platform/Speech/SpeechService.h"

#if TAVRIN_HAVE_POCKETSPHINX
#include "Platform/Speech/PocketSphinxSpeechService.h"
#endif

namespace Platform::Speech {

std::filesystem::path SystemSpeech::defaultModelRoot()
{
#ifdef TAVRIN_POCKETSPHINX_MODEL_DIR
    return TAVRIN_POCKETSPHINX_MODEL_DIR;
#else
    return "/usr/share/pocketsphinx/model";
#endif
}

// The macro needs a numeric value even when the backend is off: #if reads an undefined name as 0,
// but this expression would not compile.
bool SystemSpeech::isBackendBuilt() { return TAVRIN_HAVE_POCKETSPHINX != 0; }

bool SystemSpeech::isAvailable(const std::filesystem::path& modelRoot)
{
    // Without the backend the scan is skipped.
    return isBackendBuilt() && !scanInstalledSpeechModels(modelRoot).empty();
}

std::unique_ptr<SpeechService> SystemSpeech::makeService(
    [[maybe_unused]] Platform::Async::MainLoop& loop, [[maybe_unused]] std::filesystem::path modelRoot)
{
#if TAVRIN_HAVE_POCKETSPHINX
    return std::make_unique<PocketSphinxSpeechService>(loop, std::move(modelRoot));
#else
    return nullptr;
#endif
}

} // namespace Platform::Speech
