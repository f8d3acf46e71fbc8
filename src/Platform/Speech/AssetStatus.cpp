/*
 * Turns an asset status into a fixed text spelled like its enumerator; a value outside the
 * enumeration gives "?".
 */
#include "Platform/Speech/AssetStatus.h"

namespace Platform::Speech {

const char* assetStatusName(AssetStatus status)
{
    switch (status) {
    case AssetStatus::unsupported:
        return "unsupported";
    case AssetStatus::supported:
        return "supported";
    case AssetStatus::downloading:
        return "downloading";
    case AssetStatus::installed:
        return "installed";
    }
    return "?";
}

} // namespace Platform::Speech
