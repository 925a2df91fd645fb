// The routes every simulated service serves, and the list of content parts.
#include "platform/sim/music/music_service.h"

namespace kestrune::sim {

void addStorefrontRoutes(MusicService& service, const Json& music) {
  const Json& section = music.contains("service") ? music["service"] : Json::object();
  std::string storefront = stringMember(section, "storefront").value_or("us");
  service.route("GET", "/v1/me/storefront", [storefront](const auto&, const ServiceRequest&) {
    return ServiceResponse::json(
        200, Json{{"data", Json::array({{{"id", storefront},
                                         {"type", "storefronts"},
                                         {"href", "/v1/storefronts/" + storefront}}})}});
  });
}

void addContentRoutes(MusicService& service, const Json& music) {
  addStorefrontRoutes(service, music);
  addLibraryRoutes(service, music);
}

}  // namespace kestrune::sim
