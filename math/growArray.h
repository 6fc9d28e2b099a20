#pragma once
// A growable array: `init` (growStep, capacity) starts it empty with
// `capacity` zeroed elements; `push` appends and, when the array is full,
// grows it by `growStep` zeroed elements. Holds node pointers (the scene
// nodes' children) or GL texture names (the forest's texture list).

#include <cstdint>
#include <vector>

template <typename T>
class GrowArray {
public:
    void init(std::uint32_t growStep, std::uint32_t capacity) {
        growStep_ = growStep > 0 ? growStep : 1;
        count_ = 0;
        data_.assign(capacity, T{});
    }

    // Appends `value` and returns its index.
    std::uint32_t push(const T& value) {
        ++count_;
        if (count_ > data_.size()) data_.resize(data_.size() + growStep_, T{});
        data_[count_ - 1] = value;
        return count_ - 1;
    }

    void clear() { count_ = 0; }

    std::uint32_t count() const { return count_; }
    std::uint32_t capacity() const { return static_cast<std::uint32_t>(data_.size()); }
    std::uint32_t growStep() const { return growStep_; }
    T& operator[](std::uint32_t i) { return data_[i]; }
    const T& operator[](std::uint32_t i) const { return data_[i]; }
    T* begin() { return data_.data(); }
    T* end() { return data_.data() + count_; }
    const T* begin() const { return data_.data(); }
    const T* end() const { return data_.data() + count_; }

private:
    std::uint32_t growStep_ = 1;
    std::uint32_t count_ = 0;
    std::vector<T> data_;
};
