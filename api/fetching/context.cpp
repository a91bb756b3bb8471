/*
 * Makes download clients through the options' factory, or directly when none is set.
 */
#include "api/fetching/context.h"

namespace orvane::api::fetching {

core::Result<fetch::Client> FetchOptions::client(const fetch::Model& model, std::vector<fetch::Mirror> mirrors,
                                                 uint32_t attempts, std::chrono::milliseconds request_timeout) const {
    // Returning here is what lets both calls move the same mirrors.
    if (clients) return clients(model, std::move(mirrors), attempts, request_timeout);
    return fetch::Client::create(std::move(mirrors), attempts, request_timeout);
}

}  // namespace orvane::api::fetching
