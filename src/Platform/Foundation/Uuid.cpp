#include "Platform/Foundation/Uuid.h"

#include <uuid/uuid.h>

namespace Platform::Foundation {

Uuid Uuid::random()
{
    uuid_t value;
    uuid_generate_random(value);
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = value[i];
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // uuid_parse wants a terminated string of exactly this length.
    if (text.size() != 36)
        return std::nullopt;
    std::string terminated(text);
    uuid_t value;
    if (uuid_parse(terminated.c_str(), value) != 0)
        return std::nullopt;
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = value[i];
    return Uuid(bytes);
}

std::string Uuid::uuidString() const
{
    uuid_t value;
    for (std::size_t i = 0; i < m_bytes.size(); ++i)
        value[i] = m_bytes[i];
    char text[37];
    uuid_unparse_upper(value, text);
    return text;
}

} // namespace Platform::Foundation
