#pragma once
// A value that is set once, later, and awaited by any number of coroutines;
// each gets a copy. See cloud::detail::OnceValue.

#include "cloud/async_support.h"

namespace tendaro {

template <class T> using SharedPromise = cloud::detail::OnceValue<T, true>;

} // namespace tendaro
