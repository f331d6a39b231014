// The binding state of one render endpoint, as the status and devices documents print it.
#pragma once

#include <cstdint>

#include "wide_text_lists.h"

namespace pelwark {

struct EndpointBindResult {
    bool fx_key_present = false;  // the endpoint's FxProperties key could be opened for reading
    bool bound = false;           // the composite chain holds the render effect (any letter case)
    TextList chain;               // the composite chain as read, narrowed for display
    std::int32_t error_code = 0;  // HRESULT of the open or of the chain read; 0 when both succeeded
};

}  // namespace pelwark
