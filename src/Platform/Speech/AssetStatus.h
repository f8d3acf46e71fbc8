// AssetStatus.h - how far the on-device speech data of one locale is from being usable.
#pragma once

namespace Platform::Speech {

enum class AssetStatus {
    unsupported, // no speech data exists for the locale
    supported, // could be installed, is not yet
    downloading, // being installed
    installed, // ready to transcribe
};

const char* assetStatusName(AssetStatus status);

} // namespace Platform::Speech
