// Test hook of the program's folders.
#pragma once

namespace detail {

// Back to the start state: no user folders, not ready, no ready hook.
void resetUserFolders();

} // namespace detail
