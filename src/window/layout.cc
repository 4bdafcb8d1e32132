/*
 * Finds a button's layout by its id.
 */
#include "window/layout.h"

#include <cstddef>

namespace window {

// The id is the index, so kButtons must keep the enum's order.
const ButtonLayout& LayoutOf(Button id) { return kButtons[static_cast<std::size_t>(id)]; }

}  // namespace window
