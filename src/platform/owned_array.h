// Memory of a size known only at run time, owned by one object and given
// back when it goes: the one way the program holds such memory. On the C
// library's heap, because new[] (even nothrow) links the C++ runtime's
// exception support, which every run would pay for at start
// (docs/internals.md, "Rules of the code"). Move-only and noexcept: an
// allocation that fails leaves the array empty and says so, never aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace frame2bmp {

template <typename T>
class OwnedArray {
public:
    OwnedArray() = default;
    ~OwnedArray() { Reset(); }
    OwnedArray(OwnedArray&& other) noexcept
        : items_(std::exchange(other.items_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    OwnedArray& operator=(OwnedArray&& other) noexcept {
        if (this != &other) {
            Reset();
            items_ = std::exchange(other.items_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;

    // `count` elements, each made as T{} makes it, in place of any held
    // before. False, and empty, when the memory cannot be had.
    [[nodiscard]] bool Make(std::size_t count) noexcept {
        Reset();
        if (count == 0) return true;
        if (count > SIZE_MAX / sizeof(T)) return false;
        void* memory = std::is_trivially_default_constructible_v<T> ? std::calloc(count, sizeof(T))
                                                                    : std::malloc(count * sizeof(T));
        if (memory == nullptr) return false;
        items_ = static_cast<T*>(memory);
        size_ = count;
        if constexpr (!std::is_trivially_default_constructible_v<T>) {
            for (std::size_t i = 0; i < count; ++i) new (&items_[i]) T{};
        }
        return true;
    }

    // `count` elements of a plain type, not written: pages of a large array
    // that are never written are never mapped. The elements held before are
    // dropped. Plain: a trivial type, or an aggregate that nothing needs to
    // destroy, whose elements come to be as they are written.
    [[nodiscard]] bool MakeUnwritten(std::size_t count) noexcept {
        constexpr bool plain = std::is_trivial_v<T> || std::is_aggregate_v<T>;
        static_assert(plain && std::is_trivially_destructible_v<T>, "only plain elements can be left unwritten");
        Reset();
        if (count == 0) return true;
        if (count > SIZE_MAX / sizeof(T)) return false;
        items_ = static_cast<T*>(std::malloc(count * sizeof(T)));
        size_ = items_ != nullptr ? count : 0;
        return items_ != nullptr;
    }

    // At least `count` elements of a plain type, for a read whose length
    // only the system knows; what was held may be dropped.
    [[nodiscard]] bool Reserve(std::size_t count) noexcept { return count <= size_ || MakeUnwritten(count); }

    void Reset() noexcept {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (std::size_t i = 0; i < size_; ++i) items_[i].~T();
        }
        std::free(items_);
        items_ = nullptr;
        size_ = 0;
    }

    T* Data() noexcept { return items_; }
    const T* Data() const noexcept { return items_; }
    std::size_t Size() const noexcept { return size_; }
    bool Empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) noexcept { return items_[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }
    std::span<T> Span() noexcept { return {items_, size_}; }
    std::span<const T> Span() const noexcept { return {items_, size_}; }

private:
    T* items_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace frame2bmp
