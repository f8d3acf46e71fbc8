#include "Ventriq/Ventriq.h"

#include "Platform/Async/Offload.h"
#include "Ventriq/VentriqPipeline.h"

namespace Ventriq {

Platform::Async::Task<std::shared_ptr<Ventriq>> Ventriq::create(VentriqConfig config)
{
    auto facade = std::make_shared<VentriqPipeline>(config);
    // The coroutine keeps the facade; its worker is joined before the facade goes.
    auto work = [pipeline = facade.get(), config]() { pipeline->prepare(config); };
    co_await Platform::Async::offload(facade->queue(), std::move(work), Platform::Async::WorkPriority::userInitiated);
    co_return facade;
}

} // namespace Ventriq
