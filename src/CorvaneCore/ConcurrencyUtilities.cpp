// ConcurrencyUtilities.cpp - processor count from the kernel.
#include "CorvaneCore/ConcurrencyUtilities.h"

#include <unistd.h>

namespace CorvaneCore::ConcurrencyUtilities {

int activeProcessorCount()
{
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

} // namespace CorvaneCore::ConcurrencyUtilities
