// The event subcommands of chronolet and the event object they answer with.
#pragma once

#include "calendar/chronolet.h"

namespace kestrune::chronolet {

Json eventDict(const platform::Event& event);
Json attendeeList(const platform::Event& event);
// Text of the URL when it parses as one, else nothing.
std::optional<std::string> parseUrl(const std::string& text);

Json listEvents(Request& request);
Json searchEvents(Request& request);
Json getEvent(Request& request);
Json createEvent(Request& request);
Json updateEvent(Request& request);
Json deleteEvent(Request& request);

}  // namespace kestrune::chronolet
