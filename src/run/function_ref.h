// A callable lent for the length of a call, as a parameter that takes any
// lambda or function without owning it or allocating (std::function may
// allocate, and reports failures by throwing). The callable must outlive
// every call through the reference.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace frame2bmp {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Arguments>
class FunctionRef<Result(Arguments...)> {
public:
    // Empty: it must not be called; operator bool tells.
    FunctionRef() = default;

    template <typename Callable>
    requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
             std::is_invocable_r_v<Result, Callable&, Arguments...>) FunctionRef(Callable& callable)
    noexcept  // NOLINT: lent implicitly, as a reference is
        : callable_(static_cast<const void*>(std::addressof(callable))),
          call_([](const void* lent, Arguments... arguments) -> Result {
              return (*static_cast<Callable*>(const_cast<void*>(lent)))(std::forward<Arguments>(arguments)...);
          }) {}

    explicit operator bool() const { return call_ != nullptr; }
    Result operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    const void* callable_ = nullptr;
    Result (*call_)(const void*, Arguments...) = nullptr;
};

}  // namespace frame2bmp
