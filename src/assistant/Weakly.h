#pragma once

#include <memory>
#include <utility>

// A callback that runs `work` on the owner if it still exists, and does
// nothing once it is gone.
template <typename T, typename F> auto weakly(const std::weak_ptr<T>& weak, F work)
{
    return [weak, work](auto&&... args) {
        if (auto self = weak.lock()) work(*self, std::forward<decltype(args)>(args)...);
    };
}
