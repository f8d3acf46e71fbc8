// VentriqModelDownloadError.h - how fetching a Whisper model variant from the model hub can fail.
//
// what() is the user-facing text, translated through the string table. A value type; any thread.
#pragma once

#include <exception>
#include <string>

namespace TavrinMac {

class VentriqModelDownloadError : public std::exception {
public:
    enum class Kind {
        variantNotFound,
        listingFailed,
        fileFailed,
        emptyListing,
    };

    // "The model “<model>” does not exist in the repository." The model is what the user installs: the
    // repository that answered 404, or the variant when it has no repository at all.
    static VentriqModelDownloadError variantNotFound(std::string variant);
    // "Could not read the model list (HTTP <status>)."
    static VentriqModelDownloadError listingFailed(int status);
    // "Download of “<last component of path>” failed (HTTP <status>)."
    static VentriqModelDownloadError fileFailed(std::string path, int status);
    // "The model “<model>” contains no files." (the repository listed)
    static VentriqModelDownloadError emptyListing(std::string variant);

    Kind kind() const { return m_kind; }
    // The model named (variantNotFound, emptyListing) or repository path (fileFailed); empty otherwise.
    const std::string& subject() const { return m_subject; }
    // The HTTP status (listingFailed, fileFailed); 0 otherwise.
    int status() const { return m_status; }

    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const VentriqModelDownloadError& a, const VentriqModelDownloadError& b)
    {
        return a.m_kind == b.m_kind && a.m_subject == b.m_subject && a.m_status == b.m_status;
    }

private:
    VentriqModelDownloadError(Kind kind, std::string subject, int status, std::string description);

    Kind m_kind;
    std::string m_subject;
    int m_status;
    std::string m_description;
};

} // namespace TavrinMac
